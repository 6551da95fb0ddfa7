#include "annotations/timestamp.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QGraphicsScene>
#include <QPainter>

Timestamp::Timestamp() = default;

Timestamp::~Timestamp() = default;

void Timestamp::setEnabled(bool active) {
    active_ = active;
    updateBox();
    if (scene() != nullptr) {
        scene()->update();
    }
}

void Timestamp::setPosition(TimestampPosition position) {
    position_ = position;
    updateBox();
    if (scene() != nullptr) {
        scene()->update();
    }
}

void Timestamp::onImageChanged() {
    text_ = getCurrentDateTime();
    // No repaint of its own: showing the new image repaints the box's area.
    updateBox();
}

QString Timestamp::getCurrentDateTime() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QFont Timestamp::fontForSceneWidth(qreal width) {
    QFont font;
    int const pixelSize = static_cast<int>(width * 0.01);
    if (pixelSize > 0) {
        font.setPixelSize(pixelSize);
    }
    return font;
}

QRectF Timestamp::boundingRect() const { return box_; }

QVariant Timestamp::itemChange(GraphicsItemChange change, QVariant const& value) {
    if (change == ItemSceneHasChanged) {
        updateBox();
    }
    return QGraphicsItem::itemChange(change, value);
}

void Timestamp::updateBox() {
    if (scene() == nullptr) {
        return;
    }
    QRectF const rect = scene()->sceneRect();
    QSize const text = QFontMetrics(fontForSceneWidth(rect.width())).size(Qt::TextSingleLine, text_);
    QRectF box = box_;
    switch (position_) {
        case TimestampPosition::UpperLeft:
            box = QRectF(rect.left(), rect.top(), text.width(), text.height());
            break;
        case TimestampPosition::UpperRight:
            box = QRectF(rect.right() - text.width(), rect.top(), text.width(), text.height());
            break;
        case TimestampPosition::LowerLeft:
            box = QRectF(rect.left(), rect.bottom() - text.height(), text.width(), text.height());
            break;
        case TimestampPosition::LowerRight:
            box = QRectF(rect.right() - text.width(), rect.bottom() - text.height(), text.width(), text.height());
            break;
    }
    if (box != box_) {
        prepareGeometryChange();
        box_ = box;
    }
}

void Timestamp::paint(QPainter* painter, QStyleOptionGraphicsItem const*, QWidget*) {
    if (scene() == nullptr) {
        return;
    }
    painter->setFont(fontForSceneWidth(scene()->sceneRect().width()));
    if (!active_) {
        return;
    }
    painter->fillRect(box_, QBrush(Qt::white, Qt::SolidPattern));
    painter->setPen(QPen(Qt::black));
    painter->drawText(box_, Qt::AlignHCenter | Qt::AlignVCenter, text_);
}
