#include "module_dock_widget.h"

#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QVariant>
#include <optional>

#include <libkelvane/cameras/camera_interface.h>
#include <libkelvane/cameras/camera_manager.h>
#include <libkelvane/cameras/camera_proxy.h>
#include <libkelvane/devices/device_manager.h>
#include <libkelvane/features/feature.h>

#include "module_tree_model.h"
#include "module_updater.h"
#include "open_network_config_dialog_use_case.h"
#include "save_xml_use_case.h"
#include "shell/restored_settings.h"
#include "shell/settings.h"
#include "ui_module_dock_widget.h"

namespace {

const QString kGeometryKey = QStringLiteral("geometry");
const QString kHeaderStateKey = QStringLiteral("headerState");
const QString kAutoUpdateKey = QStringLiteral("autoUpdate");

constexpr int kOpenableStatus = 1;  // ReadWrite: the only status the tree opens
constexpr int kReadOnlyStatus = 2;
constexpr int kNoAccessStatus = 3;
constexpr int kBusyStatus = 4;
constexpr unsigned long long kUpdateTimeoutMs = 500;

QAction* defaultMenuRunner(QMenu& menu, QPoint const& globalPosition) { return menu.exec(globalPosition); }

}  // namespace

ModuleDockWidget::ModuleDockWidget(QWidget* parent)
    : QDockWidget(parent), ui_(new Ui_ModuleDockWidget), menuRunner_(defaultMenuRunner) {
    ui_->setupUi(this);
    // Also the name of the settings group, so it is not translated.
    setWindowTitle(QStringLiteral("Cameras"));
    model_ = new ModuleTreeModel(this);
    ui_->moduleTreeView->setModel(model_);
    ui_->moduleTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui_->moduleTreeView, &QWidget::customContextMenuRequested, this, &ModuleDockWidget::onCustomContextMenu);
    connect(ui_->moduleTreeView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ModuleDockWidget::onSelectionChanged);
    restoreSettings();
    // Each setting reaches the store as it changes: a program that ends otherwise than by its
    // own end (the X server gone) runs no destructor.
    QHeaderView* header = ui_->moduleTreeView->header();
    connect(header, &QHeaderView::sectionResized, this, &ModuleDockWidget::saveSettings);
    connect(header, &QHeaderView::sectionMoved, this, &ModuleDockWidget::saveSettings);
    connect(header, &QHeaderView::sortIndicatorChanged, this, &ModuleDockWidget::saveSettings);
}

ModuleDockWidget::~ModuleDockWidget() {
    // A running network operation resumes the updater when it ends: it ends before the updater
    // goes.
    if (networkConfigUseCase_ != nullptr) {
        networkConfigUseCase_->finishOperation();
    }
    saveSettings();
    // What the dock's parts do as they go is no change of the user's.
    disconnect(ui_->moduleTreeView->header(), nullptr, this, nullptr);
    // The updater waits for its running task, which may even run in this thread while it is
    // waited for; its document must not reach a dock that is half gone.
    if (updater_ != nullptr) {
        disconnect(updater_, nullptr, this, nullptr);
        delete updater_;
    }
    delete ui_;
}

void ModuleDockWidget::setCameraManager(std::shared_ptr<libkelvane::CameraManager> cameraManager) {
    cameraManager_ = std::move(cameraManager);
    updater_ = new ModuleUpdater(cameraManager_, this);
    networkConfigUseCase_ =
        new OpenNetworkConfigDialogUseCase(cameraManager_, this, [this](bool pause) { pauseUpdateTimer(pause); });
    saveXmlUseCase_ = new SaveXmlUseCase(cameraManager_, this);
    connect(cameraManager_.get(), &libkelvane::CameraManager::cameraSelected, this,
            &ModuleDockWidget::onCameraSelected);
    connect(cameraManager_.get(), &libkelvane::CameraManager::cameraRemoved, this,
            &ModuleDockWidget::onCameraRemoved);
    if (auto* deviceManager = cameraManager_->deviceManager()) {
        // May come from a pool thread; the automatic connection queues it.
        connect(deviceManager, &libkelvane::DeviceManager::deviceClosed, this, &ModuleDockWidget::onCameraRemoved);
    }
    connect(updater_, &ModuleUpdater::dataChanged, this,
            utilx::ReceiveThrough(updater_->handOverGate(), this, &ModuleDockWidget::onDataChanged));
    // The window may have shown the dock already; it would not get another show event.
    if (isVisible()) {
        updater_->startAutoUpdate(ui_->checkBoxAutoUpdate->isChecked());
    }
}

