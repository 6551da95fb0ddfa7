// Annotation items, crosshair and timestamp, rendered into images.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QGraphicsScene>
#include <QPainter>
#include <QPainterPathStroker>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "annotations/annotation_items.h"
#include "annotations/crosshair.h"
#include "annotations/timestamp.h"
#include "shell/application.h"

namespace {

class ItemsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static QTemporaryDir configHome;
        qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
        static int argc = 1;
        static char name[] = "app_annotations_items_test";
        static char* argv[] = {name, nullptr};
        setApplicationInformation();
        static QApplication application(argc, argv);
    }

    // The scene drawn over a plain image of the scene's size, one pixel per unit.
    static QImage render(QGraphicsScene& scene, QColor const& background) {
        QImage image(scene.sceneRect().size().toSize(), QImage::Format_RGB32);
        image.fill(background);
        QPainter painter(&image);
        scene.render(&painter, QRectF(), QRectF(), Qt::KeepAspectRatio);
        return image;
    }
};

QRgb const kWhite = qRgb(255, 255, 255);
QRgb const kBlack = qRgb(0, 0, 0);
QRgb const kRed = qRgb(255, 0, 0);

TEST_F(ItemsTest, CrosshairInvertsTheCentreLinesOfBrightAndDarkImages) {
    for (QRgb const background : {kWhite, kBlack}) {
        QRgb const inverted = background == kWhite ? kBlack : kWhite;
        QGraphicsScene scene(0, 0, 640, 480);
        auto* crosshair = new Crosshair;
        scene.addItem(crosshair);
        EXPECT_EQ(crosshair->boundingRect(), QRectF(0, 0, 640, 480));

        // Inactive, it draws nothing.
        QImage const idle = render(scene, QColor(background));
        EXPECT_EQ(idle.pixel(0, 239), background);

        crosshair->setEnabled(true);
        EXPECT_TRUE(crosshair->isCrosshairActive());
        EXPECT_TRUE(crosshair->isEnabled());  // the item's own enabled state is untouched
        QImage const image = render(scene, QColor(background));
        for (QPoint const on : {QPoint(0, 239), QPoint(639, 239), QPoint(100, 239), QPoint(319, 0),
                                QPoint(319, 479), QPoint(319, 100)}) {
            EXPECT_EQ(image.pixel(on), inverted) << on.x() << "," << on.y();
        }
        for (QPoint const off : {QPoint(0, 238), QPoint(0, 240), QPoint(318, 0), QPoint(320, 0), QPoint(5, 5)}) {
            EXPECT_EQ(image.pixel(off), background) << off.x() << "," << off.y();
        }
        // Where the lines cross, the pixel is inverted twice.
        EXPECT_EQ(image.pixel(319, 239), background);
    }
    Crosshair loose;
    EXPECT_TRUE(loose.boundingRect().isEmpty());
}

TEST_F(ItemsTest, TimestampFontIsOnePercentOfTheWidth) {
    EXPECT_EQ(Timestamp::fontForSceneWidth(1920).pixelSize(), 19);
    EXPECT_EQ(Timestamp::fontForSceneWidth(640).pixelSize(), 6);
    for (qreal const narrow : {99.0, 0.0}) {
        QFont const font = Timestamp::fontForSceneWidth(narrow);
        EXPECT_EQ(font.pixelSize(), QFont().pixelSize()) << narrow;
        EXPECT_EQ(font.pointSizeF(), QFont().pointSizeF()) << narrow;
    }
    EXPECT_TRUE(Timestamp::getCurrentDateTime().contains(
        QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))));
}

