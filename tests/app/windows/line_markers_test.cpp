// The line markers: which show, which follow the mouse, which are pinned, and the "mousePos"
// messages sent, driven through the slots on a scene with a 640 x 480 image item.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QJsonObject>
#include <QPainter>
#include <QSignalSpy>
#include <functional>
#include <memory>

#include "windows/image_view.h"
#include "windows/line_items.h"

namespace {

class LineMarkersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "app_windows_line_markers_test";
        static char* argv[] = {name, nullptr};
        static QApplication application(argc, argv);
    }

    void SetUp() override {
        scene_ = std::make_unique<QGraphicsScene>(0, 0, 640, 480);
        image_ = new ImageItem(nullptr);
        QImage picture(640, 480, QImage::Format_RGB32);
        picture.fill(Qt::white);
        image_->setImage(picture);
        scene_->addItem(image_);
        horizontal_ = new LineItem(true, image_);
        vertical_ = new LineItem(false, image_);
        markers_ = std::make_unique<LineViewItems>(horizontal_, vertical_, nullptr);
    }

    std::unique_ptr<QGraphicsScene> scene_;
    ImageItem* image_ = nullptr;
    LineItem* horizontal_ = nullptr;
    LineItem* vertical_ = nullptr;
    std::unique_ptr<LineViewItems> markers_;
};

// One step of a sequence.
using Step = std::function<void(LineViewItems&)>;
Step message(QJsonObject const& json) {
    return [json](LineViewItems& m) { m.onDataChanged(json); };
}
Step start(bool started) {
    return [started](LineViewItems& m) { m.acquisitionStarted(started); };
}
Step move(double x, double y) {
    return [x, y](LineViewItems& m) { m.onMousePosChanged(QPointF(x, y)); };
}
Step press(Qt::MouseButton button) {
    return [button](LineViewItems& m) { m.onMouseButtonPressed(QPointF(1, 1), button); };
}
Step const showH = message({{"collectHorizontalLineData", true}});
Step const hideH = message({{"collectHorizontalLineData", false}});
Step const showV = message({{"collectVerticalLineData", true}});
Step const hideV = message({{"collectVerticalLineData", false}});

// Visible, following.
struct MarkerState {
    bool visible;
    bool follows;
};

TEST_F(LineMarkersTest, SequencesOfMessagesAndMouseEvents) {
    struct Case {
        char const* what;
        std::vector<Step> steps;
        MarkerState horizontal;
        MarkerState vertical;
        QList<QPoint> sent;  // "mousePos" messages of the last step
    };
    std::vector<Case> const cases = {
        {"nothing shows before the first start", {showH, move(5, 5)}, {false, true}, {false, true}, {}},
        {"the first start shows what was asked before", {showH, start(true), move(10.5, 20.4)},
         {true, true}, {false, true}, {{11, 20}}},
        {"stopping does not start", {showH, start(false)}, {false, true}, {false, true}, {}},
        {"a message with both keys sets only the horizontal flag",
         {start(true), message({{"collectHorizontalLineData", true}, {"collectVerticalLineData", true}})},
         {true, true}, {false, true}, {}},
        {"other messages are ignored", {start(true), message({{"statistics", QJsonObject()}})},
         {false, true}, {false, true}, {}},
        {"a value that is no bool hides", {start(true), showH, message({{"collectHorizontalLineData", "yes"}})},
         {false, true}, {false, true}, {}},
        {"stopping acquisition leaves the markers", {start(true), showH, showV, start(false), move(3, 4)},
         {true, true}, {true, true}, {{3, 4}}},
        {"a left click pins both; moves send nothing",
         {start(true), showH, showV, move(30, 40), press(Qt::LeftButton), move(50, 60)},
         {true, false}, {true, false}, {}},
        {"a right click pins nothing", {start(true), showH, showV, press(Qt::RightButton), move(50, 60)},
         {true, true}, {true, true}, {{50, 60}}},
        {"hidden and shown again, a marker follows again",
         {start(true), showH, press(Qt::LeftButton), hideH, showH, move(7, 8)}, {true, true}, {false, true}, {{7, 8}}},
        {"a pinned hidden marker gives its own coordinate",
         {start(true), showV, move(100, 5), press(Qt::LeftButton), hideV, showH, move(300, 200)},
         {true, true}, {false, false}, {{100, 200}}},
        {"outside the image: rounded, not clamped", {start(true), showV, move(-3.6, 900.5)},
         {false, true}, {true, true}, {{-4, 901}}},
        {"no marker shown: nothing sent", {start(true), move(3, 3)}, {false, true}, {false, true}, {}},
    };
    for (Case const& row : cases) {
        SetUp();
        for (std::size_t i = 0; i + 1 < row.steps.size(); ++i) {
            row.steps[i](*markers_);
        }
        QSignalSpy spy(markers_.get(), &LineViewItems::dataChanged);
        row.steps.back()(*markers_);
        EXPECT_EQ(horizontal_->isVisible(), row.horizontal.visible) << row.what;
        EXPECT_EQ(horizontal_->isMovable(), row.horizontal.follows) << row.what;
        EXPECT_EQ(vertical_->isVisible(), row.vertical.visible) << row.what;
        EXPECT_EQ(vertical_->isMovable(), row.vertical.follows) << row.what;
        QList<QPoint> sent;
        for (QList<QVariant> const& arguments : spy) {
            QJsonObject const json = arguments.first().toJsonObject();
            EXPECT_EQ(json.keys(), QStringList{"mousePos"}) << row.what;
            QJsonObject const pos = json.value("mousePos").toObject();
            EXPECT_TRUE(pos.value("x").isDouble() && pos.value("y").isDouble()) << row.what;
            sent << QPoint(pos.value("x").toInt(), pos.value("y").toInt());
        }
        EXPECT_EQ(sent, row.sent) << row.what;
    }
}

TEST_F(LineMarkersTest, MarkersMoveAlongTheirAxisAndSpanTheImage) {
    markers_->acquisitionStarted(true);
    markers_->onDataChanged({{"collectHorizontalLineData", true}});
    markers_->onDataChanged({{"collectVerticalLineData", true}});
    markers_->onMousePosChanged(QPointF(10.5, 20.4));
    EXPECT_EQ(horizontal_->pos(), QPointF(0, 20.4));
    EXPECT_EQ(vertical_->pos(), QPointF(10.5, 0));

    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    scene_->render(&painter);
    painter.end();
    EXPECT_EQ(horizontal_->line(), QLineF(0, 1, 639, 1));
    EXPECT_EQ(vertical_->line(), QLineF(1, 0, 1, 479));
    EXPECT_EQ(horizontal_->pen().color(), QColor(Qt::gray));
    EXPECT_NE(image.pixel(300, 21), qRgb(255, 255, 255));
    EXPECT_NE(image.pixel(11, 300), qRgb(255, 255, 255));
}

}  // namespace
