#pragma once
// A label showing one role of a feature: floating-point ranges with two decimals, otherwise
// the role as text. It follows the camera that was selected when it was bound, and no other.

#include <QLabel>
#include <QVector>

#include <libkelvane/features/feature.h>

namespace libkelvane {

class CameraProxy;
class CheckAccessModeUseCase;
class FeatureChangedUseCase;
class SelectorFeatureUseCase;
class StringFeatureUseCase;

class NodeLabel : public QLabel {
    Q_OBJECT
public:
    explicit NodeLabel(QWidget* parent = nullptr);

    void init(FeatureChangedUseCase* useCase, Feature::PropertyRoles role);
    void init(StringFeatureUseCase* useCase, Feature::PropertyRoles role);
    // Shows the minimum or the maximum under the selector entry.
    void init(SelectorFeatureUseCase* useCase, Feature::PropertyRoles role);

private slots:
    void onDataChanged(QString name, QVector<int> roles);

private:
    void bind(FeatureChangedUseCase* useCase, Feature::PropertyRoles role);

    SelectorFeatureUseCase* selectorUseCase_ = nullptr;
    StringFeatureUseCase* stringUseCase_ = nullptr;
    CheckAccessModeUseCase* accessMode_ = nullptr;
    CameraProxy* proxy_ = nullptr;
    int role_ = Feature::ValueRole;
    QString cameraKey_;
};

}  // namespace libkelvane
