/*
 * Makes the node enumerations and the selector data usable inside QVariant, and reads access
 * statuses back out of them. registerFeatureMetaTypes() has to run before a feature converts such
 * values, so both Feature constructors call it first. The other functions look up a status in a
 * SelectorBlock.
 */
#include "libkelvane/features/feature_meta_types.h"

#include <mutex>

namespace libkelvane {
namespace {

template <typename Enumeration>
void registerEnumeration() {
    qRegisterMetaType<Enumeration>();
    QMetaType::registerConverter<Enumeration, int>([](Enumeration value) { return static_cast<int>(value); });
    QMetaType::registerConverter<int, Enumeration>([](int value) { return static_cast<Enumeration>(value); });
    // Values stored as 64-bit numbers (or read back through toLongLong) convert as well.
    QMetaType::registerConverter<Enumeration, qlonglong>(
        [](Enumeration value) { return static_cast<qlonglong>(value); });
    QMetaType::registerConverter<qlonglong, Enumeration>(
        [](qlonglong value) { return static_cast<Enumeration>(value); });
}

}  // namespace

void registerFeatureMetaTypes() {
    static std::once_flag once;
    // Features may be built in several threads, and Qt refuses a converter that is registered
    // twice, so this runs once per process.
    std::call_once(once, [] {
        registerEnumeration<torv::core::nodes::NodeAccessStatus>();
        registerEnumeration<torv::core::nodes::NodeCachingMode>();
        registerEnumeration<torv::core::nodes::NodeType>();
        registerEnumeration<torv::core::nodes::NodeVisibility>();
        registerEnumeration<torv::core::nodes::NodeRepresentation>();
        registerEnumeration<torv::core::nodes::NodeDisplayNotation>();
        qRegisterMetaType<SelectorBlock>();
        qRegisterMetaType<std::shared_ptr<torv::core::nodes::Node>>();
        qRegisterMetaType<QVector<int>>();
    });
}

int accessStatusOf(const QVariant& value) {
    using torv::core::nodes::NodeAccessStatus;
    if (value.userType() == qMetaTypeId<NodeAccessStatus>()) {
        return static_cast<int>(value.value<NodeAccessStatus>());
    }
    bool converted = false;
    const int status = value.toInt(&converted);
    // Text that is no number, or an invalid QVariant, ends up as NotImplemented.
    return converted ? status : static_cast<int>(NodeAccessStatus::NotImplemented);
}

// An empty result means that nothing is stored for this pair, which differs from a stored status
// that denies access.
std::optional<int> accessStatusUnder(const SelectorBlock& block, const QString& entryName, const QString& featureName) {
    const auto entry = block.entries.constFind(entryName);
    if (entry == block.entries.constEnd()) {
        return std::nullopt;
    }
    const auto feature = entry->features.constFind(featureName);
    if (feature == entry->features.constEnd()) {
        return std::nullopt;
    }
    return accessStatusOf(feature->accessStatus);
}

bool isFeatureAvailableUnder(const SelectorBlock& block, const QString& entryName, const QString& featureName) {
    const std::optional<int> status = accessStatusUnder(block, entryName, featureName);
    // Nothing stored counts as unavailable. Otherwise the number decides, so the statuses that
    // allow access have to stay above NotAvailable in the enumeration.
    return status && *status > static_cast<int>(torv::core::nodes::NodeAccessStatus::NotAvailable);
}

}  // namespace libkelvane
