#include "update_property_tree_use_case.h"

#include <QAbstractProxyModel>

#include "property_tree_model.h"

UpdatePropertyTreeUseCase::UpdatePropertyTreeUseCase(QAbstractProxyModel* proxyModel, QObject* parent)
    : UseCaseController(parent), proxyModel_(proxyModel) {}

void UpdatePropertyTreeUseCase::updatePropertyTree() {
    if (auto* model = qobject_cast<PropertyTreeModel*>(proxyModel_->sourceModel())) {
        model->update();
    }
}
