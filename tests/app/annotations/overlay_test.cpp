// The annotation layer of an image view, driven through its mouse entry points on a known image.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBitmap>
#include <QGraphicsPixmapItem>
#include <QInputDialog>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

#include "annotations/annotation_items.h"
#include "annotations/annotation_overlay.h"
#include "annotations/annotation_overlay_controller.h"
#include "annotations/crosshair.h"
#include "annotations/timestamp.h"
#include "shell/application.h"
#include "windows/image_view.h"

namespace {

// setColor(Qt::red) in SetUp() makes this the pen colour. qRgb() sets alpha to 255, so the value
// can be compared directly with QImage::pixel().
QRgb const kRed = qRgb(255, 0, 0);

// Gives each test a fresh ImageView with a known white image, on top of a controller that all
// views in the process share. Tests choose a tool through the controller, feed points to the
// overlay's mouse methods with drag(), and read the result back as child items of the annotation
// group or as rendered pixels. No real mouse events are involved, so the points are image
// coordinates, not viewport positions.
class OverlayTest : public ::testing::Test {
protected:
    // Runs once, before the first test. Everything here is static because QApplication keeps a
    // reference to argc and reads argv as long as it lives.
    static void SetUpTestSuite() {
        // Built before the application and so destroyed after it. The directory still exists while
        // the application shuts down.
        static QTemporaryDir configHome;
        qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
        static int argc = 1;
        // A writable array and not a literal, as argv takes non-const char pointers.
        static char name[] = "app_annotations_overlay_test";
        static char* argv[] = {name, nullptr};
        setApplicationInformation();
        static QApplication application(argc, argv);
        initApplicationResources();
    }

    // The controller is a singleton, so tool, colour, width and flags would carry over from the
    // test before. They are reset before the view is built, so the new view starts from these
    // values.
    void SetUp() override {
        controller_ = AnnotationOverlayController::instance();
        controller_->setAnnotationType(AnnotationType::None);
        controller_->setDrawingEnabled(false);
        controller_->setLineWidth(AnnotationLineWidth::Normal);
        controller_->setColor(Qt::red);
        // With a factor of 1.0 a measurement label gives the plain length in pixels, which the
        // expected "190.00" relies on.
        controller_->setMeasurementConversionFactor(1.0);
        controller_->setCrosshairActive(false);
        controller_->setTimestampActive(false);
        view_ = std::make_unique<ImageView>(nullptr);
        view_->setImage(image(Qt::white));
        // Borrowed from the view and only valid as long as view_ lives.
        overlay_ = view_->getAnnotationOverlay();
    }

    // The known image: 200 x 100.
    static QImage image(QColor const& colour) {
        // Width and height differ so that a mix-up of the two limits shows: x is clamped to 200
        // and y to 100.
        QImage result(200, 100, QImage::Format_RGB32);
        result.fill(colour);
        return result;
    }

    // Choosing a tool and enabling drawing are separate switches, and a press draws only when both
    // are set.
    void arm(AnnotationType type) {
        controller_->setAnnotationType(type);
        controller_->setDrawingEnabled(true);
    }

    // Plays one whole gesture with the left button. An empty list gives a press and a release on
    // the same spot.
    void drag(QPointF from, QList<QPointF> const& to) {
        overlay_->onMousePressed(from, Qt::LeftButton);
        for (QPointF const& point : to) {
            overlay_->onMouseMoved(point);
        }
        // The release repeats the last point, so it brings no new position. The free-hand case
        // relies on this: one press and three moves must give exactly four path elements.
        overlay_->onMouseReleased(to.isEmpty() ? from : to.last(), Qt::LeftButton);
    }

    // Qt returns children in stacking order, which for items of equal z value is the order they
    // were added. Tests therefore use first() for the oldest item and last() for the newest.
    QList<QGraphicsItem*> annotations() const { return overlay_->getAnnotationGroup()->childItems(); }

