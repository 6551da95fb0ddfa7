#include "visualization_view.h"

#include <QGraphicsPathItem>
#include <QGraphicsScene>

VisualizationView::VisualizationView(QWidget* parent) : QGraphicsView(parent), scene_(new QGraphicsScene(this)) {
    setScene(scene_);
    setBackgroundBrush(QBrush(QColor(32, 48, 56)));
    monoItem_ = scene_->addPath(QPainterPath());
    for (int i = 0; i < 3; ++i) {
        rgbItems_.append(scene_->addPath(QPainterPath()));
    }
}

QSize VisualizationView::sizeHint() const { return QSize(320, 200); }

QSize VisualizationView::minimumSizeHint() const { return QSize(120, 80); }

void VisualizationView::clearPaths() {
    monoItem_->setPath(QPainterPath());
    for (QGraphicsPathItem* item : rgbItems_) {
        item->setPath(QPainterPath());
    }
}

void VisualizationView::togglePathVisibility(int count) {
    monoItem_->setVisible(count == 1);
    for (QGraphicsPathItem* item : rgbItems_) {
        item->setVisible(count == 3);
    }
}

void VisualizationView::setMonoItem(VisualizationData::VisualizationItem const& item) {
    monoItem_->setPath(item.painterPath);
    monoItem_->setPen(item.curvePen);
}

void VisualizationView::setRgbItems(QList<VisualizationData::VisualizationItem> const& items) {
    for (int i = 0; i < rgbItems_.size() && i < items.size(); ++i) {
        rgbItems_[i]->setPath(items[i].painterPath);
        rgbItems_[i]->setPen(items[i].curvePen);
    }
}
