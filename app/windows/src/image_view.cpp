#include "windows/image_view.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPalette>

#include "annotations/annotation_overlay.h"
#include "windows/image_zoom.h"
#include "windows/line_items.h"

// --- image item ---

ImageItem::ImageItem(QGraphicsItem* parent) : QGraphicsObject(parent) {}

ImageItem::~ImageItem() = default;

void ImageItem::setImage(QImage const& image) {
    if (image.rect() != image_.rect()) {
        prepareGeometryChange();
    }
    image_ = image;
    if (scene() != nullptr) {
        scene()->setSceneRect(boundingRect());
    }
    update();
}

QRectF ImageItem::boundingRect() const { return QRectF(image_.rect()); }

void ImageItem::paint(QPainter* painter, QStyleOptionGraphicsItem const*, QWidget*) {
    painter->drawImage(QPointF(0, 0), image_);
}

// --- view ---

ImageView::ImageView(QWidget* parent)
    : QGraphicsView(parent),
      zoom_(new ImageZoom(this, this)),
      imageItem_(new ImageItem(nullptr)),
      horizontalMarker_(new LineItem(true, imageItem_)),
      verticalMarker_(new LineItem(false, imageItem_)),
      lineViewItems_(new LineViewItems(horizontalMarker_, verticalMarker_, this)),
      scene_(new ImageScene(0, 0, 400, 400, imageItem_, this)),
      sceneEventFilter_(new ImageSceneEventFilter(scene_, this)) {
    setPalette(QPalette(QColor(220, 220, 220, 255)));
    setBackgroundRole(QPalette::Window);
    setScene(scene_);
    setAttribute(Qt::WA_MouseTracking);
    scene_->installEventFilter(sceneEventFilter_);

    // The markers see a press before the annotation layer does.
    connect(sceneEventFilter_, &ImageSceneEventFilter::mouseMoved, lineViewItems_, &LineViewItems::onMousePosChanged);
    connect(sceneEventFilter_, &ImageSceneEventFilter::mousePressed, lineViewItems_,
            &LineViewItems::onMouseButtonPressed);
    AnnotationOverlay* overlay = scene_->getAnnotationOverlay();
    connect(sceneEventFilter_, &ImageSceneEventFilter::mousePressed, overlay, &AnnotationOverlay::onMousePressed);
    connect(sceneEventFilter_, &ImageSceneEventFilter::mouseMoved, overlay, &AnnotationOverlay::onMouseMoved);
    connect(sceneEventFilter_, &ImageSceneEventFilter::mouseReleased, overlay, &AnnotationOverlay::onMouseReleased);
}

ImageView::~ImageView() = default;

void ImageView::setImage(QImage const& image) {
    if (image.isNull() != imageEmpty_) {
        emit imageEmptyChanged(image.isNull());
    }
    imageEmpty_ = image.isNull();
    imageItem_->setImage(image);
    scene_->onImageChanged();
    if (zoom_->isZoomToFit() && image.size() != lastImageSize_) {
        zoom_->zoomToFit();
    }
    lastImageSize_ = image.size();
}

AnnotationOverlay* ImageView::getAnnotationOverlay() const { return scene_->getAnnotationOverlay(); }

QImage ImageView::getImageWithAnnotations() const { return scene_->getImageWithAnnotations(); }

// --- scene ---

ImageScene::ImageScene(qreal x, qreal y, qreal width, qreal height, ImageItem* item, ImageView* view)
    : QGraphicsScene(x, y, width, height, view), view_(view), overlay_(nullptr) {
    addItem(item);
    overlay_ = new AnnotationOverlay(this, view_);
    connect(view_, &ImageView::imageEmptyChanged, overlay_, &AnnotationOverlay::onImageEmptyChanged);
    // Few items whose geometry changes often: an index would cost more than it saves.
    setItemIndexMethod(QGraphicsScene::NoIndex);
}

ImageScene::~ImageScene() = default;

void ImageScene::onImageChanged() { overlay_->onImageChanged(); }

QImage ImageScene::getImageWithAnnotations() const { return overlay_->getImageWithAnnotations(); }

bool ImageScene::isImageEmpty() const { return view_->isImageEmpty(); }

// --- scene event filter ---

ImageSceneEventFilter::ImageSceneEventFilter(ImageScene* scene, QObject* parent) : QObject(parent), scene_(scene) {}

ImageSceneEventFilter::~ImageSceneEventFilter() = default;

bool ImageSceneEventFilter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scene_) {
        switch (event->type()) {
            case QEvent::GraphicsSceneMouseMove: {
                auto* mouse = static_cast<QGraphicsSceneMouseEvent*>(event);
                emit mouseMoved(mouse->scenePos());
                break;
            }
            case QEvent::GraphicsSceneMousePress: {
                auto* mouse = static_cast<QGraphicsSceneMouseEvent*>(event);
                emit mousePressed(mouse->scenePos(), mouse->button());
                break;
            }
            case QEvent::GraphicsSceneMouseRelease: {
                auto* mouse = static_cast<QGraphicsSceneMouseEvent*>(event);
                emit mouseReleased(mouse->scenePos(), mouse->button());
                break;
            }
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}
