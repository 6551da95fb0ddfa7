#pragma once
// A floating-point spin box bound to a range feature or to a feature under a selector entry.
// While the user edits, the feature's updates are only remembered; when editing finishes the
// entered value is written and the box falls back to the feature's last values.

#include <QDoubleSpinBox>
#include <QVector>

namespace libkelvane {

class CheckAccessModeUseCase;
class RangeFeatureUseCase;
class RangeFeatureUseCaseInterface;
class SelectorFeatureUseCase;

class NodeDoubleSpinBox : public QDoubleSpinBox {
    Q_OBJECT
public:
    explicit NodeDoubleSpinBox(QWidget* parent = nullptr);

    void init(RangeFeatureUseCase* useCase);
    void init(SelectorFeatureUseCase* useCase);
    void stepBy(int steps) override;

private slots:
    void onDataChanged(QString name, QVector<int> roles);
    void onEditingFinished();
    void onValueChanged(double value);

private:
    void connectOwnSignals();

    RangeFeatureUseCaseInterface* useCase_ = nullptr;
    CheckAccessModeUseCase* accessMode_ = nullptr;
    bool editing_ = false;
    double featureValue_ = 0.0;
    double featureSingleStep_ = 0.0;
    double featureMinimum_ = 0.0;
    double featureMaximum_ = 0.0;
};

}  // namespace libkelvane
