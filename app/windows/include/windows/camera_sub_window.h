#pragma once
// One camera window: bound for its whole life to the camera the proxy selected when it was
// created, so it keeps showing its own camera's images while another camera is selected.

#include <memory>
#include <string>

#include <QImage>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QString>

class AnnotationOverlay;
class CameraSubWindowStatusBar;
class ImageView;
class ImageZoom;
class LineViewItems;

namespace Ui {
class CameraSubWindowContent;
}

namespace libkelvane {
class CameraManager;
class CameraProxy;
}  // namespace libkelvane

// The inside of a camera window: the image view with the status bar below it.
class CameraSubWindowContent : public QMainWindow {
    Q_OBJECT
public:
    CameraSubWindowContent(libkelvane::CameraProxy* proxy, QWidget* parent);
    ~CameraSubWindowContent() override;

    ImageView* getImageView() const;
    CameraSubWindowStatusBar* getStatusBar() const;
    LineViewItems* getLineViewItems() const;

public slots:
    void setImage(const QImage& image);

signals:
    void imageEmptyChanged(bool empty);

private:
    std::unique_ptr<Ui::CameraSubWindowContent> ui_;
};

class CameraSubWindow : public QMdiSubWindow {
    Q_OBJECT
public:
    CameraSubWindow(const QString& key, libkelvane::CameraProxy* proxy,
                    const std::shared_ptr<libkelvane::CameraManager>& manager, QWidget* parent);
    ~CameraSubWindow() override;

    bool hasCamera(const QString& key) const { return key == key_; }
    QString getKey() const { return key_; }
    CameraSubWindowContent* getContent() const { return content_; }
    ImageZoom* getImageZoom() const;
    AnnotationOverlay* getAnnotationOverlay() const;
    QImage getImageWithAnnotations() const;
    bool isImageEmpty() const;

signals:
    void imageEmptyChanged(bool empty);

private slots:
    void logCameraSelected();

private:
    void logCameraOpened();
    void log(const QString& message) const;

    QString key_;
    libkelvane::CameraProxy* proxy_;
    std::shared_ptr<libkelvane::CameraManager> manager_;
    CameraSubWindowContent* content_;
    std::string sourceTag_;
    QString modelName_;
};
