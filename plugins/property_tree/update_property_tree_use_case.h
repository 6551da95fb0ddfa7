#pragma once
// Behind the property dock's "Update" action: asks every shown feature for a fresh value.

#include <libkelvane/widgets/use_case_controller.h>

class QAbstractProxyModel;

class UpdatePropertyTreeUseCase : public libkelvane::UseCaseController {
public:
    UpdatePropertyTreeUseCase(QAbstractProxyModel* proxyModel, QObject* parent);

    void updatePropertyTree();

private:
    QAbstractProxyModel* const proxyModel_;
};
