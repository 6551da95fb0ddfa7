#pragma once
// The line markers: a horizontal and a vertical grey line over the image that show where the
// line profiles are taken. A shown marker follows the mouse until a left click pins it; while
// one follows, mouse moves go to the acquisition pipeline as "mousePos" messages.

#include <QGraphicsLineItem>
#include <QJsonObject>
#include <QPointF>

#include "shell/plugin_interfaces.h"

class LineItem : public QGraphicsLineItem {
public:
    // Starts hidden and following.
    LineItem(bool horizontal, QGraphicsItem* parent);
    ~LineItem() override;

    bool isHorizontal() const { return horizontal_; }
    // Following the mouse (true) or pinned (false); never lets the user drag the marker.
    void setMovable(bool movable);
    bool isMovable() const;

    // Spans the parent item (the image) on every paint.
    void paint(QPainter* painter, QStyleOptionGraphicsItem const* option, QWidget* widget) override;

protected:
    // Lets the press through to the items below: a marker never grabs the mouse.
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;

private:
    bool horizontal_;
};

class LineViewItems : public JsonInterface {
    Q_OBJECT
public:
    LineViewItems(LineItem* horizontalMarker, LineItem* verticalMarker, QObject* parent);
    ~LineViewItems() override;

public slots:
    // "collectHorizontalLineData" or "collectVerticalLineData" (the horizontal one wins when
    // both are given); every other message is ignored.
    void onDataChanged(QJsonObject const& json) override;
    // Nothing shows before the first start; stopping leaves the markers as they are.
    void acquisitionStarted(bool started);
    void onMousePosChanged(QPointF pos);
    void onMouseButtonPressed(QPointF pos, Qt::MouseButton button);

private:
    void updateLines();

    LineItem* horizontalMarker_;
    LineItem* verticalMarker_;
    bool showHorizontal_ = false;
    bool showVertical_ = false;
    bool acquisitionStarted_ = false;
};
