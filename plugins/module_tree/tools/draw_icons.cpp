// Draws the "Devices" toolbar's icons into plugins/module_tree/resources/img. The icons are
// committed; run this only to change them: `cmake --build <build> --target
// plugin_module_tree_draw_icons`, then `<build>/plugins/module_tree/plugin_module_tree_draw_icons
// <source>/plugins/module_tree/resources/img`.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "icon_drawing.h"

namespace {

using icon_drawing::icon;
using icon_drawing::pen;

const QColor kInk(0x2b, 0x3a, 0x4a);
const QColor kBody(0x5a, 0x6b, 0x7c);
const QColor kLens(0x1f, 0x7a, 0xc4);
const QColor kGreen(0x2e, 0x9b, 0x4a);
const QColor kRed(0xc9, 0x30, 0x2c);
const QColor kPaper(0xf4, 0xf6, 0xf8);

// A small industrial camera seen from the side, lens to the right.
void camera(QPainter& p) {
    p.setPen(pen(kInk, 1.5));
    p.setBrush(kBody);
    p.drawRoundedRect(QRectF(3, 9, 17, 14), 2, 2);
    p.setBrush(kLens);
    p.drawRect(QRectF(20, 11, 5, 10));
    p.setBrush(kPaper);
    p.drawEllipse(QPointF(9, 16), 2.5, 2.5);
}

// A round badge in the lower right corner.
void badge(QPainter& p, QColor const& color) {
    p.setPen(pen(Qt::white, 1.5));
    p.setBrush(color);
    p.drawEllipse(QPointF(23, 23), 8, 8);
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 1;
    }
    icon_drawing::outputFolder() = QString::fromLocal8Bit(argv[1]);

    // Open: the camera with a green plug-in arrow.
    icon("deviceOpen.png", [](QPainter& p) {
        camera(p);
        badge(p, kGreen);
        p.setPen(pen(Qt::white, 2));
        p.drawLine(QPointF(19, 23), QPointF(27, 23));
        p.drawLine(QPointF(24, 20), QPointF(27, 23));
        p.drawLine(QPointF(24, 26), QPointF(27, 23));
    });
    // Open and start: the camera with a green play triangle.
    icon("deviceOpenFreerun.png", [](QPainter& p) {
        camera(p);
        badge(p, kGreen);
        QPainterPath play;
        play.moveTo(20.5, 19);
        play.lineTo(27.5, 23);
        play.lineTo(20.5, 27);
        play.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPath(play);
    });
    // Close: the camera with a red cross.
    icon("deviceClose.png", [](QPainter& p) {
        camera(p);
        badge(p, kRed);
        p.setPen(pen(Qt::white, 2));
        p.drawLine(QPointF(20, 20), QPointF(26, 26));
        p.drawLine(QPointF(26, 20), QPointF(20, 26));
    });
    return 0;
}
