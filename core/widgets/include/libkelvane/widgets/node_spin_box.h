#pragma once
// An integer spin box bound to a range feature. While the user edits, the feature's updates
// are only remembered; when editing finishes the entered value, rounded to a multiple of the
// step, is written and the box falls back to the feature's last values.

#include <QSpinBox>
#include <QVector>

namespace libkelvane {

class CheckAccessModeUseCase;
class RangeFeatureUseCase;
class RangeFeatureUseCaseInterface;

class NodeSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit NodeSpinBox(QWidget* parent = nullptr);

    void init(RangeFeatureUseCase* useCase);
    // The entered value rounded to a multiple of the single step.
    int getValue() const;
    void stepBy(int steps) override;

private slots:
    void onDataChanged(QString name, QVector<int> roles);
    void onEditingFinished();
    void onValueChanged(int value);

private:
    RangeFeatureUseCaseInterface* useCase_ = nullptr;
    CheckAccessModeUseCase* accessMode_ = nullptr;
    bool editing_ = false;
    int featureValue_ = 0;
    int featureSingleStep_ = 0;
    int featureMinimum_ = 0;
    int featureMaximum_ = 0;
};

}  // namespace libkelvane
