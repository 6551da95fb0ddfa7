#pragma once
// Creates the camera core's node maps for the modules of one device while it is being opened,
// and reports the maker's debug description files lying beside the producer library, which
// cannot be loaded in place of a module's own description.

#include <QDir>
#include <QString>

#include <memory>
#include <string>

namespace torv::core {
class DataStream;
class Device;
class Interface;
class Module;
class RemoteDevice;
class System;
}  // namespace torv::core

namespace libkelvane {

class NodeMap;

class DriverNodemapFactory {
public:
    // Reads the device's serial number for the tag and, for the maker's own devices only
    // (vendor name exactly "Vyn"), looks for the debug description files beside the producer.
    // A failure to read the vendor or the producer path, or an expired parent, throws.
    explicit DriverNodemapFactory(const std::shared_ptr<torv::core::Device>& device);

    // A new node map over the module's first SDK node map, without poller or event listener.
    // With an empty customXml a debug description file of that module kind is reported as an
    // Error entry; a non-empty customXml is not loaded.
    std::shared_ptr<NodeMap> createNodemapUseCustomXmlIfAvailable(const std::shared_ptr<torv::core::System>& module,
                                                                  const std::string& customXml) const;
    std::shared_ptr<NodeMap> createNodemapUseCustomXmlIfAvailable(
        const std::shared_ptr<torv::core::Interface>& module, const std::string& customXml) const;
    std::shared_ptr<NodeMap> createNodemapUseCustomXmlIfAvailable(const std::shared_ptr<torv::core::Device>& module,
                                                                  const std::string& customXml) const;
    std::shared_ptr<NodeMap> createNodemapUseCustomXmlIfAvailable(
        const std::shared_ptr<torv::core::DataStream>& module, const std::string& customXml) const;
    std::shared_ptr<NodeMap> createNodemapUseCustomXmlIfAvailable(
        const std::shared_ptr<torv::core::RemoteDevice>& module, const std::string& customXml) const;

    // Wraps the module's first SDK node map; std::runtime_error "<tag> No NodeMap found." when the
    // module has none. The text is not used.
    std::shared_ptr<NodeMap> createNodemap(const std::shared_ptr<torv::core::Module>& module,
                                           const std::string& unused = {}) const;

    // The absolute path of fileName in directory when such a file exists, else an empty text.
    std::string getXmlPathIfExists(const QDir& directory, const QString& fileName) const;

    // One Error entry saying that the file at path cannot be loaded for the module kind; nothing
    // for an empty path.
    void logCustomXmlLoad(const std::string& path, const std::string& kind) const;

private:
    std::shared_ptr<NodeMap> createReportingDebugFile(const std::shared_ptr<torv::core::Module>& module,
                                                      const std::string& customXml, const std::string& debugXml,
                                                      const std::string& kind) const;

    std::string tag;  // "[serial]"
    std::string systemXml;
    std::string interfaceXml;
    std::string deviceXml;
    std::string dataStreamXml;
    std::string remoteDeviceXml;
};

}  // namespace libkelvane
