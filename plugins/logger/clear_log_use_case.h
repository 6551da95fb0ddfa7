#pragma once
// Empties the log view's model: every row, also those that the filter hides.

#include <libkelvane/widgets/use_case_controller.h>

class QAbstractItemModel;

class ClearLogUseCase : public libkelvane::UseCaseController {
    Q_OBJECT
public:
    ClearLogUseCase(QAbstractItemModel* model, QObject* parent);

    void clearLog();

private:
    QAbstractItemModel* model_;
};
