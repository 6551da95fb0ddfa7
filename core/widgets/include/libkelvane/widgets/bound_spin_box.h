#pragma once
// What the integer and the floating-point bound spin boxes share. While the user edits, the
// feature's updates are only remembered; when editing finishes the box falls back to the
// feature's last range, step and value. A step of the arrows or keys is written at once.
// Box is QSpinBox or QDoubleSpinBox and Number its value type; the boxes keep their own slots
// and their own rule for what an entered value means.

#include <cstddef>
#include <iterator>

#include <QAbstractSpinBox>
#include <QVariant>
#include <QVector>

#include <libkelvane/features/feature.h>
#include <libkelvane/widgets/feature_use_cases.h>

namespace libkelvane {

class CheckAccessModeUseCase;

template <typename Box, typename Number>
class BoundSpinBox : public Box {
public:
    void stepBy(int steps) override {
        Box::stepBy(steps);
        if (useCase_ != nullptr) {
            useCase_->setValue(QVariant(this->value()));
        }
    }

protected:
    explicit BoundSpinBox(QWidget* parent) : Box(parent) {
        this->setKeyboardTracking(true);
        this->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    }

    // Shows the changed roles of the feature, or only remembers them while the user edits.
    // toNumber turns the use case's numbers into the box's. The increment is read first: a use
    // case may renew its scale when it is read.
    template <typename ToNumber>
    void showFeature(const QVector<int>& roles, ToNumber toNumber) {
        const Number inc = toNumber(useCase_->getInc().toDouble());
        const Number min = toNumber(useCase_->getMin().toDouble());
        const Number max = toNumber(useCase_->getMax().toDouble());
        const Number value = toNumber(useCase_->getValue().toDouble());
        const Number numbers[] = {min, max, inc, value};
        for (std::size_t i = 0; i < std::size(kFacts); ++i) {
            if (roles.contains(kFacts[i].role)) {
                if (!editing_) {
                    const Showing showing(showing_);
                    (this->*kFacts[i].set)(numbers[i]);
                }
                this->*kFacts[i].remembered = numbers[i];
            }
        }
    }

    // Only the user's typing and stepping start an edit: the program's own updates of the value
    // come with the focus too when the box has it, and must leave it following the feature.
    void noteValueChanged() {
        if (this->hasFocus() && !showing_) {
            editing_ = true;
        }
    }

    // Writes the entered value when asked to, then falls back to the feature's last values.
    // A box left without an edit writes nothing: it shows the feature's own last value.
    void finishEditing(bool write, Number entered) {
        if (write) {
            useCase_->setValue(QVariant(entered));
        }
        const Showing showing(showing_);
        for (const Fact& fact : kFacts) {
            if ((this->*fact.get)() != this->*fact.remembered) {
                (this->*fact.set)(this->*fact.remembered);
            }
        }
        editing_ = false;
    }

    Number featureValue() const { return featureValue_; }

    RangeFeatureUseCaseInterface* useCase_ = nullptr;
    CheckAccessModeUseCase* accessMode_ = nullptr;

private:
    // Marks the box's own setting of its facts for as long as it lasts.
    struct Showing {
        explicit Showing(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
        ~Showing() { flag_ = was_; }
        Showing(const Showing&) = delete;
        Showing& operator=(const Showing&) = delete;
        bool& flag_;
        const bool was_;
    };

    bool editing_ = false;
    bool showing_ = false;
    Number featureValue_{};
    Number featureSingleStep_{};
    Number featureMinimum_{};
    Number featureMaximum_{};

    // One fact of the feature that the box shows: its role, the box's getter and setter, and
    // where the feature's last value of it is kept. The range comes before the value.
    struct Fact {
        int role;
        Number (Box::*get)() const;
        void (Box::*set)(Number);
        Number BoundSpinBox::*remembered;
    };
    static constexpr Fact kFacts[] = {
        {Feature::MinimumRole, &Box::minimum, &Box::setMinimum, &BoundSpinBox::featureMinimum_},
        {Feature::MaximumRole, &Box::maximum, &Box::setMaximum, &BoundSpinBox::featureMaximum_},
        {Feature::IncrementRole, &Box::singleStep, &Box::setSingleStep, &BoundSpinBox::featureSingleStep_},
        {Feature::ValueRole, &Box::value, &Box::setValue, &BoundSpinBox::featureValue_},
    };
};

}  // namespace libkelvane
