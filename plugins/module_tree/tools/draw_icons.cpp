// Draws the "Devices" toolbar's icons into plugins/module_tree/resources/img. The icons are
// committed; run this only to change them: `cmake --build <build> --target
// plugin_module_tree_draw_icons`, then `<build>/plugins/module_tree/plugin_module_tree_draw_icons
// <source>/plugins/module_tree/resources/img`.

#include "icon_drawing.h"

namespace {

using namespace icon_drawing;

const QColor kBody(0x5a, 0x6b, 0x7c);

// A small industrial camera seen from the side, lens to the right.
void camera(QPainter& p) {
    p.setPen(pen(kInk, 1.5));
    p.setBrush(kBody);
    p.drawRoundedRect(QRectF(3, 9, 17, 14), 2, 2);
    p.setBrush(kAccent);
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

void drawAll() {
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
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPath(path({{20.5, 19}, {27.5, 23}, {20.5, 27}}, true));
    });
    // Close: the camera with a red cross.
    icon("deviceClose.png", [](QPainter& p) {
        camera(p);
        badge(p, kRed);
        p.setPen(pen(Qt::white, 2));
        p.drawLine(QPointF(20, 20), QPointF(26, 26));
        p.drawLine(QPointF(26, 20), QPointF(20, 26));
    });
}

}  // namespace

int main(int argc, char** argv) { return icon_drawing::run(argc, argv, "output folder", drawAll); }
