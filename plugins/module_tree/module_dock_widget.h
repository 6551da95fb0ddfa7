#pragma once
// The "Cameras" dock: the live tree of transport layers, interfaces and cameras, from which the
// user opens, starts and closes cameras, switches a camera's polling and saves description
// files. The tree is fed only by the module updater's documents; the dock itself makes no SDK
// call besides asking the camera manager to open and close cameras.

#include <QDockWidget>
#include <QItemSelection>
#include <QJsonArray>
#include <QJsonObject>
#include <QModelIndex>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QEvent;
class QHideEvent;
class QKeyEvent;
class QMenu;
class QShowEvent;
class ModuleTreeModel;
class ModuleUpdater;
class OpenNetworkConfigDialogUseCase;
class SaveXmlUseCase;
class Ui_ModuleDockWidget;

namespace libkelvane {
class CameraManager;
class CameraProxy;
}  // namespace libkelvane

class ModuleDockWidget : public QDockWidget {
    Q_OBJECT
public:
    // Shows the menu at the global position and returns the chosen action, null when none;
    // tests replace it, the default is QMenu::exec.
    using MenuRunner = std::function<QAction*(QMenu& menu, QPoint const& globalPosition)>;

    explicit ModuleDockWidget(QWidget* parent = nullptr);
    ~ModuleDockWidget() override;

    // Either order works; the updater and the save use case exist from setCameraManager on.
    void setCameraManager(std::shared_ptr<libkelvane::CameraManager> cameraManager);
    void setCameraProxy(libkelvane::CameraProxy* cameraProxy);

    void pauseUpdateTimer(bool pause);
    void triggerUpdate();
    void startUpdateTimer(bool start);
    void clearSelection();
    void resizeColumnsToContents();

    // Operations on one row of the tree. openDevice tells whether the camera was opened.
    bool openDevice(QModelIndex const& index);
    void startAcquisition(QModelIndex const& index);
    void closeDevice(QModelIndex const& index);
    void saveXml(QModelIndex const& index, bool remote);
    // The network configuration dialog for the row's camera.
    void openNetworkDialog(QModelIndex const& index);
    void togglePolling(QModelIndex const& index);
    QModelIndex getSelectedDevice() const;
    bool isDeviceNotOpenable(QModelIndex const& index) const;
    bool isDeviceOpenedByThisProcess(QModelIndex const& index) const;

    void updateModules(QJsonObject const& modules);
    void updateDeviceAccessStatus(QJsonArray const& statuses);

    void restoreSettings();
    void saveSettings();

    void setMenuRunner(MenuRunner runner);

signals:
    void disableOpenButtons(bool disable);
    void disableCloseButton(bool disable);

public slots:
    void openSelectedDevice();
    void openSelectedDeviceFreerun();
    void closeSelectedDevice();
    void onCameraSelected(QString key);
    void onCameraRemoved(QString key);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private slots:
    void on_checkBoxAutoUpdate_clicked(bool checked);
    void on_pushButtonForceUpdate_clicked();
    void on_moduleTreeView_doubleClicked(QModelIndex index);
    void onDataChanged(QJsonObject json);
    void onCustomContextMenu(QPoint pos);
    void onSelectionChanged(QItemSelection const& selected, QItemSelection const& deselected);

private:
    void updateButtonStates();
    bool isDevice(QModelIndex const& index) const;
    QString keyOf(QModelIndex const& index) const;
    int accessStatusOf(QModelIndex const& index) const;

    Ui_ModuleDockWidget* ui_;
    ModuleTreeModel* model_;
    ModuleUpdater* updater_ = nullptr;
    OpenNetworkConfigDialogUseCase* networkConfigUseCase_ = nullptr;
    SaveXmlUseCase* saveXmlUseCase_ = nullptr;
    std::shared_ptr<libkelvane::CameraManager> cameraManager_;
    libkelvane::CameraProxy* cameraProxy_ = nullptr;
    MenuRunner menuRunner_;
};
