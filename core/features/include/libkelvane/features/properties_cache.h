#pragma once
// The cached facts of one GenICam node, as a map from feature role to value: filled
// synchronously when the feature is built, refreshed on request, and re-read in the background
// whenever the SDK reports that the node may have changed. Only roles whose values changed are
// announced.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QVector>

#include "libkelvane/concurrent/run_in_pool.h"
#include "libkelvane/features/feature_meta_types.h"
#include "torv/core/node_map.h"
#include "torv/core/nodes/node.h"
#include "utilx/hand_over.h"

namespace libkelvane {

// Relays the SDK's node-changed callback, which runs on an SDK thread, into a Qt signal that
// reaches the cache queued in its own thread.
class NodeChangedCallbackHelper : public QObject {
    Q_OBJECT
signals:
    void NodeChanged(std::shared_ptr<torv::core::nodes::Node> changedNode);
};

class PropertiesCache : public QObject {
    Q_OBJECT
public:
    // The outcome of one background query.
    struct UpdateResult {
        QMap<int, QVariant> roles;
        QVector<int> changedRoles;
    };

    // Runs the first query synchronously in the constructing thread, then follows the node.
    PropertiesCache(const std::string& sourceTag, const std::shared_ptr<torv::core::NodeMap>& nodeMap,
                    const std::shared_ptr<torv::core::nodes::Node>& node, QObject* parent = nullptr);
    ~PropertiesCache() override;

    // Re-reads every fact in the calling thread and replaces the map; announces nothing.
    // A failure to take the node-map lock passes to the caller.
    void update();
    // Starts a background query, or marks one rerun when a query is running (GUI thread).
    void updateAsync();

    // The stored value, invalid when the role is not held. Any thread.
    QVariant data(int role) const;
    // Overwrites a role that is already held; any other role stays absent. Any thread.
    void setData(int role, const QVariant& value);
    // Every role held, in no particular order. Any thread.
    QVector<int> roles() const;

    // Roles whose values differ between both maps, then roles only in the new map.
    QVector<int> getChangedRoles(const QMap<int, QVariant>& oldMap, const QMap<int, QVariant>& newMap) const;

    // Reads every fact of the node under the node-map lock into a new role map; a failure after
    // the lock is taken is logged and the roles read so far are returned.
    QMap<int, QVariant> queryProperties();
    // Adds the first selecting node's name and current value (the selector information).
    void querySelectorNode(QMap<int, QVariant>& map) const;

    // Registers or unregisters the node-changed callbacks; either is idempotent.
    void registerCallback(bool enable);

    // First phase of the two-phase deletion: no new query starts; once the running one has
    // finished and the callback is unregistered, readyForDeletion() is emitted.
    void getReadyForDeletion();
    void startGetReadyForDeletionChain();
    void setupGetReadyForDeletionChain();
    bool isReadyForDeletion() const;

    // The only selectors whose selected features are swept into a SelectorBlock.
    QStringList selectorNames() const { return selectorNames_; }

signals:
    void cacheUpdated(QVector<int> roles);
    void readyForDeletion();

private slots:
    void onNodeChanged(std::shared_ptr<torv::core::nodes::Node> changedNode);

private:
    static UpdateResult runCacheQuery(PropertiesCache* cache, QMap<int, QVariant> oldMap);
    static void forwardNodeChanged(PropertiesCache* cache, const std::shared_ptr<torv::core::nodes::Node>& node);
    static void waitAndUnregister(PropertiesCache* cache, QFuture<UpdateResult> running);
    void onUpdateFinished();
    void onDeletionFinished();
    void unregisterCallback();
    void replaceRoles(const QMap<int, QVariant>& roles);
    bool sweepSelector(QMap<int, QVariant>& map, const std::shared_ptr<torv::core::nodes::Node>& selector);
    std::vector<std::shared_ptr<torv::core::nodes::Node>> followedNodes() const;

    const std::string sourceTag_;
    const std::shared_ptr<torv::core::NodeMap> nodeMap_;
    const std::shared_ptr<torv::core::nodes::Node> node_;
    // The nodes whose changes change this node's facts: the node itself, and where its row
    // shows other nodes' values (a swept selector's features, the AOI summary), those too.
    std::vector<std::shared_ptr<torv::core::nodes::Node>> followed_;  // set once, before any callback
    // Guards the callback handles and the relay connection: the sweep re-registers on the query's
    // thread while the deletion chain may unregister from another.
    mutable std::mutex callbackMutex_;
    using Registration =
        std::pair<std::shared_ptr<torv::core::nodes::Node>, torv::core::nodes::Node::ChangedCallbackHandle>;
    std::vector<Registration> callbackHandles_;
    QMetaObject::Connection relayConnection_;
    NodeChangedCallbackHelper relay_;
    // The relay's queued hand-over to this object's thread (see utilx/hand_over.h).
    utilx::HandOverGate relayGate_;
    bool pending_ = false;
    // A swept selector's re-sweep for a change of the features it selects writes the selector
    // under every entry: those come at most once per sweep pause, the last change included.
    QTimer* sweepTimer_ = nullptr;
    QElapsedTimer lastFollowedSweep_;
    // The role map is replaced by whole-map assignment from the GUI thread and from pool threads
    // and read from both; every access goes through this mutex.
    mutable std::mutex rolesMutex_;
    QMap<int, QVariant> roles_;
    // Counts the values stored into the map by writes, so a background query that ran across one
    // is known to be possibly older than the map.
    std::uint64_t stores_ = 0;
    std::uint64_t storesAtQuery_ = 0;  // GUI thread
    TaskWatcher<UpdateResult> updateWatcher_;
    bool shuttingDown_ = false;
    std::atomic<bool> ready_{false};
    TaskWatcher<void> deletionWatcher_;
    const QStringList selectorNames_;
};

}  // namespace libkelvane

Q_DECLARE_METATYPE(libkelvane::PropertiesCache::UpdateResult)
