#pragma once
// The facts of every feature a selector selects, under every entry of that selector, so that
// views can show (say) all gains side by side without switching the camera's selector.

#include <QMap>
#include <QString>
#include <QVariant>

// One selected feature under one selector entry; every field is invalid when nothing is known.
struct SelectedNodeData {
    QVariant minimum;
    QVariant maximum;
    QVariant increment;
    QVariant value;
    QVariant accessStatus;  // a torv::core::nodes::NodeAccessStatus
};

struct SelectorBlock {
    // The selected features under one entry, keyed by their node names.
    struct EntryBlock {
        QMap<QString, SelectedNodeData> features;
    };

    // Keyed by the symbolic names of the selector's entries.
    QMap<QString, EntryBlock> entries;
};
