// Shared by the programs that draw the committed icons and images: the house palette, a rounded
// pen, path and polygon builders, and square PNGs drawn by a callback into the output folder given
// on the command line. Every program draws on the same 32x32 grid so their icons match.
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>
#include <QVector>
#include <cstdio>
#include <functional>
#include <initializer_list>

namespace icon_drawing {

inline const QColor kInk(0x2b, 0x3a, 0x4a);
inline const QColor kAccent(0x1f, 0x7a, 0xc4);
inline const QColor kGreen(0x2e, 0x9b, 0x4a);
inline const QColor kAmber(0xe8, 0xa3, 0x17);
inline const QColor kRed(0xc9, 0x30, 0x2c);
inline const QColor kGrey(0x8a, 0x96, 0xa3);
inline const QColor kPaper(0xf4, 0xf6, 0xf8);

inline QString& outputFolder() {
    static QString folder;
    return folder;
}

inline QPen pen(QColor const& color, qreal width = 2.0) {
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

inline QPolygonF poly(std::initializer_list<QPointF> points) {
    return QPolygonF(QVector<QPointF>(points));
}

// A path through the points in order, closed back to the first when `closed`.
inline QPainterPath path(std::initializer_list<QPointF> points, bool closed) {
    QPainterPath result;
    bool first = true;
    for (QPointF const& point : points) {
        if (first) {
            result.moveTo(point);
            first = false;
        } else {
            result.lineTo(point);
        }
    }
    if (closed) {
        result.closeSubpath();
    }
    return result;
}

// Saves below the output folder, making the sub-folders a name asks for.
inline void save(QImage const& image, QString const& name) {
    QString const path = outputFolder() + "/" + name;
    QDir().mkpath(QFileInfo(path).path());
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    }
}

// A transparent square PNG of `size` pixels; `draw` always paints on the 32x32 grid.
inline void icon(QString const& name, std::function<void(QPainter&)> const& draw, int size = 32) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (size != 32) {
        painter.scale(size / 32.0, size / 32.0);
    }
    draw(painter);
    painter.end();
    save(image, name);
}

// The body of every drawing program's main: takes the output folder from the command line and
// draws off-screen, so the programs run without a display.
inline int run(int argc, char** argv, char const* folderName, std::function<void()> const& drawAll) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <%s>\n", argv[0], folderName);
        return 1;
    }
    outputFolder() = QString::fromLocal8Bit(argv[1]);
    drawAll();
    return 0;
}

}  // namespace icon_drawing