void ModuleDockWidget::setCameraProxy(libkelvane::CameraProxy* cameraProxy) { cameraProxy_ = cameraProxy; }

void ModuleDockWidget::pauseUpdateTimer(bool pause) {
    if (updater_ != nullptr) {
        updater_->pauseAutoUpdate(pause);
    }
}

void ModuleDockWidget::triggerUpdate() {
    if (updater_ != nullptr) {
        updater_->update(kUpdateTimeoutMs);
    }
}

void ModuleDockWidget::startUpdateTimer(bool start) {
    if (updater_ != nullptr) {
        updater_->startAutoUpdate(start);
    }
}

void ModuleDockWidget::clearSelection() {
    ui_->moduleTreeView->clearSelection();
    emit disableOpenButtons(true);
    emit disableCloseButton(true);
}

void ModuleDockWidget::resizeColumnsToContents() {
    ui_->moduleTreeView->expandAll();
    for (int column = 0; column < model_->columnCount(); ++column) {
        ui_->moduleTreeView->resizeColumnToContents(column);
    }
}

bool ModuleDockWidget::isDevice(QModelIndex const& index) const {
    return index.isValid() && index.data(ModuleTreeModel::TypeRole).toString() == QLatin1String("device");
}

QString ModuleDockWidget::keyOf(QModelIndex const& index) const {
    return index.data(ModuleTreeModel::KeyRole).toString();
}

int ModuleDockWidget::accessStatusOf(QModelIndex const& index) const {
    return index.data(ModuleTreeModel::AccessStatusRole).toInt();
}

bool ModuleDockWidget::isDeviceNotOpenable(QModelIndex const& index) const {
    return accessStatusOf(index) != kOpenableStatus;
}

bool ModuleDockWidget::isDeviceOpenedByThisProcess(QModelIndex const& index) const {
    return index.data(ModuleTreeModel::OpenedByThisProcessRole).toBool();
}

QModelIndex ModuleDockWidget::getSelectedDevice() const {
    QModelIndexList const selected = ui_->moduleTreeView->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? QModelIndex() : selected.first();
}

bool ModuleDockWidget::openDevice(QModelIndex const& index) {
    if (!isDevice(index) || !cameraManager_) {
        return false;
    }
    QString const key = keyOf(index);
    // The manager refuses a key that is open or still being removed, and logs a failed open.
    if (!cameraManager_->addCamera(key)) {
        return false;
    }
    if (cameraProxy_ != nullptr) {
        cameraProxy_->selectCamera(key);
    }
    if (updater_ != nullptr) {
        updater_->updateDeviceAccessStatus();
    }
    updateButtonStates();
    return true;
}

void ModuleDockWidget::startAcquisition(QModelIndex const& index) {
    if (!isDevice(index) || !cameraManager_ || cameraProxy_ == nullptr) {
        return;
    }
    QString const key = keyOf(index);
    // Written through the proxy, so only while it stands on this row's camera: a camera that
    // did not open must not make another one start.
    if (!cameraManager_->hasCamera(key)) {
        return;
    }
    cameraProxy_->selectCamera(key);
    if (cameraProxy_->getKey() != key) {
        return;
    }
    cameraProxy_->setData(QStringLiteral("AcquisitionMode"), QStringLiteral("Continuous"),
                          libkelvane::Feature::ValueRole);
    cameraProxy_->setData(QStringLiteral("AcquisitionStart"), QVariant(), libkelvane::Feature::ValueRole);
}

void ModuleDockWidget::closeDevice(QModelIndex const& index) {
    if (!isDevice(index) || !cameraManager_) {
        return;
    }
    cameraManager_->removeCameraAsync(keyOf(index));
    if (updater_ != nullptr) {
        updater_->updateDeviceAccessStatus();
    }
    updateButtonStates();
}

void ModuleDockWidget::saveXml(QModelIndex const& index, bool remote) {
    if (saveXmlUseCase_ == nullptr) {
        return;
    }
    saveXmlUseCase_->saveXml(index.data(ModuleTreeModel::TypeRole).toString(), keyOf(index).toStdString(), remote);
}

void ModuleDockWidget::togglePolling(QModelIndex const& index) {
    if (!cameraManager_) {
        return;
    }
    if (libkelvane::CameraInterface* camera = cameraManager_->getCamera(keyOf(index))) {
        camera->setPollingDisabled(!camera->pollingDisabled());
    }
}

