#include "clear_log_use_case.h"

#include <QAbstractItemModel>

ClearLogUseCase::ClearLogUseCase(QAbstractItemModel* model, QObject* parent)
    : UseCaseController(parent), model_(model) {}

void ClearLogUseCase::clearLog() { model_->removeRows(0, model_->rowCount(QModelIndex()), QModelIndex()); }
