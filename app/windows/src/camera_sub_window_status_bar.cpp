#include "windows/camera_sub_window_status_bar.h"

#include <QJsonValue>
#include <QKeySequence>
#include <QShortcut>
#include <QVariant>

#include <libkelvane/acquisition/acquisition_controller.h>
#include <libkelvane/cameras/camera_proxy.h>
#include <libkelvane/features/feature.h>

namespace {

quint64 toCount(const QJsonValue& value) {
    QVariant const variant = value.toVariant();
    if (variant.type() == QVariant::ULongLong) {
        return variant.toULongLong();
    }
    bool ok = false;
    quint64 const count = variant.toULongLong(&ok);
    return ok ? count : 0;
}

}  // namespace

CameraSubWindowStatusBar::CameraSubWindowStatusBar(QWidget* parent)
    : QStatusBar(parent), statusIcon_(new QLabel(QString(), this)) {
    auto* shortcut = new QShortcut(QKeySequence(tr("c", "Clear statistics"), QKeySequence::NativeText), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, &CameraSubWindowStatusBar::clearStatistics);

    for (QLabel** label : {&frames_, &underrun_, &incomplete_, &fps_, &width_, &height_, &pixelFormat_}) {
        *label = new QLabel(this);
        (*label)->setFrameStyle(QFrame::Box);
        addWidget(*label, 0);
    }
    setAcquiredFrames(0);
    setUnderrunCount(0);
    setIncompleteFrameCount(0);
    setFps(0, 0);
    setImageSize(0, 0);
    setPixelFormat(QString());

    addPermanentWidget(statusIcon_, 0);
    addPermanentWidget(new QLabel(QStringLiteral(" "), this), 0);
}

CameraSubWindowStatusBar::~CameraSubWindowStatusBar() = default;

void CameraSubWindowStatusBar::setCameraProxy(libkelvane::CameraProxy* proxy) {
    proxy_ = proxy;
    libkelvane::AcquisitionController* controller = proxy->getAcquisitionController();
    auto const value = libkelvane::Feature::PropertyRoles::ValueRole;
    setImageSize(proxy->data(QStringLiteral("Width"), value).toULongLong(),
                 proxy->data(QStringLiteral("Height"), value).toULongLong());
    if (controller == nullptr) {
        return;
    }
    connect(controller, &libkelvane::AcquisitionController::dataChanged, this,
            &CameraSubWindowStatusBar::onStatisticsChanged);
    connect(this, &CameraSubWindowStatusBar::dataChanged, controller,
            &libkelvane::AcquisitionController::onDataChanged);
    setPixelFormat(controller->getCurrentOutputPixelFormatAfterTransformations());
}

void CameraSubWindowStatusBar::setAcquiredFrames(quint64 frames) {
    frames_->setText(tr("Frames: %1").arg(frames));
}

void CameraSubWindowStatusBar::setUnderrunCount(quint64 count) {
    underrun_->setText(tr("Underrun: %1").arg(count));
}

void CameraSubWindowStatusBar::setIncompleteFrameCount(quint64 count) {
    incomplete_->setText(tr("Incomplete: %1").arg(count));
}

void CameraSubWindowStatusBar::setFps(double acquired, double displayed) {
    fps_->setText(tr("FPS: %1 acquired / %2 displayed").arg(acquired, 0, 'f', 2).arg(displayed, 0, 'f', 2));
}

void CameraSubWindowStatusBar::setImageSize(quint64 width, quint64 height) {
    width_->setText(tr("Width: %1").arg(width));
    height_->setText(tr("Height: %1").arg(height));
}

void CameraSubWindowStatusBar::setPixelFormat(const QString& name) {
    pixelFormat_->setText(tr("PixelFormat: %1").arg(name));
}

void CameraSubWindowStatusBar::onStatisticsChanged(const QJsonObject& json) {
    QJsonObject const statistics = json.value(QStringLiteral("statistics")).toObject();
    if (!statistics.isEmpty()) {
        quint64 const underruns = toCount(statistics.value(QStringLiteral("underrunFrames")));
        setAcquiredFrames(toCount(statistics.value(QStringLiteral("acquiredFrames"))));
        // A report that arrives after a clear but before the stream counted again is below
        // the offset; show none rather than a wrapped-around number.
        setUnderrunCount(underruns > underrunOffset_ ? underruns - underrunOffset_ : 0);
        setIncompleteFrameCount(toCount(statistics.value(QStringLiteral("incompleteFrames"))));
        setFps(statistics.value(QStringLiteral("acquiredFps")).toDouble(0),
               statistics.value(QStringLiteral("deliveredFps")).toDouble(0));
    }
    QJsonObject const imageInfo = json.value(QStringLiteral("imageInfo")).toObject();
    if (!imageInfo.isEmpty()) {
        setImageSize(toCount(imageInfo.value(QStringLiteral("width"))),
                     toCount(imageInfo.value(QStringLiteral("height"))));
        setPixelFormat(imageInfo.value(QStringLiteral("pixelFormat")).toString());
    }
}

void CameraSubWindowStatusBar::clearStatistics() {
    QStringList const parts = underrun_->text().split(QLatin1Char(':'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    QString shown = parts.size() > 1 ? parts.at(1) : QString();
    shown.remove(QLatin1Char(' '));
    bool ok = false;
    quint64 const count = shown.toULongLong(&ok, 10);
    underrunOffset_ += ok ? count : 0;
    emit dataChanged(QJsonObject{{QStringLiteral("clearStatistics"), QString()}});
    setAcquiredFrames(0);
    setUnderrunCount(0);
    setIncompleteFrameCount(0);
    setFps(0, 0);
}