TEST_F(ItemsTest, TimestampBoxTouchesItsCornerExactly) {
    QRectF const rect(0, 0, 1920, 1080);
    struct Case {
        TimestampPosition position;
        QPoint insideCorner;  // the image pixel in the corner
    };
    std::vector<Case> const cases = {{TimestampPosition::UpperLeft, QPoint(0, 0)},
                                     {TimestampPosition::UpperRight, QPoint(1919, 0)},
                                     {TimestampPosition::LowerLeft, QPoint(0, 1079)},
                                     {TimestampPosition::LowerRight, QPoint(1919, 1079)}};
    for (Case const& row : cases) {
        QGraphicsScene scene(rect);
        auto* timestamp = new Timestamp;
        scene.addItem(timestamp);
        timestamp->setPosition(row.position);
        timestamp->setEnabled(true);
        // Before the first image the text is empty and nothing visible is drawn.
        EXPECT_EQ(render(scene, Qt::black).pixel(row.insideCorner), kBlack);

        timestamp->onImageChanged();
        QSize const text = QFontMetrics(Timestamp::fontForSceneWidth(1920)).size(Qt::TextSingleLine, timestamp->getText());
        // The box is known before painting.
        QRectF const box = timestamp->boundingRect();
        EXPECT_EQ(box.size(), QSizeF(text));
        bool const right = row.insideCorner.x() != 0;
        bool const bottom = row.insideCorner.y() != 0;
        EXPECT_EQ(right ? box.right() : box.left(), right ? 1920.0 : 0.0);
        EXPECT_EQ(bottom ? box.bottom() : box.top(), bottom ? 1080.0 : 0.0);

        QImage const image = render(scene, Qt::black);
        EXPECT_EQ(image.pixel(row.insideCorner), kWhite);
        // Just beside the box along the image's edge, the image shows.
        int const besideX = right ? static_cast<int>(box.left()) - 1 : static_cast<int>(box.right()) + 1;
        EXPECT_EQ(image.pixel(besideX, row.insideCorner.y()), kBlack);
        // The text is black on the box.
        bool dark = false;
        for (int y = static_cast<int>(box.top()); y < static_cast<int>(box.bottom()) && !dark; ++y) {
            for (int x = static_cast<int>(box.left()); x < static_cast<int>(box.right()) && !dark; ++x) {
                dark = qGray(image.pixel(x, y)) < 100;
            }
        }
        EXPECT_TRUE(dark);

        timestamp->setEnabled(false);
        EXPECT_EQ(render(scene, Qt::black).pixel(row.insideCorner), kBlack);
    }
}

TEST_F(ItemsTest, OutlineItemsFollowThePointerFromTheirPressPoint) {
    QGraphicsScene scene(0, 0, 200, 200);

    auto* rectangle = new AnnotationRectangle(100, 100, 3, Qt::red);
    scene.addItem(rectangle);
    rectangle->updatePosition(40, 60);  // up and to the left
    EXPECT_EQ(rectangle->rect(), QRectF(100, 100, -60, -40));

    auto* circle = new AnnotationCircle(150, 150, 3, Qt::red);
    scene.addItem(circle);
    circle->updatePosition(190, 150);
    EXPECT_EQ(circle->rect(), QRectF(110, 110, 80, 80));
    circle->updatePosition(170, 150);  // back towards the centre: it shrinks
    EXPECT_EQ(circle->rect(), QRectF(130, 130, 40, 40));

    auto* freeHand = new AnnotationFreeHandLine(10, 10, 1, Qt::red);
    freeHand->updatePosition(20, 10);
    freeHand->updatePosition(20, 30);
    EXPECT_EQ(freeHand->path().elementCount(), 3);
    EXPECT_EQ(freeHand->path().currentPosition(), QPointF(20, 30));
    delete freeHand;

    QImage const image = render(scene, Qt::white);
    // The rectangle's edges from its stored negative size, its inside not filled.
    EXPECT_EQ(image.pixel(70, 60), kRed);
    EXPECT_EQ(image.pixel(40, 80), kRed);
    EXPECT_EQ(image.pixel(100, 80), kRed);
    EXPECT_EQ(image.pixel(70, 100), kRed);
    EXPECT_EQ(image.pixel(70, 80), kWhite);
    // The circle around its unmoved centre.
    EXPECT_EQ(image.pixel(170, 150), kRed);
    EXPECT_EQ(image.pixel(150, 130), kRed);
    EXPECT_EQ(image.pixel(189, 150), kWhite);
    EXPECT_EQ(image.pixel(150, 150), kWhite);
}

