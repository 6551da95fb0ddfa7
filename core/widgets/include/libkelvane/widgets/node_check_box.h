#pragma once
// A check box bound to a boolean feature: it writes every change of its state; showing the
// feature's state writes nothing back.

#include <functional>

#include <QCheckBox>
#include <QVector>

namespace libkelvane {

class BooleanFeatureUseCase;
class CheckAccessModeUseCase;

class NodeCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit NodeCheckBox(QWidget* parent = nullptr);

    // The condition joins the access-mode decision: while it fails the box stays disabled, so a
    // rule that disables the box elsewhere is never undone by the watcher.
    void init(BooleanFeatureUseCase* useCase, std::function<bool()> condition = [] { return true; });

private slots:
    void onDataChanged(QString name, QVector<int> roles);
    void onStateChanged(int state);

private:
    BooleanFeatureUseCase* useCase_ = nullptr;
    CheckAccessModeUseCase* accessMode_ = nullptr;
};

}  // namespace libkelvane
