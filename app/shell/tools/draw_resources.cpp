// Draws the application's images into app/shell/resources. The images are committed; run this
// only to change them: `cmake --build <build> --target kelvane_draw_resources`, then
// `<build>/app/shell/kelvane_draw_resources <source>/app/shell/resources`.

#include <QFile>
#include <QLinearGradient>
#include <QSvgRenderer>
#include <cmath>

#include "icon_drawing.h"
#include "shell/product_texts.h"

namespace {

using namespace icon_drawing;

// A small camera body, the common motif of the acquisition icons.
void cameraBody(QPainter& p, QColor const& body) {
    // The pen and brush set here stay on the painter after the return, so callers choose their own
    // before they add a mark on top of the body.
    p.setPen(pen(kInk, 1.5));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(3, 9, 20, 15), 3, 3);
    // The lens starts on the body's right edge at x = 23 and widens to x = 29. Without the
    // outline's width, the camera covers x 3 to 29 and y 9 to 24, and callers place their marks by
    // these numbers.
    QPolygonF lens = poly({{23, 13}, {29, 9}, {29, 24}, {23, 20}});
    p.drawPolygon(lens);
}

// Draws the frame first and then a title strip 4 units high inside its top edge, so the free area
// for content begins at r.top() + 4. The strip's brush and the ink pen stay set for the caller.
void window(QPainter& p, QRectF const& r, QColor const& title) {
    p.setPen(pen(kInk, 1.5));
    p.setBrush(kPaper);
    p.drawRect(r);
    p.setBrush(title);
    p.drawRect(QRectF(r.left(), r.top(), r.width(), 4));
}

// The glass is centred on (13, 13) with radius 9, so it spans 4 to 22 both ways; the zoom icons
// centre their signs on that point. The handle starts about 9.9 units from the centre, which is
// where the thick rim ends, so no gap shows between them.
void magnifier(QPainter& p) {
    p.setPen(pen(kInk, 2.5));
    p.setBrush(QColor(0xdd, 0xea, 0xf6));
    p.drawEllipse(QPointF(13, 13), 9, 9);
    p.setPen(pen(kInk, 4));
    p.drawLine(QPointF(20, 20), QPointF(28, 28));
}

// The label at the bottom spans x 8 to 24 and y 17 to 28. Both save icons draw their own sign
// inside it, so moving the label means moving those signs too.
void floppy(QPainter& p, QColor const& color) {
    p.setPen(pen(kInk, 1.5));
    p.setBrush(color);
    QPolygonF body = poly({{4, 4}, {24, 4}, {28, 8}, {28, 28}, {4, 28}});
    p.drawPolygon(body);
    p.setBrush(kPaper);
    p.drawRect(QRectF(9, 4, 13, 8));
    p.drawRect(QRectF(8, 17, 16, 11));
}

// Builds the mark as SVG text, which drawAll writes out as a file and also renders into the
// bitmaps, so a change here reaches all of them.
QString logoSvg() {
    // A lens aperture of six blades inside a blue ring: the product's mark.
    QString blades;
    // One blade is turned about the centre (32, 32) in steps of 60 degrees, from 0 to 300, which
    // closes the circle; odd and even blades alternate between two blues.
    for (int i = 0; i < 6; ++i) {
        // The blade is a 60 degree sector of radius 22: it runs from the centre up to (32, 10),
        // then along the arc to (32 + 22 sin 60, 32 - 22 cos 60) = (51.05, 21). Another number of
        // blades needs a new end point as well as a new angle. The first arg() fills the colour
        // and the second the angle, so their order matters.
        blades += QString("<path d=\"M32 32 L32 10 A22 22 0 0 1 51.05 21 Z\" fill=\"%1\" "
                          "transform=\"rotate(%2 32 32)\"/>")
                      .arg(i % 2 ? "#1f7ac4" : "#3d93d8")
                      .arg(i * 60);
    }
    // SVG paints in document order: dark disc, light disc, blades, then the hub that hides the
    // point where the blades meet. The blades' radius of 22 leaves a light rim of 2 units inside
    // the disc of 24.
    return QString(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" "
               "viewBox=\"0 0 64 64\">"
               "<circle cx=\"32\" cy=\"32\" r=\"30\" fill=\"#2b3a4a\"/>"
               "<circle cx=\"32\" cy=\"32\" r=\"24\" fill=\"#f4f6f8\"/>"
               "%1"
               "<circle cx=\"32\" cy=\"32\" r=\"7\" fill=\"#2b3a4a\"/>"
               "<circle cx=\"29\" cy=\"29\" r=\"2\" fill=\"#ffffff\"/>"
               "</svg>\n")
        .arg(blades);
}

