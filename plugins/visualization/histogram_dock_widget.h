#pragma once
// The dock showing the selected camera's histogram; it asks for histograms only while shown.

#include <QDockWidget>

#include "visualization_data.h"

class QEvent;
class Ui_HistogramDockWidget;
class VisualizationView;
namespace libkelvane {
class CameraInterface;
class CameraProxy;
}  // namespace libkelvane

class HistogramDockWidget : public QDockWidget {
    Q_OBJECT
public:
    explicit HistogramDockWidget(VisualizationData* data, QWidget* parent = nullptr);
    ~HistogramDockWidget() override;

    void setCameraProxy(libkelvane::CameraProxy* proxy);
    VisualizationView* view() const { return view_; }

public slots:
    void drawHistogram(VisualizationData::VisualizationItems items);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    void onCameraChanged(libkelvane::CameraInterface* cameraInterface);

private:
    Ui_HistogramDockWidget* ui_;
    VisualizationData* data_;
    VisualizationView* view_;
};
