#pragma once
// Two lines through the centre of the image that invert the pixels they cover, so they show
// on bright and dark images alike.

#include <QGraphicsItem>

class Crosshair : public QGraphicsItem {
public:
    Crosshair();
    ~Crosshair() override;

    // Hides QGraphicsItem::setEnabled on purpose: the item's Qt enabled state stays untouched.
    void setEnabled(bool active);
    bool isCrosshairActive() const { return active_; }

    // Its scene's rectangle; empty while it is in no scene.
    QRectF boundingRect() const override;
    void paint(QPainter* painter, QStyleOptionGraphicsItem const* option, QWidget* widget) override;

private:
    bool active_ = false;
};
