#pragma once
// A combo box bound to an enumeration feature: it shows the entries model and writes the
// display name of the entry the user chooses.

#include <QComboBox>

namespace libkelvane {

class CheckAccessModeUseCase;
class EnumerationFeatureUseCase;

class NodeComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit NodeComboBox(QWidget* parent = nullptr);

    void init(EnumerationFeatureUseCase* useCase);

private slots:
    void onActivated(QString text);

private:
    void selectCurrentEntry();

    EnumerationFeatureUseCase* useCase_ = nullptr;
    CheckAccessModeUseCase* accessMode_ = nullptr;
};

}  // namespace libkelvane
