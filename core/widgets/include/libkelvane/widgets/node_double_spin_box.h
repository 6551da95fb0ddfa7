#pragma once
// A floating-point spin box bound to a range feature or to a feature under a selector entry.
// While the user edits, the feature's updates are only remembered; when editing finishes the
// entered value is written and the box falls back to the feature's last values.

#include <QDoubleSpinBox>
#include <QVector>

#include <libkelvane/widgets/bound_spin_box.h>

namespace libkelvane {

class RangeFeatureUseCase;
class SelectorFeatureUseCase;

class NodeDoubleSpinBox : public BoundSpinBox<QDoubleSpinBox, double> {
    Q_OBJECT
public:
    explicit NodeDoubleSpinBox(QWidget* parent = nullptr);

    void init(RangeFeatureUseCase* useCase);
    void init(SelectorFeatureUseCase* useCase);

private slots:
    void onDataChanged(QString name, QVector<int> roles);
    void onEditingFinished();
    void onValueChanged(double value);

private:
    void connectOwnSignals();
};

}  // namespace libkelvane
