#pragma once
// Colour: automatic white balance (camera or host side), the host's skip count and one gain row
// per colour, chosen from the gain selector entries the camera offers.

#include <QGroupBox>
#include <QList>
#include <QString>
#include <QVector>

#include <libkelvane/widgets/use_case_controller.h>

class Ui_WhiteBalanceAutoGroupBox;

namespace libkelvane {
class CameraInterface;
class CameraProxy;
}  // namespace libkelvane

// Shows exactly one of a colour's gain rows: analog if offered, else digital if offered, else plain.
class ColorGainDisplayUseCase : public libkelvane::UseCaseController {
    Q_OBJECT
public:
    ColorGainDisplayUseCase(libkelvane::CameraProxy* proxy, const QString& featureName, const QString& selectorName,
                            const QString& analogEntry, const QString& digitalEntry, const QString& plainEntry,
                            QList<QWidget*> analogWidgets, QList<QWidget*> digitalWidgets,
                            QList<QWidget*> plainWidgets, QObject* parent);

    void adapt();

private slots:
    void onCameraChanged(libkelvane::CameraInterface* cameraInterface);
    void onDataChanged(QString name, QVector<int> roles);

private:
    void setWidgetsVisible(const QList<QWidget*>& widgets, bool visible) const;
    void showRows(bool analog, bool digital, bool plain) const;

    QString featureName_;
    QList<QWidget*> analogWidgets_;
    QList<QWidget*> digitalWidgets_;
    QList<QWidget*> plainWidgets_;
    libkelvane::CameraProxy* proxy_;
    QString selectorName_;
    QString analogEntry_;
    QString digitalEntry_;
    QString plainEntry_;
};

class WhiteBalanceAutoGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit WhiteBalanceAutoGroupBox(QWidget* parent = nullptr);
    ~WhiteBalanceAutoGroupBox() override;

    void init(libkelvane::CameraProxy* proxy);

protected:
    void changeEvent(QEvent* event) override;

private:
    void initWhiteBalanceAuto(libkelvane::CameraProxy* proxy);

    Ui_WhiteBalanceAutoGroupBox* ui_;
    ColorGainDisplayUseCase* red_ = nullptr;
    ColorGainDisplayUseCase* green_ = nullptr;
    ColorGainDisplayUseCase* blue_ = nullptr;
};
