#include "annotations/annotation_overlay_controller.h"

#include <QCoreApplication>
#include <QMap>
#include <QString>
#include <QVariant>

#include "shell/restored_settings.h"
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

// The widest conversion factor the factor's input dialog accepts, either way.
constexpr double kConversionFactorLimit = 2147483647.0;

}  // namespace

AnnotationOverlayController* AnnotationOverlayController::instance() {
    static AnnotationOverlayController controller;
    return &controller;
}

AnnotationOverlayController::AnnotationOverlayController() {
    qRegisterMetaType<AnnotationLineWidth>("AnnotationLineWidth");
    qRegisterMetaType<TimestampPosition>("TimestampPosition");
    restoreSettings();
    restored_ = true;
    // Saved when the event loop ends too: a program that ends without waiting for a producer
    // call left on the pool writes its settings out then and never reaches the destructor.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, [this] { saveSettings(); });
    }
}

AnnotationOverlayController::~AnnotationOverlayController() {
    // Runs at process exit, after the application object is gone; nothing may escape.
    try {
        saveSettings();
    } catch (...) {
    }
}

void AnnotationOverlayController::restoreSettings() {
    // A value that is missing or skipped as unusable takes the default, as on a first start.
    RestoredSettings const stored(kGroup);
    // Only the widths the menu offers: a pen as wide as the image would paint it over in one stroke.
    QList<int> const offered = {static_cast<int>(AnnotationLineWidth::Thin),
                                static_cast<int>(AnnotationLineWidth::Normal),
                                static_cast<int>(AnnotationLineWidth::Bold)};
    setLineWidth(static_cast<AnnotationLineWidth>(
        stored.choice(kLineWidth, offered).value_or(static_cast<int>(AnnotationLineWidth::Normal))));
    setColor(stored.color(kColor).value_or(QColor(Qt::red)));
    setFont(stored.font(kFont).value_or(QFont()));
    setMeasurementConversionFactor(stored.real(kConversionFactor, kConversionFactorLimit).value_or(1.0));
    setTimestampPosition(static_cast<TimestampPosition>(
        stored.integer(kTimestampPosition, static_cast<int>(TimestampPosition::UpperLeft),
                       static_cast<int>(TimestampPosition::LowerRight))
            .value_or(static_cast<int>(TimestampPosition::UpperLeft))));
    setCrosshairActive(stored.boolean(kCrosshairActive).value_or(false));
    setTimestampActive(stored.boolean(kTimestampActive).value_or(false));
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

void AnnotationOverlayController::saveChange() {
    // As it is made: a program ended by a library's exit() (Qt's when the X server goes away)
    // writes the store out but never reaches this object's destructor.
    if (restored_) {
        saveSettings();
    }
}

void AnnotationOverlayController::setAnnotationType(AnnotationType annotationType) {
    annotationType_ = annotationType;
    emit annotationTypeChanged(annotationType_);
}

void AnnotationOverlayController::setLineWidth(AnnotationLineWidth lineWidth) {
    lineWidth_ = lineWidth;
    emit lineWidthChanged(lineWidth_);
    saveChange();
}

void AnnotationOverlayController::setColor(QColor const& color) {
    color_ = color;
    emit colorChanged(color_);
    saveChange();
}

void AnnotationOverlayController::setFont(QFont const& font) {
    font_ = font;
    emit fontChanged(font_);
    saveChange();
}

void AnnotationOverlayController::setMeasurementConversionFactor(double factor) {
    conversionFactor_ = factor;
    saveChange();
}

void AnnotationOverlayController::setTimestampPosition(TimestampPosition timestampPosition) {
    timestampPosition_ = timestampPosition;
    emit timestampPositionChanged(timestampPosition_);
    saveChange();
}

void AnnotationOverlayController::setCrosshairActive(bool active) {
    crosshairActive_ = active;
    emit crosshairToggled(crosshairActive_);
    saveChange();
}

void AnnotationOverlayController::setTimestampActive(bool active) {
    timestampActive_ = active;
    emit timestampToggled(timestampActive_);
    saveChange();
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
