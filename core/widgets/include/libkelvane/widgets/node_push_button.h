#pragma once
// A push button bound to a command feature: the command runs when the button goes down.

#include <QPushButton>

namespace libkelvane {

class CheckAccessModeUseCase;
class CommandFeatureUseCase;

class NodePushButton : public QPushButton {
    Q_OBJECT
public:
    explicit NodePushButton(QWidget* parent = nullptr);

    void init(CommandFeatureUseCase* useCase);

private slots:
    void onPushButtonPressed();

private:
    CommandFeatureUseCase* useCase_ = nullptr;
    CheckAccessModeUseCase* accessMode_ = nullptr;
};

}  // namespace libkelvane
