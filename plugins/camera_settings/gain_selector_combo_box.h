#pragma once
// A combo box that chooses the "GainSelector" entry of one gain channel: it lists the channel's
// entries, shows the camera's current one and writes the entry the user picks.

#include <QComboBox>
#include <QVector>

namespace libkelvane {
class CameraProxy;
class CheckAccessModeUseCase;
class GainSelectorUseCase;
}  // namespace libkelvane

class GainSelectorComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit GainSelectorComboBox(QWidget* parent = nullptr);

    void init(libkelvane::GainSelectorUseCase* useCase, libkelvane::CameraProxy* proxy);

private slots:
    void onDataChanged(QString name, QVector<int> roles);

private:
    libkelvane::GainSelectorUseCase* useCase_ = nullptr;
    libkelvane::CheckAccessModeUseCase* accessMode_ = nullptr;
};
