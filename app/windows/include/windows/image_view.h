#pragma once
// The live image of a camera window: a graphics view on a scene of its own whose image item
// draws the current image at the origin, one scene unit per image pixel. The zoom, the line
// markers and the annotation layer hang on it.

#include <QGraphicsObject>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QSize>

class AnnotationOverlay;
class ImageScene;
class ImageSceneEventFilter;
class ImageZoom;
class LineItem;
class LineViewItems;

// Draws the current image at (0, 0); its bounds are the image's rectangle.
class ImageItem : public QGraphicsObject {
    Q_OBJECT
public:
    explicit ImageItem(QGraphicsItem* parent);
    ~ImageItem() override;

    // Keeps a shared copy (no pixels are copied) and makes the scene the image's rectangle.
    void setImage(QImage const& image);
    QImage getImage() const { return image_; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, QStyleOptionGraphicsItem const* option, QWidget* widget) override;

private:
    QImage image_;
};

class ImageView : public QGraphicsView {
    Q_OBJECT
public:
    explicit ImageView(QWidget* parent);
    ~ImageView() override;

    // Shows a new image; called for every displayed frame. A null image means nothing to show.
    void setImage(QImage const& image);

    ImageZoom* getImageZoom() const { return zoom_; }
    LineViewItems* getLineViewItems() const { return lineViewItems_; }
    AnnotationOverlay* getAnnotationOverlay() const;
    QImage getImageWithAnnotations() const;
    bool isImageEmpty() const { return imageEmpty_; }

signals:
    // Once per change between null and non-null images; receivers take the argument, since
    // isImageEmpty() still gives the old state during the emission.
    void imageEmptyChanged(bool empty);

private:
    ImageZoom* zoom_;
    ImageItem* imageItem_;
    LineItem* horizontalMarker_;
    LineItem* verticalMarker_;
    LineViewItems* lineViewItems_;
    ImageScene* scene_;
    ImageSceneEventFilter* sceneEventFilter_;
    bool imageEmpty_ = true;
    QSize lastImageSize_ = QSize(0, 0);
};

class ImageScene : public QGraphicsScene {
    Q_OBJECT
public:
    // Adds the image item and creates the annotation layer.
    ImageScene(qreal x, qreal y, qreal width, qreal height, ImageItem* item, ImageView* view);
    ~ImageScene() override;

    // Lets the annotation layer follow a new image.
    void onImageChanged();
    AnnotationOverlay* getAnnotationOverlay() const { return overlay_; }
    QImage getImageWithAnnotations() const;
    bool isImageEmpty() const;

private:
    ImageView* view_;
    AnnotationOverlay* overlay_;
};

// Reports the scene's mouse presses, moves and releases in scene coordinates and lets every
// event go on to the scene's items.
class ImageSceneEventFilter : public QObject {
    Q_OBJECT
public:
    ImageSceneEventFilter(ImageScene* scene, QObject* parent);
    ~ImageSceneEventFilter() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void mouseMoved(QPointF pos);
    void mousePressed(QPointF pos, Qt::MouseButton button);
    void mouseReleased(QPointF pos, Qt::MouseButton button);

private:
    ImageScene* scene_;
};
