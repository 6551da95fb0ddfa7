// The image view: zoom, fit mode, the empty state and the scene's mouse signals, in a view
// whose viewport is 400 x 300 pixels.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsRectItem>
#include <QGraphicsSceneMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <functional>
#include <memory>

#include "annotations/annotation_items.h"
#include "annotations/annotation_overlay.h"
#include "annotations/annotation_overlay_controller.h"
#include "shell/application.h"
#include "windows/image_view.h"
#include "windows/image_zoom.h"
#include "windows/line_items.h"

namespace {

class ImageViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static QTemporaryDir configHome;
        qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
        static int argc = 1;
        static char name[] = "app_windows_image_view_test";
        static char* argv[] = {name, nullptr};
        setApplicationInformation();
        static QApplication application(argc, argv);
        initApplicationResources();
    }

    void SetUp() override {
        view_ = std::make_unique<ImageView>(nullptr);
        view_->setFrameShape(QFrame::NoFrame);
        view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view_->resize(400, 300);
        view_->show();
        QApplication::processEvents();
    }

    void TearDown() override { setModifiers(Qt::NoModifier); }

    static QImage image(int width, int height) {
        QImage result(width, height, QImage::Format_RGB32);
        result.fill(Qt::gray);
        return result;
    }

    // The wheel reads the application's modifier state, which key events set.
    void setModifiers(Qt::KeyboardModifiers modifiers) {
        QTest::keyPress(view_->viewport(), Qt::Key_Shift, modifiers);
        ASSERT_EQ(QApplication::keyboardModifiers(), modifiers);
    }

    // Returns whether the view passed the event on.
    bool wheel(int angle, Qt::KeyboardModifiers modifiers) {
        QPointF const centre(200, 150);
        QWheelEvent event(centre, view_->viewport()->mapToGlobal(centre.toPoint()), QPoint(), QPoint(0, angle),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view_->viewport(), &event);
        return event.isAccepted();
    }

    std::unique_ptr<ImageView> view_;
};

TEST_F(ImageViewTest, ZoomTable) {
    struct Case {
        char const* what;
        QSize image;
        int start;  // 0: fit mode
        std::function<void(ImageZoom*)> operation;
        int value;
        bool fit;
        int signalled;  // the value signalled, or -1 for no signal
    };
    auto by = [](int v) { return [v](ImageZoom* z) { z->zoomByValue(v); }; };
    auto in = [](ImageZoom* z) { z->zoomIn(); };
    auto out = [](ImageZoom* z) { z->zoomOut(); };
    std::vector<Case> const cases = {
        {"below the minimum", {800, 600}, 0, by(19), 49, true, -1},
        {"above the maximum", {800, 600}, 0, by(1001), 49, true, -1},
        {"the minimum", {800, 600}, 0, by(20), 20, false, 20},
        {"the maximum", {800, 600}, 0, by(1000), 1000, false, 1000},
        {"the same value again", {800, 600}, 250, by(250), 250, false, 250},
        {"in up to the maximum", {800, 600}, 997, in, 1000, false, 1000},
        {"in at the maximum", {800, 600}, 1000, in, 1000, false, -1},
        {"out down to the minimum", {800, 600}, 23, out, 20, false, 20},
        {"out at the minimum", {800, 600}, 20, out, 20, false, -1},
        {"in from a fit below the minimum", {3000, 2000}, 0, in, 18, false, 18},
        {"out from a fit below the minimum", {3000, 2000}, 0, out, 13, true, -1},
        {"in from a fit above the maximum", {20, 10}, 0, in, 1980, true, -1},
        {"out from a fit above the maximum", {20, 10}, 0, out, 1975, false, 1975},
        {"in by a delta", {800, 600}, 100, [](ImageZoom* z) { z->zoomIn(50); }, 150, false, 150},
        {"normal size", {800, 600}, 0, [](ImageZoom* z) { z->normalSize(); }, 100, false, 100},
        {"back to fit", {800, 600}, 300, [](ImageZoom* z) { z->zoomToFit(); }, 49, true, 49},
    };
    for (Case const& row : cases) {
        SetUp();
        view_->setImage(image(row.image.width(), row.image.height()));
        ImageZoom* zoom = view_->getImageZoom();
        if (row.start != 0) {
            zoom->zoomByValue(row.start);
        }
        QSignalSpy spy(zoom, &ImageZoom::zoomChanged);
        row.operation(zoom);
        EXPECT_EQ(zoom->getValue(), row.value) << row.what;
        EXPECT_EQ(zoom->isZoomToFit(), row.fit) << row.what;
        EXPECT_EQ(zoom->isNormalSize(), row.value == 100) << row.what;
        if (row.signalled < 0) {
            EXPECT_EQ(spy.count(), 0) << row.what;
        } else {
            ASSERT_EQ(spy.count(), 1) << row.what;
            EXPECT_EQ(spy.first().first().toInt(), row.signalled) << row.what;
        }
        // The value is the whole truth about the scale.
        EXPECT_EQ(static_cast<int>(view_->transform().m11() * 100), row.value) << row.what;
        EXPECT_EQ(view_->transform().m11(), view_->transform().m22()) << row.what;
    }
    EXPECT_EQ(ImageZoom::getMin(), 20);
    EXPECT_EQ(ImageZoom::getMax(), 1000);
}

