#include "annotations/annotation_overlay_controller.h"

#include <QMap>
#include <QString>
#include <QVariant>

#include "shell/settings.h"

namespace {

QString const kGroup = QStringLiteral("AnnotationController");
QString const kLineWidth = QStringLiteral("lineWidth");
QString const kColor = QStringLiteral("color");
QString const kFont = QStringLiteral("font");
QString const kConversionFactor = QStringLiteral("conversionFactor");
QString const kTimestampPosition = QStringLiteral("timestampPosition");
QString const kCrosshairActive = QStringLiteral("crosshairActive");
QString const kTimestampActive = QStringLiteral("timestampActive");

// A stored enumeration: taken as it is when it already has the enumeration's type, otherwise
// read as a number (the INI file gives text); anything that is no number gives 0.
template <typename Enum>
Enum enumFrom(QVariant const& value) {
    if (value.userType() == qMetaTypeId<Enum>()) {
        return value.value<Enum>();
    }
    bool ok = false;
    int const number = value.toInt(&ok);
    return static_cast<Enum>(ok ? number : 0);
}

}  // namespace

AnnotationOverlayController* AnnotationOverlayController::instance() {
    static AnnotationOverlayController controller;
    return &controller;
}

AnnotationOverlayController::AnnotationOverlayController() {
    qRegisterMetaType<AnnotationLineWidth>("AnnotationLineWidth");
    qRegisterMetaType<TimestampPosition>("TimestampPosition");
    restoreSettings();
}

AnnotationOverlayController::~AnnotationOverlayController() {
    // Runs at process exit, after the application object is gone; nothing may escape.
    try {
        saveSettings();
    } catch (...) {
    }
}

void AnnotationOverlayController::restoreSettings() {
    QMap<QString, QVariant> const values = Settings::instance()->getValues(kGroup);

    setLineWidth(values.contains(kLineWidth) ? enumFrom<AnnotationLineWidth>(values.value(kLineWidth))
                                             : AnnotationLineWidth::Normal);
    setColor(values.contains(kColor) ? values.value(kColor).value<QColor>() : QColor(Qt::red));
    setFont(values.contains(kFont) ? values.value(kFont).value<QFont>() : QFont());
    setMeasurementConversionFactor(values.contains(kConversionFactor) ? values.value(kConversionFactor).toReal()
                                                                      : 1.0);
    setTimestampPosition(values.contains(kTimestampPosition)
                             ? enumFrom<TimestampPosition>(values.value(kTimestampPosition))
                             : TimestampPosition::UpperLeft);
    setCrosshairActive(values.value(kCrosshairActive, false).toBool());
    setTimestampActive(values.value(kTimestampActive, false).toBool());
}

void AnnotationOverlayController::saveSettings() {
    QMap<QString, QVariant> values;
    values.insert(kLineWidth, static_cast<int>(lineWidth_));
    values.insert(kColor, color_);
    values.insert(kFont, font_);
    values.insert(kConversionFactor, conversionFactor_);
    values.insert(kTimestampPosition, static_cast<int>(timestampPosition_));
    values.insert(kCrosshairActive, crosshairActive_);
    values.insert(kTimestampActive, timestampActive_);
    Settings::instance()->setValues(kGroup, values);
}

void AnnotationOverlayController::setAnnotationType(AnnotationType annotationType) {
    annotationType_ = annotationType;
    emit annotationTypeChanged(annotationType_);
}

void AnnotationOverlayController::setLineWidth(AnnotationLineWidth lineWidth) {
    lineWidth_ = lineWidth;
    emit lineWidthChanged(lineWidth_);
}

void AnnotationOverlayController::setColor(QColor const& color) {
    color_ = color;
    emit colorChanged(color_);
}

void AnnotationOverlayController::setFont(QFont const& font) {
    font_ = font;
    emit fontChanged(font_);
}

void AnnotationOverlayController::setMeasurementConversionFactor(double factor) { conversionFactor_ = factor; }

void AnnotationOverlayController::setTimestampPosition(TimestampPosition timestampPosition) {
    timestampPosition_ = timestampPosition;
    emit timestampPositionChanged(timestampPosition_);
}

void AnnotationOverlayController::setCrosshairActive(bool active) {
    crosshairActive_ = active;
    emit crosshairToggled(crosshairActive_);
}

void AnnotationOverlayController::setTimestampActive(bool active) {
    timestampActive_ = active;
    emit timestampToggled(timestampActive_);
}

void AnnotationOverlayController::setDrawingEnabled(bool enabled) {
    drawingEnabled_ = enabled;
    emit drawingEnabled(drawingEnabled_);
}

void AnnotationOverlayController::setCurrentCameraAnnotationsEnabled(bool enabled) {
    currentCameraAnnotationsEnabled_ = enabled;
    emit currentCameraAnnotationsEnabled(currentCameraAnnotationsEnabled_);
}

void AnnotationOverlayController::deleteAnnotations() {
    setDrawingEnabled(false);
    emit deleteAnnotationsTriggered();
}
