#pragma once
// The scene rectangle as the bounds of an item that covers the whole image.

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QRectF>

// A scene without a rectangle of its own (the view shows no image) computes it from its items'
// bounds, which would ask this again without end; there such an item has no bounds.
inline QRectF sceneBoundsOf(QGraphicsItem const& item) {
    thread_local bool asking = false;
    QGraphicsScene const* scene = item.scene();
    if (scene == nullptr || asking) {
        return QRectF();
    }
    asking = true;
    QRectF const rect = scene->sceneRect();
    asking = false;
    return rect;
}
