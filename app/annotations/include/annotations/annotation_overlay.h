#pragma once
// The annotation layer of one camera window: turns left-button presses and drags on the image
// into annotations of the shared tool, shows the crosshair and the timestamp, sets the view's
// cursor for the tool, and renders the layer for saving.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPointF>

#include "annotations/annotation_overlay_controller.h"

class AnnotationItemGroup;
class Crosshair;
class ImageScene;
class ImageView;
class Timestamp;

class AnnotationOverlay : public QObject {
    Q_OBJECT
public:
    // Becomes a child of the scene and adds its items to it.
    AnnotationOverlay(ImageScene* scene, ImageView* view);
    ~AnnotationOverlay() override;

    // Starts and continues an annotation at a point, which is first moved onto the image. A
    // text is asked for and added from the event loop, after the press has been dispatched.
    void addAnnotation(double x, double y);
    void updatePosition(double x, double y);

    // The whole scene as shown: image, visible annotations, crosshair and timestamp.
    QImage getImageWithAnnotations() const;
    // The annotations alone on a transparent background of the image's size.
    QImage getAnnotations() const;
    // Puts a loaded layer over the image as one more annotation. GUI thread only.
    void setSavedAnnotations(QPixmap const& pixmap);

    // Called for every new image.
    void onImageChanged();
    bool isImageEmpty() const;

    // For the window that hosts the layer and for tests.
    AnnotationItemGroup* getAnnotationGroup() const { return group_; }
    Crosshair* getCrosshair() const { return crosshair_; }
    Timestamp* getTimestamp() const { return timestamp_; }
    bool isAnnotationsEnabled() const { return annotationsEnabled_; }
    bool isDrawingInProgress() const { return drawingInProgress_; }

public slots:
    void onImageEmptyChanged(bool empty);
    void onCrosshairActiveChanged(bool active);
    void onTimestampActiveChanged(bool active);
    void onTimestampPositionChanged(TimestampPosition position);
    void onAnnotationsEnabledChanged(bool enabled);
    void onUpdateCursor(AnnotationType annotationType);

    void onMousePressed(QPointF pos, Qt::MouseButton button);
    void onMouseMoved(QPointF pos);
    void onMouseReleased(QPointF pos, Qt::MouseButton button);

    // Removes and deletes every annotation, loaded layers included.
    void deleteAll();

private:
    QPointF clamped(double x, double y) const;
    // Asks for a text placed by an earlier press and adds it, unless the window went meanwhile.
    void placeText(QPointF point, QFont const& font, QColor const& colour);

    ImageView* view_;
    ImageScene* scene_;
    Timestamp* timestamp_;
    Crosshair* crosshair_;
    AnnotationItemGroup* group_;
    AnnotationOverlayController* controller_;
    bool annotationsEnabled_ = false;
    bool drawingInProgress_ = false;
};
