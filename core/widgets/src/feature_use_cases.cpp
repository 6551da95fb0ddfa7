/*
 * Gives widgets a typed view of one camera feature: enumeration, range, logarithmic range, string,
 * boolean or command. FeatureUseCase reads and writes a feature by name through the proxy, while
 * FeatureChangedUseCase passes on the proxy's change signal for its names. The typed classes
 * derive from the second and own an instance of the first. A change thus runs from the proxy
 * through the filter to the widget, which then pulls the value, and an edit runs from the widget
 * through a typed setter back to the proxy. Values are read afresh on each call; the enumeration
 * alone keeps state, an item model that follows the entries.
 */
#include "libkelvane/widgets/feature_use_cases.h"

#include <algorithm>
#include <cmath>

#include <QStandardItemModel>

#include <libkelvane/cameras/camera_proxy.h>

namespace libkelvane {

FeatureUseCase::FeatureUseCase(CameraProxy* proxy, const QString& name, QObject* parent)
    : UseCaseController(parent), proxy_(proxy), name_(name) {}

QVariant FeatureUseCase::data(Feature::PropertyRoles role) const {
    return proxy_->data(name_, role);
}

bool FeatureUseCase::setData(const QVariant& value) {
    return proxy_->setData(name_, value, Feature::ValueRole);
}

// The condition is asked anew at each change rather than once here, so it may vary over time. It
// is called unchecked and must hold a callable.
FeatureChangedUseCase::FeatureChangedUseCase(CameraProxy* proxy, const QStringList& names, QObject* parent,
                                             std::function<bool()> condition)
    : UseCaseController(parent), proxy_(proxy), names_(names), condition_(std::move(condition)) {
    connect(proxy_, qOverload<QString, QVector<int>>(&CameraInterface::dataChanged), this,
            &FeatureChangedUseCase::onDataChanged);
}

FeatureChangedUseCase::FeatureChangedUseCase(CameraProxy* proxy, const QString& name, QObject* parent,
                                             std::function<bool()> condition)
    : FeatureChangedUseCase(proxy, QStringList{name}, parent, std::move(condition)) {}

// An index outside the list gives a null string, where QStringList::at() alone would require a
// valid index.
QString FeatureChangedUseCase::featureName(int index) const {
    return index >= 0 && index < names_.size() ? names_.at(index) : QString();
}

void FeatureChangedUseCase::onDataChanged(QString name, QVector<int> roles) {
    // The name is tested first, so the condition runs just for changes of the bound features.
    if (!names_.contains(name) || !condition_()) {
        return;
    }
    emit dataChanged(name, roles);
}

// ---------------------------------------------------------------------------------------------

namespace {

constexpr Qt::ItemFlags kChoosable = Qt::ItemIsSelectable | Qt::ItemIsEnabled;

// Makes the item choosable or not; true when that changed anything.
bool setChoosable(QStandardItem* item, bool choosable) {
    // The two tests differ on purpose: an item is choosable with both flags set, but must lose
    // either one to become unchoosable. An item that is enabled but not selectable is therefore
    // changed in both directions.
    const Qt::ItemFlags flags = item->flags();
    if (choosable && (flags & kChoosable) != kChoosable) {
        item->setFlags(flags | kChoosable);
        return true;
    }
    if (!choosable && (flags & kChoosable) != 0) {
        item->setFlags(flags & ~kChoosable);
        return true;
    }
    return false;
}

}  // namespace

// The model is a child of this object and is edited in place, never replaced, so a view may keep
// the pointer for as long as the use case lives.
EnumerationFeatureUseCase::EnumerationFeatureUseCase(CameraProxy* proxy, const QString& name, QObject* parent)
    : FeatureChangedUseCase(proxy, name, parent),
      feature_(new FeatureUseCase(proxy, name, this)),
      model_(new QStandardItemModel(0, 1, this)) {
    // Connected during construction and therefore before any listener: Qt calls directly connected
    // slots in the order of connection, so later ones find the model already updated.
    connect(this, &FeatureChangedUseCase::dataChanged, this, &EnumerationFeatureUseCase::onDataChanged);
}

QAbstractItemModel* EnumerationFeatureUseCase::getEntriesModel() const {
    return model_;
}

QString EnumerationFeatureUseCase::getCurrentEntry() const {
    return feature_->data(Feature::ValueTextRole).toString();
}

bool EnumerationFeatureUseCase::setCurrentEntry(const QString& entry) {
    return feature_->setData(QVariant(entry));
}

// Edits the model towards the reported entries instead of refilling it, so rows that stay keep
// their items. For example, rows A, B, C and entries C, A: B is removed, C is taken from row 1 and
// put at row 0, and A is then found in its place at row 1.
void EnumerationFeatureUseCase::onDataChanged(QString name, QVector<int> /*roles*/) {
    if (name != feature_->featureName()) {
        return;
    }
    const QStringList entries = feature_->data(Feature::EntryDisplayNamesRole).toStringList();
    const QStringList unavailable = feature_->data(Feature::UnavailableEntryDisplayNamesRole).toStringList();
    bool changed = false;

    // Backwards, so that removing a row does not shift the rows still to be checked.
    for (int row = model_->rowCount() - 1; row >= 0; --row) {
        const QStandardItem* item = model_->item(row, 0);
        if (item == nullptr || !entries.contains(item->text())) {
            model_->removeRow(row);
            changed = true;
        }
    }
    // One row per distinct display name, in the order of the entries. Rows kept from another
    // camera whose entries stand in another order are moved to their place.
    int position = 0;
    for (const QString& entry : entries) {
        // An unavailable entry keeps its row and just cannot be chosen.
        const bool available = !unavailable.contains(entry);
        int found = -1;
        for (int row = 0; row < model_->rowCount(); ++row) {
            if (model_->item(row, 0)->text() == entry) {
                found = row;
                break;
            }
        }
        // Rows before position are settled for this run. Skipping without advancing position keeps
        // one row per name: entries A, A, B end as rows A, B.
        if (found >= 0 && found < position) {
            continue;  // a second entry with the same display name
        }
        if (found < 0) {
            auto* item = new QStandardItem(entry);
            item->setFlags(available ? (item->flags() | kChoosable) : (item->flags() & ~kChoosable));
            model_->insertRow(position, item);
            changed = true;
        } else {
            if (found != position) {
                const QList<QStandardItem*> taken = model_->takeRow(found);
                model_->insertRow(position, taken);
                changed = true;
            }
            // The call stands left of the || so that it runs even when changed is already true;
            // the other way round, short-circuiting would leave stale flags.
            changed = setChoosable(model_->item(position, 0), available) || changed;
        }
        ++position;
    }
    // Rows with unknown texts are gone by now, so anything past position repeats a name placed
    // above.
    if (model_->rowCount() > position) {
        model_->removeRows(position, model_->rowCount() - position);
        changed = true;
    }
    if (changed) {
        emit entriesModelChanged();
    }
}

// ---------------------------------------------------------------------------------------------

RangeFeatureUseCase::RangeFeatureUseCase(CameraProxy* proxy, const QString& name, QObject* parent)
    : FeatureChangedUseCase(proxy, name, parent), feature_(new FeatureUseCase(proxy, name, this)) {}

// The bounds, increment and value are handed out as doubles whatever the feature's own type;
// something that does not convert reads as 0.
QVariant RangeFeatureUseCase::getMin() {
    return feature_->data(Feature::MinimumRole).toDouble();
}

QVariant RangeFeatureUseCase::getMax() {
    return feature_->data(Feature::MaximumRole).toDouble();
}

QVariant RangeFeatureUseCase::getInc() {
    return feature_->data(Feature::IncrementRole).toDouble();
}

QVariant RangeFeatureUseCase::getValue() {
    return feature_->data(Feature::ValueRole).toDouble();
}

// Limits the request to the current bounds before writing. With bounds 10 and 100, a request of 5
// writes 10, 250 writes 100 and 42.5 goes out unchanged as a double.
bool RangeFeatureUseCase::setValue(const QVariant& value) {
    const double x = value.toDouble();
    const QVariant min = feature_->data(Feature::MinimumRole);
    const QVariant max = feature_->data(Feature::MaximumRole);
    // The bounds go out as the feature reported them, so an integer feature gets an integer.
    if (min.toDouble() > x) {
        return feature_->setData(min);
    }
    if (x > max.toDouble()) {
        return feature_->setData(max);
    }
    return feature_->setData(QVariant(x));
}

// ---------------------------------------------------------------------------------------------

LogarithmicFeatureUseCase::LogarithmicFeatureUseCase(CameraProxy* proxy, const QString& name, QObject* parent)
    : FeatureChangedUseCase(proxy, name, parent), feature_(new FeatureUseCase(proxy, name, this)) {}

// Towards the widget this class speaks in positions from lowestPosition_ to steps_, one apart;
// towards the feature it speaks in values. The factor from calcFactor() links the two and is
// worked out again on each call, as the bounds may change.
QVariant LogarithmicFeatureUseCase::getMin() {
    return lowestPosition_;
}

QVariant LogarithmicFeatureUseCase::getMax() {
    return steps_;
}

QVariant LogarithmicFeatureUseCase::getInc() {
    return 1;
}

// The decades between the scale's base and the maximum, per step. A minimum of 0 or below has
// no logarithm, so the scale starts at 1; a range without decades (a minimum at or above the
// maximum, no steps) gives 0, and every value then sits at position 0.
double LogarithmicFeatureUseCase::calcFactor(double min, double max) const {
    // With steps_ at 100, for example, a range of 10 to 100000 spans 4 decades and gives 0.04
    // decades per step.
    const double base = min > 0.0 ? min : 1.0;
    const double factor = std::log10(max / base) / steps_;
    // A maximum of 0 or below makes log10 return minus infinity or NaN, and zero steps divide by
    // zero; isfinite() catches these. A maximum below the base gives a negative factor, which the
    // second test drops.
    return std::isfinite(factor) && factor > 0.0 ? factor : 0.0;
}

// Values below 1 count from 1, as a minimum below 1 does.
static double ScaleStart(double min) {
    return min < 1.0 ? 1.0 : min;
}

// Turns a feature value into a position, which may be fractional. With a minimum of 10 and a
// factor of 0.04, the value 1000 lies 2 decades above the start and gives position 50.
double LogarithmicFeatureUseCase::toValue(double value, double min, double factor) const {
    if (factor <= 0.0) {
        return lowestPosition_;
    }
    const double position = std::log10(value / ScaleStart(min)) / factor;
    if (std::isnan(position)) {
        return lowestPosition_;  // a value of 0 or below
    }
    // A value of 0 gives minus infinity, which the clamp takes to lowestPosition_.
    return std::clamp(position, static_cast<double>(lowestPosition_), static_cast<double>(steps_));
}

// The inverse of toValue(): with a minimum of 10 and a factor of 0.04, position 50 gives 10 * 10^2
// = 1000. If the power overflows, the minimum is returned. With a maximum below the minimum the
// value is left unclamped, since std::clamp requires ordered bounds.
double LogarithmicFeatureUseCase::fromValue(double position, double min, double max, double factor) const {
    const double value = ScaleStart(min) * std::pow(10.0, position * factor);
    if (!std::isfinite(value)) {
        return min;
    }
    // A minimum between 0 and 1 puts the top of the scale beyond the maximum.
    return max >= min ? std::clamp(value, min, max) : value;
}

QVariant LogarithmicFeatureUseCase::getValue() {
    const double min = feature_->data(Feature::MinimumRole).toDouble();
    const double max = feature_->data(Feature::MaximumRole).toDouble();
    const double value = feature_->data(Feature::ValueRole).toDouble();
    return toValue(value, min, calcFactor(min, max));
}

bool LogarithmicFeatureUseCase::setValue(const QVariant& position) {
    const double min = feature_->data(Feature::MinimumRole).toDouble();
    const double max = feature_->data(Feature::MaximumRole).toDouble();
    // Position 0 writes the exact minimum, because the scale itself starts no lower than 1. With a
    // minimum of 0 the formula would give 1, and 0 could not be reached.
    if (position.toInt() == 0) {
        return feature_->setData(QVariant(min));
    }
    return feature_->setData(QVariant(fromValue(position.toDouble(), min, max, calcFactor(min, max))));
}

// ---------------------------------------------------------------------------------------------

StringFeatureUseCase::StringFeatureUseCase(CameraProxy* proxy, const QString& name, QObject* parent)
    : FeatureChangedUseCase(proxy, name, parent), feature_(new FeatureUseCase(proxy, name, this)) {}

QString StringFeatureUseCase::getText(Feature::PropertyRoles role) {
    return feature_->data(role).toString();
}

BooleanFeatureUseCase::BooleanFeatureUseCase(CameraProxy* proxy, const QString& name, QObject* parent)
    : FeatureChangedUseCase(proxy, name, parent), feature_(new FeatureUseCase(proxy, name, this)) {}

// An invalid or missing value reads as false.
bool BooleanFeatureUseCase::isChecked() const {
    return feature_->data(Feature::ValueRole).toBool();
}

void BooleanFeatureUseCase::setChecked(bool checked) {
    feature_->setData(QVariant(checked));
}

CommandFeatureUseCase::CommandFeatureUseCase(CameraProxy* proxy, const QString& name, QObject* parent)
    : FeatureChangedUseCase(proxy, name, parent), feature_(new FeatureUseCase(proxy, name, this)) {}

void CommandFeatureUseCase::execute() {
    // A command carries no value, so an invalid QVariant is written as the request to run it.
    feature_->setData(QVariant());
}

}  // namespace libkelvane
