#include "windows/image_zoom.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsView>
#include <QWheelEvent>
#include <algorithm>

ImageZoom::ImageZoom(QGraphicsView* view, QObject* parent) : QObject(parent), view_(view), viewport_(view->viewport()) {
    viewport_->installEventFilter(this);
}

ImageZoom::~ImageZoom() = default;

void ImageZoom::apply(int value) {
    zoomToFit_ = false;
    value_ = value;
    view_->resetTransform();
    view_->scale(value_ / 100.0, value_ / 100.0);
    emit zoomChanged(value_);
}

void ImageZoom::zoomByValue(int value) {
    if (value < m_min || value > m_max) {
        return;
    }
    apply(value);
}

void ImageZoom::zoomIn(int delta) {
    int const next = std::min(value_ + delta, m_max);
    if (next <= value_) {
        return;
    }
    apply(next);
}

void ImageZoom::zoomIn() { zoomIn(m_step); }

void ImageZoom::zoomOut(int delta) {
    int const next = std::max(value_ - delta, m_min);
    if (next >= value_) {
        return;
    }
    apply(next);
}

void ImageZoom::zoomOut() { zoomOut(m_step); }

void ImageZoom::normalSize() { apply(100); }

void ImageZoom::zoomToFit() {
    zoomToFit_ = true;
    fit();
}

void ImageZoom::fit() {
    view_->resetTransform();
    view_->fitInView(view_->sceneRect(), Qt::KeepAspectRatio);
    value_ = static_cast<int>(view_->transform().m11() * 100);
    emit zoomChanged(value_);
}

bool ImageZoom::eventFilter(QObject* watched, QEvent* event) {
    // Compared with the kept pointer: the viewport still sends events while the view is being
    // destroyed, when the view must not be asked anything.
    if (watched == viewport_) {
        if (event->type() == QEvent::Resize && zoomToFit_) {
            fit();
            return true;
        }
        if (event->type() == QEvent::Wheel) {
            // Exactly Ctrl: with Shift or Alt as well the view scrolls as usual.
            if (QApplication::keyboardModifiers() != Qt::ControlModifier) {
                return QObject::eventFilter(watched, event);
            }
            QPoint const angle = static_cast<QWheelEvent*>(event)->angleDelta();
            int const delta = angle.y() != 0 ? angle.y() : angle.x();
            if (delta > 0) {
                zoomIn(m_step);
            } else {
                zoomOut(m_step);
            }
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
