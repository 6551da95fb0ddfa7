#include "libkelvane/features/properties_cache.h"

#include <QSet>
#include <QThread>
#include <QThreadPool>

#include <utility>

#include "libkelvane/concurrent/run_in_pool.h"
#include "utilx/log/logging_journal.h"

namespace libkelvane {

PropertiesCache::PropertiesCache(const std::string& sourceTag, const std::shared_ptr<torv::core::NodeMap>& nodeMap,
                                 const std::shared_ptr<torv::core::nodes::Node>& node, QObject* parent)
    : QObject(parent),
      sourceTag_(sourceTag),
      nodeMap_(nodeMap),
      node_(node),
      selectorNames_({"GainSelector"}) {
    followed_ = followedNodes();
    registerFeatureMetaTypes();
    qRegisterMetaType<UpdateResult>();
    update();
    registerCallback(true);
    connect(&updateWatcher_, &QFutureWatcher<UpdateResult>::finished, this, &PropertiesCache::onUpdateFinished,
            Qt::DirectConnection);
    // The watcher always watches a task, so "has it reported finished" has an answer at once.
    updateWatcher_.setFuture(RunInPool(QThreadPool::globalInstance(), [] { return UpdateResult{}; }));
    setupGetReadyForDeletionChain();
}

PropertiesCache::~PropertiesCache() {
    try {
        QFuture<UpdateResult> running = updateWatcher_.future();
        WaitForOutcome(running);
    } catch (...) {
        // The outcome of the last query does not matter any more.
    }
    deletionWatcher_.waitForFinished();
    try {
        unregisterCallback();
    } catch (...) {
        // The node map may be gone already; the SDK then calls nothing more.
    }
}

void PropertiesCache::update() {
    replaceRoles(queryProperties());
}

void PropertiesCache::updateAsync() {
    onNodeChanged(node_);
}

QVariant PropertiesCache::data(int role) const {
    std::lock_guard<std::mutex> lock(rolesMutex_);
    return roles_.value(role);
}

void PropertiesCache::setData(int role, const QVariant& value) {
    std::lock_guard<std::mutex> lock(rolesMutex_);
    auto found = roles_.find(role);
    if (found != roles_.end()) {
        *found = value;
        ++stores_;
    }
}

QVector<int> PropertiesCache::roles() const {
    std::lock_guard<std::mutex> lock(rolesMutex_);
    return getChangedRoles({}, roles_);
}

QVector<int> PropertiesCache::getChangedRoles(const QMap<int, QVariant>& oldMap,
                                              const QMap<int, QVariant>& newMap) const {
    QVector<int> changed;
    for (auto it = newMap.cbegin(); it != newMap.cend(); ++it) {
        auto old = oldMap.constFind(it.key());
        if (old != oldMap.cend() && !(old.value() == it.value())) {
            changed.append(it.key());
        }
    }
    for (auto it = newMap.cbegin(); it != newMap.cend(); ++it) {
        if (!oldMap.contains(it.key())) {
            changed.append(it.key());
        }
    }
    return changed;
}

void PropertiesCache::replaceRoles(const QMap<int, QVariant>& roles) {
    std::lock_guard<std::mutex> lock(rolesMutex_);
    roles_ = roles;
}

void PropertiesCache::forwardNodeChanged(PropertiesCache* cache, const std::shared_ptr<torv::core::nodes::Node>& node) {
    cache->relayGate_.send(QThread::currentThread() != cache->thread(), [&] { emit cache->relay_.NodeChanged(node); });
}

std::vector<std::shared_ptr<torv::core::nodes::Node>> PropertiesCache::followedNodes() const {
    std::vector<std::shared_ptr<torv::core::nodes::Node>> followed{node_};
    try {
        // A swept selector's row holds its features' values under every entry, which the camera
        // changes by itself too (a white balance changes the gains); the AOI row sums up four
        // features that may change without the category.
        if (selectorNames_.contains(QString::fromStdString(node_->Name()))) {
            for (const auto& selected : node_->SelectedNodes()) {
                followed.push_back(selected);
            }
        } else if (node_->Type() == torv::core::nodes::NodeType::Category && node_->Name() == "AOI") {
            for (const char* name : {"OffsetX", "OffsetY", "Width", "Height"}) {
                followed.push_back(nodeMap_->FindNode(name));
            }
        }
    } catch (const std::exception&) {
        // A summary without its parts is shown as far as it can be; the node itself is followed.
        followed.resize(1);
    }
    return followed;
}

void PropertiesCache::registerCallback(bool enable) {
    if (!enable) {
        unregisterCallback();
        return;
    }
    std::lock_guard<std::mutex> lock(callbackMutex_);
    if (!callbackHandles_.empty()) {
        return;
    }
    relayConnection_ = connect(&relay_, &NodeChangedCallbackHelper::NodeChanged, this,
                               [this](const std::shared_ptr<torv::core::nodes::Node>& changed) {
                                   relayGate_.receive();
                                   onNodeChanged(changed);
                               });
    try {
        for (const auto& node : followed_) {
            auto handle = node->RegisterChangedCallback(
                [this](const std::shared_ptr<torv::core::nodes::Node>& changed) { forwardNodeChanged(this, changed); });
            callbackHandles_.emplace_back(node, handle);
        }
    } catch (...) {
        for (const Registration& registration : callbackHandles_) {
            try {
                registration.first->UnregisterChangedCallback(registration.second);
            } catch (...) {
                // Left registered with a node map that is going; it calls nothing more.
            }
        }
        callbackHandles_.clear();
        disconnect(relayConnection_);
        throw;
    }
}

void PropertiesCache::unregisterCallback() {
    // The handles are taken under the mutex but given back outside it: while our callback runs, the
    // SDK lets go of the node map's lock and takes it again, and taking it while holding this
    // mutex would reverse the order in which a query, holding the map, takes this mutex.
    std::vector<Registration> handles;
    QMetaObject::Connection connection;
    {
        std::lock_guard<std::mutex> lock(callbackMutex_);
        handles = std::exchange(callbackHandles_, {});
        connection = relayConnection_;
    }
    if (handles.empty()) {
        return;
    }
    for (auto it = handles.begin(); it != handles.end(); ++it) {
        try {
            it->first->UnregisterChangedCallback(it->second);
        } catch (...) {
            // Those still registered: a later call tries again, unless a new registration took
            // their place.
            std::lock_guard<std::mutex> lock(callbackMutex_);
            if (callbackHandles_.empty()) {
                callbackHandles_.assign(it, handles.end());
            }
            throw;
        }
    }
    disconnect(connection);
}

void PropertiesCache::onNodeChanged(std::shared_ptr<torv::core::nodes::Node> changedNode) {
    if (shuttingDown_) {
        return;
    }
    // A swept selector follows the features it selects; a camera adjusting its gain on every
    // frame would otherwise have the selector written through all its entries on every frame.
    // Null is the held-back sweep coming due.
    constexpr qint64 kSweepPauseMs = 1000;
    if (changedNode != node_ && node_->Type() == torv::core::nodes::NodeType::Enumeration) {
        if (sweepTimer_ == nullptr) {
            sweepTimer_ = new QTimer(this);
            sweepTimer_->setSingleShot(true);
            connect(sweepTimer_, &QTimer::timeout, this, [this] { onNodeChanged(nullptr); });
        }
        if (changedNode != nullptr && lastFollowedSweep_.isValid() && lastFollowedSweep_.elapsed() < kSweepPauseMs) {
            if (!sweepTimer_->isActive()) {
                sweepTimer_->start(int(kSweepPauseMs - lastFollowedSweep_.elapsed()));
            }
            return;
        }
        sweepTimer_->stop();
        lastFollowedSweep_.start();
    }
    if (!updateWatcher_.isFinished()) {
        pending_ = true;
        return;
    }
    QMap<int, QVariant> current;
    {
        std::lock_guard<std::mutex> lock(rolesMutex_);
        current = roles_;
        storesAtQuery_ = stores_;
    }
    updateWatcher_.setFuture(RunInPool(QThreadPool::globalInstance(),
                                        [this, current] { return runCacheQuery(this, current); }));
    pending_ = false;
}

PropertiesCache::UpdateResult PropertiesCache::runCacheQuery(PropertiesCache* cache, QMap<int, QVariant> oldMap) {
    UpdateResult result;
    try {
        result.roles = cache->queryProperties();
    } catch (const std::exception& failure) {
        // The node map could not even be locked; the map keeps what it holds.
        utilx::log::LoggingJournal::Instance().Log(std::string("Couldn't update value: ") + failure.what(),
                                                   cache->sourceTag_, "", "", utilx::log::Level::Warning,
                                                   utilx::StatusCode::Success);
        throw;
    }
    result.changedRoles = cache->getChangedRoles(oldMap, result.roles);
    return result;
}

void PropertiesCache::onUpdateFinished() {
    UpdateResult result;
    try {
        result = updateWatcher_.result();
    } catch (...) {
        // A failed query was logged where it failed; an exception must not leave a slot. The
        // pending rerun waits for the next notification.
        return;
    }
    bool replaced = false;
    if (!result.roles.isEmpty()) {
        std::lock_guard<std::mutex> lock(rolesMutex_);
        if (stores_ != storesAtQuery_) {
            // A write stored its value while the query ran, perhaps after the query had read
            // the node: the result may be older than the map and must not undo the write.
            // Reading again gives what the camera holds now, also when the result matched the
            // snapshot: the stored value may be one the camera did not keep.
            pending_ = true;
        } else if (!result.changedRoles.isEmpty()) {
            roles_ = result.roles;
            replaced = true;
        }
    }
    if (replaced) {
        emit cacheUpdated(result.changedRoles);
    }
    if (pending_) {
        onNodeChanged(node_);
    }
}

void PropertiesCache::getReadyForDeletion() {
    startGetReadyForDeletionChain();
}

void PropertiesCache::startGetReadyForDeletionChain() {
    if (shuttingDown_) {
        return;
    }
    shuttingDown_ = true;
    deletionWatcher_.setFuture(RunInPool(QThreadPool::globalInstance(),
                                          [this, running = updateWatcher_.future()] { waitAndUnregister(this, running); }));
}

void PropertiesCache::setupGetReadyForDeletionChain() {
    connect(&deletionWatcher_, &QFutureWatcher<void>::finished, this, &PropertiesCache::onDeletionFinished,
            Qt::UniqueConnection);
}

void PropertiesCache::waitAndUnregister(PropertiesCache* cache, QFuture<UpdateResult> running) {
    try {
        WaitForOutcome(running);
    } catch (...) {
        // Whatever the last query ended with, it has ended.
    }
    try {
        cache->registerCallback(false);
    } catch (...) {
        // A node map that is gone calls nothing more.
    }
}

void PropertiesCache::onDeletionFinished() {
    ready_ = true;
    emit readyForDeletion();
}

bool PropertiesCache::isReadyForDeletion() const {
    return ready_;
}

}  // namespace libkelvane
