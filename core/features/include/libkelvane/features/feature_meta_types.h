#pragma once
// The Qt meta-types under which node facts and selector data travel in QVariants and queued
// signals. The names are the types' full names, so that every component recognises a value
// stored by another.

#include <memory>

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

}  // namespace libkelvane
