#pragma once
// A white box with the local date and time at which the camera window received its latest
// image, in one corner of the image.

#include <QFont>
#include <QGraphicsItem>
#include <QRectF>
#include <QString>

#include "annotations/annotation_overlay_controller.h"

class Timestamp : public QGraphicsItem {
public:
    Timestamp();
    ~Timestamp() override;

    // Hides QGraphicsItem::setEnabled on purpose: the item's Qt enabled state stays untouched.
    void setEnabled(bool active);
    bool isTimestampActive() const { return active_; }
    void setPosition(TimestampPosition position);
    TimestampPosition getPosition() const { return position_; }

    // Takes the current time as the text: called for every image the window shows.
    void onImageChanged();
    QString getText() const { return text_; }

    // "yyyy-MM-dd hh:mm:ss", local time.
    static QString getCurrentDateTime();
    // The default font with a pixel size of 1 % of the scene's width; a scene narrower than
    // 100 units keeps the default size.
    static QFont fontForSceneWidth(qreal width);

    // The box the text is drawn in, in scene coordinates.
    QRectF boundingRect() const override;
    void paint(QPainter* painter, QStyleOptionGraphicsItem const* option, QWidget* widget) override;

protected:
    QVariant itemChange(GraphicsItemChange change, QVariant const& value) override;

private:
    // Computes the box from the scene rectangle, the text, the font and the corner, and
    // announces a change to the scene before it takes effect.
    void updateBox();

    bool active_ = false;
    QString text_;
    QRectF box_;
    TimestampPosition position_ = TimestampPosition::UpperLeft;
};
