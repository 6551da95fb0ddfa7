// Draws the five page icons of the camera settings dialog into
// plugins/camera_settings/resources/img. The icons are committed; run this only to change them:
// `cmake --build <build> --target plugin_camera_settings_draw_icons`, then
// `<build>/plugins/camera_settings/plugin_camera_settings_draw_icons
// <source>/plugins/camera_settings/resources/img`.

#include <QtMath>
#include <cmath>

#include "icon_drawing.h"

namespace {

using namespace icon_drawing;

// A dial with its needle at the given angle (degrees, 0 pointing right, counter-clockwise).
void dial(QPainter& p, QPointF centre, qreal radius, qreal needleDegrees) {
    p.setPen(pen(kInk, 1.5));
    p.setBrush(kPaper);
    p.drawEllipse(centre, radius, radius);
    p.setPen(pen(kGrey, 1.2));
    for (int tick = 0; tick <= 6; ++tick) {
        const qreal a = qDegreesToRadians(210.0 - tick * 40.0);
        const QPointF dir(std::cos(a), -std::sin(a));
        p.drawLine(centre + dir * (radius - 3.5), centre + dir * (radius - 1.5));
    }
    const qreal a = qDegreesToRadians(needleDegrees);
    p.setPen(pen(kRed, 2));
    p.drawLine(centre, centre + QPointF(std::cos(a), -std::sin(a)) * (radius - 3));
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawEllipse(centre, 1.8, 1.8);
}

// A small sun: brightness.
void sun(QPainter& p, QPointF centre, qreal radius) {
    p.setPen(pen(kAmber.darker(130), 1.5));
    for (int ray = 0; ray < 8; ++ray) {
        const qreal a = qDegreesToRadians(ray * 45.0);
        const QPointF dir(std::cos(a), std::sin(a));
        p.drawLine(centre + dir * (radius + 1.5), centre + dir * (radius + 3.5));
    }
    p.setBrush(kAmber);
    p.drawEllipse(centre, radius, radius);
}

// A picture frame with a mountain, the motif of an image.
void picture(QPainter& p, QRectF const& r) {
    p.setPen(pen(kInk, 1.5));
    p.setBrush(kPaper);
    p.drawRect(r);
    QPainterPath const hills = path({{r.left() + 1, r.bottom() - 1},
                                     {r.left() + r.width() * 0.4, r.top() + r.height() * 0.45},
                                     {r.left() + r.width() * 0.6, r.top() + r.height() * 0.7},
                                     {r.left() + r.width() * 0.75, r.top() + r.height() * 0.55},
                                     {r.right() - 1, r.bottom() - 1}},
                                    true);
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawPath(hills);
}

void drawAll() {
    // Speed and brightness: a speed dial with a sun beside it.
    icon("timingSettings.png", [](QPainter& p) {
        dial(p, QPointF(13, 17), 11, 50);
        sun(p, QPointF(25, 7.5), 3.5);
    });
    // Size: a frame with arrows stretching it to its corners.
    icon("sizeSettings.png", [](QPainter& p) {
        p.setPen(QPen(kGrey, 1.5, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(3, 3, 26, 26));
        p.setPen(pen(kInk, 1.5));
        p.setBrush(kPaper);
        p.drawRect(QRectF(9, 9, 14, 14));
        p.setPen(pen(kAccent, 2));
        p.drawLine(QPointF(22, 10), QPointF(28, 4));
        p.drawLine(QPointF(28, 4), QPointF(23, 4));
        p.drawLine(QPointF(28, 4), QPointF(28, 9));
        p.drawLine(QPointF(10, 22), QPointF(4, 28));
        p.drawLine(QPointF(4, 28), QPointF(9, 28));
        p.drawLine(QPointF(4, 28), QPointF(4, 23));
    });
    // Colour: three overlapping colour discs.
    icon("imageSettings.png", [](QPainter& p) {
        p.setPen(pen(kInk, 1.2));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        const QColor red(0xd9, 0x3b, 0x35, 200);
        const QColor green(0x35, 0xa8, 0x4f, 200);
        const QColor blue(0x2f, 0x6f, 0xd6, 200);
        p.setBrush(red);
        p.drawEllipse(QPointF(16, 11), 8.5, 8.5);
        p.setBrush(green);
        p.drawEllipse(QPointF(10.5, 20.5), 8.5, 8.5);
        p.setBrush(blue);
        p.drawEllipse(QPointF(21.5, 20.5), 8.5, 8.5);
    });
    // Display: a monitor showing a picture.
    icon("displaySettings.png", [](QPainter& p) {
        p.setPen(pen(kInk, 1.5));
        p.setBrush(kInk);
        p.drawRoundedRect(QRectF(2, 4, 28, 20), 2, 2);
        picture(p, QRectF(4.5, 6.5, 23, 15));
        p.setPen(pen(kInk, 2));
        p.drawLine(QPointF(16, 24), QPointF(16, 28));
        p.drawLine(QPointF(10, 29), QPointF(22, 29));
    });
    // Trigger: a square pulse with a lightning flash above its rising edge.
    icon("triggerSettings.png", [](QPainter& p) {
        p.setPen(pen(kAccent, 2.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path({{2, 27}, {11, 27}, {11, 17}, {22, 17}, {22, 27}, {30, 27}}, false));
        p.setPen(pen(kAmber.darker(140), 1));
        p.setBrush(kAmber);
        p.drawPath(path({{15, 2}, {9, 10}, {13, 10}, {10, 15.5}, {18, 7.5}, {14, 7.5}, {17.5, 2}}, true));
    });
}

}  // namespace

int main(int argc, char** argv) { return icon_drawing::run(argc, argv, "output folder", drawAll); }
