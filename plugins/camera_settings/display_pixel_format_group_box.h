#pragma once
// The pixel format into which the selected camera's images are converted for display. Bayer
// outputs are shown under the pattern the displayed image has after mirroring and rotation,
// while each entry keeps the name under which the acquisition controller knows the format.

#include <QGroupBox>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QStringList>

class OutputPixelFormatUseCase;
class Ui_DisplayPixelFormatGroupBox;

namespace libkelvane {
class AcquisitionController;
class CameraInterface;
class CameraProxy;
}  // namespace libkelvane

class DisplayPixelFormatGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit DisplayPixelFormatGroupBox(QWidget* parent = nullptr);
    ~DisplayPixelFormatGroupBox() override;

    void init(libkelvane::CameraProxy* proxy);

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void onCameraChanged(libkelvane::CameraInterface* camera);
    void on_comboBoxOutputPixelFormats_currentTextChanged(const QString& text);
    // The controller's reports, reached only once they are known to come from the selected
    // camera's controller.
    void onOutputPixelFormatsChanged(const QStringList& newFormats);
    void onOutputPixelFormatChanged(const QString& newFormat);
    void onOutputBayerPixelFormatAfterTransformationsChanged(const QString& newFormat);

private:
    void fillFormats(const QStringList& newFormats);
    // False for a report that a previous camera's pipeline queued before the selection moved on.
    bool isCurrentSource(const libkelvane::AcquisitionController* source, quint64 selection) const;

    Ui_DisplayPixelFormatGroupBox* ui_;
    OutputPixelFormatUseCase* useCase_ = nullptr;
    libkelvane::CameraProxy* proxy_ = nullptr;
    QPointer<libkelvane::AcquisitionController> controller_;
    // Counts the selections that connected a controller; a report names the one it belongs to.
    quint64 selection_ = 0;
    QList<QMetaObject::Connection> connections_;
};
