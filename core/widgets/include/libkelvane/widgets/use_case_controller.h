#pragma once
// The one base of every use case: the small objects that hold the logic behind a control or
// a user action, so that the controls themselves hold none.

#include <QObject>

namespace libkelvane {

class UseCaseController : public QObject {
    Q_OBJECT
public:
    explicit UseCaseController(QObject* parent = nullptr) : QObject(parent) {}
    ~UseCaseController() override = default;
};

}  // namespace libkelvane
