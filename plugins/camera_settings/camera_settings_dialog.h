#pragma once
// The camera settings dialog: a list of five pages on the left, the chosen page on the right.
// While the speed-and-brightness or the colour page is shown, it polls the camera's automatic
// gain or white balance once a second and, while that runs, refreshes the gain selector, so
// that the gain rows follow the values the automatic function sets.

#include <QDialog>
#include <QString>

class QCloseEvent;
class QEvent;
class QListWidgetItem;
class QTimer;
class Ui_CameraSettingsDialog;
class Page;

namespace libkelvane {
class CameraProxy;
}

class CameraSettingsDialog : public QDialog {
    Q_OBJECT
public:
    enum PageIndex : int {
        SpeedBrightnessPageIndex = 0,
        SizePageIndex = 1,
        ColorPageIndex = 2,
        DisplayPageIndex = 3,
        TriggerPageIndex = 4,
    };

    explicit CameraSettingsDialog(QWidget* parent = nullptr);
    ~CameraSettingsDialog() override;

    // Binds every page to the proxy; called once.
    void init(libkelvane::CameraProxy* proxy);
    void setPageIndex(PageIndex index);
    void disableAutoFeaturePolling();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    void onSettingsPageChanged(QListWidgetItem* current, QListWidgetItem* previous);

private:
    void addPages();
    void setAutoFeaturePolling(const QString& featureName);
    void pollAutoFeature(const QString& featureName);

    Ui_CameraSettingsDialog* ui_;
    Page* pages_[5];
    libkelvane::CameraProxy* proxy_ = nullptr;
    QTimer* pollingTimer_;
};
