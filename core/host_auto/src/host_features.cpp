#include <libkelvane/host_auto/host_features.h>

#include <limits>

#include <QStringList>

#include <host_auto/auto_features_manager.h>
#include <libkelvane/cameras/camera.h>
#include <libkelvane/devices/device.h>
#include <libkelvane/devices/device_node_maps.h>
#include <libkelvane/devices/node_map.h>
#include <libkelvane/features/feature.h>
#include <libkelvane/features/feature_meta_types.h>
#include <libkelvane/host_auto/host_auto_features_poller.h>
#include <torv/ipl/gamma_corrector.h>

namespace libkelvane {

namespace {

using torv::core::nodes::NodeAccessStatus;
using torv::core::nodes::NodeType;

const QString kExposureAutoHostEnable = QStringLiteral("ExposureAutoHostEnable");
const QString kGainAutoHostEnable = QStringLiteral("GainAutoHostEnable");
const QString kBalanceWhiteAutoHostEnable = QStringLiteral("BalanceWhiteAutoHostEnable");
const QString kExposureAuto = QStringLiteral("ExposureAuto");
const QString kGainAuto = QStringLiteral("GainAuto");
const QString kBalanceWhiteAuto = QStringLiteral("BalanceWhiteAuto");
const QString kBrightnessAutoTarget = QStringLiteral("BrightnessAutoTarget");
const QString kBrightnessAutoTargetTolerance = QStringLiteral("BrightnessAutoTargetTolerance");
const QString kBrightnessAutoPercentile = QStringLiteral("BrightnessAutoPercentile");
const QString kSkipFrames = QStringLiteral("SkipFrames");
const QString kBalanceWhiteAutoHostSkipFrames = QStringLiteral("BalanceWhiteAutoHostSkipFrames");
const QString kGammaValue = QStringLiteral("GammaValue");

constexpr long long kPollingIntervalMs = 200;
constexpr std::uint8_t kSkipFramesMin = 1;
constexpr std::uint8_t kSkipFramesMax = 10;

QVariant Access(NodeAccessStatus status) {
    return QVariant::fromValue(status);
}

bool IsAccessRole(int role) {
    return role == Feature::ReadableRole || role == Feature::WriteableRole || role == Feature::ImplementedRole;
}

QString ModeText(int mode) {
    switch (mode) {
        case 0: return QStringLiteral("Off");
        case 1: return QStringLiteral("Continuous");
        case 2: return QStringLiteral("Once");
        default: return QString();
    }
}

// Any text other than the three modes means "Off".
int ModeFromText(const QString& text) {
    if (text == QLatin1String("Continuous")) {
        return 1;
    }
    if (text == QLatin1String("Once")) {
        return 2;
    }
    return 0;
}

// A mode feature served here: readable and writable as the function allows, its value as text.
QVariant ModeData(int mode, bool available, int role) {
    if (IsAccessRole(role)) {
        return available;
    }
    switch (role) {
        case Feature::ValueRole:
        case Feature::CurrentEntrySymbolicRole:
        case Feature::ValueTextRole: {
            const QString text = ModeText(mode);
            return text.isEmpty() ? QVariant() : QVariant(text);
        }
        case Feature::EntryDisplayNamesRole: return QStringList{"Off", "Once", "Continuous"};
        case Feature::UnavailableEntryDisplayNamesRole: return QStringList();
        case Feature::AccessStatusRole:
            return Access(available ? NodeAccessStatus::ReadWrite : NodeAccessStatus::NotAvailable);
        default: return {};
    }
}

// A value of 0 to 255; anything that does not fit is no value (the old one stays).
bool ToByte(const QVariant& value, std::uint8_t& byte) {
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    if (!ok) {
        byte = 0;  // what does not convert counts as 0
        return true;
    }
    if (number < 0 || number > std::numeric_limits<std::uint8_t>::max()) {
        return false;
    }
    byte = static_cast<std::uint8_t>(number);
    return true;
}

}  // namespace

HostFeatures::HostFeatures(Camera* camera, QObject* parent)
    : HostFeatureSet(parent),
      camera_(camera),
      autoFeaturesManager_(std::make_shared<AutoFeaturesManager>(nullptr)),
      poller_(std::make_unique<HostAutoFeaturesPoller>(autoFeaturesManager_.get(), kPollingIntervalMs)),
      gammaCorrector_(std::make_shared<torv::ipl::GammaCorrector>()) {
    registerFeatureMetaTypes();
    // The poller emits from its own thread; the relay reaches this object's thread queued.
    connect(poller_.get(), &HostAutoFeaturesPoller::dataChanged, this,
            utilx::ReceiveThrough(poller_->handOverGate(), static_cast<HostFeatureSet*>(this), &HostFeatureSet::dataChanged));
}

HostFeatures::~HostFeatures() {
    gammaCorrector_.reset();
    poller_.reset();
    autoFeaturesManager_.reset();
}

std::unique_ptr<HostFeatureSet> HostFeatures::create(Camera* camera) {
    return std::make_unique<HostFeatures>(camera);
}

void HostFeatures::init() {
    const auto device = camera_->getDevice();
    const auto nodeMaps = device ? device->getNodeMaps() : nullptr;
    const auto remote = nodeMaps ? nodeMaps->getRemoteDeviceNodeMap() : nullptr;
    if (remote) {
        autoFeaturesManager_->SetNodemapRemoteDevice(remote->getSource());
    }

    for (const QString& name : {kBrightnessAutoTarget, kBrightnessAutoTargetTolerance, kBrightnessAutoPercentile}) {
        if (!camera_->hasFeature(name)) {
            cameraHasBrightnessFeatures_ = false;
            return;
        }
    }
    std::uint8_t byte = 0;
    if (ToByte(camera_->data(kBrightnessAutoTarget, Feature::ValueRole), byte)) {
        autoFeaturesManager_->SetBrightnessAutoTarget(byte);
    }
    if (ToByte(camera_->data(kBrightnessAutoTargetTolerance, Feature::ValueRole), byte)) {
        autoFeaturesManager_->SetBrightnessAutoTargetTolerance(byte);
    }
    autoFeaturesManager_->SetBrightnessAutoPercentile(
        camera_->data(kBrightnessAutoPercentile, Feature::ValueRole).toDouble());
}

bool HostFeatures::servesBrightness() const {
    return !cameraHasBrightnessFeatures_ && (exposureHostEnabled_ || gainHostEnabled_);
}

bool HostFeatures::colourGainsMissing() const {
    return autoFeaturesManager_->GetGainTypeColor() == AutoFeaturesManager::GainType::Unavailable;
}

bool HostFeatures::contains(const QString& name) const {
    if (name == kExposureAuto) {
        return exposureHostEnabled_;
    }
    if (name == kGainAuto) {
        return gainHostEnabled_;
    }
    if (name == kBalanceWhiteAuto) {
        return balanceWhiteHostEnabled_;
    }
    if (name == kBrightnessAutoTarget || name == kBrightnessAutoTargetTolerance ||
        name == kBrightnessAutoPercentile) {
        return servesBrightness();
    }
    return name == kExposureAutoHostEnable || name == kGainAutoHostEnable || name == kBalanceWhiteAutoHostEnable ||
           name == kSkipFrames || name == kBalanceWhiteAutoHostSkipFrames || name == kGammaValue;
}

QVariant HostFeatures::data(const QString& name, int role) const {
    const auto& manager = *autoFeaturesManager_;
    const auto switchData = [role](bool enabled, bool available) -> QVariant {
        if (IsAccessRole(role)) {
            return available;
        }
        if (role == Feature::ValueRole) {
            return enabled;
        }
        if (role == Feature::AccessStatusRole) {
            return Access(available ? NodeAccessStatus::ReadWrite : NodeAccessStatus::NotAvailable);
        }
        return {};
    };

    if (name == kExposureAutoHostEnable) {
        return switchData(exposureHostEnabled_, true);
    }
    if (name == kExposureAuto) {
        return exposureHostEnabled_ ? ModeData(int(manager.GetExposureAutoMode()), true, role) : QVariant();
    }
    if (name == kGainAutoHostEnable) {
        return switchData(gainHostEnabled_, true);
    }
    if (name == kGainAuto) {
        return gainHostEnabled_ ? ModeData(int(manager.GetGainAutoMode()), true, role) : QVariant();
    }
    if (name == kBrightnessAutoTarget || name == kBrightnessAutoTargetTolerance) {
        if (!servesBrightness()) {
            return {};
        }
        const bool target = name == kBrightnessAutoTarget;
        switch (role) {
            case Feature::ReadableRole:
            case Feature::WriteableRole:
            case Feature::ImplementedRole: return true;
            case Feature::ValueRole:
                return int(target ? manager.GetBrightnessAutoTarget() : manager.GetBrightnessAutoTargetTolerance());
            case Feature::MinimumRole:
                return int(target ? manager.GetBrightnessAutoTargetMin() : manager.GetBrightnessAutoTargetToleranceMin());
            case Feature::MaximumRole:
                return int(target ? manager.GetBrightnessAutoTargetMax() : manager.GetBrightnessAutoTargetToleranceMax());
            case Feature::IncrementRole:
                return int(target ? manager.GetBrightnessAutoTargetInc() : manager.GetBrightnessAutoTargetToleranceInc());
            case Feature::AccessStatusRole: return Access(NodeAccessStatus::ReadWrite);
            default: return {};
        }
    }
    if (name == kBrightnessAutoPercentile) {
        if (!servesBrightness()) {
            return {};
        }
        switch (role) {
            case Feature::ReadableRole:
            case Feature::WriteableRole:
            case Feature::ImplementedRole: return true;
            case Feature::TypeRole: return QVariant::fromValue(NodeType::Float);
            case Feature::ValueRole: return manager.GetBrightnessAutoPercentile();
            case Feature::MinimumRole: return manager.GetBrightnessAutoPercentileMin();
            case Feature::MaximumRole: return manager.GetBrightnessAutoPercentileMax();
            case Feature::IncrementRole: return manager.GetBrightnessAutoPercentileInc();
            case Feature::AccessStatusRole: return Access(NodeAccessStatus::ReadWrite);
            default: return {};
        }
    }
    if (name == kBalanceWhiteAutoHostEnable) {
        return switchData(balanceWhiteHostEnabled_, !colourGainsMissing());
    }
    if (name == kBalanceWhiteAuto) {
        return balanceWhiteHostEnabled_
                   ? ModeData(int(manager.GetBalanceWhiteAutoMode()), !colourGainsMissing(), role)
                   : QVariant();
    }
    if (name == kSkipFrames || name == kBalanceWhiteAutoHostSkipFrames) {
        switch (role) {
            case Feature::ImplementedRole: return true;
            case Feature::NameRole: return QStringLiteral("Damping \n(Skip Frames):");
            case Feature::ValueRole: return int(manager.GetSkipFrames());
            case Feature::MinimumRole:
            case Feature::IncrementRole: return int(kSkipFramesMin);
            case Feature::MaximumRole: return int(kSkipFramesMax);
            case Feature::AccessStatusRole: {
                const bool writable = name == kSkipFrames ? exposureHostEnabled_ || gainHostEnabled_
                                                          : balanceWhiteHostEnabled_;
                return Access(writable ? NodeAccessStatus::ReadWrite : NodeAccessStatus::ReadOnly);
            }
            default: return {};
        }
    }
    if (name == kGammaValue) {
        switch (role) {
            case Feature::ReadableRole:
            case Feature::WriteableRole:
            case Feature::ImplementedRole: return true;
            case Feature::NameRole: return QStringLiteral("Gamma Value");
            case Feature::TypeRole: return QVariant::fromValue(NodeType::Float);
            case Feature::ValueRole: return gammaCorrector_->GammaCorrectionValue();
            case Feature::MinimumRole: return gammaCorrector_->GammaCorrectionMin();
            case Feature::MaximumRole: return gammaCorrector_->GammaCorrectionMax();
            case Feature::IncrementRole: return 0.01;
            case Feature::AccessStatusRole: return Access(NodeAccessStatus::ReadWrite);
            default: return {};
        }
    }
    return {};
}

bool HostFeatures::setData(const QString& name, const QVariant& value, int role) {
    auto& manager = *autoFeaturesManager_;
    const bool valueRole = role == Feature::ValueRole;
    const bool publishRole = role == Feature::PublishChangesRole;

    if (name == kExposureAutoHostEnable && valueRole) {
        setExposureAutoHostEnabled(value.toBool());
        return true;
    }
    if (name == kExposureAuto && exposureHostEnabled_ && (valueRole || publishRole)) {
        if (publishRole) {
            poller_->setPublishChangesExposureAutoMode(value.toBool());
        } else {
            const auto mode = static_cast<AutoFeaturesManager::ExposureAutoMode>(ModeFromText(value.toString()));
            manager.SetExposureAutoMode(mode);
            poller_->setExposureAutoMode(mode);
        }
        return true;
    }
    if (name == kGainAutoHostEnable && valueRole) {
        setGainAutoHostEnabled(value.toBool());
        return true;
    }
    if (name == kGainAuto && gainHostEnabled_ && (valueRole || publishRole)) {
        if (publishRole) {
            poller_->setPublishChangesGainAutoMode(value.toBool());
        } else {
            const auto mode = static_cast<AutoFeaturesManager::GainAutoMode>(ModeFromText(value.toString()));
            manager.SetGainAutoMode(mode);
            poller_->setGainAutoMode(mode);
        }
        return true;
    }
    if ((name == kBrightnessAutoTarget || name == kBrightnessAutoTargetTolerance ||
         name == kBrightnessAutoPercentile) &&
        valueRole) {
        std::uint8_t byte = 0;
        if (name == kBrightnessAutoPercentile) {
            manager.SetBrightnessAutoPercentile(value.toDouble());
        } else if (ToByte(value, byte)) {
            if (name == kBrightnessAutoTarget) {
                manager.SetBrightnessAutoTarget(byte);
            } else {
                manager.SetBrightnessAutoTargetTolerance(byte);
            }
        }
        if (cameraHasBrightnessFeatures_) {
            return false;  // the camera writes its own feature as well
        }
        emit dataChanged(name, {Feature::ValueRole});
        return true;
    }
    if (name == kBalanceWhiteAutoHostEnable && valueRole) {
        setBalanceWhiteAutoHostEnabled(value.toBool());
        return true;
    }
    if (name == kBalanceWhiteAuto && balanceWhiteHostEnabled_ && (valueRole || publishRole)) {
        if (publishRole) {
            poller_->setPublishChangesBalanceWhiteAutoMode(value.toBool());
        } else {
            const auto mode = static_cast<AutoFeaturesManager::BalanceWhiteAutoMode>(ModeFromText(value.toString()));
            manager.SetBalanceWhiteAutoMode(mode);
            poller_->setBalanceWhiteAutoMode(mode);
        }
        return true;
    }
    if ((name == kSkipFrames || name == kBalanceWhiteAutoHostSkipFrames) && valueRole) {
        std::uint8_t byte = 0;
        if (ToByte(value.toInt(), byte)) {
            manager.SetSkipFrames(byte);
        }
        emit dataChanged(kSkipFrames, {Feature::ValueRole});
        emit dataChanged(kBalanceWhiteAutoHostSkipFrames, {Feature::ValueRole});
        return true;
    }
    if (name == kGammaValue && valueRole) {
        // The corrector refuses a value outside its range with an exception; such a value is
        // treated like one the manager refuses: not taken, announced, and the old one reads back.
        const float gamma = value.toFloat();
        if (gamma >= gammaCorrector_->GammaCorrectionMin() && gamma <= gammaCorrector_->GammaCorrectionMax()) {
            gammaCorrector_->SetGammaCorrectionValue(gamma);
        }
        emit dataChanged(kGammaValue, {Feature::ValueRole});
        return true;
    }
    return false;
}

void HostFeatures::setExposureAutoHostEnabled(bool enabled) {
    switchFunction(kExposureAuto, exposureHostEnabled_, enabled);
}

void HostFeatures::setGainAutoHostEnabled(bool enabled) {
    switchFunction(kGainAuto, gainHostEnabled_, enabled);
}

void HostFeatures::setBalanceWhiteAutoHostEnabled(bool enabled) {
    switchFunction(kBalanceWhiteAuto, balanceWhiteHostEnabled_, enabled);
}

void HostFeatures::switchFunction(const QString& modeName, bool& flag, bool enabled) {
    if (enabled == flag) {
        return;
    }
    // Reads and writes go through the camera, so they reach whichever side serves the name now.
    const auto servedSideUsable = [&] {
        return camera_->data(modeName, Feature::ReadableRole).toBool() &&
               camera_->data(modeName, Feature::WriteableRole).toBool();
    };
    QVariant carried = QStringLiteral("Off");
    if (servedSideUsable()) {
        camera_->setData(modeName, false, Feature::PublishChangesRole);
        // The value role holds the entry's symbolic name on both sides; the display name
        // (value text) of a camera's entry need not be "Off", "Continuous" or "Once".
        carried = camera_->data(modeName, Feature::ValueRole).toString();
        camera_->setData(modeName, QStringLiteral("Off"), Feature::ValueRole);
        camera_->setData(modeName, true, Feature::PublishChangesRole);
    }
    flag = enabled;
    if (servedSideUsable()) {
        camera_->setData(modeName, false, Feature::PublishChangesRole);
        camera_->setData(modeName, carried, Feature::ValueRole);
        camera_->setData(modeName, true, Feature::PublishChangesRole);
    }
    invalidate();
}

void HostFeatures::invalidate() {
    poller_->invalidateFeatures();
    QVector<int> roles{Feature::ValueRole, Feature::ReadableRole, Feature::WriteableRole, Feature::ImplementedRole,
                       Feature::AccessStatusRole};
    for (const QString& name : {kExposureAutoHostEnable, kGainAutoHostEnable, kBalanceWhiteAutoHostEnable}) {
        emit dataChanged(name, roles);
    }
    roles << Feature::ValueTextRole << Feature::CurrentEntrySymbolicRole << Feature::EntryDisplayNamesRole
          << Feature::UnavailableEntryDisplayNamesRole;
    for (const QString& name : {kExposureAuto, kGainAuto, kBalanceWhiteAuto}) {
        emit dataChanged(name, roles);
    }
    roles << Feature::MinimumRole << Feature::MaximumRole << Feature::IncrementRole;
    for (const QString& name : {kBrightnessAutoTarget, kBrightnessAutoTargetTolerance, kBrightnessAutoPercentile,
                                kSkipFrames, kBalanceWhiteAutoHostSkipFrames, kGammaValue}) {
        emit dataChanged(name, roles);
    }
}

}  // namespace libkelvane
