/*
 * Builds the feature tree for a node map and gives access to it by node name. The constructor
 * walks the map from its Root category and places selected features below their selector. Reads
 * and writes find the feature by name and pass the call on, and the features' dataChanged signals
 * are emitted again from here. Shutdown runs in stages after getReadyForDeletion(): the submitter
 * finishes first, then the features are asked, and readyForDeletion follows when the last expected
 * answer is in.
 */
#include "libkelvane/features/features.h"

#include <algorithm>

#include "libkelvane/devices/node_map.h"
#include "libkelvane/features/feature.h"
#include "libkelvane/features/submitter.h"
#include "torv/core/nodes.h"
#include "utilx/log/logging_journal.h"

namespace libkelvane {
namespace {

namespace nodes = torv::core::nodes;

QString text(const std::string& value) {
    return QString::fromUtf8(value.data(), static_cast<int>(value.size()));
}

constexpr unsigned kPollingPeriodMs = 200;

}  // namespace

Features::Features(const std::string& sourceTag, const QString& displayName, const std::shared_ptr<NodeMap>& nodeMap,
                   AcquisitionControl* controller, CameraRemovalRequest removeCamera, QObject* parent)
    : QObject(parent), sourceTag_(sourceTag), nodeMap_(nodeMap), displayName_(displayName) {
    root_ = new Feature(sourceTag_, "Root", nullptr);
    submitter_ = new Submitter(this, controller, std::move(removeCamera), nullptr);
    try {
        populate(nodeMap_);
    } catch (...) {
        // The destructor doesn't run when the constructor throws, so both objects have to be freed
        // here, in the same order as there.
        delete submitter_;
        delete root_;
        throw;
    }
    // Comes after populate(), since it connects the features found in features_.
    setupGetReadyForDeletionChain();
}

Features::~Features() {
    delete submitter_;
    // The QObject children go with the root, down the whole tree, so the pointers in features_ are
    // not to be used past this point.
    delete root_;
    // Changes of the features still queued for this object go with it, unread: taken over
    // like a slot's arguments, for they were made in the thread that wrote the feature.
    Feature::DataChangedGate().receive();
}

QString Features::displayName() const {
    return displayName_;
}

bool Features::contains(const QString& name) const {
    // The root is made outside addFeature(), so features_ doesn't list it and its name is checked
    // separately.
    return name == "Root" || features_.contains(name);
}

QVariant Features::data(const QString& name, int role) const {
    const Feature* feature = getFeature(name);
    return feature != nullptr ? feature->data(role) : QVariant();
}

// Two roles switch the feature's own settings; with any other role the value is meant for the
// node.
bool Features::setData(const QString& name, const QVariant& value, int role) {
    Feature* feature = getFeature(name);
    if (feature == nullptr) {
        return false;
    }
    if (role == Feature::PublishChangesRole) {
        feature->setPublishChanges(value.toBool());
        return true;
    }
    if (role == Feature::AsyncNodeAccessRole) {
        feature->setAsyncNodeAccess(value.toBool());
        return true;
    }
    // In asynchronous mode true means that the value was handed over, not that a write succeeded.
    if (feature->useAsyncNodeAccess()) {
        feature->addData(value);
        feature->submit();
        return true;
    }
    return feature->setData(value);
}

SelectedNodeData Features::selectorData(const QString& selectorName, const QVariant& selectorValue,
                                        const QString& featureName) const {
    const Feature* selector = getFeature(selectorName);
    const Feature* feature = getFeature(featureName);
    if (selector == nullptr || feature == nullptr) {
        return {};
    }
    return feature->selectorData(*selector, selectorValue);
}

bool Features::setSelectorData(const QString& selectorName, const QVariant& selectorValue, const QString& featureName,
                               const QVariant& value, int role) {
    Feature* selector = getFeature(selectorName);
    Feature* feature = getFeature(featureName);
    if (selector == nullptr || feature == nullptr) {
        return false;
    }
    if (role == Feature::PublishChangesRole) {
        feature->setPublishChanges(value.toBool());
        return true;
    }
    if (role == Feature::AsyncNodeAccessRole) {
        feature->setAsyncNodeAccess(value.toBool());
        return true;
    }
    // Writes in the calling thread even if asynchronous access is on, unlike setData().
    return feature->setSelectorData(*selector, selectorValue, value);
}

void Features::invalidate() {
    root_->invalidate(true);
}

void Features::update() {
    root_->update(true);
}

void Features::updateAsync() {
    root_->updateAsync(true);
}

bool Features::pollingDisabled() const {
    return nodeMap_->isPollingEnabled();
}

void Features::setPollingDisabled(bool disabled) {
    if (disabled) {
        nodeMap_->deregisterNodemapPoller();
    } else {
        nodeMap_->registerNodemapPoller(kPollingPeriodMs);
    }
}

void Features::populate(const std::shared_ptr<NodeMap>& nodeMap) {
    SeenNames seen;
    Path categories;
    fillModel(nodeMap, nodeMap->getNode("Root"), root_, seen, categories);
}

// Adds the features of one category and goes down into its subcategories. A missing or
// non-category node adds nothing, so a map without a Root category gives an empty tree. categories
// is the path from the root to here and not a list of all visited ones, so a category may appear
// in two branches and is skipped only where it would contain itself.
void Features::fillModel(const std::shared_ptr<NodeMap>& nodeMap, const std::shared_ptr<nodes::Node>& node,
                         Feature* parentFeature, SeenNames& seen, Path& categories) {
    if (!node || node->Type() != nodes::NodeType::Category) {
        return;
    }
    auto category = std::dynamic_pointer_cast<nodes::CategoryNode>(node);
    if (!category) {
        return;
    }
    categories.push_back(node->Name());
    for (const auto& sub : category->SubNodes()) {
        const std::string name = sub->Name();
        if (seen.count(name) != 0) {
            continue;  // it has its feature below a selector already
        }
        const bool isCategory = sub->Type() == nodes::NodeType::Category;
        // A description whose categories contain themselves would otherwise never end.
        if (isCategory && std::find(categories.begin(), categories.end(), name) != categories.end()) {
            warnCycle(name, categories, "category");
            continue;
        }
        Feature* feature = addFeature(nodeMap, sub, parentFeature);
        if (isCategory) {
            fillModel(nodeMap, sub, feature, seen, categories);
        } else if (!sub->SelectedNodes().empty()) {
            // Starts with the selector's own name, so one that selects itself directly is caught
            // at the first step.
            Path selectors{name};
            addSelectedNodesFeatures(nodeMap, sub, feature, seen, selectors);
        }
    }
    categories.pop_back();
}

// Places each selected feature below its selector and goes deeper if it is a selector too. seen is
// filled here but not read, so a feature with two selectors gets a place below both, while
// fillModel() skips the name from then on.
void Features::addSelectedNodesFeatures(const std::shared_ptr<NodeMap>& nodeMap,
                                        const std::shared_ptr<nodes::Node>& node, Feature* parentFeature,
                                        SeenNames& seen, Path& selectors) {
    for (const auto& selected : node->SelectedNodes()) {
        if (!selected->IsFeature()) {
            continue;
        }
        const std::string name = selected->Name();
        // A selector that selects itself through its selected features would recurse without end.
        if (std::find(selectors.begin(), selectors.end(), name) != selectors.end()) {
            warnCycle(name, selectors, "selector");
            continue;
        }
        Feature* feature = addFeature(nodeMap, selected, parentFeature);
        seen.insert(name);
        if (!selected->SelectedNodes().empty()) {
            selectors.push_back(name);
            addSelectedNodesFeatures(nodeMap, selected, feature, seen, selectors);
            selectors.pop_back();
        }
    }
}

Feature* Features::addFeature(const std::shared_ptr<NodeMap>& nodeMap, const std::shared_ptr<nodes::Node>& node,
                              Feature* parentFeature) {
    // The parent feature owns the new one as its QObject parent; features_ only points to it.
    auto* feature = new Feature(sourceTag_, nodeMap->getSource(), node, submitter_, parentFeature);
    features_.insert(text(node->Name()), feature);
    // With this object as the context, the slot runs in its thread even when the feature emits
    // from another one.
    connect(feature, &Feature::dataChanged, this, [this](const QString& name, const QVector<int>& roles) {
        Feature::DataChangedGate().receive();
        emit dataChanged(name, roles);
    });
    return feature;
}

// The journal shows the path closed by the repeated name: path A, B and name A read A -> B -> A.
void Features::warnCycle(const std::string& name, const Path& path, const char* kind) const {
    std::string chain;
    for (const std::string& step : path) {
        chain += step + " -> ";
    }
    utilx::log::LoggingJournal::Instance().Log(
        "Skipped '" + name + "' in the feature tree: the " + kind + " path " + chain + name + " is a cycle",
        sourceTag_, "", "", utilx::log::Level::Warning, utilx::StatusCode::Success);
}

void Features::getReadyForDeletion() {
    startGetReadyForDeletionChain();
}

void Features::startGetReadyForDeletionChain() {
    submitter_->getReadyForDeletion();
}

void Features::setupGetReadyForDeletionChain() {
    connect(submitter_, &Submitter::readyForDeletion, this, &Features::onSubmitterReadyForDeletion);
    for (Feature* feature : features_) {
        connect(feature, &Feature::readyForDeletion, this, &Features::onFeatureReadyForDeletion);
    }
}

void Features::onSubmitterReadyForDeletion() {
    // Without features no answer would ever come to be counted, so the signal has to be emitted
    // here.
    if (features_.isEmpty()) {
        ready_ = true;
        emit readyForDeletion();
        return;
    }
    for (Feature* feature : features_) {
        feature->getReadyForDeletion();
    }
}

void Features::onFeatureReadyForDeletion() {
    // One answer is expected per feature in features_: with three of them, the third ends the
    // chain. answered_ is not set back, so the count serves a single shutdown.
    if (++answered_ == features_.size()) {
        ready_ = true;
        emit readyForDeletion();
    }
}

bool Features::isReadyForDeletion() const {
    return ready_;
}

}  // namespace libkelvane
