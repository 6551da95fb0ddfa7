// Draws the five page icons of the camera settings dialog into
// plugins/camera_settings/resources/img. The icons are committed; run this only to change them:
// `cmake --build <build> --target plugin_camera_settings_draw_icons`, then
// `<build>/plugins/camera_settings/plugin_camera_settings_draw_icons
// <source>/plugins/camera_settings/resources/img`.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include "icon_drawing.h"

namespace {

using icon_drawing::icon;
using icon_drawing::pen;

const QColor kInk(0x2b, 0x3a, 0x4a);
const QColor kAccent(0x1f, 0x7a, 0xc4);
const QColor kGreen(0x2e, 0x9b, 0x4a);
const QColor kAmber(0xe8, 0xa3, 0x17);
const QColor kRed(0xc9, 0x30, 0x2c);
const QColor kGrey(0x8a, 0x96, 0xa3);
const QColor kPaper(0xf4, 0xf6, 0xf8);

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
    QPainterPath hills;
    hills.moveTo(r.left() + 1, r.bottom() - 1);
    hills.lineTo(r.left() + r.width() * 0.4, r.top() + r.height() * 0.45);
    hills.lineTo(r.left() + r.width() * 0.6, r.top() + r.height() * 0.7);
    hills.lineTo(r.left() + r.width() * 0.75, r.top() + r.height() * 0.55);
    hills.lineTo(r.right() - 1, r.bottom() - 1);
    hills.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawPath(hills);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 1;
    }
    icon_drawing::outputFolder() = QString::fromLocal8Bit(argv[1]);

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
        QPainterPath pulse;
        pulse.moveTo(2, 27);
        pulse.lineTo(11, 27);
        pulse.lineTo(11, 17);
        pulse.lineTo(22, 17);
        pulse.lineTo(22, 27);
        pulse.lineTo(30, 27);
        p.drawPath(pulse);
        QPainterPath flash;
        flash.moveTo(15, 2);
        flash.lineTo(9, 10);
        flash.lineTo(13, 10);
        flash.lineTo(10, 15.5);
        flash.lineTo(18, 7.5);
        flash.lineTo(14, 7.5);
        flash.lineTo(17.5, 2);
        flash.closeSubpath();
        p.setPen(pen(kAmber.darker(140), 1));
        p.setBrush(kAmber);
        p.drawPath(flash);
    });
    return 0;
}
