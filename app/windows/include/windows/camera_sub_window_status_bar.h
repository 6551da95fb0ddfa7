#pragma once
// The status bar of a camera window: acquisition statistics and image information of its own
// camera, and the "c" key that clears the statistics.

#include <QJsonObject>
#include <QLabel>
#include <QStatusBar>
#include <QString>

namespace libkelvane {
class CameraProxy;
}

class CameraSubWindowStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit CameraSubWindowStatusBar(QWidget* parent = nullptr);
    ~CameraSubWindowStatusBar() override;

    // Binds the bar to the camera the proxy selects now; called once.
    void setCameraProxy(libkelvane::CameraProxy* proxy);

    void setAcquiredFrames(quint64 frames);
    void setUnderrunCount(quint64 count);
    void setIncompleteFrameCount(quint64 count);
    void setFps(double acquired, double displayed);
    void setImageSize(quint64 width, quint64 height);
    void setPixelFormat(const QString& name);

public slots:
    void onStatisticsChanged(const QJsonObject& json);

signals:
    void dataChanged(const QJsonObject& json);

private:
    void clearStatistics();

    libkelvane::CameraProxy* proxy_ = nullptr;
    QLabel* statusIcon_;
    QLabel* frames_ = nullptr;
    QLabel* underrun_ = nullptr;
    QLabel* incomplete_ = nullptr;
    QLabel* fps_ = nullptr;
    QLabel* width_ = nullptr;
    QLabel* height_ = nullptr;
    QLabel* pixelFormat_ = nullptr;
    // Subtracted from every reported underrun count, so that clearing shows zero again.
    quint64 underrunOffset_ = 0;
};
