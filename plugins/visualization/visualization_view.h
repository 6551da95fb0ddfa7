#pragma once
// A graphics view with a scene of its own holding one mono curve and three colour curves.

#include <QGraphicsView>
#include <QList>

#include "visualization_data.h"

class QGraphicsPathItem;
class QGraphicsScene;

class VisualizationView : public QGraphicsView {
    Q_OBJECT
public:
    explicit VisualizationView(QWidget* parent = nullptr);

    // Room enough to read a curve; a dock first opens at this size (the scene's own extent would
    // follow the data).
    QSize sizeHint() const override;
    // Below this a curve can no longer be told from its axis; a dock keeps its plot at least
    // this large, however its area is shared.
    QSize minimumSizeHint() const override;

    void clearPaths();
    // One curve shows the mono item, three show the colour items; any other count hides all.
    void togglePathVisibility(int count);
    void setMonoItem(VisualizationData::VisualizationItem const& item);
    // Takes the first three items; the caller guarantees them.
    void setRgbItems(QList<VisualizationData::VisualizationItem> const& items);

    QGraphicsPathItem* monoItem() const { return monoItem_; }
    QList<QGraphicsPathItem*> const& rgbItems() const { return rgbItems_; }

private:
    QGraphicsScene* scene_;
    QGraphicsPathItem* monoItem_;
    QList<QGraphicsPathItem*> rgbItems_;
};
