#include "annotations/annotation_overlay.h"

#include <QCursor>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPointer>

#include <memory>

#include "annotations/annotation_items.h"
#include "annotations/crosshair.h"
#include "annotations/timestamp.h"
#include "windows/image_view.h"

namespace {

QCursor pencilCursor() {
    QPixmap const pixmap(QStringLiteral(":/img/pencilCursor.png"));
    return QCursor(pixmap, pixmap.width() / 2, pixmap.height() / 2);
}

// The item being drawn, if it belongs to the tool.
template <typename Item>
Item* lastAs(QList<QGraphicsItem*> const& children) {
    return children.isEmpty() ? nullptr : dynamic_cast<Item*>(children.last());
}

}  // namespace

AnnotationOverlay::AnnotationOverlay(ImageScene* scene, ImageView* view)
    : QObject(scene),
      view_(view),
      scene_(scene),
      timestamp_(new Timestamp),
      crosshair_(new Crosshair),
      group_(new AnnotationItemGroup),
      controller_(AnnotationOverlayController::instance()) {
    scene_->addItem(group_);
    group_->setFlag(QGraphicsItem::ItemClipsChildrenToShape);
    scene_->addItem(crosshair_);
    scene_->addItem(timestamp_);
    // Fixed stacking, so that moving the group out for rendering and back keeps it below.
    crosshair_->setZValue(1);
    timestamp_->setZValue(2);

    crosshair_->setEnabled(controller_->isCrosshairActive());
    timestamp_->setEnabled(controller_->isTimestampActive());
    timestamp_->setPosition(controller_->getTimestampPosition());

    connect(controller_, &AnnotationOverlayController::crosshairToggled, this,
            &AnnotationOverlay::onCrosshairActiveChanged);
    connect(controller_, &AnnotationOverlayController::timestampToggled, this,
            &AnnotationOverlay::onTimestampActiveChanged);
    connect(controller_, &AnnotationOverlayController::timestampPositionChanged, this,
            &AnnotationOverlay::onTimestampPositionChanged);
    connect(controller_, &AnnotationOverlayController::deleteAnnotationsTriggered, this, &AnnotationOverlay::deleteAll);
    connect(controller_, &AnnotationOverlayController::annotationTypeChanged, this, &AnnotationOverlay::onUpdateCursor);
}

AnnotationOverlay::~AnnotationOverlay() {
    // The scene has already deleted the items by the time its children go.
    blockSignals(true);
}

void AnnotationOverlay::onImageEmptyChanged(bool empty) {
    annotationsEnabled_ = !empty;
    controller_->setCurrentCameraAnnotationsEnabled(annotationsEnabled_);
    onAnnotationsEnabledChanged(annotationsEnabled_);
    onUpdateCursor(controller_->getAnnotationType());
}

void AnnotationOverlay::onCrosshairActiveChanged(bool active) { crosshair_->setEnabled(active); }

void AnnotationOverlay::onTimestampActiveChanged(bool active) { timestamp_->setEnabled(active); }

void AnnotationOverlay::onTimestampPositionChanged(TimestampPosition position) { timestamp_->setPosition(position); }

void AnnotationOverlay::onAnnotationsEnabledChanged(bool enabled) {
    for (QGraphicsItem* item : group_->childItems()) {
        item->setVisible(enabled);
    }
    crosshair_->setVisible(enabled);
    timestamp_->setVisible(enabled);
}

void AnnotationOverlay::onUpdateCursor(AnnotationType annotationType) {
    QCursor cursor(Qt::ArrowCursor);
    if (annotationsEnabled_) {
        switch (annotationType) {
            case AnnotationType::FreeHandLine:
                cursor = pencilCursor();
                break;
            case AnnotationType::Line:
            case AnnotationType::Rectangle:
            case AnnotationType::Circle:
            case AnnotationType::Measurement:
                cursor = QCursor(Qt::CrossCursor);
                break;
            case AnnotationType::Text:
                cursor = QCursor(Qt::IBeamCursor);
                break;
            case AnnotationType::None:
                break;
        }
    }
    view_->viewport()->setCursor(cursor);
}

void AnnotationOverlay::onMousePressed(QPointF pos, Qt::MouseButton button) {
    if (button == Qt::LeftButton && controller_->isDrawingEnabled() && annotationsEnabled_) {
        drawingInProgress_ = true;
        addAnnotation(pos.x(), pos.y());
    }
}

void AnnotationOverlay::onMouseMoved(QPointF pos) {
    if (drawingInProgress_ && controller_->isDrawingEnabled()) {
        updatePosition(pos.x(), pos.y());
    }
}

void AnnotationOverlay::onMouseReleased(QPointF, Qt::MouseButton button) {
    if (button == Qt::LeftButton) {
        drawingInProgress_ = false;
    }
}