TEST_F(ItemsTest, WidePenStrokesStayInsideTheBoundingRectangles) {
    QPen const pen(QBrush(Qt::red), 5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    QPainterPathStroker stroker(pen);
    struct Case {
        char const* what;
        std::function<QGraphicsItem*()> make;
        std::function<QPainterPath(QGraphicsItem*)> outline;
    };
    std::vector<Case> const cases = {
        {"line", [] { auto* i = new AnnotationLine(50, 50, 5, Qt::red); i->updatePosition(90, 20); return i; },
         [](QGraphicsItem* i) { QPainterPath p; p.moveTo(static_cast<AnnotationLine*>(i)->line().p1());
                                p.lineTo(static_cast<AnnotationLine*>(i)->line().p2()); return p; }},
        {"rectangle", [] { auto* i = new AnnotationRectangle(50, 50, 5, Qt::red); i->updatePosition(10, 20); return i; },
         [](QGraphicsItem* i) { QPainterPath p; p.addRect(static_cast<AnnotationRectangle*>(i)->rect()); return p; }},
        {"circle", [] { auto* i = new AnnotationCircle(50, 50, 5, Qt::red); i->updatePosition(60, 70); return i; },
         [](QGraphicsItem* i) { QPainterPath p; p.addEllipse(static_cast<AnnotationCircle*>(i)->rect()); return p; }},
        {"free hand", [] { auto* i = new AnnotationFreeHandLine(50, 50, 5, Qt::red); i->updatePosition(52, 10);
                           i->updatePosition(54, 50); return i; },
         [](QGraphicsItem* i) { return static_cast<AnnotationFreeHandLine*>(i)->path(); }},
    };
    for (Case const& row : cases) {
        std::unique_ptr<QGraphicsItem> item(row.make());
        QRectF const stroke = stroker.createStroke(row.outline(item.get())).boundingRect();
        EXPECT_TRUE(item->boundingRect().contains(stroke)) << row.what;
    }
}

TEST_F(ItemsTest, MeasurementLabelsAndArrowHeads) {
    struct Case {
        QPointF from;
        QPointF to;
        double factor;
        QString label;
        QPointF origin;
    };
    std::vector<Case> const cases = {
        {{50, 100}, {250, 100}, 0.5, "100.00", {155, 115}},           // left to right: 15 below
        {{250, 100}, {50, 100}, 0.5, "100.00", {155, 95}},            // right to left: 5 above
        {{100, 200}, {100, 100}, 1.0, "100.00", {105, 150}},          // upwards: on the middle
        {{100, 100}, {100, 200}, 1.0, "100.00", {105, 150}},          // downwards: on the middle
        {{0, 0}, {123.456, 0}, 1.0, "123.46", {66.728, 15}},          // rounded to two decimals
        {{0, 0}, {10, 0}, -2.0, "-20.00", {10, 15}},                  // a negative factor
    };
    for (Case const& row : cases) {
        AnnotationMeasurement item(row.from.x(), row.from.y(), Qt::red, row.factor);
        item.updatePosition(row.to.x(), row.to.y());
        EXPECT_EQ(item.labelText(), row.label);
        EXPECT_NEAR(item.labelOrigin().x(), row.origin.x(), 1e-9);
        EXPECT_NEAR(item.labelOrigin().y(), row.origin.y(), 1e-9);
        EXPECT_TRUE(item.boundingRect().contains(item.labelOrigin()));
        for (QLineF const& stroke : item.arrowStrokes()) {
            EXPECT_TRUE(item.boundingRect().contains(stroke.p2()));
        }
    }

    // Each end gets an open head 10 long and 12 wide, pointing outwards.
    AnnotationMeasurement item(50, 100, Qt::red, 0.5);
    item.updatePosition(250, 100);
    QVector<QLineF> const strokes = item.arrowStrokes();
    ASSERT_EQ(strokes.size(), 4);
    EXPECT_EQ(strokes[0], QLineF(50, 100, 60, 106));
    EXPECT_EQ(strokes[1], QLineF(50, 100, 60, 94));
    EXPECT_EQ(strokes[2], QLineF(250, 100, 240, 106));
    EXPECT_EQ(strokes[3], QLineF(250, 100, 240, 94));
    // Shorter than 10 units, the heads reach beyond the opposite end.
    AnnotationMeasurement shortOne(0, 0, Qt::red, 1);
    shortOne.updatePosition(4, 0);
    EXPECT_EQ(shortOne.arrowStrokes()[0].p2().x(), 10.0);

    QGraphicsScene scene(0, 0, 300, 200);
    auto* drawn = new AnnotationMeasurement(50, 100, Qt::red, 0.5);
    drawn->updatePosition(250, 100);
    scene.addItem(drawn);
    QImage const image = render(scene, Qt::white);
    EXPECT_NE(image.pixel(150, 100), kWhite);   // the line
    EXPECT_NE(image.pixel(55, 103), kWhite);    // a head's stroke
    EXPECT_NE(image.pixel(245, 97), kWhite);
    EXPECT_EQ(image.pixel(150, 108), kWhite);   // between line and label
    bool label = false;                          // the label below the middle, right of it
    for (int y = 103; y <= 116 && !label; ++y) {
        for (int x = 155; x < 220 && !label; ++x) {
            label = image.pixel(x, y) != kWhite;
        }
    }
    EXPECT_TRUE(label);
    EXPECT_EQ(image.pixel(140, 112), kWhite);    // nothing left of the label's start

    // Length 0 paints nothing.
    QGraphicsScene empty(0, 0, 100, 100);
    empty.addItem(new AnnotationMeasurement(50, 50, Qt::red, 1));
    QImage const blank = render(empty, Qt::white);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            ASSERT_EQ(blank.pixel(x, y), kWhite);
        }
    }
}

}  // namespace
