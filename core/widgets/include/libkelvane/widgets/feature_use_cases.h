#pragma once
// Use cases that bind one camera feature: plain access by name, the relay of the changes of
// chosen features, and the typed kinds behind the bound controls. They read and write through
// the camera proxy only, so the same objects serve whichever camera is selected.

#include <functional>

#include <QStringList>
#include <QVariant>
#include <QVector>

#include <libkelvane/features/feature.h>
#include <libkelvane/widgets/use_case_controller.h>

class QAbstractItemModel;
class QStandardItemModel;

namespace libkelvane {

class CameraProxy;

// Reads any role of one feature and writes its value.
class FeatureUseCase : public UseCaseController {
    Q_OBJECT
public:
    FeatureUseCase(CameraProxy* proxy, const QString& name, QObject* parent);

    QVariant data(Feature::PropertyRoles role) const;
    // False without a selected camera or when no feature took the value.
    bool setData(const QVariant& value);
    QString featureName() const { return name_; }

private:
    CameraProxy* proxy_;
    QString name_;
};

// Relays the proxy's feature changes of the watched names while the condition holds.
class FeatureChangedUseCase : public UseCaseController {
    Q_OBJECT
public:
    FeatureChangedUseCase(CameraProxy* proxy, const QStringList& names, QObject* parent,
                          std::function<bool()> condition = [] { return true; });
    FeatureChangedUseCase(CameraProxy* proxy, const QString& name, QObject* parent,
                          std::function<bool()> condition = [] { return true; });

    // Empty for an index outside the list.
    QString featureName(int index) const;
    CameraProxy* cameraProxy() const { return proxy_; }

signals:
    void dataChanged(QString name, QVector<int> roles);

private slots:
    void onDataChanged(QString name, QVector<int> roles);

private:
    CameraProxy* proxy_;
    QStringList names_;
    std::function<bool()> condition_;
};

// What a range control needs; one control type serves every range kind through it.
class RangeFeatureUseCaseInterface {
public:
    virtual ~RangeFeatureUseCaseInterface() = default;
    virtual QVariant getMin() = 0;
    virtual QVariant getMax() = 0;
    virtual QVariant getInc() = 0;
    virtual QVariant getValue() = 0;
    // True when the write was accepted.
    virtual bool setValue(const QVariant& value) = 0;
};

class StringFeatureUseCaseInterface {
public:
    virtual ~StringFeatureUseCaseInterface() = default;
    virtual QString getText(Feature::PropertyRoles role) = 0;
};

// An enumeration as a one-column model of its entries' display names; unavailable entries are
// neither selectable nor enabled. The model is reconciled, never cleared, on every change.
class EnumerationFeatureUseCase : public FeatureChangedUseCase {
    Q_OBJECT
public:
    EnumerationFeatureUseCase(CameraProxy* proxy, const QString& name, QObject* parent);

    // Stays owned by the use case.
    QAbstractItemModel* getEntriesModel() const;
    // The display name of the current entry.
    QString getCurrentEntry() const;
    // Writes an entry by its display name.
    bool setCurrentEntry(const QString& entry);

signals:
    void entriesModelChanged();

private slots:
    void onDataChanged(QString name, QVector<int> roles);

private:
    FeatureUseCase* feature_;
    QStandardItemModel* model_;
};

// A number whose writes are clamped to the feature's range.
class RangeFeatureUseCase : public FeatureChangedUseCase, public RangeFeatureUseCaseInterface {
    Q_OBJECT
public:
    RangeFeatureUseCase(CameraProxy* proxy, const QString& name, QObject* parent);

    QVariant getMin() override;
    QVariant getMax() override;
    QVariant getInc() override;
    QVariant getValue() override;
    bool setValue(const QVariant& value) override;

private:
    FeatureUseCase* feature_;
};

// A number on a logarithmic slider of 0 to steps positions. Positions always lie on the slider
// and written values in the feature's range, whatever the feature's minimum and maximum.
class LogarithmicFeatureUseCase : public FeatureChangedUseCase, public RangeFeatureUseCaseInterface {
    Q_OBJECT
public:
    LogarithmicFeatureUseCase(CameraProxy* proxy, const QString& name, QObject* parent);

    void setSteps(int steps) { steps_ = steps; }
    QVariant getMin() override;
    QVariant getMax() override;
    QVariant getInc() override;
    // The slider position of the current value, not rounded.
    QVariant getValue() override;
    // Writes the value of a slider position.
    bool setValue(const QVariant& position) override;

private:
    double calcFactor(double min, double max) const;
    double toValue(double value, double min, double factor) const;
    double fromValue(double position, double min, double max, double factor) const;

    FeatureUseCase* feature_;
    int lowestPosition_ = 0;
    int steps_ = 1000;
};

class StringFeatureUseCase : public FeatureChangedUseCase, public StringFeatureUseCaseInterface {
    Q_OBJECT
public:
    StringFeatureUseCase(CameraProxy* proxy, const QString& name, QObject* parent);

    // Any role, as text.
    QString getText(Feature::PropertyRoles role) override;

private:
    FeatureUseCase* feature_;
};

class BooleanFeatureUseCase : public FeatureChangedUseCase {
    Q_OBJECT
public:
    BooleanFeatureUseCase(CameraProxy* proxy, const QString& name, QObject* parent);

    bool isChecked() const;
    void setChecked(bool checked);

private:
    FeatureUseCase* feature_;
};

class CommandFeatureUseCase : public FeatureChangedUseCase {
    Q_OBJECT
public:
    CommandFeatureUseCase(CameraProxy* proxy, const QString& name, QObject* parent);

    // Any write of a command feature's value executes it.
    void execute();

private:
    FeatureUseCase* feature_;
};

}  // namespace libkelvane