void ModuleDockWidget::openSelectedDevice() {
    QModelIndex const index = getSelectedDevice();
    if (index.isValid() && !isDeviceNotOpenable(index)) {
        openDevice(index);
    }
}

void ModuleDockWidget::openSelectedDeviceFreerun() {
    QModelIndex const index = getSelectedDevice();
    if (index.isValid() && !isDeviceNotOpenable(index) && openDevice(index)) {
        startAcquisition(index);
    }
}

void ModuleDockWidget::closeSelectedDevice() {
    QModelIndex const index = getSelectedDevice();
    if (index.isValid()) {
        closeDevice(index);
    }
}

void ModuleDockWidget::on_moduleTreeView_doubleClicked(QModelIndex index) {
    if (!isDevice(index)) {
        return;
    }
    if (!isDeviceNotOpenable(index)) {
        if (openDevice(index)) {
            startAcquisition(index);
        }
    } else if (index.data(ModuleTreeModel::IpInvalidRole).toBool()) {
        openNetworkDialog(index);
    }
}

void ModuleDockWidget::openNetworkDialog(QModelIndex const& index) {
    if (networkConfigUseCase_ != nullptr) {
        networkConfigUseCase_->openNetworkConfigDialog(keyOf(index));
    }
}

void ModuleDockWidget::onCameraSelected(QString key) {
    QModelIndex const current = ui_->moduleTreeView->currentIndex();
    if (current.isValid() && keyOf(current) == key) {
        return;
    }
    QModelIndex const index = model_->findIndex(key);
    if (index.isValid()) {
        ui_->moduleTreeView->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::SelectCurrent | QItemSelectionModel::Rows);
    }
}

void ModuleDockWidget::onCameraRemoved(QString /*key*/) {
    if (updater_ != nullptr) {
        updater_->update(kUpdateTimeoutMs);
    }
    updateButtonStates();
}

void ModuleDockWidget::onDataChanged(QJsonObject json) {
    if (json.contains(QLatin1String("deviceAccessStatus"))) {
        updateDeviceAccessStatus(json.value(QLatin1String("deviceAccessStatus")).toArray());
    } else if (json.contains(QLatin1String("modules"))) {
        updateModules(json.value(QLatin1String("modules")).toObject());
    }
    updateButtonStates();
}

