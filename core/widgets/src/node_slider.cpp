/*
 * Binds a slider, which counts in ints, to a feature that may be fractional. A position is the
 * feature's value times factor_, and factor_ follows the increment so that one step of the feature
 * is one position. Incoming changes are stored in the pending fields and reach the slider at once,
 * or on release if the user is holding the handle. Drags, clicks, the wheel and arrow keys go
 * through onSliderMoved(), which rounds the position and writes the value back.
 */
#include "libkelvane/widgets/node_slider.h"

#include <algorithm>
#include <cmath>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <libkelvane/widgets/check_access_mode_use_case.h>
#include <libkelvane/widgets/selector_feature_use_case.h>

#include "slider_arithmetic.h"

namespace libkelvane {

using widgets_detail::CeilToInt;
using widgets_detail::FloorToInt;
using widgets_detail::RoundToInt;

NodeSlider::NodeSlider(QWidget* parent) : QSlider(parent) {
    connect(this, &QSlider::sliderMoved, this, &NodeSlider::onSliderMoved);
    connect(this, &QSlider::sliderReleased, this, &NodeSlider::onSliderReleased);
}

void NodeSlider::init(RangeFeatureUseCase* useCase) {
    useCase_ = useCase;
    accessMode_ = new CheckAccessModeUseCase(useCase->cameraProxy(), useCase->featureName(0), this, this);
    connect(useCase, &FeatureChangedUseCase::dataChanged, this, &NodeSlider::onDataChanged);
}

void NodeSlider::init(LogarithmicFeatureUseCase* useCase) {
    useCase_ = useCase;
    accessMode_ = new CheckAccessModeUseCase(useCase->cameraProxy(), useCase->featureName(0), this, this);
    connect(useCase, &FeatureChangedUseCase::dataChanged, this, &NodeSlider::onDataChanged);
}

void NodeSlider::init(SelectorFeatureUseCase* useCase) {
    useCase_ = useCase;
    accessMode_ = new CheckAccessModeUseCase(useCase->cameraProxy(), useCase->featureName(0),
                                             useCase->selectorName(), useCase->selectorEntryName(), this, this);
    connect(useCase, &SelectorFeatureUseCase::dataChanged, this, &NodeSlider::onDataChanged);
}

void NodeSlider::onDataChanged(QString /*name*/, QVector<int> roles) {
    // The increment first: a selector use case renews its factor there.
    const double inc = useCase_->getInc().toDouble();
    const double min = useCase_->getMin().toDouble();
    const double max = useCase_->getMax().toDouble();
    const double value = useCase_->getValue().toDouble();
    const bool held = isSliderDown();

    if (roles.contains(Feature::MinimumRole)) {
        // The lower bound is rounded down and the upper one up, so both ends of the range stay
        // reachable. With a factor of 2, bounds of 0.3 and 9.8 become 0 and 20.
        pendingMinimum_ = FloorToInt(min * factor_);
        if (!held) {
            setMinimum(pendingMinimum_);
        }
    }
    if (roles.contains(Feature::MaximumRole)) {
        pendingMaximum_ = CeilToInt(max * factor_);
        if (!held) {
            setMaximum(pendingMaximum_);
        }
    }
    if (roles.contains(Feature::IncrementRole)) {
        // An increment of 0 or below has no steps to count in; the slider keeps its units.
        if (inc > 0.0 && std::isfinite(1.0 / inc)) {
            // An increment of 0.5 gives a factor of 2, so the value 3.5 sits at position 7.
            factor_ = 1.0 / inc;
        }
        // A new factor changes what each position means, so the bounds, the step and the value are
        // converted again even if their roles were not reported.
        pendingMinimum_ = FloorToInt(factor_ * min);
        pendingMaximum_ = CeilToInt(max * factor_);
        // With a renewed factor this is 1. An increment of 0 or below gives 0, which turns the
        // rounding to steps off.
        pendingSingleStep_ = std::max(0, RoundToInt(factor_ * inc));
        pendingValue_ = restrictSliderValueToBounds(RoundToInt(value * factor_));
        if (!held) {
            setMinimum(pendingMinimum_);
            setMaximum(pendingMaximum_);
            setSingleStep(pendingSingleStep_);
            setValue(pendingValue_);
        }
    }
    // Stands after the increment so that the value is converted with the new factor.
    if (roles.contains(Feature::ValueRole)) {
        pendingValue_ = restrictSliderValueToBounds(RoundToInt(value * factor_));
        if (!held) {
            setValue(pendingValue_);
        }
    }
}

int NodeSlider::restrictSliderValueToBounds(int value) const {
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires.
    return std::clamp(value, minimum(), std::max(minimum(), maximum()));
}

// Moves a position to the nearest multiple of the step: with a step of 5, 12 becomes 10 and 13
// becomes 15. A step of 0 is returned early, as it would divide by zero.
int NodeSlider::roundSliderValueToIncrementCorrectedValue(int value) const {
    if (pendingSingleStep_ == 0) {
        return value;
    }
    return pendingSingleStep_ * qRound(static_cast<double>(value) / pendingSingleStep_);
}

void NodeSlider::onSliderMoved(int value) {
    // Setting a rounded position while the handle is held announces it as moved once more.
    if (moving_) {
        return;
    }
    moving_ = true;
    const int position = roundSliderValueToIncrementCorrectedValue(value);
    setValue(position);
    moving_ = false;
    if (useCase_ != nullptr) {
        // Back from position to value: with a factor of 2, position 7 writes 3.5.
        useCase_->setValue(QVariant(position / factor_));
    }
}

// Catches up on what arrived while the handle was held. The bounds go before the value, because
// QSlider limits a value to its current range.
void NodeSlider::onSliderReleased() {
    if (minimum() != pendingMinimum_) {
        setMinimum(pendingMinimum_);
    }
    if (maximum() != pendingMaximum_) {
        setMaximum(pendingMaximum_);
    }
    if (singleStep() != pendingSingleStep_) {
        setSingleStep(pendingSingleStep_);
    }
    if (value() != pendingValue_) {
        setValue(pendingValue_);
    }
}

void NodeSlider::mouseReleaseEvent(QMouseEvent* event) {
    // Tested before the base class handles the release and clears the down state. A handle that is
    // not down means the click landed beside it, so the slider jumps there: on a horizontal slider
    // 200 wide with a range of 0 to 100, a click at 50 gives position 25.
    if (event->button() == Qt::LeftButton && !isSliderDown()) {
        const bool horizontal = orientation() == Qt::Horizontal;
        const int coordinate = horizontal ? event->pos().x() : event->pos().y();
        const int extent = horizontal ? width() : height();
        if (extent > 0) {
            const int position = qRound(static_cast<double>(coordinate) / extent * (maximum() - minimum()) +
                                        minimum());
            if (position != value()) {
                // Skipped when the position is unchanged, so such a click writes nothing to the
                // feature.
                onSliderMoved(restrictSliderValueToBounds(position));
            }
        }
    }
    QSlider::mouseReleaseEvent(event);
}

void NodeSlider::wheelEvent(QWheelEvent* event) {
    // A purely horizontal scroll has a delta of 0 here and writes nothing.
    const int delta = event->angleDelta().y();
    if (delta > 0) {
        onSliderMoved(restrictSliderValueToBounds(value() + singleStep()));
    } else if (delta < 0) {
        onSliderMoved(restrictSliderValueToBounds(value() - singleStep()));
    }
    QAbstractSlider::wheelEvent(event);
}

void NodeSlider::keyReleaseEvent(QKeyEvent* event) {
    const bool vertical = orientation() == Qt::Vertical;
    // Just the two arrow keys along the slider's own axis move it here. The new position is
    // limited first, because onSliderMoved() derives the written value from it.
    const int up = vertical ? Qt::Key_Up : Qt::Key_Right;
    const int down = vertical ? Qt::Key_Down : Qt::Key_Left;
    if (event->key() == up) {
        onSliderMoved(restrictSliderValueToBounds(value() + singleStep()));
    } else if (event->key() == down) {
        onSliderMoved(restrictSliderValueToBounds(value() - singleStep()));
    }
    QWidget::keyReleaseEvent(event);
}

}  // namespace libkelvane