TEST_F(ImageViewTest, FitModeFollowsResizesAndImageSizes) {
    ImageZoom* zoom = view_->getImageZoom();
    view_->setImage(image(800, 600));
    EXPECT_EQ(zoom->getValue(), 49);
    QSignalSpy spy(zoom, &ImageZoom::zoomChanged);

    view_->setImage(image(800, 600));  // same size: no re-fit
    EXPECT_EQ(spy.count(), 0);
    view_->setImage(image(400, 300));  // another size
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(zoom->getValue(), 98);

    view_->resize(800, 600);
    QApplication::processEvents();
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(zoom->getValue(), 198);
    EXPECT_TRUE(zoom->isZoomToFit());

    zoom->normalSize();
    view_->resize(500, 500);
    QApplication::processEvents();
    view_->setImage(image(640, 480));
    EXPECT_EQ(spy.count(), 3);
    EXPECT_EQ(zoom->getValue(), 100);
    EXPECT_FALSE(zoom->isZoomToFit());
}

TEST_F(ImageViewTest, CtrlWheelZoomsAndIsAlwaysSwallowed) {
    view_->setImage(image(3000, 2000));
    ImageZoom* zoom = view_->getImageZoom();
    zoom->zoomByValue(997);
    QScrollBar* vertical = view_->verticalScrollBar();
    QScrollBar* horizontal = view_->horizontalScrollBar();
    QSignalSpy spy(zoom, &ImageZoom::zoomChanged);

    setModifiers(Qt::ControlModifier);
    wheel(120, Qt::ControlModifier);
    EXPECT_EQ(zoom->getValue(), 1000);
    vertical->setValue(vertical->maximum() / 2);
    int const top = vertical->value();
    int const left = horizontal->value();
    wheel(120, Qt::ControlModifier);  // at the maximum: no zoom, no scroll
    EXPECT_EQ(zoom->getValue(), 1000);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(vertical->value(), top);
    EXPECT_EQ(horizontal->value(), left);
    wheel(-120, Qt::ControlModifier);
    EXPECT_EQ(zoom->getValue(), 995);

    // Ctrl with Shift scrolls and leaves the zoom.
    setModifiers(Qt::ControlModifier | Qt::ShiftModifier);
    wheel(-120, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(zoom->getValue(), 995);
    EXPECT_NE(std::make_pair(vertical->value(), horizontal->value()), std::make_pair(top, left));

    // Without a modifier the view scrolls.
    setModifiers(Qt::NoModifier);
    int const before = vertical->value();
    wheel(-120, Qt::NoModifier);
    EXPECT_EQ(zoom->getValue(), 995);
    EXPECT_NE(vertical->value(), before);
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(ImageViewTest, EmptyStateIsSignalledOncePerChange) {
    QSignalSpy spy(view_.get(), &ImageView::imageEmptyChanged);
    EXPECT_TRUE(view_->isImageEmpty());
    std::vector<std::pair<bool, QList<bool>>> const steps = {
        {true, {}},            // still nothing
        {false, {false}},      // the first image
        {false, {}},           // another image
        {true, {true}},        // display switched off
        {true, {}},            // and again
        {false, {false}},
    };
    for (auto const& [empty, expected] : steps) {
        spy.clear();
        view_->setImage(empty ? QImage() : image(64, 48));
        QList<bool> got;
        for (QList<QVariant> const& arguments : spy) {
            got << arguments.first().toBool();
        }
        EXPECT_EQ(got, expected);
        EXPECT_EQ(view_->isImageEmpty(), empty);
        EXPECT_EQ(view_->scene()->sceneRect(), empty ? view_->scene()->sceneRect() : QRectF(0, 0, 64, 48));
    }
    // The scene shows the image; the view's image with annotations is the image.
    QImage const shown = view_->getImageWithAnnotations();
    EXPECT_EQ(shown.size(), QSize(64, 48));
    EXPECT_EQ(shown.pixel(10, 10), QColor(Qt::gray).rgb());
}

// Records presses and takes them, as an item the user can click would.
class PressRecorder : public QGraphicsRectItem {
public:
    using QGraphicsRectItem::QGraphicsRectItem;
    int presses = 0;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override {
        ++presses;
        event->accept();
    }
};

TEST_F(ImageViewTest, APressReachesMarkersAnnotationsAndTheScenesItems) {
    view_->setImage(image(400, 300));
    AnnotationOverlayController* controller = AnnotationOverlayController::instance();
    controller->setAnnotationType(AnnotationType::Line);
    controller->setDrawingEnabled(true);

    LineViewItems* markers = view_->getLineViewItems();
    markers->onDataChanged(QJsonObject{{"collectVerticalLineData", true}});
    markers->acquisitionStarted(true);
    auto* recorder = new PressRecorder(0, 0, 400, 300);
    recorder->setZValue(-1);
    view_->scene()->addItem(recorder);

    QPoint const at = view_->mapFromScene(QPointF(120, 80));
    QTest::mouseMove(view_->viewport(), at);
    LineItem* vertical = nullptr;
    for (QGraphicsItem* item : view_->scene()->items()) {
        auto* line = dynamic_cast<LineItem*>(item);
        if (line != nullptr && !line->isHorizontal()) {
            vertical = line;
        }
    }
    ASSERT_NE(vertical, nullptr);
    EXPECT_TRUE(vertical->isVisible());
    EXPECT_NEAR(vertical->x(), 120, 1);

    QTest::mousePress(view_->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_FALSE(vertical->isMovable());  // pinned by the press
    EXPECT_EQ(recorder->presses, 1);      // which still reached the item below
    EXPECT_EQ(view_->getAnnotationOverlay()->getAnnotationGroup()->childItems().size(), 1);
    QTest::mouseRelease(view_->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_FALSE(view_->getAnnotationOverlay()->isDrawingInProgress());
    controller->setDrawingEnabled(false);
}

}  // namespace