void ModuleDockWidget::updateModules(QJsonObject const& modules) {
    model_->updateModel(modules);
    QJsonArray const devices = modules.value(QLatin1String("devs")).toArray();
    QItemSelectionModel* selection = ui_->moduleTreeView->selectionModel();
    if (devices.size() == 1 && !selection->hasSelection()) {
        QModelIndex const index = model_->findIndex(devices.at(0).toObject().value(QLatin1String("key")).toString());
        if (index.isValid()) {
            selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    resizeColumnsToContents();
}

void ModuleDockWidget::updateDeviceAccessStatus(QJsonArray const& statuses) {
    for (QJsonValue const& value : statuses) {
        QJsonObject const status = value.toObject();
        QModelIndex const index = model_->findIndex(status.value(QLatin1String("key")).toString());
        if (index.isValid()) {
            model_->setData(index, status, ModuleTreeModel::AccessStatusRole);
        }
    }
}

void ModuleDockWidget::onSelectionChanged(QItemSelection const& /*selected*/, QItemSelection const& /*deselected*/) {
    updateButtonStates();
}

void ModuleDockWidget::updateButtonStates() {
    QModelIndex const index = getSelectedDevice();
    if (!index.isValid()) {
        emit disableOpenButtons(true);
        emit disableCloseButton(true);
        return;
    }
    QString const key = keyOf(index);
    bool const openDisabled = isDeviceNotOpenable(index);
    bool const closeDisabled = !cameraManager_ || !cameraManager_->hasCamera(key);
    // Clicking the row of an open camera makes it the camera of the whole application.
    if (openDisabled && cameraProxy_ != nullptr && cameraProxy_->getKey() != key) {
        cameraProxy_->selectCamera(key);
    }
    emit disableOpenButtons(openDisabled);
    emit disableCloseButton(closeDisabled);
}

void ModuleDockWidget::onCustomContextMenu(QPoint pos) {
    // The entries act on the row that was right-clicked, also when the view could not select
    // it (a disabled device row); outside any row there is no menu.
    QPersistentModelIndex const row = ui_->moduleTreeView->indexAt(pos).siblingAtColumn(0);
    if (!row.isValid()) {
        return;
    }
    QMenu menu(this);
    if (!isDevice(row)) {
        QAction* save = menu.addAction(tr("Save XML"));
        save->setStatusTip(tr("Save XML"));
        connect(save, &QAction::triggered, this, [this, row] { saveXml(row, false); });
    } else {
        bool const enabled = (model_->flags(row) & Qt::ItemIsEnabled) != 0;
        QString const key = keyOf(row);
        if (cameraManager_ && cameraManager_->hasCamera(key)) {
            QAction* polling = menu.addAction(tr("Disable polling"));
            polling->setStatusTip(tr("Disable polling"));
            polling->setCheckable(true);
            libkelvane::CameraInterface* camera = cameraManager_->getCamera(key);
            polling->setChecked(camera != nullptr && camera->pollingDisabled());
            connect(polling, &QAction::triggered, this, [this, row] { togglePolling(row); });
        }
        int const status = accessStatusOf(row);
        if ((status == kOpenableStatus || status == kNoAccessStatus) &&
            row.data(ModuleTreeModel::TransportLayerTypeRole).toString().toLower() == QLatin1String("gev")) {
            QAction* network = menu.addAction(tr("Open device network configuration"));
            network->setStatusTip(tr("Open the network configuration dialog for this device"));
            connect(network, &QAction::triggered, this, [this, row] { openNetworkDialog(row); });
        }
        // A device that another host or process holds can still be opened read-only for its
        // description; one without access cannot.
        bool const readable = enabled || status == kReadOnlyStatus || status == kBusyStatus;
        if (readable && !row.data(ModuleTreeModel::IpInvalidRole).toBool()) {
            QAction* remote = menu.addAction(tr("Save remote XML"));
            remote->setStatusTip(tr("Save remote XML"));
            connect(remote, &QAction::triggered, this, [this, row] { saveXml(row, true); });
            QAction* save = menu.addAction(tr("Save XML"));
            save->setStatusTip(tr("Save XML"));
            connect(save, &QAction::triggered, this, [this, row] { saveXml(row, false); });
        }
    }
    if (menu.actions().isEmpty()) {
        return;
    }
    menuRunner_(menu, ui_->moduleTreeView->viewport()->mapToGlobal(pos));
}

void ModuleDockWidget::setMenuRunner(MenuRunner runner) {
    menuRunner_ = runner ? std::move(runner) : defaultMenuRunner;
}

void ModuleDockWidget::on_checkBoxAutoUpdate_clicked(bool checked) {
    startUpdateTimer(checked);
    saveSettings();
}

void ModuleDockWidget::on_pushButtonForceUpdate_clicked() { triggerUpdate(); }

void ModuleDockWidget::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F5) {
        triggerUpdate();
    }
    event->accept();
}

void ModuleDockWidget::showEvent(QShowEvent* event) {
    startUpdateTimer(ui_->checkBoxAutoUpdate->isChecked());
    QDockWidget::showEvent(event);
}

void ModuleDockWidget::hideEvent(QHideEvent* event) {
    startUpdateTimer(false);
    QDockWidget::hideEvent(event);
}

bool ModuleDockWidget::event(QEvent* event) {
    bool const handled = QDockWidget::event(event);
    // Its place and size as the user leaves them (a floating dock's above all).
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && isVisible()) {
        saveSettings();
    }
    return handled;
}

void ModuleDockWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        ui_->pushButtonForceUpdate->setText(tr("Update"));
        ui_->checkBoxAutoUpdate->setText(tr("Auto update"));
    }
    QDockWidget::changeEvent(event);
}

void ModuleDockWidget::restoreSettings() {
    RestoredSettings const stored(windowTitle());
    stored.restore(kGeometryKey, QStringLiteral("dock geometry"),
                   [this](QByteArray const& bytes) { return restoreGeometry(bytes); });
    stored.restore(kHeaderStateKey, QStringLiteral("header state"),
                   [this](QByteArray const& bytes) {
                       return RestoredSettings::headerStateFits(bytes) && ui_->moduleTreeView->header()->restoreState(bytes);
                   });
    if (std::optional<bool> const autoUpdate = stored.boolean(kAutoUpdateKey)) {
        ui_->checkBoxAutoUpdate->setChecked(*autoUpdate);
        ui_->pushButtonForceUpdate->setDisabled(*autoUpdate);
    }
}

void ModuleDockWidget::saveSettings() {
    Settings::instance()->setValues(windowTitle(),
                                    {{kGeometryKey, saveGeometry()},
                                     {kHeaderStateKey, ui_->moduleTreeView->header()->saveState()},
                                     {kAutoUpdateKey, ui_->checkBoxAutoUpdate->isChecked()}});
}
