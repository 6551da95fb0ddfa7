#pragma once
// Whether the control of a feature is enabled (and for a few features shown), decided anew on
// every camera change and every change of the feature or of the features it depends on.

#include <functional>

#include <QStringList>
#include <QVector>

#include <libkelvane/widgets/use_case_controller.h>

class QWidget;

namespace libkelvane {

class CameraInterface;
class CameraProxy;

class CheckAccessModeUseCase : public UseCaseController {
    Q_OBJECT
public:
    CheckAccessModeUseCase(CameraProxy* proxy, const QString& featureName, const QString& selectorName,
                           const QString& selectorEntryName, QWidget* widget, QObject* parent,
                           std::function<bool()> condition = [] { return true; });
    CheckAccessModeUseCase(CameraProxy* proxy, const QString& featureName, QWidget* widget, QObject* parent,
                           std::function<bool()> condition = [] { return true; });

    void adaptToAccessMode();

private slots:
    void onCameraChanged(libkelvane::CameraInterface* cameraInterface);
    void onDataChanged(QString name, QVector<int> roles);

private:
    struct Facts {
        bool hasFeature = false;
        bool implemented = false;
        int accessStatus = 0;
    };
    Facts gatherFacts() const;
    QString valueText(const QString& name) const;

    QString featureName_;
    QWidget* widget_;
    std::function<bool()> condition_;
    CameraProxy* proxy_;
    QString selectorName_;
    QString selectorEntryName_;
    bool selector_;
    // Controls that stay enabled while the feature is merely read-only (the transport layer
    // locks them during acquisition; the write queue stops and restarts it for their writes).
    QStringList alwaysEnabled_;
};

}  // namespace libkelvane
