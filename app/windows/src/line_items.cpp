#include "windows/line_items.h"

#include <QGraphicsSceneMouseEvent>
#include <QJsonValue>
#include <QPen>

namespace {

QString const kHorizontal = QStringLiteral("collectHorizontalLineData");
QString const kVertical = QStringLiteral("collectVerticalLineData");

void updateMarker(LineItem* marker, bool show) {
    if (marker->isVisible() && !show) {
        marker->hide();
    } else if (!marker->isVisible() && show) {
        marker->setMovable(true);
        marker->show();
    }
}

}  // namespace

LineItem::LineItem(bool horizontal, QGraphicsItem* parent) : QGraphicsLineItem(parent), horizontal_(horizontal) {
    setPen(QPen(QBrush(Qt::gray, Qt::SolidPattern), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    setMovable(true);
    hide();
}

LineItem::~LineItem() = default;

void LineItem::setMovable(bool movable) { setFlag(QGraphicsItem::ItemIsMovable, movable); }

bool LineItem::isMovable() const { return flags().testFlag(QGraphicsItem::ItemIsMovable); }

void LineItem::paint(QPainter* painter, QStyleOptionGraphicsItem const* option, QWidget* widget) {
    QRectF const r = parentItem() != nullptr ? mapRectFromParent(parentItem()->boundingRect()) : QRectF();
    int const w = pen().width();
    if (horizontal_) {
        setLine(0, w, r.width() - w, w);
    } else {
        setLine(w, 0, w, r.height() - w);
    }
    QGraphicsLineItem::paint(painter, option, widget);
}

void LineItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    event->ignore();
    QGraphicsItem::mousePressEvent(event);
}

LineViewItems::LineViewItems(LineItem* horizontalMarker, LineItem* verticalMarker, QObject* parent)
    : JsonInterface(parent), horizontalMarker_(horizontalMarker), verticalMarker_(verticalMarker) {}

LineViewItems::~LineViewItems() = default;

void LineViewItems::onDataChanged(QJsonObject const& json) {
    if (json.contains(kHorizontal)) {
        showHorizontal_ = json.value(kHorizontal).toBool(false);
    } else if (json.contains(kVertical)) {
        showVertical_ = json.value(kVertical).toBool(false);
    } else {
        return;
    }
    if (acquisitionStarted_) {
        updateLines();
    }
}

void LineViewItems::updateLines() {
    updateMarker(horizontalMarker_, showHorizontal_);
    updateMarker(verticalMarker_, showVertical_);
}

void LineViewItems::acquisitionStarted(bool started) {
    if (!started) {
        return;
    }
    acquisitionStarted_ = true;
    updateLines();
}

void LineViewItems::onMousePosChanged(QPointF pos) {
    double x = pos.x();
    double y = pos.y();
    bool const verticalFollows = verticalMarker_->isVisible() && verticalMarker_->isMovable();
    bool const horizontalFollows = horizontalMarker_->isVisible() && horizontalMarker_->isMovable();
    if (verticalFollows) {
        verticalMarker_->setX(x);
    } else if (!verticalMarker_->isMovable()) {
        x = verticalMarker_->x();
    }
    if (horizontalFollows) {
        horizontalMarker_->setY(y);
    } else if (!horizontalMarker_->isMovable()) {
        y = horizontalMarker_->y();
    }
    if (verticalFollows || horizontalFollows) {
        QJsonObject position;
        position.insert(QStringLiteral("x"), qRound(x));
        position.insert(QStringLiteral("y"), qRound(y));
        QJsonObject message;
        message.insert(QStringLiteral("mousePos"), position);
        emit dataChanged(message);
    }
}

void LineViewItems::onMouseButtonPressed(QPointF, Qt::MouseButton button) {
    if (button != Qt::LeftButton) {
        return;
    }
    if (verticalMarker_->isVisible()) {
        verticalMarker_->setMovable(false);
    }
    if (horizontalMarker_->isVisible()) {
        horizontalMarker_->setMovable(false);
    }
}
