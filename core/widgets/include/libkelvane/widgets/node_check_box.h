#pragma once
// A check box bound to a boolean feature: it writes every change of its state; showing the
// feature's state writes nothing back.

#include <QCheckBox>
#include <QVector>

namespace libkelvane {

class BooleanFeatureUseCase;
class CheckAccessModeUseCase;

class NodeCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit NodeCheckBox(QWidget* parent = nullptr);

    void init(BooleanFeatureUseCase* useCase);

private slots:
    void onDataChanged(QString name, QVector<int> roles);
    void onStateChanged(int state);

private:
    BooleanFeatureUseCase* useCase_ = nullptr;
    CheckAccessModeUseCase* accessMode_ = nullptr;
};

}  // namespace libkelvane
