#include "annotations/crosshair.h"

#include "scene_bounds.h"

#include <QGraphicsScene>
#include <QLine>
#include <QPainter>
#include <QPen>

Crosshair::Crosshair() = default;

Crosshair::~Crosshair() = default;

void Crosshair::setEnabled(bool active) {
    active_ = active;
    if (scene() != nullptr) {
        scene()->update();
    }
}

QRectF Crosshair::boundingRect() const { return sceneBoundsOf(*this); }

void Crosshair::paint(QPainter* painter, QStyleOptionGraphicsItem const*, QWidget*) {
    if (!active_ || scene() == nullptr) {
        return;
    }
    QRectF const rect = scene()->sceneRect();
    int const w = static_cast<int>(rect.width() - 1);
    int const h = static_cast<int>(rect.height() - 1);
    painter->save();
    // Exact one-pixel lines: smoothing would spread the inversion over two rows.
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(QPen(Qt::white, 1));
    painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter->drawLine(QLine(0, h / 2, w, h / 2));
    painter->drawLine(QLine(w / 2, 0, w / 2, h));
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter->restore();
}
