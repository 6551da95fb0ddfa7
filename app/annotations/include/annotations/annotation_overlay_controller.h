#pragma once
// The one annotation tool state of the process, shared by every camera window: the drawing
// tool, pen width, colour, text font, measurement conversion factor, crosshair and timestamp,
// whether drawing is armed and whether the active camera window accepts annotations.

#include <QColor>
#include <QFont>
#include <QMetaType>
#include <QObject>

// Scoped, so that None does not meet the window system's macro of the same name.
enum class AnnotationType : int {
    None = 0,
    FreeHandLine = 1,
    Line = 2,
    Rectangle = 3,
    Circle = 4,
    Measurement = 5,
    Text = 6,
};

// The value is the pen width itself, in image pixels.
enum class AnnotationLineWidth : int {
    Thin = 1,
    Normal = 3,
    Bold = 5,
};

// The image corner in which the timestamp stands.
enum class TimestampPosition : int {
    UpperLeft = 0,
    UpperRight = 1,
    LowerLeft = 2,
    LowerRight = 3,
};

Q_DECLARE_METATYPE(AnnotationLineWidth)
Q_DECLARE_METATYPE(TimestampPosition)

class AnnotationOverlayController : public QObject {
    Q_OBJECT
public:
    // The process's tool state, created on the first call with the values of the last normal
    // exit; it is saved when the process ends.
    static AnnotationOverlayController* instance();

    ~AnnotationOverlayController() override;

    AnnotationType getAnnotationType() const { return annotationType_; }
    AnnotationLineWidth getLineWidth() const { return lineWidth_; }
    QColor getColor() const { return color_; }
    QFont getFont() const { return font_; }
    double getMeasurementConversionFactor() const { return conversionFactor_; }
    TimestampPosition getTimestampPosition() const { return timestampPosition_; }
    bool isCrosshairActive() const { return crosshairActive_; }
    bool isTimestampActive() const { return timestampActive_; }
    bool isDrawingEnabled() const { return drawingEnabled_; }
    bool isCurrentCameraAnnotationsEnabled() const { return currentCameraAnnotationsEnabled_; }

    // Every setter emits its signal, also when the value does not change: the toolbars rely on
    // the echo to bring every camera window's buttons in line.
    void setAnnotationType(AnnotationType annotationType);
    void setLineWidth(AnnotationLineWidth lineWidth);
    void setColor(QColor const& color);
    void setFont(QFont const& font);
    // No signal: measurements keep the factor they were drawn with.
    void setMeasurementConversionFactor(double factor);
    void setTimestampPosition(TimestampPosition timestampPosition);
    void setCrosshairActive(bool active);
    void setTimestampActive(bool active);
    void setDrawingEnabled(bool enabled);
    void setCurrentCameraAnnotationsEnabled(bool enabled);

    // Disarms drawing, then asks every overlay to delete its annotations.
    void deleteAnnotations();

signals:
    void colorChanged(QColor color);
    void fontChanged(QFont font);
    void lineWidthChanged(AnnotationLineWidth linewidth);
    void timestampPositionChanged(TimestampPosition timestampPosition);
    void annotationTypeChanged(AnnotationType annotationType);
    void timestampToggled(bool enabled);
    void crosshairToggled(bool enabled);
    void currentCameraAnnotationsEnabled(bool enabled);
    void drawingEnabled(bool enabled);
    void deleteAnnotationsTriggered();

private:
    AnnotationOverlayController();

    void restoreSettings();
    void saveSettings();
    void saveChange();

    AnnotationType annotationType_ = AnnotationType::None;
    AnnotationLineWidth lineWidth_ = AnnotationLineWidth::Normal;
    QColor color_ = QColor(Qt::red);
    QFont font_;
    double conversionFactor_ = 1.0;
    TimestampPosition timestampPosition_ = TimestampPosition::UpperLeft;
    bool crosshairActive_ = false;
    bool timestampActive_ = false;
    bool currentCameraAnnotationsEnabled_ = false;
    bool drawingEnabled_ = false;
    // The stored values are read; from then on each change of one is saved.
    bool restored_ = false;
};
