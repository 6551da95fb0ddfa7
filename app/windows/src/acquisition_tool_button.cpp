#include "windows/acquisition_tool_button.h"

#include <QAction>
#include <QActionGroup>
#include <QStringList>

#include <libkelvane/acquisition/acquisition_controller.h>
#include <libkelvane/cameras/camera_proxy.h>
#include <libkelvane/features/feature.h>
#include <libkelvane/features/feature_meta_types.h>
#include <libkelvane/widgets/acquisition_state_use_case.h>

namespace {

const QString kAcquisitionMode = QStringLiteral("AcquisitionMode");
const QString kAcquisitionStart = QStringLiteral("AcquisitionStart");
const QString kAcquisitionStop = QStringLiteral("AcquisitionStop");

constexpr int kValueRole = libkelvane::Feature::ValueRole;

}  // namespace

const QString AcquisitionToolButton::ACQUISITION_MODE_CONTINUOUS = QStringLiteral("Continuous");
const QString AcquisitionToolButton::ACQUISITION_MODE_SINGLE_FRAME = QStringLiteral("SingleFrame");
const QString AcquisitionToolButton::ACQUISITION_MODE_MULTI_FRAME = QStringLiteral("MultiFrame");

AcquisitionToolButton::AcquisitionToolButton(AcquisitionActions actions, libkelvane::CameraProxy* proxy,
                                             QWidget* parent)
    : QToolButton(parent),
      actionContinuous_(actions.actionContinuous),
      actionSingleFrame_(actions.actionSingleFrame),
      actionMultiFrame_(actions.actionMultiFrame),
      proxy_(proxy),
      acquisitionState_(new libkelvane::AcquisitionStateUseCase(proxy, this)),
      modeGroup_(new QActionGroup(this)) {
    libkelvane::registerFeatureMetaTypes();
    modeGroup_->setExclusive(true);
    for (QAction* action : {actionContinuous_, actionSingleFrame_, actionMultiFrame_}) {
        action->setActionGroup(modeGroup_);
    }
    auto* separator = new QAction(this);
    separator->setSeparator(true);

    setIcon(actionContinuous_->icon());
    setEnabled(false);
    setCheckable(true);
    setToolTip(tr("Acquisition mode"));
    setPopupMode(QToolButton::MenuButtonPopup);
    addAction(actionContinuous_);
    addAction(separator);
    addAction(actionSingleFrame_);
    addAction(actionMultiFrame_);

    connect(this, &QToolButton::clicked, this, &AcquisitionToolButton::onClicked, Qt::DirectConnection);
    // Also the main window's menu triggers these actions; the button hears every trigger.
    connect(this, &QToolButton::triggered, this, &AcquisitionToolButton::onModeTriggered);
    connect(proxy_, &libkelvane::CameraProxy::cameraChanged, this, &AcquisitionToolButton::onCameraChanged);
    // Raised on the thread that started or stopped the acquisition: the automatic connection
    // sets the mark in this thread.
    connect(proxy_, &libkelvane::CameraProxy::cameraAcquisitionChanged, this, &QToolButton::setChecked);
    connect(proxy_, QOverload<QString, QVector<int>>::of(&libkelvane::CameraInterface::dataChanged), this,
            &AcquisitionToolButton::onDataChanged);
}

AcquisitionToolButton::~AcquisitionToolButton() = default;

void AcquisitionToolButton::onClicked(bool checked) {
    proxy_->setData(checked ? kAcquisitionStart : kAcquisitionStop, QVariant(), kValueRole);
}

void AcquisitionToolButton::onModeTriggered(QAction* action) {
    if (acquisitionState_->isRunning()) {
        proxy_->setData(kAcquisitionStop, QVariant(), kValueRole);
    }
    if (action == actionContinuous_) {
        proxy_->setData(kAcquisitionMode, ACQUISITION_MODE_CONTINUOUS, kValueRole);
    } else if (action == actionSingleFrame_) {
        proxy_->setData(kAcquisitionMode, ACQUISITION_MODE_SINGLE_FRAME, kValueRole);
    } else if (action == actionMultiFrame_) {
        proxy_->setData(kAcquisitionMode, ACQUISITION_MODE_MULTI_FRAME, kValueRole);
    }
    setIcon(action->icon());
}

void AcquisitionToolButton::onCameraChanged(libkelvane::CameraInterface* camera) {
    libkelvane::AcquisitionController* controller = camera->getAcquisitionController();
    const bool canStream = controller != nullptr && !camera->getKey().isEmpty() && controller->hasStream();
    if (canStream) {
        checkSupportedAcquisitionModes();
    }
    updateAcquisitionMode();
    setEnabled(canStream);
    setChecked(acquisitionState_->isRunning());
}

void AcquisitionToolButton::onDataChanged(QString name, QVector<int> roles) {
    if (name == kAcquisitionMode) {
        acquisitionModeChanged(name, roles);
    }
}

void AcquisitionToolButton::acquisitionModeChanged(const QString& name, const QVector<int>& roles) {
    if (!roles.contains(kValueRole)) {
        return;
    }
    const QVariant status = proxy_->data(name, libkelvane::Feature::AccessStatusRole);
    bool ok = false;
    const int access = status.toInt(&ok);
    // A value locked during acquisition is shown at the next camera change or mode choice.
    if (ok && access == static_cast<int>(torv::core::nodes::NodeAccessStatus::ReadWrite)) {
        updateAcquisitionMode();
    }
}

void AcquisitionToolButton::updateAcquisitionMode() {
    const QString mode = proxy_->data(kAcquisitionMode, kValueRole).toString();
    QAction* checked = actionContinuous_;
    if (mode == ACQUISITION_MODE_SINGLE_FRAME) {
        checked = actionSingleFrame_;
    } else if (mode == ACQUISITION_MODE_MULTI_FRAME) {
        checked = actionMultiFrame_;
    }
    checked->setChecked(true);
    setIcon(checked->icon());
}

void AcquisitionToolButton::checkSupportedAcquisitionModes() {
    actionSingleFrame_->setEnabled(isAcquisitionModeSupported(ACQUISITION_MODE_SINGLE_FRAME));
    actionMultiFrame_->setEnabled(isAcquisitionModeSupported(ACQUISITION_MODE_MULTI_FRAME));
}

bool AcquisitionToolButton::isAcquisitionModeSupported(const QString& mode) {
    return proxy_->data(kAcquisitionMode, libkelvane::Feature::EntrySymbolicNamesRole).toStringList().contains(mode);
}