    // Answers the next text dialog: with a text, or cancelled when text is null.
    static void answerTextDialog(QString const& text) {
        // Has to be called before the press that leads to the dialog. The dialog blocks in its own
        // event loop, and only a timer already running can reach it there.
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [poll, text] {
            // The cast gives null both when no modal widget is open and when it is another kind of
            // dialog, so in either case the timer simply tries again.
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                return;
            }
            // Stopped before the dialog is answered, so that one call answers one dialog. The
            // timer is inside its own signal here and must not be deleted directly, hence
            // deleteLater().
            poll->stop();
            poll->deleteLater();
            // Null and empty differ here: QString() rejects the dialog, while an empty but
            // non-null text would be accepted as the answer.
            if (text.isNull()) {
                dialog->reject();
            } else {
                dialog->setTextValue(text);
                dialog->accept();
            }
        });
        poll->start(5);
    }

    AnnotationOverlayController* controller_ = nullptr;
    std::unique_ptr<ImageView> view_;
    AnnotationOverlay* overlay_ = nullptr;
};

TEST_F(OverlayTest, EachToolMakesItsItemClampedToTheImage) {
    // One row per tool: the gesture to play, and a check that receives the single item it made.
    struct Case {
        AnnotationType type;
        QPointF press;
        QList<QPointF> moves;
        std::function<void(QGraphicsItem*)> check;
    };
    std::vector<Case> const cases = {
        {AnnotationType::FreeHandLine, {10, 10}, {{50, 20}, {250, 50}, {260, 120}},
         [](QGraphicsItem* item) {
             auto* line = dynamic_cast<AnnotationFreeHandLine*>(item);
             ASSERT_NE(line, nullptr);
             // Dragged beyond the image, it goes on along the border.
             EXPECT_EQ(line->path().elementCount(), 4);
             // Element 0 is the press and element 2 the second move, (250, 50), whose x is cut to
             // 200 while y stays. The last move, (260, 120), is cut in both directions to the
             // corner (200, 100).
             EXPECT_EQ(QPointF(line->path().elementAt(2)), QPointF(200, 50));
             EXPECT_EQ(line->path().currentPosition(), QPointF(200, 100));
         }},
        {AnnotationType::Line, {-5, 20}, {{50, 150}},
         [](QGraphicsItem* item) {
             auto* line = dynamic_cast<AnnotationLine*>(item);
             ASSERT_NE(line, nullptr);
             // Both ends are clamped, each in its own direction: (-5, 20) becomes (0, 20) and (50,
             // 150) becomes (50, 100).
             EXPECT_EQ(line->line(), QLineF(0, 20, 50, 100));
         }},
        {AnnotationType::Rectangle, {150, 80}, {{300, -10}},
         [](QGraphicsItem* item) {
             auto* rectangle = dynamic_cast<AnnotationRectangle*>(item);
             ASSERT_NE(rectangle, nullptr);
             // The rectangle is not normalised. From (150, 80) to the clamped corner (200, 0) the
             // width is 50 and the height 0 - 80 = -80.
             EXPECT_EQ(rectangle->rect(), QRectF(150, 80, 50, -80));
         }},
        {AnnotationType::Circle, {100, 50}, {{130, 50}},
         [](QGraphicsItem* item) {
             auto* circle = dynamic_cast<AnnotationCircle*>(item);
             ASSERT_NE(circle, nullptr);
             // The press is the centre and the distance to the pointer the radius. Here that is
             // 30, which gives a left edge of 100 - 30 = 70, a top edge of 50 - 30 = 20 and a side
             // of 60.
             EXPECT_EQ(circle->rect(), QRectF(70, 20, 60, 60));
         }},
        {AnnotationType::Measurement, {10, 10}, {{500, 10}},
         [](QGraphicsItem* item) {
             auto* measurement = dynamic_cast<AnnotationMeasurement*>(item);
             ASSERT_NE(measurement, nullptr);
             EXPECT_EQ(measurement->line(), QLineF(10, 10, 200, 10));
             // Measured to the clamped end: 200 - 10 = 190 pixels, times the factor 1.0, written
             // with two decimals.
             EXPECT_EQ(measurement->labelText(), QStringLiteral("190.00"));
         }},
        {AnnotationType::Text, {-30, 40}, {{10, 10}},
         [](QGraphicsItem* item) {
             auto* text = dynamic_cast<AnnotationText*>(item);
             ASSERT_NE(text, nullptr);
             EXPECT_EQ(text->toPlainText(), QStringLiteral("hello"));
             EXPECT_EQ(text->pos(), QPointF(0, 40));
         }},
    };
    for (Case const& row : cases) {
        // The rows share one view, so each starts from an empty layer. Otherwise the count of 1
        // below would include items of earlier rows.
        overlay_->deleteAll();
        arm(row.type);
        // A text does not fit drag(): its dialog needs an answer prepared before the press, and
        // its item only appears after events have been processed.
        if (row.type == AnnotationType::Text) {
            answerTextDialog(QStringLiteral("hello"));
            overlay_->onMousePressed(row.press, Qt::LeftButton);
            // A text is placed with one click and never dragged.
            EXPECT_FALSE(overlay_->isDrawingInProgress());
            // This move to (10, 10) must have no effect. The row's check expects the text at (0,
            // 40), the clamped press position.
            overlay_->onMouseMoved(row.moves.first());
            // The text is asked for once the press is over.
            EXPECT_TRUE(annotations().isEmpty());
            // Runs the postponed request. The dialog opens and is answered by the polling timer
            // before this call returns.
            QApplication::processEvents();
        } else {
            drag(row.press, row.moves);
        }
        QList<QGraphicsItem*> const items = annotations();
        // Must stop the test when it fails, as items.first() needs a list that is not empty.
        ASSERT_EQ(items.size(), 1) << static_cast<int>(row.type);
        row.check(items.first());
        // Nothing is drawn beside the image.
        QImage const annotationsOnly = overlay_->getAnnotations();
        EXPECT_EQ(annotationsOnly.size(), QSize(200, 100));
        bool drawn = false;
        // Looks for one pixel that is not fully transparent. Both loops test the flag, so the
        // search ends at the first hit.
        for (int y = 0; y < 100 && !drawn; ++y) {
            for (int x = 0; x < 200 && !drawn; ++x) {
                drawn = qAlpha(annotationsOnly.pixel(x, y)) != 0;
            }
        }
        EXPECT_TRUE(drawn) << static_cast<int>(row.type);
    }
}

