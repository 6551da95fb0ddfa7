#pragma once
// An integer spin box bound to a range feature. While the user edits, the feature's updates
// are only remembered; when editing finishes the entered value, rounded to a multiple of the
// step, is written and the box falls back to the feature's last values.

#include <QSpinBox>
#include <QVector>

#include <libkelvane/widgets/bound_spin_box.h>

namespace libkelvane {

class RangeFeatureUseCase;

class NodeSpinBox : public BoundSpinBox<QSpinBox, int> {
    Q_OBJECT
public:
    explicit NodeSpinBox(QWidget* parent = nullptr);

    void init(RangeFeatureUseCase* useCase);
    // The entered value rounded to a multiple of the single step.
    int getValue() const;

private slots:
    void onDataChanged(QString name, QVector<int> roles);
    void onEditingFinished();
    void onValueChanged(int value);
};

}  // namespace libkelvane
