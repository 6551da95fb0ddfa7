#pragma once
// The features of one node map of an open camera: the node map's categories below "Root"
// mirrored as a tree of features, every feature a selector selects placed below that selector,
// and every feature reachable by its node name for reading, writing and selector data. Owns the
// node map's write queue.

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>

#include "libkelvane/features/acquisition_control.h"
#include "libkelvane/features/selector_data.h"

namespace torv::core::nodes {
class Node;
}

namespace libkelvane {

class Feature;
class NodeMap;
class Submitter;

class Features : public QObject {
    Q_OBJECT
public:
    // Builds the tree; an error of the node map (no "Root" node, say) leaves as its exception.
    Features(const std::string& sourceTag, const QString& displayName, const std::shared_ptr<NodeMap>& nodeMap,
             AcquisitionControl* controller, CameraRemovalRequest removeCamera, QObject* parent = nullptr);
    ~Features() override;

    QString displayName() const;
    // The root item for "Root", else the feature of that node name; null when there is none.
    // Any thread: the tree never changes once built.
    Feature* getFeature(const QString& name) const {
        return name == QLatin1String("Root") ? root_ : features_.value(name, nullptr);
    }
    bool contains(const QString& name) const;

    QVariant data(const QString& name, int role) const;
    // Roles 293 and 294 set the feature's flags; any other role writes the value, through the
    // write queue while the feature's asynchronous node access is on.
    bool setData(const QString& name, const QVariant& value, int role);
    SelectedNodeData selectorData(const QString& selectorName, const QVariant& selectorValue,
                                  const QString& featureName) const;
    bool setSelectorData(const QString& selectorName, const QVariant& selectorValue, const QString& featureName,
                         const QVariant& value, int role);

    void invalidate();
    void update();
    void updateAsync();

    // True while no node-map poller runs.
    bool pollingDisabled() const;
    void setPollingDisabled(bool disabled);

    // First phase of the two-phase deletion: the write queue first, then every feature.
    void getReadyForDeletion();
    void startGetReadyForDeletionChain();
    bool isReadyForDeletion() const;

signals:
    void dataChanged(QString name, QVector<int> roles);
    void readyForDeletion();

private:
    using SeenNames = std::unordered_set<std::string>;
    using Path = std::vector<std::string>;

    void populate(const std::shared_ptr<NodeMap>& nodeMap);
    void fillModel(const std::shared_ptr<NodeMap>& nodeMap, const std::shared_ptr<torv::core::nodes::Node>& node,
                   Feature* parentFeature, SeenNames& seen, Path& categories);
    Feature* addFeature(const std::shared_ptr<NodeMap>& nodeMap, const std::shared_ptr<torv::core::nodes::Node>& node,
                        Feature* parentFeature);
    void addSelectedNodesFeatures(const std::shared_ptr<NodeMap>& nodeMap,
                                  const std::shared_ptr<torv::core::nodes::Node>& node, Feature* parentFeature,
                                  SeenNames& seen, Path& selectors);
    void setupGetReadyForDeletionChain();
    void onSubmitterReadyForDeletion();
    void onFeatureReadyForDeletion();
    void warnCycle(const std::string& name, const Path& path, const char* kind) const;

    const std::string sourceTag_;
    Feature* root_ = nullptr;
    Submitter* submitter_ = nullptr;
    QMap<QString, Feature*> features_;
    std::shared_ptr<NodeMap> nodeMap_;
    const QString displayName_;
    bool ready_ = false;
    int answered_ = 0;
};

}  // namespace libkelvane