TEST_F(OverlayTest, AnnotationsAreClippedToTheImage) {
    arm(AnnotationType::Line);
    controller_->setLineWidth(AnnotationLineWidth::Bold);
    // Both points lie left of the image and are clamped to x 0, so the line runs along the left
    // border and half of its stroke falls outside.
    drag({-20, 10}, {{-20, 90}});
    QGraphicsScene* scene = view_->scene();
    QImage around(240, 140, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so the background is set before the scene is drawn over
    // it.
    around.fill(Qt::white);
    QPainter painter(&around);
    // Source and target have the same size, so nothing is scaled, and the source starts at -20. A
    // pixel is therefore the scene position plus 20: 21 is x 1 and 18 is x -2.
    scene->render(&painter, QRectF(0, 0, 240, 140), QRectF(-20, -20, 240, 140));
    painter.end();
    EXPECT_EQ(around.pixel(21, 50), kRed);           // x 1 of the image
    EXPECT_EQ(around.pixel(18, 50), qRgb(255, 255, 255));  // x -2, beside the image
}

TEST_F(OverlayTest, OnlyALeftPressOnAShownImageWithAnArmedToolDraws) {
    arm(AnnotationType::Line);
    overlay_->onMousePressed({10, 10}, Qt::RightButton);
    EXPECT_TRUE(annotations().isEmpty());
    EXPECT_FALSE(overlay_->isDrawingInProgress());

    // A right release does not end a drag.
    overlay_->onMousePressed({10, 10}, Qt::LeftButton);
    overlay_->onMouseReleased({20, 20}, Qt::RightButton);
    overlay_->onMouseMoved({30, 40});
    ASSERT_EQ(annotations().size(), 1);
    // The end is (30, 40), the move after the right release, and not (20, 20), where that release
    // happened.
    EXPECT_EQ(static_cast<AnnotationLine*>(annotations().first())->line(), QLineF(10, 10, 30, 40));
    overlay_->onMouseReleased({30, 40}, Qt::LeftButton);
    // Moves while idle do nothing.
    overlay_->onMouseMoved({60, 60});
    EXPECT_EQ(static_cast<AnnotationLine*>(annotations().first())->line(), QLineF(10, 10, 30, 40));

    // A tool changed during a drag does not touch the item of the earlier tool.
    overlay_->onMousePressed({50, 50}, Qt::LeftButton);
    controller_->setAnnotationType(AnnotationType::Rectangle);
    overlay_->onMouseMoved({70, 70});
    overlay_->onMouseReleased({70, 70}, Qt::LeftButton);
    // The press alone made a line of zero length. Neither the move nor the release to (70, 70) may
    // stretch it once the tool has changed.
    EXPECT_EQ(static_cast<AnnotationLine*>(annotations().last())->line(), QLineF(50, 50, 50, 50));

    // Disarmed: nothing.
    controller_->setDrawingEnabled(false);
    overlay_->onMousePressed({10, 10}, Qt::LeftButton);
    EXPECT_EQ(annotations().size(), 2);

    // No image: nothing.
    arm(AnnotationType::Line);
    // The tool is armed again first, so only the missing image can be what stops the press. The
    // two earlier items remain in the layer.
    view_->setImage(QImage());
    overlay_->onMousePressed({10, 10}, Qt::LeftButton);
    EXPECT_EQ(annotations().size(), 2);
}

TEST_F(OverlayTest, CursorFollowsTheToolAndTheImage) {
    struct Case {
        AnnotationType type;
        Qt::CursorShape shape;
    };
    std::vector<Case> const cases = {{AnnotationType::None, Qt::ArrowCursor},
                                     {AnnotationType::FreeHandLine, Qt::BitmapCursor},
                                     {AnnotationType::Line, Qt::CrossCursor},
                                     {AnnotationType::Rectangle, Qt::CrossCursor},
                                     {AnnotationType::Circle, Qt::CrossCursor},
                                     {AnnotationType::Measurement, Qt::CrossCursor},
                                     {AnnotationType::Text, Qt::IBeamCursor}};
    for (Case const& row : cases) {
        // Whether drawing is armed plays no part.
        controller_->setDrawingEnabled(false);
        controller_->setAnnotationType(row.type);
        QCursor const cursor = view_->viewport()->cursor();
        EXPECT_EQ(cursor.shape(), row.shape) << static_cast<int>(row.type);
        if (row.shape == Qt::BitmapCursor) {
            ASSERT_FALSE(cursor.pixmap().isNull());
            // The hot spot is the middle of the pixmap, so the drawing point lies under the centre
            // of the picture and not at its upper left corner.
            EXPECT_EQ(cursor.hotSpot(), QPoint(cursor.pixmap().width() / 2, cursor.pixmap().height() / 2));
        }
    }
    // The loop ended with the text tool. Without an image the arrow is shown, and the next image
    // brings back the text cursor without the tool being chosen again.
    view_->setImage(QImage());
    EXPECT_EQ(view_->viewport()->cursor().shape(), Qt::ArrowCursor);
    view_->setImage(image(Qt::white));
    EXPECT_EQ(view_->viewport()->cursor().shape(), Qt::IBeamCursor);
}

TEST_F(OverlayTest, AnEmptyImageHidesTheLayerAndTheNextImageBringsItBack) {
    controller_->setCrosshairActive(true);
    arm(AnnotationType::Circle);
    drag({50, 50}, {{60, 50}});
    EXPECT_TRUE(controller_->isCurrentCameraAnnotationsEnabled());

    view_->setImage(QImage());
    EXPECT_FALSE(controller_->isCurrentCameraAnnotationsEnabled());
    EXPECT_FALSE(overlay_->isAnnotationsEnabled());
    // The item is hidden and not deleted: the same annotation is expected to be visible again once
    // there is an image.
    EXPECT_FALSE(annotations().first()->isVisible());
    EXPECT_FALSE(overlay_->getCrosshair()->isVisible());
    EXPECT_FALSE(overlay_->getTimestamp()->isVisible());

    view_->setImage(image(Qt::white));
    EXPECT_TRUE(controller_->isCurrentCameraAnnotationsEnabled());
    EXPECT_TRUE(annotations().first()->isVisible());
    EXPECT_TRUE(overlay_->getCrosshair()->isVisible());
    // Being visible and being active are separate states. The crosshair stays active while hidden,
    // which is why it can return by itself.
    EXPECT_TRUE(overlay_->getCrosshair()->isCrosshairActive());
}

TEST_F(OverlayTest, DeleteAllClearsEveryWindowButKeepsCrosshairAndTimestamp) {
    ImageView second(nullptr);
    second.setImage(image(Qt::black));
    AnnotationOverlay* other = second.getAnnotationOverlay();
    arm(AnnotationType::Rectangle);
    drag({10, 10}, {{20, 20}});
    // Arming went through the shared controller, so this second overlay can draw too. A press and
    // release without a move is enough to make an item.
    other->onMousePressed({10, 10}, Qt::LeftButton);
    other->onMouseReleased({10, 10}, Qt::LeftButton);
    QPixmap layer(200, 100);
    layer.fill(Qt::blue);
    // A saved layer becomes one more child of the annotation group, hence two items here: the
    // rectangle and this pixmap.
    overlay_->setSavedAnnotations(layer);
    ASSERT_EQ(annotations().size(), 2);
    ASSERT_EQ(other->getAnnotationGroup()->childItems().size(), 1);

    controller_->deleteAnnotations();
    EXPECT_TRUE(annotations().isEmpty());
    EXPECT_TRUE(other->getAnnotationGroup()->childItems().isEmpty());
    EXPECT_FALSE(controller_->isDrawingEnabled());
    // Only the group's children are deleted. The group itself, the crosshair and the timestamp
    // must still be in each scene for later use.
    for (ImageView* view : {view_.get(), &second}) {
        AnnotationOverlay* o = view->getAnnotationOverlay();
        EXPECT_TRUE(view->scene()->items().contains(o->getCrosshair()));
        EXPECT_TRUE(view->scene()->items().contains(o->getTimestamp()));
        EXPECT_TRUE(view->scene()->items().contains(o->getAnnotationGroup()));
    }
}

TEST_F(OverlayTest, TheLayerAloneIsTransparentAndLeavesOutCrosshairAndTimestamp) {
    controller_->setCrosshairActive(true);
    controller_->setTimestampActive(true);
    view_->setImage(image(Qt::white));  // a timestamp text

    auto transparentEverywhere = [](QImage const& layer) {
        for (int y = 0; y < layer.height(); ++y) {
            for (int x = 0; x < layer.width(); ++x) {
                if (qAlpha(layer.pixel(x, y)) != 0) {
                    return false;
                }
            }
        }
        return true;
    };
    QImage const empty = overlay_->getAnnotations();
    EXPECT_EQ(empty.size(), QSize(200, 100));
    EXPECT_EQ(empty.format(), QImage::Format_ARGB32);
    EXPECT_TRUE(transparentEverywhere(empty));

    // The image with annotations shows the crosshair and the timestamp.
    QImage const shown = view_->getImageWithAnnotations();
    EXPECT_EQ(shown.size(), QSize(200, 100));
    // x 50 is away from the middle column, so this black pixel belongs to the horizontal line of
    // the crosshair.
    EXPECT_EQ(shown.pixel(50, 49), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(0, 0), qRgb(255, 255, 255));

    // A cancelled text is an empty item that paints nothing.
    arm(AnnotationType::Text);
    // The null text makes the helper cancel the dialog. An item is still added, as the count of 1
    // below shows.
    answerTextDialog(QString());
    overlay_->onMousePressed({20, 20}, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(annotations().size(), 1);
    EXPECT_TRUE(static_cast<AnnotationText*>(annotations().first())->toPlainText().isEmpty());
    EXPECT_TRUE(transparentEverywhere(overlay_->getAnnotations()));

    // Loaded layers stack and stay in the layer, which is back in the view's scene afterwards.
    QPixmap left(200, 100);
    left.fill(Qt::transparent);
    // The temporary painter is destroyed at the end of the statement, so painting on the pixmap
    // has finished before it is handed over.
    QPainter(&left).fillRect(0, 0, 10, 10, Qt::blue);
    QPixmap right(200, 100);
    right.fill(Qt::transparent);
    QPainter(&right).fillRect(190, 90, 10, 10, Qt::green);
    overlay_->setSavedAnnotations(left);
    overlay_->setSavedAnnotations(right);
    // The empty text from the cancelled dialog plus the two loaded pixmaps.
    EXPECT_EQ(annotations().size(), 3);
    EXPECT_NE(dynamic_cast<QGraphicsPixmapItem*>(annotations().last()), nullptr);
    QImage const loaded = overlay_->getAnnotations();
    EXPECT_EQ(loaded.pixel(5, 5), qRgb(0, 0, 255));
    // Each layer is opaque in one corner only. That both corners show proves the second layer was
    // added and did not replace the first.
    EXPECT_EQ(loaded.pixel(195, 95), qRgb(0, 255, 0));
    EXPECT_EQ(qAlpha(loaded.pixel(100, 49)), 0);  // no crosshair
    // Rendering the layer must leave the group in the view's scene with its clipping flag set, or
    // later drawing would be lost or spill over the border.
    EXPECT_EQ(overlay_->getAnnotationGroup()->scene(), view_->scene());
    EXPECT_TRUE(overlay_->getAnnotationGroup()->flags().testFlag(QGraphicsItem::ItemClipsChildrenToShape));
    EXPECT_EQ(view_->getImageWithAnnotations().pixel(5, 5), qRgb(0, 0, 255));
}

TEST_F(OverlayTest, AViewDeletedUnderAnOpenTextDialogAddsNothing) {
    arm(AnnotationType::Text);
    // A plain pointer, since the timer below deletes the view in the middle of the test. The
    // fixture's own view_ takes no part.
    auto* view = new ImageView(nullptr);
    view->setImage(image(Qt::white));
    // QPointer turns null when the overlay is destroyed, so the end of the test can check this
    // without touching freed memory.
    QPointer<AnnotationOverlay> overlay = view->getAnnotationOverlay();
    bool deleted = false;
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [&deleted, poll, view] {
        if (QApplication::activeModalWidget() == nullptr) {
            return;
        }
        // Stopped before the delete, so that no further tick can delete the view a second time.
        poll->stop();
        poll->deleteLater();
        delete view;  // as when the camera window closes meanwhile
        deleted = true;
    });
    poll->start(5);
    overlay->onMousePressed({20, 20}, Qt::LeftButton);
    // The dialog opens in this call and the view is deleted from inside the dialog's event loop.
    // The call must still return normally, with the dialog gone as well.
    QApplication::processEvents();
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(overlay.isNull());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
