#pragma once
// Empties the log view's model: every row, also those that the filter hides.

#include <QObject>

class QAbstractItemModel;

// Plain QObject base: the use-case base class of the core is not available to plugins yet.
class ClearLogUseCase : public QObject {
    Q_OBJECT
public:
    ClearLogUseCase(QAbstractItemModel* model, QObject* parent);

    void clearLog();

private:
    QAbstractItemModel* model_;
};
