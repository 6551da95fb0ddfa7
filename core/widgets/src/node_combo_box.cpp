/*
 * Shows the entries of an enumeration feature and its current one, and writes the user's choice
 * back. The list itself is the use case's own model; this class just keeps the selected row in
 * line with it.
 */
#include "libkelvane/widgets/node_combo_box.h"

#include <libkelvane/widgets/check_access_mode_use_case.h>
#include <libkelvane/widgets/feature_use_cases.h>

namespace libkelvane {

NodeComboBox::NodeComboBox(QWidget* parent) : QComboBox(parent) {}

void NodeComboBox::init(EnumerationFeatureUseCase* useCase) {
    useCase_ = useCase;
    setModel(useCase->getEntriesModel());
    accessMode_ = new CheckAccessModeUseCase(useCase->cameraProxy(), useCase->featureName(0), this, this);
    // The use case rebuilds its model in its own earlier connection to the same change.
    connect(useCase, &FeatureChangedUseCase::dataChanged, this, &NodeComboBox::selectCurrentEntry);
    connect(useCase, &EnumerationFeatureUseCase::entriesModelChanged, this, &NodeComboBox::selectCurrentEntry);
    // textActivated comes from user choices alone, so setCurrentIndex() in selectCurrentEntry()
    // does not write to the feature.
    connect(this, &QComboBox::textActivated, this, &NodeComboBox::onActivated);
}

void NodeComboBox::selectCurrentEntry() {
    const int index = findText(useCase_->getCurrentEntry(), Qt::MatchExactly);
    // If the model has no row for the current entry, the selection stays as it is.
    if (index >= 0) {
        setCurrentIndex(index);
    }
}

void NodeComboBox::onActivated(QString text) {
    useCase_->setCurrentEntry(text);
}

}  // namespace libkelvane
