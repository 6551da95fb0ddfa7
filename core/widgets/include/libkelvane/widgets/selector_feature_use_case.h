#pragma once
// One feature under one fixed selector entry ("Gain" under "DigitalAll"), whatever entry the
// camera's selector points to, so that several controls can show several entries side by side.
// It keeps its own copy of the feature's range and value under the entry.

#include <libkelvane/features/selector_data.h>
#include <libkelvane/widgets/feature_use_cases.h>

namespace libkelvane {

class CameraInterface;

class SelectorFeatureUseCase : public FeatureChangedUseCase, public RangeFeatureUseCaseInterface {
    Q_OBJECT
public:
    SelectorFeatureUseCase(CameraProxy* proxy, const QString& featureName, const QString& selectorName,
                           const QString& selectorEntryName, QObject* parent);

    QString selectorName() const { return selectorName_; }
    QString selectorEntryName() const { return selectorEntryName_; }
    // From now on controls see the range in units of the increment.
    void setFactorFromInc() { factorFromInc_ = true; }

    // The cached values times the factor. Controls call getInc() first: it renews the factor.
    QVariant getMin() override;
    QVariant getMax() override;
    QVariant getInc() override;
    QVariant getValue() override;
    // Writes a control value under the entry, clamped to the cached range.
    bool setValue(const QVariant& value) override;
    // Stores what changed; the roles of the changes in the order 271, 272, 273, 269.
    QVector<int> updateCache(const SelectedNodeData& data);

signals:
    // The cache was refreshed; the roles whose cached values changed (possibly none).
    void dataChanged(QString name, QVector<int> roles);

private slots:
    void onCameraChanged();
    void onDataChanged(QString name, QVector<int> roles);

private:
    // Takes the entry's values from the selector's block; announces only what changed.
    void refreshFromSelectorBlock();

    double factor_ = 1.0;
    bool factorFromInc_ = false;
    QString featureName_;
    QString selectorName_;
    QString selectorEntryName_;
    CameraProxy* proxy_;
    QVariant min_;
    QVariant max_;
    QVariant inc_;
    QVariant value_;
};

}  // namespace libkelvane
