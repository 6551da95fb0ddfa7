#pragma once
// The dock showing the selected camera's horizontal or vertical intensity line profile.

#include <QDockWidget>

#include "visualization_data.h"

class QEvent;
class Ui_LineViewDockWidget;
class VisualizationView;
namespace libkelvane {
class CameraInterface;
class CameraProxy;
}  // namespace libkelvane

class LineViewDockWidget : public QDockWidget {
    Q_OBJECT
public:
    LineViewDockWidget(QString const& title, VisualizationData* data, bool horizontal, QWidget* parent = nullptr);
    ~LineViewDockWidget() override;

    void setCameraProxy(libkelvane::CameraProxy* proxy);
    VisualizationView* view() const { return view_; }

public slots:
    void drawLineView(VisualizationData::VisualizationItems items);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void onCameraChanged(libkelvane::CameraInterface* cameraInterface);

private:
    Ui_LineViewDockWidget* ui_;
    VisualizationData* data_;
    VisualizationView* view_;
    bool const horizontal_;
};
