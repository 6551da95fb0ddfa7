/*
 * Represents one camera node as a QObject in a tree, with a properties cache behind its roles.
 * With asynchronous access off, data() refreshes the cache before reading; getDataInternal() and
 * cached() take what is there. Changes arrive in onCacheUpdated(), which journals them, copies
 * them into the parent's selector block if the feature has selector information, and emits
 * dataChanged if publishing is on. A process-wide registry under a mutex settles which feature
 * journals for a shared node. Before deletion, getReadyForDeletion() asks the cache to finish, and
 * readyForDeletion is emitted once it has.
 */
#include "libkelvane/features/feature.h"

#include <QThread>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "libkelvane/features/properties_cache.h"
#include "utilx/log/logging_journal.h"

namespace libkelvane {
namespace {

QString text(const std::string& value) {
    return QString::fromUtf8(value.data(), static_cast<int>(value.size()));
}

// The features of each node, in the order they were made. A node map shared by several cameras
// on one interface gets a tree of features per camera; its change is logged by the oldest only.
struct NodeFeatures {
    std::mutex mutex;
    // Keyed by the node's address. Each listed feature holds a shared pointer to its node, so the
    // address can't pass to another node while the entry exists. No vector stays empty: the
    // destructor erases the entry with its last feature, which lets logDataChanged() call front()
    // unchecked.
    std::map<const void*, std::vector<const Feature*>> byNode;
};

NodeFeatures& FeaturesOfNodes() {
    // Never destroyed: a pool thread may still log a feature's change while the process exits.
    static NodeFeatures* features = new NodeFeatures();
    return *features;
}

}  // namespace

// Makes a feature with no node and no cache, such as the root of a tree: reads give an invalid
// QVariant, writes are refused.
Feature::Feature(const std::string& sourceTag, const QString& name, Feature* parent)
    : QObject(parent), sourceTag_(sourceTag), displayName_(name), name_(name) {
    registerFeatureMetaTypes();
    setObjectName(displayName_);
}

Feature::Feature(const std::string& sourceTag, const std::shared_ptr<torv::core::NodeMap>& nodeMap,
                 const std::shared_ptr<torv::core::nodes::Node>& node, Submitter* submitter, Feature* parent)
    : QObject(parent),
      sourceTag_(sourceTag),
      displayName_(text(node->DisplayName())),
      name_(text(node->Name())),
      node_(node),
      submitter_(submitter),
      parent_(parent),
      nodeMap_(nodeMap) {
    registerFeatureMetaTypes();
    cache_ = new PropertiesCache(sourceTag_, nodeMap_, node_, this);
    {
        NodeFeatures& registry = FeaturesOfNodes();
        std::lock_guard<std::mutex> lock(registry.mutex);
        registry.byNode[node_.get()].push_back(this);
    }
    setObjectName(displayName_);
    if (parent_ != nullptr) {
        parent_->appendChild(this);
    }
    // Connected after the registry entry and the parent link are in place, as onCacheUpdated()
    // uses both. A signal emitted in the cache's own constructor doesn't reach this feature.
    connect(cache_, &PropertiesCache::cacheUpdated, this, &Feature::onCacheUpdated);
    setupGetReadyForDeletionChain();
}

// Once this feature has left the registry, the next oldest of the same node does the journaling.
// parent_ must not be used here: when a tree is deleted, QObject deletes the children after the
// parent's own Feature part is gone.
Feature::~Feature() {
    if (!node_) {
        return;
    }
    NodeFeatures& registry = FeaturesOfNodes();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const auto found = registry.byNode.find(node_.get());
    if (found != registry.byNode.end()) {
        auto& features = found->second;
        features.erase(std::remove(features.begin(), features.end(), this), features.end());
        if (features.empty()) {
            registry.byNode.erase(found);
        }
    }
}

void Feature::appendChild(Feature* child) {
    children_.append(child);
}

int Feature::childCount() const {
    return children_.size();
}

Feature* Feature::child(int row) const {
    if (row < 0 || row >= children_.size()) {
        return nullptr;
    }
    return children_.at(row);
}

int Feature::row() const {
    if (parent_ == nullptr) {
        return 0;
    }
    return parent_->children_.indexOf(const_cast<Feature*>(this));
}

Feature* Feature::parent() const {
    return parent_;
}

bool Feature::removeChildren(int position, int count) {
    if (position < 0 || position + count > children_.size()) {
        return false;
    }
    for (int removed = 0; removed < count; ++removed) {
        // takeAt() closes the gap, so the index stays the same: with four children, position 1 and
        // count 2, the second and third go and the fourth becomes row 1.
        delete children_.takeAt(position);
    }
    return true;
}

QVariant Feature::cached(int role) const {
    return cache_ != nullptr ? cache_->data(role) : QVariant();
}

// With synchronous access each call pays for a cache update; with asynchronous access the answer
// is the last cached value.
QVariant Feature::data(int role) const {
    if (cache_ == nullptr) {
        return {};
    }
    if (!asyncNodeAccess_) {
        cache_->update();
    }
    return getDataInternal(role);
}

template <>
QStringList Feature::getEnumerationNames<int>() const {
    // Held in 64 bits so that the span can't overflow: from -2147483648 to 2147483647 it is
    // 4294967295, too large for an int.
    const qint64 minimum = cached(MinimumRole).toInt();
    const qint64 maximum = cached(MaximumRole).toInt();
    const qint64 increment = cached(HasIncrementRole).toBool() ? cached(IncrementRole).toInt() : 1;
    QStringList names;
    // The list is meant for small ranges shown like an enumeration; anything larger, or a step
    // that would never reach the maximum, gives no list.
    if (minimum > maximum || increment <= 0 || (maximum - minimum) / increment >= kMaxGeneratedEntries) {
        return names;
    }
    // The maximum is listed only if whole steps land on it: 0 to 10 in steps of 3 gives 0, 3, 6,
    // 9.
    for (qint64 value = minimum; value <= maximum; value += increment) {
        names.append(QString::number(value));
    }
    return names;
}

template <>
QStringList Feature::getEnumerationNames<double>() const {
    const double minimum = cached(MinimumRole).toDouble();
    const double maximum = cached(MaximumRole).toDouble();
    const double increment = cached(HasIncrementRole).toBool() ? cached(IncrementRole).toDouble() : 1.0;
    QStringList names;
    // NaN has to be turned away explicitly, for its comparisons are false and would pass the other
    // tests.
    if (!std::isfinite(minimum) || !std::isfinite(maximum) || !std::isfinite(increment) || minimum > maximum ||
        increment <= 0.0 || (maximum - minimum) / increment >= kMaxGeneratedEntries) {
        return names;
    }
    double value = minimum;
    // The step count ends the loop where adding the increment no longer alters the value, as with
    // 1 added to 1e17.
    for (int step = 0; step <= kMaxGeneratedEntries && value <= maximum; ++step, value += increment) {
        names.append(QString::number(value, 'g', 6));
    }
    return names;
}

QVariant Feature::getDataInternal(int role) const {
    if (role < kFirstRole || role > kLastRole) {
        log(QString::number(role), "Unknown Role", int(utilx::log::Level::Warning));
        return {};
    }
    if (cache_ == nullptr) {
        return {};
    }
    using torv::core::nodes::NodeType;
    using torv::core::nodes::NodeVisibility;
    switch (role) {
        case BeginnerVisibleRole: return isVisible(NodeVisibility::Beginner);
        case ExpertVisibleRole: return isVisible(NodeVisibility::Expert);
        case GuruVisibleRole: return isVisible(NodeVisibility::Guru);
        case DisplayNameRole: return displayName_.isEmpty() ? cached(DisplayNameRole) : QVariant(displayName_);
        case TypeRole: return static_cast<int>(getInterfaceType());
        case ValueTextRole:
            switch (getInterfaceType()) {
                case NodeType::Integer: return QString::number(cached(ValueRole).toLongLong());
                // Six significant digits: 1234567.0 reads 1.23457e+06, while ValueRole keeps the
                // full number.
                case NodeType::Float: return QString::number(cached(ValueRole).toDouble(), 'g', 6);
                default: return cached(ValueTextRole);
            }
        case EntryDisplayNamesRole:
            switch (getInterfaceType()) {
                case NodeType::Integer: return getEnumerationNames<int>();
                case NodeType::Float: return getEnumerationNames<double>();
                default: return cached(EntryDisplayNamesRole);
            }
        case AsyncNodeAccessRole: return bool(asyncNodeAccess_);
        case PublishChangesRole: return bool(publishChanges_);
        default: return cached(role);
    }
}

// Without a cache the kind is Register, and a cached type that can't be converted counts as
// Integer. A plain int is accepted too, through the converters that registerFeatureMetaTypes()
// installs.
torv::core::nodes::NodeType Feature::getInterfaceType() const {
    if (cache_ == nullptr) {
        return torv::core::nodes::NodeType::Register;
    }
    const QVariant type = cached(TypeRole);
    if (!type.canConvert<torv::core::nodes::NodeType>()) {
        return torv::core::nodes::NodeType::Integer;
    }
    return type.value<torv::core::nodes::NodeType>();
}

// A feature shows at its own level and at those numbered above it: one marked Expert is visible to
// Expert and Guru, not to Beginner. This rests on the enumeration's values rising in that order.
bool Feature::isVisible(torv::core::nodes::NodeVisibility level) const {
    if (!node_) {
        return false;
    }
    return static_cast<int>(level) >= cached(VisibilityRole).toInt();
}

bool Feature::isWriteable() const {
    return cached(WriteableRole).toBool();
}

bool Feature::hasNode() const {
    return static_cast<bool>(node_);
}

bool Feature::useAsyncNodeAccess() const {
    return asyncNodeAccess_;
}

void Feature::setAsyncNodeAccess(bool enabled) {
    asyncNodeAccess_ = enabled;
}

void Feature::setPublishChanges(bool enabled) {
    publishChanges_ = enabled;
}

bool Feature::isControlledBySelector(const QString& selectorName) const {
    if (!node_) {
        return false;
    }
    for (const auto& selecting : node_->SelectingNodes()) {
        if (text(selecting->Name()) == selectorName) {
            return true;
        }
    }
    return false;
}

// Looks up what the selector's block holds for this feature under the given entry, without moving
// the selector. An entry or name not stored gives a default SelectedNodeData, just as the two
// warnings do.
SelectedNodeData Feature::selectorData(const Feature& selector, const QVariant& selectorValue) const {
    const QString selectorName = selector.getDataInternal(NameRole).toString();
    if (!isControlledBySelector(selectorName)) {
        log(name_ + " doesn't have a selector " + selectorName, "Feature::selectorData",
            int(utilx::log::Level::Warning));
        return {};
    }
    const QVariant blockValue = selector.data(SelectorBlockRole);
    if (!blockValue.canConvert<SelectorBlock>()) {
        log("Unable to convert to SelectorBlock!", "Feature::selectorData", int(utilx::log::Level::Warning));
        return {};
    }
    const SelectorBlock block = blockValue.value<SelectorBlock>();
    return block.entries.value(selectorValue.toString()).features.value(name_);
}

void Feature::update(bool recursive) {
    if (cache_ != nullptr) {
        cache_->update();
    }
    if (recursive) {
        for (Feature* child : children_) {
            child->update(true);
        }
    }
}

void Feature::updateAsync(bool recursive) {
    if (cache_ != nullptr) {
        cache_->updateAsync();
    }
    if (recursive) {
        for (Feature* child : children_) {
            child->updateAsync(true);
        }
    }
}

// Drops nothing from the cache: it runs the change handling for the roles the cache lists, so that
// listeners read them again.
void Feature::invalidate(bool recursive) {
    if (cache_ != nullptr) {
        onCacheUpdated(cache_->roles());
    }
    if (recursive) {
        for (Feature* child : children_) {
            child->invalidate(true);
        }
    }
}

// Changes the cache and not the node, then runs the change handling itself. A null value, or a
// feature cached as not writeable, leaves everything as it was.
void Feature::setCacheData(int role, const QVariant& value) {
    if (value.isNull() || cache_ == nullptr || !cached(WriteableRole).toBool()) {
        return;
    }
    cache_->setData(role, value);
    onCacheUpdated({role});
}

void Feature::onCacheUpdated(QVector<int> roles) {
    logDataChanged(roles);
    const QVariantMap selectorInfo = data(SelectorInfoRole).toMap();
    // A feature below a selector hands its changed roles up, to be stored for the entry now
    // selected. With the selector at A, a new value lands under A and what is stored for B stays.
    if (!selectorInfo.isEmpty() && parent_ != nullptr) {
        const QVariant selectorValue = selectorInfo.value("Value");
        const QString name = cached(NameRole).toString();
        for (int role : roles) {
            parent_->updateSelectedFeaturesCache(selectorValue, name, role, cached(role));
        }
    }
    if (publishChanges_) {
        const QString name = cached(NameRole).toString();
        // The gate is told whether this thread differs from the one the object lives in, which is
        // when a receiver living there gets the signal queued instead of called directly.
        DataChangedGate().send(QThread::currentThread() != thread(), [&] { emit dataChanged(name, roles); });
    }
}

utilx::HandOverGate& Feature::DataChangedGate() {
    static utilx::HandOverGate gate;
    return gate;
}

// Journals a change only if it concerns nothing but value, minimum and maximum; one other role in
// the list is enough to pass it over.
void Feature::logDataChanged(const QVector<int>& roles) const {
    if (roles.isEmpty()) {
        return;
    }
    for (int role : roles) {
        if (role != ValueRole && role != MinimumRole && role != MaximumRole) {
            return;
        }
    }
    if (node_) {
        // The mutex is released at the end of this block, before data() is called: that may update
        // the cache and lead back here, and one thread can't lock a std::mutex twice.
        NodeFeatures& registry = FeaturesOfNodes();
        std::lock_guard<std::mutex> lock(registry.mutex);
        const auto found = registry.byNode.find(node_.get());
        if (found != registry.byNode.end() && found->second.front() != this) {
            return;
        }
    }
    const QString value = data(ValueRole).toString();
    const QString displayName = data(DisplayNameRole).toString();
    log(QString("<- [%1] Value changed: %2").arg(displayName, value), sourceTag_, int(utilx::log::Level::Info));
}

void Feature::updateSelectedFeaturesCache(const QVariant& selectorValue, const QString& featureName, int role,
                                          const QVariant& value) {
    const QVariant blockValue = cached(SelectorBlockRole);
    // Covers a missing cache as well, since cached() then gives an invalid QVariant; the setData()
    // at the end relies on that.
    if (blockValue.isNull() || !blockValue.isValid()) {
        return;
    }
    if (!blockValue.canConvert<SelectorBlock>()) {
        log("Cannot convert data! (ALL)", "Error", int(utilx::log::Level::Error));
        return;
    }
    SelectorBlock block = blockValue.value<SelectorBlock>();
    // operator[] creates the record on first use, even for a role that sets none of the four
    // fields. The block is a copy, so the change is lost unless it is stored back at the end.
    SelectedNodeData& selected = block.entries[selectorValue.toString()].features[featureName];
    switch (role) {
        case ValueRole: selected.value = value; break;
        case MinimumRole: selected.minimum = value; break;
        case MaximumRole: selected.maximum = value; break;
        case IncrementRole: selected.increment = value; break;
        default: break;
    }
    cache_->setData(SelectorBlockRole, QVariant::fromValue(block));
}

bool Feature::submit() {
    return true;
}

void Feature::getReadyForDeletion() {
    startGetReadyForDeletionChain();
}

// Without a cache there is nothing to wait for and the signal is emitted before this returns, so
// listeners must be connected beforehand.
void Feature::startGetReadyForDeletionChain() {
    if (cache_ == nullptr) {
        ready_ = true;
        emit readyForDeletion();
        return;
    }
    cache_->getReadyForDeletion();
}

void Feature::setupGetReadyForDeletionChain() {
    if (cache_ != nullptr) {
        // Unique, so that a second call can't make the feature answer twice, which would upset the
        // count kept by Features.
        connect(cache_, &PropertiesCache::readyForDeletion, this, &Feature::onCacheReadyForDeletion,
                Qt::UniqueConnection);
    }
}

void Feature::onCacheReadyForDeletion() {
    ready_ = true;
    emit readyForDeletion();
}

bool Feature::isReadyForDeletion() const {
    return ready_;
}

void Feature::log(const QString& message, const std::string& category, int level) const {
    utilx::log::LoggingJournal::Instance().Log(message.toStdString(), category, "", "",
                                               static_cast<utilx::log::Level>(level), utilx::StatusCode::Success);
}

}  // namespace libkelvane