// Fits the 64 by 64 view box into the target. Callers pass square targets, which keep the mark's
// proportions.
void renderSvg(QString const& svg, QPainter& p, QRectF const& target) {
    QSvgRenderer renderer(svg.toUtf8());
    renderer.render(&p, target);
}

// Each image is drawn on its own, so the order of the blocks is free; only the SVG text made at
// the start is shared between them.
void drawAll() {
    QString const out = outputFolder();

    // Window icon: the SVG, and a bitmap of it for platforms without an SVG renderer.
    QString svg = logoSvg();
    {
        QFile file(out + "/icon/kelvane.svg");
        // Opening a file for writing does not create its folder, so the folder has to be made
        // before open(). The enclosing block then ends the QFile's life, which closes the file.
        QDir().mkpath(out + "/icon");
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(svg.toUtf8());
    }
    icon("icon/kelvane.png", [&](QPainter& p) { renderSvg(svg, p, QRectF(0, 0, 32, 32)); }, 64);

    // The door is painted first, because the arrow starts inside it at x = 13 and has to cross its
    // right edge at x = 18.
    icon("img/applicationExit.png", [](QPainter& p) {
        p.setPen(pen(kInk, 1.5));
        p.setBrush(kPaper);
        p.drawRect(QRectF(4, 4, 14, 24));
        p.setPen(pen(kRed, 3));
        p.drawLine(QPointF(13, 16), QPointF(28, 16));
        p.drawLine(QPointF(23, 11), QPointF(28, 16));
        p.drawLine(QPointF(23, 21), QPointF(28, 16));
    });
    icon("img/videoLive.png", [](QPainter& p) {
        cameraBody(p, QColor(0xdd, 0xea, 0xf6));
        // Without this the triangle would get the ink outline that cameraBody left on the painter.
        // Its middle, y = 16.5, is that of the camera body.
        p.setPen(Qt::NoPen);
        p.setBrush(kGreen);
        p.drawPolygon(poly({{9, 12}, {9, 21}, {17, 16.5}}));
    });
    icon("img/videoFreeze.png", [](QPainter& p) {
        cameraBody(p, QColor(0xdd, 0xea, 0xf6));
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawRect(QRectF(8, 13, 9, 7));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(12.5, 16.5), 2, 2);
    });
    icon("img/acquisitionMultiFrame.png", [](QPainter& p) {
        p.setPen(pen(kInk, 1.5));
        // Counts down to paint from back to front: the frames start at (14, 14), (9, 9) and (4,
        // 4), and each covers part of the one before. Only the front one, i = 0, is tinted, and it
        // carries the green triangle.
        for (int i = 2; i >= 0; --i) {
            p.setBrush(i == 0 ? QColor(0xdd, 0xea, 0xf6) : kPaper);
            p.drawRect(QRectF(4 + i * 5, 4 + i * 5, 18, 14).translated(0, 0));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(kGreen);
        p.drawPolygon(poly({{8, 7}, {8, 15}, {15, 11}}));
    });
    // Later windows cover earlier ones, so the last call gives the front window, set apart by its
    // ink title.
    icon("img/windowCascade.png", [](QPainter& p) {
        window(p, QRectF(3, 3, 18, 14), kAccent);
        window(p, QRectF(8, 9, 18, 14), kAccent);
        window(p, QRectF(12, 15, 17, 14), kInk);
    });
    icon("img/windowTile.png", [](QPainter& p) {
        window(p, QRectF(3, 3, 12, 12), kAccent);
        window(p, QRectF(17, 3, 12, 12), kAccent);
        window(p, QRectF(3, 17, 12, 12), kAccent);
        window(p, QRectF(17, 17, 12, 12), kInk);
    });
    icon("img/window.png", [](QPainter& p) {
        p.setPen(pen(kInk, 1.5));
        p.setBrush(kAccent);
        p.drawRect(QRectF(4, 6, 8, 4));
        p.setBrush(kPaper);
        p.drawRect(QRectF(13, 6, 8, 4));
        // Drawn after the two tabs, with its top at y = 10, exactly where they end (6 + 4).
        window(p, QRectF(4, 10, 24, 18), kAccent);
    });
    icon("img/windowView.png", [](QPainter& p) {
        window(p, QRectF(3, 4, 26, 24), kInk);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xdd, 0xea, 0xf6));
        // The pane begins just below the title strip, which ends at y = 8, and stops at 8.5 + 18.5
        // = 27, above the frame's bottom edge at 28.
        p.drawRect(QRectF(4, 8.5, 8, 18.5));
        p.setBrush(kAccent);
        p.drawRect(QRectF(4, 8.5, 8, 3));
    });
    icon("img/resetDockedWindows.png", [](QPainter& p) {
        window(p, QRectF(3, 4, 26, 24), kInk);
        p.setPen(pen(kAccent, 2.5));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // The arc runs from 60 to 340 degrees, and the arrowhead below covers its start near
        // (19.5, 12).
        p.drawArc(QRectF(9, 11, 14, 14), 60 * 16, 280 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(kAccent);
        p.drawPolygon(poly({{19, 8.5}, {24.5, 12}, {18.5, 15.5}}));
    });
    icon("img/subwindowCamera.png", [](QPainter& p) {
        window(p, QRectF(2, 3, 28, 26), kAccent);
        // The camera is drawn by the shared function in its usual coordinates and only the painter
        // is moved. Translating before scaling keeps the offset at full size: x = 3 lands at 6 + 3
        // * 0.65 = 7.95 and x = 29 at 24.85, inside the window.
        p.save();
        p.translate(6, 10);
        p.scale(0.65, 0.65);
        cameraBody(p, QColor(0xdd, 0xea, 0xf6));
        p.restore();
    });
    icon("img/noDisplay.png", [](QPainter& p) {
        p.setPen(pen(kInk, 1.5));
        p.setBrush(QColor(0xdd, 0xea, 0xf6));
        p.drawRoundedRect(QRectF(3, 5, 26, 18), 2, 2);
        p.drawLine(QPointF(16, 23), QPointF(16, 27));
        p.drawLine(QPointF(10, 28), QPointF(22, 28));
        p.setPen(pen(kRed, 3));
        p.drawLine(QPointF(6, 26), QPointF(26, 2));
    });
    icon("img/save_image.png", [](QPainter& p) {
        floppy(p, kAccent);
        p.setPen(Qt::NoPen);
        p.setBrush(kGreen);
        p.drawPolygon(poly({{10, 27}, {15, 20}, {18, 24}, {20, 22}, {23, 27}}));
    });
    icon("img/save_settings.png", [](QPainter& p) {
        floppy(p, kAccent);
        p.setPen(pen(kInk, 1.2));
        for (int y : {20, 23, 26}) {
            p.drawLine(QPointF(10, y), QPointF(22, y));
        }
    });
    icon("img/load_settings.png", [](QPainter& p) {
        p.setPen(pen(kInk, 1.5));
        p.setBrush(QColor(0xf2, 0xc9, 0x4c));
        QPolygonF folder = poly({{3, 9}, {11, 9}, {13, 12}, {29, 12}, {29, 27}, {3, 27}});
        p.drawPolygon(folder);
        p.setPen(pen(kAccent, 3));
        p.drawLine(QPointF(16, 24), QPointF(16, 3));
        p.drawLine(QPointF(11, 8), QPointF(16, 3));
        p.drawLine(QPointF(21, 8), QPointF(16, 3));
    });
    icon("img/pencilCursor.png", [](QPainter& p) {
        // The tip sits exactly on the centre pixel: the cursor's hot spot.
        p.setPen(pen(Qt::black, 1));
        p.setBrush(QColor(0xf2, 0xc9, 0x4c));
        QPolygonF body = poly({{16, 16}, {18, 10}, {28, 0}, {32, 4}, {22, 14}});
        p.drawPolygon(body);
        p.setBrush(Qt::black);
        // The two upper corners lie 0.4 of the way along the body's edges from the tip, for
        // example (16, 16) + 0.4 * (2, -6) = (16.8, 13.6), so the dark point follows the outline.
        // If the body changes, work them out again.
        p.drawPolygon(poly({{16, 16}, {16.8, 13.6}, {18.4, 15.2}}));
    });

    // Zoom.
    icon("img/zoom/zoom_in.png", [](QPainter& p) {
        magnifier(p);
        p.setPen(pen(kInk, 2.5));
        p.drawLine(QPointF(9, 13), QPointF(17, 13));
        p.drawLine(QPointF(13, 9), QPointF(13, 17));
    });
    icon("img/zoom/zoom_out.png", [](QPainter& p) {
        magnifier(p);
        p.setPen(pen(kInk, 2.5));
        p.drawLine(QPointF(9, 13), QPointF(17, 13));
    });
    icon("img/zoom/view_1_1.png", [](QPainter& p) {
        magnifier(p);
        QFont font("DejaVu Sans");
        // A size in pixels, unlike one in points, does not depend on the resolution of the device
        // painted on.
        font.setPixelSize(9);
        font.setBold(true);
        p.setFont(font);
        p.setPen(kInk);
        // This rectangle is the square around the glass, 4 to 22 both ways, so centred text sits
        // in the middle of the lens.
        p.drawText(QRectF(4, 4, 18, 18), Qt::AlignCenter, "1:1");
    });
    icon("img/zoom/fit_to_size.png", [](QPainter& p) {
        p.setPen(pen(kInk, 1.5));
        p.setBrush(kPaper);
        p.drawRect(QRectF(3, 3, 26, 26));
        p.setPen(pen(kAccent, 2.5));
        for (auto corner : {QPointF(8, 8), QPointF(24, 8), QPointF(8, 24), QPointF(24, 24)}) {
            // The vector points from the corner to the middle, so its signs suit all four corners
            // without separate cases. For (8, 8) it is (3.6, 3.6), giving strokes to (11.6, 11.6),
            // (11.6, 8) and (8, 11.6): an arrow pointing outwards.
            QPointF toCentre = (QPointF(16, 16) - corner) * 0.45;
            p.drawLine(corner, corner + toCentre);
            p.drawLine(corner, corner + QPointF(toCentre.x(), 0));
            p.drawLine(corner, corner + QPointF(0, toCentre.y()));
        }
    });

    // Annotation tools.
    icon("img/annotation/draw_free_hand_line.png", [](QPainter& p) {
        QPainterPath curve(QPointF(4, 24));
        curve.cubicTo(QPointF(10, 2), QPointF(16, 30), QPointF(22, 12));
        // Continues from the end of the cubic curve at (22, 12); its control point lies nearly in
        // the direction in which that curve arrives, so the join shows no sharp corner.
        curve.quadTo(QPointF(25, 5), QPointF(28, 9));
        p.setPen(pen(kRed, 2.5));
        p.drawPath(curve);
    });
    icon("img/annotation/draw_line.png", [](QPainter& p) {
        p.setPen(pen(kRed, 2.5));
        p.drawLine(QPointF(5, 27), QPointF(27, 5));
        p.setPen(pen(kInk, 1.5));
        p.setBrush(Qt::white);
        // The 4 by 4 handles are centred on the line's ends, (5, 27) and (27, 5), and painted
        // after it so that they cover them.
        p.drawRect(QRectF(3, 25, 4, 4));
        p.drawRect(QRectF(25, 3, 4, 4));
    });
    icon("img/annotation/draw_rectangle.png", [](QPainter& p) {
        p.setPen(pen(kRed, 2.5));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(5, 8, 22, 16));
    });
    icon("img/annotation/draw_circle.png", [](QPainter& p) {
        p.setPen(pen(kRed, 2.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(16, 16), 11, 11);
    });
    icon("img/annotation/draw_measurement.png", [](QPainter& p) {
        p.setPen(pen(kRed, 2));
        p.drawLine(QPointF(4, 20), QPointF(28, 20));
        p.setBrush(kRed);
        p.drawPolygon(poly({{4, 20}, {9, 17}, {9, 23}}));
        p.drawPolygon(poly({{28, 20}, {23, 17}, {23, 23}}));
        p.setPen(pen(kInk, 1.5));
        // Ticks stand at x = 8, 12, 16, 20 and 24; those divisible by 8 reach down to y = 14, the
        // two between only to 12, as on a ruler.
        for (int x = 8; x <= 24; x += 4) {
            p.drawLine(QPointF(x, 8), QPointF(x, x % 8 == 0 ? 14 : 12));
        }
        p.drawLine(QPointF(6, 8), QPointF(26, 8));
    });
    icon("img/annotation/draw_text.png", [](QPainter& p) {
        QFont font("DejaVu Serif");
        font.setPixelSize(26);
        font.setBold(true);
        p.setFont(font);
        p.setPen(kRed);
        p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, "T");
    });
    icon("img/annotation/show_timestamp.png", [](QPainter& p) {
        p.setPen(pen(kInk, 2));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(16, 16), 12, 12);
        p.setPen(pen(kAccent, 2.5));
        p.drawLine(QPointF(16, 16), QPointF(16, 8));
        p.drawLine(QPointF(16, 16), QPointF(22, 19));
    });
    icon("img/annotation/show_crosshair.png", [](QPainter& p) {
        p.setPen(pen(kInk, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(16, 16), 8, 8);
        p.setPen(pen(kRed, 2));
        p.drawLine(QPointF(16, 2), QPointF(16, 30));
        p.drawLine(QPointF(2, 16), QPointF(30, 16));
    });
    icon("img/annotation/delete_all.png", [](QPainter& p) {
        p.setPen(pen(kInk, 1.5));
        p.setBrush(QColor(0xdd, 0xdd, 0xdd));
        p.drawRect(QRectF(8, 9, 16, 20));
        p.drawLine(QPointF(5, 8), QPointF(27, 8));
        // The handle's lower edge, 4 + 4 = 8, rests on the lid line drawn just before.
        p.drawRect(QRectF(13, 4, 6, 4));
        for (int x : {12, 16, 20}) {
            p.drawLine(QPointF(x, 12), QPointF(x, 26));
        }
    });
    icon("img/annotation/select_color.png", [](QPainter& p) {
        p.setPen(pen(kInk, 1.5));
        QColor colours[] = {kRed, kGreen, kAccent, QColor(0xf2, 0xc9, 0x4c)};
        // The remainder gives the column and the quotient the row; the step of 13 is a square of
        // 11 plus a gap of 2. For i = 2 the square starts at (4, 17). The count must match the
        // colour array.
        for (int i = 0; i < 4; ++i) {
            p.setBrush(colours[i]);
            p.drawRect(QRectF(4 + (i % 2) * 13, 4 + (i / 2) * 13, 11, 11));
        }
    });
    icon("img/annotation/select_font.png", [](QPainter& p) {
        QFont font("DejaVu Serif");
        font.setPixelSize(22);
        font.setItalic(true);
        p.setFont(font);
        p.setPen(kInk);
        p.drawText(QRectF(0, 0, 20, 28), Qt::AlignCenter, "A");
        // The painter keeps its own copy of the font, so these changes take effect only with the
        // next setFont().
        font.setPixelSize(14);
        font.setItalic(false);
        p.setFont(font);
        p.setPen(kAccent);
        p.drawText(QRectF(16, 10, 16, 20), Qt::AlignCenter, "a");
    });
    icon("img/annotation/select_line_width.png", [](QPainter& p) {
        p.setPen(pen(kInk, 1));
        p.drawLine(QPointF(4, 7), QPointF(28, 7));
        p.setPen(pen(kInk, 3));
        p.drawLine(QPointF(4, 15), QPointF(28, 15));
        // The lines are spaced for their widths: with centres at 7, 15 and 25 and widths of 1, 3
        // and 5, both gaps are 6 units.
        p.setPen(pen(kInk, 5));
        p.drawLine(QPointF(4, 25), QPointF(28, 25));
    });

    // The about dialog's logo and the splash screen.
    {
        QImage logo(256, 64, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it must be cleared before painting; whatever the
        // mark and the text leave free stays transparent.
        logo.fill(Qt::transparent);
        QPainter p(&logo);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        renderSvg(svg, p, QRectF(0, 0, 64, 64));
        QFont font("DejaVu Sans");
        font.setPixelSize(34);
        font.setBold(true);
        p.setFont(font);
        p.setPen(kInk);
        p.drawText(QRectF(74, 0, 182, 64), Qt::AlignVCenter | Qt::AlignLeft, "Kelvane");
        // The painter is still in scope here, so it is ended by hand to finish its work on the
        // image before the image is saved.
        p.end();
        save(logo, "img/aboutLogo.png");
    }
    {
        QImage splash(480, 300, QImage::Format_RGB32);
        QPainter p(&splash);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // The gradient runs straight down over the image's full height of 300 and has to follow if
        // that changes. Filling the whole rectangle with it also replaces the undefined pixels of
        // the new image, so no separate fill() is needed.
        QLinearGradient gradient(0, 0, 0, 300);
        gradient.setColorAt(0, QColor(0x2b, 0x3a, 0x4a));
        gradient.setColorAt(1, QColor(0x14, 0x1d, 0x26));
        p.fillRect(splash.rect(), gradient);
        renderSvg(svg, p, QRectF(40, 80, 120, 120));
        QFont font("DejaVu Sans");
        font.setPixelSize(40);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(180, 90, 290, 56), Qt::AlignLeft | Qt::AlignVCenter, product::kApplicationName);
        font.setPixelSize(16);
        font.setBold(false);
        p.setFont(font);
        p.setPen(QColor(0xb8, 0xcc, 0xde));
        p.drawText(QRectF(182, 146, 290, 24), Qt::AlignLeft | Qt::AlignVCenter, "GenICam camera viewer");
        // The version becomes part of the picture, so a new version number shows on the splash
        // screen only after the images are drawn again.
        p.drawText(QRectF(182, 170, 290, 24), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Version %1").arg(product::kApplicationVersion));
        font.setPixelSize(11);
        p.setFont(font);
        p.setPen(QColor(0x8a, 0x9b, 0xab));
        p.drawText(QRectF(20, 262, 440, 24), Qt::AlignLeft | Qt::AlignVCenter, "Loading plugins ...");
        p.end();
        // runWithSdk loads its splash screen by the resource path ":img/splashScreen.png", so this
        // name and that one must stay the same.
        save(splash, "img/splashScreen.png");
    }
}

}  // namespace

// drawAll takes no arguments and gets its target from outputFolder(), so the command line goes to
// run() together with the function; what run() returns is the exit status.
int main(int argc, char** argv) { return icon_drawing::run(argc, argv, "resources folder", drawAll); }
