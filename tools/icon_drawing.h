// Shared by the programs that draw the plugins' committed icons: a rounded pen and one 32x32
// PNG drawn by a callback into the output folder given on the command line.
#pragma once

#include <QImage>
#include <QPainter>
#include <QString>
#include <cstdio>
#include <functional>

namespace icon_drawing {

inline QString& outputFolder() {
    static QString folder;
    return folder;
}

inline QPen pen(QColor const& color, qreal width = 2.0) {
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

inline void icon(QString const& name, std::function<void(QPainter&)> const& draw) {
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    painter.end();
    QString const path = outputFolder() + "/" + name;
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    }
}

}  // namespace icon_drawing
