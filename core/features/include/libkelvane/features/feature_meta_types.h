#pragma once
// The Qt meta-types under which node facts and selector data travel in QVariants and queued
// signals. The names are the types' full names, so that every component recognises a value
// stored by another.

#include <memory>
#include <optional>

#include <QMetaType>
#include <QVector>

#include "libkelvane/features/selector_data.h"
#include "torv/core/nodes/node.h"
#include "torv/core/nodes/node_enums.h"

Q_DECLARE_METATYPE(torv::core::nodes::NodeAccessStatus)
Q_DECLARE_METATYPE(torv::core::nodes::NodeCachingMode)
Q_DECLARE_METATYPE(torv::core::nodes::NodeType)
Q_DECLARE_METATYPE(torv::core::nodes::NodeVisibility)
Q_DECLARE_METATYPE(torv::core::nodes::NodeRepresentation)
Q_DECLARE_METATYPE(torv::core::nodes::NodeDisplayNotation)
Q_DECLARE_METATYPE(SelectorBlock)
Q_DECLARE_METATYPE(std::shared_ptr<torv::core::nodes::Node>)

namespace libkelvane {

// Registers the meta-types above, QVector<int>, and converters between each node enumeration
// and int in both directions, so that toInt() and value<Enumeration>() never silently give 0.
// Safe to call from any thread, any number of times.
void registerFeatureMetaTypes();

// An access status as it travels in a QVariant (the node enumeration or a plain number) as its
// number; anything else counts as not implemented (0).
int accessStatusOf(const QVariant& value);

// The access status of the feature under the entry, when the block holds the feature there.
std::optional<int> accessStatusUnder(const SelectorBlock& block, const QString& entryName, const QString& featureName);

// Whether the block holds the feature under the entry with a status above not available, that
// is, the feature can be read or written under that entry.
bool isFeatureAvailableUnder(const SelectorBlock& block, const QString& entryName, const QString& featureName);

}  // namespace libkelvane
