#pragma once
// The content both visualization docks share: one borderless view filling the dock.

#include <QDockWidget>
#include <QVBoxLayout>
#include <QWidget>

#include "visualization_view.h"

inline VisualizationView* setUpVisualizationDock(QDockWidget* dock) {
    auto* contents = new QWidget(dock);
    contents->setObjectName(QStringLiteral("dockWidgetContents"));
    auto* layout = new QVBoxLayout(contents);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(6);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new VisualizationView(contents);
    view->setObjectName(QStringLiteral("graphicsView"));
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(view);
    dock->setWidget(contents);
    return view;
}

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
