#pragma once
// Which gain rows a camera gets: one row per selector entry it offers, and the overall row when
// it offers neither the analog nor the digital entry.

#include <QList>
#include <QString>
#include <QVector>

#include <libkelvane/widgets/use_case_controller.h>

struct SelectorBlock;
class QWidget;

namespace libkelvane {
class CameraInterface;
class CameraProxy;
}  // namespace libkelvane

// Whether the feature is implemented and available under the entry.
bool isSelectorEntryAvailable(const QString& entryName, const SelectorBlock& block, const QString& featureName);

class GainDisplayUseCase : public libkelvane::UseCaseController {
    Q_OBJECT
public:
    GainDisplayUseCase(libkelvane::CameraProxy* proxy, const QString& featureName, const QString& selectorName,
                       const QString& analogEntry, const QString& digitalEntry, const QString& allEntry,
                       QList<QWidget*> analogWidgets, QList<QWidget*> digitalWidgets, QList<QWidget*> allWidgets,
                       QObject* parent);

    void adapt();

private slots:
    void onCameraChanged(libkelvane::CameraInterface* cameraInterface);
    void onDataChanged(QString name, QVector<int> roles);

private:
    void setWidgetsVisible(const QList<QWidget*>& widgets, bool visible) const;

    QString featureName_;
    QString selectorName_;
    QString analogEntry_;
    QString digitalEntry_;
    QString allEntry_;
    QList<QWidget*> analogWidgets_;
    QList<QWidget*> digitalWidgets_;
    QList<QWidget*> allWidgets_;
    libkelvane::CameraProxy* proxy_;
};
