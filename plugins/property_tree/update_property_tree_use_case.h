#pragma once
// Behind the property dock's "Update" action: asks every shown feature for a fresh value.

#include <QObject>

class QAbstractProxyModel;

class UpdatePropertyTreeUseCase : public QObject {
public:
    UpdatePropertyTreeUseCase(QAbstractProxyModel* proxyModel, QObject* parent);

    void updatePropertyTree();

private:
    QAbstractProxyModel* const proxyModel_;
};