QPointF AnnotationOverlay::clamped(double x, double y) const {
    QRectF const rect = scene_->sceneRect();
    return QPointF(qBound(0.0, x, rect.width()), qBound(0.0, y, rect.height()));
}

void AnnotationOverlay::addAnnotation(double x, double y) {
    QPointF const point = clamped(x, y);
    AnnotationType const type = controller_->getAnnotationType();
    double const width = static_cast<double>(controller_->getLineWidth());
    QColor const colour = controller_->getColor();
    QFont const font = controller_->getFont();
    double const factor = controller_->getMeasurementConversionFactor();
    if (!controller_->isDrawingEnabled()) {
        return;
    }

    QGraphicsItem* item = nullptr;
    switch (type) {
        case AnnotationType::FreeHandLine:
            item = new AnnotationFreeHandLine(point.x(), point.y(), width, colour);
            break;
        case AnnotationType::Line:
            item = new AnnotationLine(point.x(), point.y(), width, colour);
            break;
        case AnnotationType::Rectangle:
            item = new AnnotationRectangle(point.x(), point.y(), width, colour);
            break;
        case AnnotationType::Circle:
            item = new AnnotationCircle(point.x(), point.y(), width, colour);
            break;
        case AnnotationType::Measurement:
            item = new AnnotationMeasurement(point.x(), point.y(), colour, factor);
            break;
        case AnnotationType::Text:
            // The text dialog runs the event loop, in which the window may close. It is asked
            // once the press has left the scene's event dispatch, which would otherwise go on
            // in a deleted scene and view.
            drawingInProgress_ = false;
            QMetaObject::invokeMethod(
                this, [this, point, font, colour] { placeText(point, font, colour); }, Qt::QueuedConnection);
            break;
        case AnnotationType::None:
            break;
    }
    if (item != nullptr) {
        group_->addToGroup(item);
    }
}

void AnnotationOverlay::placeText(QPointF point, QFont const& font, QColor const& colour) {
    QPointer<AnnotationOverlay> const alive(this);
    QPointer<ImageView> const view(view_);
    auto text = std::make_unique<AnnotationText>(point.x(), point.y(), font, colour, view_);
    // The window, and with it the view, the scene, the group and this overlay, may be gone now.
    if (alive.isNull() || view.isNull()) {
        return;
    }
    group_->addToGroup(text.release());
}

void AnnotationOverlay::updatePosition(double x, double y) {
    QPointF const point = clamped(x, y);
    QList<QGraphicsItem*> const children = group_->childItems();
    switch (controller_->getAnnotationType()) {
        case AnnotationType::FreeHandLine:
            if (auto* item = lastAs<AnnotationFreeHandLine>(children)) {
                item->updatePosition(point.x(), point.y());
            }
            break;
        case AnnotationType::Line:
            if (auto* item = lastAs<AnnotationLine>(children)) {
                item->updatePosition(point.x(), point.y());
            }
            break;
        case AnnotationType::Rectangle:
            if (auto* item = lastAs<AnnotationRectangle>(children)) {
                item->updatePosition(point.x(), point.y());
            }
            break;
        case AnnotationType::Circle:
            if (auto* item = lastAs<AnnotationCircle>(children)) {
                item->updatePosition(point.x(), point.y());
            }
            break;
        case AnnotationType::Measurement:
            if (auto* item = lastAs<AnnotationMeasurement>(children)) {
                item->updatePosition(point.x(), point.y());
            }
            break;
        case AnnotationType::Text:
        case AnnotationType::None:
            break;
    }
}

void AnnotationOverlay::deleteAll() {
    for (QGraphicsItem* item : group_->childItems()) {
        group_->removeFromGroup(item);
        delete item;
    }
    scene_->update();
}

QImage AnnotationOverlay::getImageWithAnnotations() const {
    QRectF const rect = scene_->sceneRect();
    QImage image(static_cast<int>(rect.width()), static_cast<int>(rect.height()), QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    scene_->render(&painter, QRectF(), QRectF(), Qt::KeepAspectRatio);
    painter.end();
    return image;
}

QImage AnnotationOverlay::getAnnotations() const {
    QRectF const rect = scene_->sceneRect();
    QImage image(static_cast<int>(rect.width()), static_cast<int>(rect.height()), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QGraphicsScene layer(rect);
        layer.addItem(group_);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        layer.render(&painter, QRectF(), QRectF(), Qt::KeepAspectRatio);
        painter.end();
        scene_->addItem(group_);
    }
    return image;
}

void AnnotationOverlay::setSavedAnnotations(QPixmap const& pixmap) {
    auto* item = new QGraphicsPixmapItem(pixmap);
    item->setPos(0, 0);
    group_->addToGroup(item);
}

void AnnotationOverlay::onImageChanged() { timestamp_->onImageChanged(); }

bool AnnotationOverlay::isImageEmpty() const { return scene_->isImageEmpty(); }
