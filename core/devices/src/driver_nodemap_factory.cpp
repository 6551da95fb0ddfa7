#include "libkelvane/devices/driver_nodemap_factory.h"

#include <QFileInfo>

#include <stdexcept>
#include <vector>

#include "torv_common/device_queries.h"
#include "libkelvane/devices/node_map.h"
#include "torv/core/data_stream.h"
#include "torv/core/device.h"
#include "torv/core/interface.h"
#include "torv/core/lock_or_throw.h"
#include "torv/core/module.h"
#include "torv/core/remote_device.h"
#include "torv/core/system.h"
#include "utilx/log/logging_journal.h"

namespace libkelvane {
namespace {

// The maker's producers are the only ones that can leave debug description files behind.
const char* const kMakerVendorName = "Vyn";

}  // namespace

DriverNodemapFactory::DriverNodemapFactory(const std::shared_ptr<torv::core::Device>& device)
    : tag("[" + torv_common::getSerialNumber(device) + "]") {
    if (device->VendorName() != kMakerVendorName) {
        return;
    }
    const auto system = device->ParentInterface()->ParentSystem();
    const QDir producerDirectory =
        QDir(QFileInfo(QString::fromStdString(system->CTIFullPath())).absolutePath());
    systemXml = getXmlPathIfExists(producerDirectory, QStringLiteral("tl_system_dbg.xml"));
    interfaceXml = getXmlPathIfExists(producerDirectory, QStringLiteral("tl_interface_dbg.xml"));
    deviceXml = getXmlPathIfExists(producerDirectory, QStringLiteral("tl_device_dbg.xml"));
    dataStreamXml = getXmlPathIfExists(producerDirectory, QStringLiteral("tl_datastream_dbg.xml"));
    remoteDeviceXml = getXmlPathIfExists(producerDirectory, QStringLiteral("tl_remotedevice_dbg.xml"));
}

std::shared_ptr<NodeMap> DriverNodemapFactory::createNodemapUseCustomXmlIfAvailable(
    const std::shared_ptr<torv::core::System>& module, const std::string& customXml) const {
    return createReportingDebugFile(module, customXml, systemXml, "system");
}

std::shared_ptr<NodeMap> DriverNodemapFactory::createNodemapUseCustomXmlIfAvailable(
    const std::shared_ptr<torv::core::Interface>& module, const std::string& customXml) const {
    return createReportingDebugFile(module, customXml, interfaceXml, "interface");
}

std::shared_ptr<NodeMap> DriverNodemapFactory::createNodemapUseCustomXmlIfAvailable(
    const std::shared_ptr<torv::core::Device>& module, const std::string& customXml) const {
    return createReportingDebugFile(module, customXml, deviceXml, "device");
}

std::shared_ptr<NodeMap> DriverNodemapFactory::createNodemapUseCustomXmlIfAvailable(
    const std::shared_ptr<torv::core::DataStream>& module, const std::string& customXml) const {
    return createReportingDebugFile(module, customXml, dataStreamXml, "stream");
}

std::shared_ptr<NodeMap> DriverNodemapFactory::createNodemapUseCustomXmlIfAvailable(
    const std::shared_ptr<torv::core::RemoteDevice>& module, const std::string& customXml) const {
    return createReportingDebugFile(module, customXml, remoteDeviceXml, "remote device");
}

std::shared_ptr<NodeMap> DriverNodemapFactory::createReportingDebugFile(
    const std::shared_ptr<torv::core::Module>& module, const std::string& customXml, const std::string& debugXml,
    const std::string& kind) const {
    if (customXml.empty()) {
        logCustomXmlLoad(debugXml, kind);
    }
    return createNodemap(module);
}

std::shared_ptr<NodeMap> DriverNodemapFactory::createNodemap(const std::shared_ptr<torv::core::Module>& module,
                                                             const std::string& /*unused*/) const {
    const std::vector<std::shared_ptr<torv::core::NodeMap>> nodeMaps = module->NodeMaps();
    if (nodeMaps.empty()) {
        throw std::runtime_error(tag + " No NodeMap found.");
    }
    return std::make_shared<NodeMap>(nodeMaps.front());
}

std::string DriverNodemapFactory::getXmlPathIfExists(const QDir& directory, const QString& fileName) const {
    const QString path = directory.absoluteFilePath(fileName);
    return QFileInfo::exists(path) ? path.toStdString() : std::string();
}

void DriverNodemapFactory::logCustomXmlLoad(const std::string& path, const std::string& kind) const {
    if (path.empty()) {
        return;
    }
    utilx::log::LoggingJournal::Instance().Log("Loading custom " + kind + " xml file: " + path +
                                                   " no possible with vyn_torv",
                                               tag + " Can't load custom xml", {}, {}, utilx::log::Level::Error,
                                               utilx::StatusCode::Success);
}

}  // namespace libkelvane
