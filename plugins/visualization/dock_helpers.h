#pragma once
// What both visualization docks share when they draw.

#include "visualization_view.h"

// Shows one or three curves as the items say; an empty list leaves the view untouched.
inline bool showVisualizationItems(VisualizationView* view, QList<VisualizationData::VisualizationItem> const& items) {
    if (items.isEmpty()) {
        return false;
    }
    view->togglePathVisibility(items.size());
    if (items.size() == 3) {
        view->setRgbItems(items);
    } else if (items.size() == 1) {
        view->setMonoItem(items.first());
    }
    return true;
}
