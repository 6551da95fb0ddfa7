/*
 * Shows one role of a feature as text, for example its value or a bound. The init() overloads
 * choose the source: any feature through the proxy, a string use case, or a feature under a
 * selector entry. Each change signal makes onDataChanged() fetch the text again, as long as the
 * proxy still has the camera the label was bound to.
 */
#include "libkelvane/widgets/node_label.h"

#include <QLocale>

#include <libkelvane/cameras/camera_proxy.h>
#include <libkelvane/features/feature_meta_types.h>
#include <libkelvane/widgets/check_access_mode_use_case.h>
#include <libkelvane/widgets/selector_feature_use_case.h>

namespace libkelvane {

namespace {

// Uses the system's decimal sign but no group separators, so 1234.5 becomes "1234.50" or
// "1234,50".
QString TwoDecimals(double value) {
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', 2);
}

bool IsFloat(const QVariant& type) {
    // The type may arrive as a NodeType or as a plain number, and both are understood. The ok flag
    // keeps a failed conversion, which returns 0, from being taken for a type.
    if (type.userType() == qMetaTypeId<torv::core::nodes::NodeType>()) {
        return type.value<torv::core::nodes::NodeType>() == torv::core::nodes::NodeType::Float;
    }
    bool ok = false;
    return type.toInt(&ok) == static_cast<int>(torv::core::nodes::NodeType::Float) && ok;
}

}  // namespace

NodeLabel::NodeLabel(QWidget* parent) : QLabel(parent) {}

void NodeLabel::bind(FeatureChangedUseCase* useCase, Feature::PropertyRoles role) {
    proxy_ = useCase->cameraProxy();
    role_ = role;
    cameraKey_ = proxy_->getKey();
}

void NodeLabel::init(FeatureChangedUseCase* useCase, Feature::PropertyRoles role) {
    bind(useCase, role);
    accessMode_ = new CheckAccessModeUseCase(proxy_, useCase->featureName(0), this, this);
    connect(useCase, &FeatureChangedUseCase::dataChanged, this, &NodeLabel::onDataChanged);
}

void NodeLabel::init(StringFeatureUseCase* useCase, Feature::PropertyRoles role) {
    stringUseCase_ = useCase;
    // The cast selects the overload for the base class; without it this function would call itself
    // endlessly.
    init(static_cast<FeatureChangedUseCase*>(useCase), role);
}

void NodeLabel::init(SelectorFeatureUseCase* useCase, Feature::PropertyRoles role) {
    selectorUseCase_ = useCase;
    bind(useCase, role);
    accessMode_ = new CheckAccessModeUseCase(proxy_, useCase->featureName(0), useCase->selectorName(),
                                             useCase->selectorEntryName(), this, this);
    connect(useCase, &SelectorFeatureUseCase::dataChanged, this, &NodeLabel::onDataChanged);
}

void NodeLabel::onDataChanged(QString name, QVector<int> /*roles*/) {
    // A label bound while the key was empty accepts changes from any camera; otherwise it keeps
    // its last text once the proxy's key differs.
    if (!cameraKey_.isEmpty() && cameraKey_ != proxy_->getKey()) {
        return;
    }
    if (selectorUseCase_ != nullptr) {
        // Under a selector just the two bounds have a text; any other role clears the label.
        if (role_ == Feature::MinimumRole) {
            setText(TwoDecimals(selectorUseCase_->getMin().toDouble()));
        } else if (role_ == Feature::MaximumRole) {
            setText(TwoDecimals(selectorUseCase_->getMax().toDouble()));
        } else {
            setText(QString());
        }
        return;
    }
    // Without a string use case the name from the signal is read, so a use case with several
    // features shows the one that changed last.
    QString text = stringUseCase_ != nullptr ? stringUseCase_->getText(static_cast<Feature::PropertyRoles>(role_))
                                             : proxy_->data(name, role_).toString();
    // Bounds of float features are formatted again with two decimals, while those of other types
    // keep their plain text.
    if ((role_ == Feature::MaximumRole || role_ == Feature::MinimumRole) &&
        IsFloat(proxy_->data(name, Feature::TypeRole))) {
        text = TwoDecimals(proxy_->data(name, role_).toDouble());
    }
    setText(text);
}

}  // namespace libkelvane
