#pragma once
// One GenICam node of an open camera's node map as an item of the feature tree and as a set of
// facts addressed by role. Facts come from the node's properties cache; the value is written
// through the tree's write queue or directly.

#include <atomic>
#include <memory>
#include <string>

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>

#include "libkelvane/features/feature_meta_types.h"
#include "libkelvane/features/selector_data.h"
#include "torv/core/node_map.h"
#include "torv/core/nodes/node.h"
#include "utilx/hand_over.h"

namespace libkelvane {

class PropertiesCache;
class Submitter;

class Feature : public QObject {
    Q_OBJECT
public:
    // The item-data roles of every feature; part of the system's stable interface.
    enum PropertyRoles : int {
        ReadableRole = 257,
        WriteableRole = 258,
        ImplementedRole = 259,
        VisibilityRole = 260,
        BeginnerVisibleRole = 261,
        ExpertVisibleRole = 262,
        GuruVisibleRole = 263,
        NameRole = 264,
        DisplayNameRole = 265,
        DescriptionRole = 266,
        ToolTipRole = 267,
        TypeRole = 268,
        ValueRole = 269,
        SelectorBlockRole = 270,
        MinimumRole = 271,
        MaximumRole = 272,
        IncrementRole = 273,
        HasIncrementRole = 274,
        UnitRole = 275,
        RepresentationRole = 276,
        DisplayPrecisionRole = 277,
        DisplayNotationRole = 278,
        EntrySymbolicNamesRole = 279,
        UnavailableEntrySymbolicNamesRole = 280,
        CurrentEntrySymbolicRole = 281,
        ValueTextRole = 282,
        EntryDisplayNamesRole = 283,
        UnavailableEntryDisplayNamesRole = 284,
        EntryToolTipsRole = 285,
        EntryDescriptionsRole = 286,
        SelectorInfoRole = 287,
        AddressRole = 288,
        LengthRole = 289,
        AccessStatusRole = 290,
        CachingModeRole = 291,
        PollingTimeRole = 292,
        AsyncNodeAccessRole = 293,
        PublishChangesRole = 294
    };
    static constexpr int kFirstRole = ReadableRole;
    static constexpr int kLastRole = PublishChangesRole;

    // Generated value lists of numeric features hold at most this many texts; a longer range
    // gives an empty list.
    static constexpr int kMaxGeneratedEntries = 1000;
    // How long a command may take to report done after it was executed.
    static constexpr std::uint64_t kCommandTimeoutMs = 500;

    // The root item: no node, no cache; not added to parent's children.
    Feature(const std::string& sourceTag, const QString& name, Feature* parent);
    // A node's item; appends itself to parent's children. The first query of the node runs here.
    Feature(const std::string& sourceTag, const std::shared_ptr<torv::core::NodeMap>& nodeMap,
            const std::shared_ptr<torv::core::nodes::Node>& node, Submitter* submitter, Feature* parent);
    ~Feature() override;

    // Tree shape, GUI thread.
    void appendChild(Feature* child);
    int childCount() const;
    Feature* child(int row) const;
    int row() const;
    Feature* parent() const;
    bool removeChildren(int position, int count);

    // Reading.
    QVariant data(int role) const;
    QVariant getDataInternal(int role) const;
    torv::core::nodes::NodeType getInterfaceType() const;
    bool isVisible(torv::core::nodes::NodeVisibility level) const;
    bool isWriteable() const;
    bool hasNode() const;
    bool useAsyncNodeAccess() const;
    void setAsyncNodeAccess(bool enabled);
    void setPublishChanges(bool enabled);
    SelectedNodeData selectorData(const Feature& selector, const QVariant& selectorValue) const;
    bool isControlledBySelector(const QString& selectorName) const;
    const std::shared_ptr<torv::core::nodes::Node>& node() const { return node_; }
    PropertiesCache* propertiesCache() const { return cache_; }
    // The journal category of the feature's entries: its camera's source tag.
    const std::string& sourceTag() const { return sourceTag_; }

    // Cache and change propagation.
    void update(bool recursive);
    void updateAsync(bool recursive);
    void invalidate(bool recursive);
    void setCacheData(int role, const QVariant& value);
    void logDataChanged(const QVector<int>& roles) const;
    void updateSelectedFeaturesCache(const QVariant& selectorValue, const QString& featureName, int role,
                                     const QVariant& value);

    // Writing: under the node-map lock, logged, and announced.
    bool setData(const QVariant& value);
    bool setDataInternal(const QVariant& value);
    bool setSelectorData(Feature& selector, const QVariant& selectorValue, const QVariant& value);
    bool isWriteableBlocking() const;
    // Hands the value to the tree's write queue.
    void addData(const QVariant& value);
    bool submit();
    void logSetData(const QString& oldValue, const QString& newValue) const;

    // Two-phase deletion.
    void getReadyForDeletion();
    void startGetReadyForDeletionChain();
    void setupGetReadyForDeletionChain();
    bool isReadyForDeletion() const;

    // dataChanged may be emitted on a write's pool thread; it goes through this gate, and a
    // receiver in another thread passes it before it reads the arguments (see utilx/hand_over.h).
    static utilx::HandOverGate& DataChangedGate();

signals:
    void dataChanged(QString name, QVector<int> roles);
    void readyForDeletion();

private slots:
    void onCacheUpdated(QVector<int> roles);

private:
    template <typename Number>
    QStringList getEnumerationNames() const;
    QVariant cached(int role) const;
    void onCacheReadyForDeletion();
    double roundToDisplayPrecision(double value) const;
    bool writeNode(const QVariant& value, QVariant& newValue);
    void log(const QString& message, const std::string& category, int level) const;

    const std::string sourceTag_;
    QString displayName_;
    QString name_;
    const std::shared_ptr<torv::core::nodes::Node> node_;
    Submitter* const submitter_ = nullptr;
    Feature* const parent_ = nullptr;
    PropertiesCache* cache_ = nullptr;
    std::atomic<bool> asyncNodeAccess_{true};
    QList<Feature*> children_;
    std::atomic<bool> ready_{false};
    const std::shared_ptr<torv::core::NodeMap> nodeMap_;
    std::atomic<bool> publishChanges_{true};
};

}  // namespace libkelvane
