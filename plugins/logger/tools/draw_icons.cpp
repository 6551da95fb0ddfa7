// Draws the logger's icons into plugins/logger/resources/img. The icons are committed; run
// this only to change them: `cmake --build <build> --target plugin_logger_draw_icons`, then
// `<build>/plugins/logger/plugin_logger_draw_icons <source>/plugins/logger/resources/img`.

#include "icon_drawing.h"

namespace {

using namespace icon_drawing;

// A sheet with text lines, the motif of the log.
void sheet(QPainter& p, QRectF const& r) {
    p.setPen(pen(kInk, 1.5));
    p.setBrush(kPaper);
    p.drawRoundedRect(r, 2, 2);
    p.setPen(pen(kGrey, 1.5));
    for (qreal y = r.top() + 5; y < r.bottom() - 3; y += 4) {
        p.drawLine(QPointF(r.left() + 4, y), QPointF(r.right() - 4, y));
    }
}

void arrow(QPainter& p, QPointF from, QPointF to, QColor const& color) {
    p.setPen(pen(color, 3));
    p.drawLine(from, to);
    QLineF const line(to, from);
    QLineF left = line;
    left.setLength(7);
    left.setAngle(line.angle() + 35);
    QLineF right = line;
    right.setLength(7);
    right.setAngle(line.angle() - 35);
    p.drawLine(left);
    p.drawLine(right);
}

// A round badge with a symbol, for the kinds of entries.
void badge(QPainter& p, QColor const& color) {
    p.setPen(pen(color.darker(130), 1.5));
    p.setBrush(color);
    p.drawEllipse(QPointF(16, 16), 13, 13);
}

void drawAll() {
    icon("export.png", [](QPainter& p) {
        sheet(p, QRectF(3, 3, 18, 25));
        arrow(p, QPointF(14, 20), QPointF(29, 20), kGreen);
    });
    icon("clear.png", [](QPainter& p) {
        sheet(p, QRectF(3, 3, 18, 25));
        p.setPen(pen(kRed, 3.5));
        p.drawLine(QPointF(17, 17), QPointF(28, 28));
        p.drawLine(QPointF(28, 17), QPointF(17, 28));
    });
    icon("autoscroll.png", [](QPainter& p) {
        sheet(p, QRectF(3, 3, 18, 25));
        arrow(p, QPointF(25, 4), QPointF(25, 28), kAccent);
        p.setPen(pen(kAccent, 2));
        p.drawLine(QPointF(19, 29.5), QPointF(31, 29.5));
    });
    icon("debug.png", [](QPainter& p) {
        // A beetle: body, head and six legs.
        p.setPen(pen(kInk, 1.5));
        for (qreal y : {12.0, 17.0, 22.0}) {
            p.drawLine(QPointF(6, y - 2), QPointF(11, y));
            p.drawLine(QPointF(26, y - 2), QPointF(21, y));
        }
        p.setBrush(kGreen);
        p.drawEllipse(QRectF(10, 9, 12, 18));
        p.setBrush(kInk);
        p.drawEllipse(QRectF(12.5, 4, 7, 6));
        p.drawLine(QPointF(16, 11), QPointF(16, 26));
    });
    icon("info.png", [](QPainter& p) {
        badge(p, kAccent);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(16, 9.5), 2.2, 2.2);
        p.drawRoundedRect(QRectF(14, 13.5, 4, 11), 1.5, 1.5);
    });
    icon("warning.png", [](QPainter& p) {
        p.setPen(pen(kAmber.darker(140), 1.5));
        p.setBrush(kAmber);
        p.drawPath(path({{16, 3}, {30, 28}, {2, 28}}, true));
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        p.drawRoundedRect(QRectF(14.5, 10, 3, 11), 1.5, 1.5);
        p.drawEllipse(QPointF(16, 24.5), 1.8, 1.8);
    });
    icon("error.png", [](QPainter& p) {
        badge(p, kRed);
        p.setPen(pen(Qt::white, 3.5));
        p.drawLine(QPointF(11, 11), QPointF(21, 21));
        p.drawLine(QPointF(21, 11), QPointF(11, 21));
    });
}

}  // namespace

int main(int argc, char** argv) { return icon_drawing::run(argc, argv, "output folder", drawAll); }
