#pragma once
// The program's one top-level window: the form's menus, actions and toolbars, the plugins'
// toolbars, menus, docks and about action, and the saved geometry and layout.

#include <QMainWindow>
#include <memory>

class QCloseEvent;
class QDockWidget;
class QEvent;
class QMenu;
class QToolBar;
class Ui_MainWindow;

namespace libkelvane {
class PluginManager;
}

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(std::shared_ptr<libkelvane::PluginManager> const& pluginManager, QWidget* parent);
    ~MainWindow() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void on_actionResetDockedWindows_triggered();

private:
    void populateToolBars();
    void createUseCases();
    void addPlugins();
    void initializePlugins();
    void restoreSettings();
    void saveSettings();
    void prependToolBar(QToolBar* toolBar);
    void addPluginMenu(QMenu* menu);
    void addDockWidgetMenuAction(QDockWidget* dockWidget);
    void updateWindowTitle();

    Ui_MainWindow* ui_;
    std::shared_ptr<libkelvane::PluginManager> pluginManager_;
};
