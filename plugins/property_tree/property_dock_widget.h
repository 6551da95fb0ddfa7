#pragma once
// The "Camera properties" dock: every feature of the selected camera as a searchable tree
// edited in place, the selected feature's description, and a toolbar that refreshes the
// features and loads or saves camera settings files. Its window title names its settings group.

#include <memory>

#include <QDockWidget>
#include <QItemSelection>
#include <QMetaObject>
#include <QString>

class QAction;
class QShortcut;
class LoadStoreCameraSettingsUseCase;
class PropertyItemDelegate;
class PropertyTreeModel;
class SearchFilterProxyModel;
class UpdatePropertyTreeUseCase;
class Ui_PropertyDockWidget;

namespace libkelvane {
class CameraManager;
class CameraProxy;
}  // namespace libkelvane

class PropertyDockWidget : public QDockWidget {
    Q_OBJECT
public:
    PropertyDockWidget(const QString& title, QWidget* parent = nullptr);
    ~PropertyDockWidget() override;

    void setCameraProxy(libkelvane::CameraProxy* proxy);
    void setCameraManager(const std::shared_ptr<libkelvane::CameraManager>& manager);

    // For tests: the parts the dock is made of.
    SearchFilterProxyModel* proxyModel() const { return proxyModel_; }
    PropertyItemDelegate* delegate() const { return delegate_; }
    LoadStoreCameraSettingsUseCase* loadStoreUseCase() const { return loadStoreUseCase_; }
    QAction* caseSensitiveAction() const { return caseSensitiveAction_; }
    QAction* wildcardAction() const { return wildcardAction_; }
    QAction* regExpAction() const { return regExpAction_; }
    QAction* updateAction() const { return updateAction_; }
    QAction* loadAction() const { return loadAction_; }
    QAction* saveAction() const { return saveAction_; }

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void on_visibilityComboBox_currentIndexChanged(int index);
    void on_showInvisibleNodesCheckBox_stateChanged(int state);
    void onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void onCameraSelected(QString key);
    void onWidgetsUpdate();
    // Load and Save: offered for a supported camera while no such task runs.
    void updateLoadStoreActions();
    void onValueCopy();

private:
    void addSearchShortcut();
    void addCopyShortcut();
    void addSearchActions();
    void createToolBar();
    void createUseCases();
    void restoreSettings();
    void saveSettings();
    void applySearchFilter();
    void showSearchOptionsMenu(bool checked);
    void refreshDescription(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void onCameraAboutToBeRemoved(const QString& key);
    void showDescription(const QModelIndex& index);

    Ui_PropertyDockWidget* ui_ = nullptr;
    PropertyTreeModel* model_ = nullptr;
    SearchFilterProxyModel* proxyModel_ = nullptr;
    PropertyItemDelegate* delegate_ = nullptr;
    QAction* caseSensitiveAction_ = nullptr;
    QAction* wildcardAction_ = nullptr;
    QAction* regExpAction_ = nullptr;
    QAction* updateAction_ = nullptr;
    QAction* loadAction_ = nullptr;
    QAction* saveAction_ = nullptr;
    UpdatePropertyTreeUseCase* updateUseCase_ = nullptr;
    LoadStoreCameraSettingsUseCase* loadStoreUseCase_ = nullptr;
    std::shared_ptr<libkelvane::CameraManager> cameraManager_;
    QString cameraKey_;
    QShortcut* copyShortcut_ = nullptr;
    QAction* searchIconAction_ = nullptr;
    class QMenu* searchOptionsMenu_ = nullptr;
    // The shown camera's announcements of its vendor and firmware, which the support test reads.
    QMetaObject::Connection cameraDataConnection_;
};
