#include "built_in_description.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "genicam/error.h"

namespace torv_impl {
namespace {

// Each feature owns one slot of the port's address space.
constexpr std::uint64_t kSlotSize = 0x100;

std::string Address(size_t slot) {
    std::ostringstream text;
    text << "0x" << std::hex << slot * kSlotSize;
    return text.str();
}

class BuiltInPort : public genicam::Port {
public:
    explicit BuiltInPort(std::vector<BuiltInFeature> features) : features_(std::move(features)) {}

    void Read(std::uint64_t address, void* data, std::size_t length) override {
        const std::uint64_t slot = address / kSlotSize;
        const std::uint64_t offset = address % kSlotSize;
        if (slot >= features_.size() || offset + length > kSlotSize) {
            throw genicam::Error(genicam::ErrorKind::Generic, "no built-in feature at this address");
        }
        unsigned char bytes[kSlotSize] = {0};
        const BuiltInFeature& feature = features_[slot];
        if (feature.text && feature.entries.empty()) {
            const std::string value = feature.text();
            std::memcpy(bytes, value.data(), std::min<size_t>(value.size(), kSlotSize - 1));
        } else {
            std::int64_t value = 0;
            if (!feature.entries.empty()) {
                const std::string text = feature.text();
                const auto found = std::find(feature.entries.begin(), feature.entries.end(), text);
                value = static_cast<std::int64_t>(found == feature.entries.end() ? feature.entries.size() - 1
                                                                                  : found - feature.entries.begin());
            } else {
                value = feature.number();
            }
            for (int i = 0; i < 8; ++i) {  // little endian, as the description says
                bytes[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(value) >> (8 * i));
            }
        }
        std::memcpy(data, bytes + offset, length);
    }

    void Write(std::uint64_t, const void*, std::size_t) override {
        throw genicam::Error(genicam::ErrorKind::AccessDenied, "built-in features are read-only");
    }

private:
    std::vector<BuiltInFeature> features_;
};

}  // namespace

std::string BuiltInDescription::Xml() const {
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        << "<RegisterDescription ModelName=\"" << modelName << "\" VendorName=\"Kelvane\""
        << " StandardNameSpace=\"None\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\""
        << " SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\""
        << " ProductGuid=\"00000000-0000-0000-0000-000000000000\""
        << " VersionGuid=\"00000000-0000-0000-0000-000000000000\""
        << " xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n";
    xml << "  <Category Name=\"Root\">\n";
    for (const BuiltInFeature& feature : features) {
        xml << "    <pFeature>" << feature.name << "</pFeature>\n";
    }
    xml << "  </Category>\n";
    for (size_t slot = 0; slot < features.size(); ++slot) {
        const BuiltInFeature& feature = features[slot];
        const std::string common = "    <Address>" + Address(slot) + "</Address>\n" +
                                   "    <Length>" + std::string(feature.text && feature.entries.empty() ? "256" : "8") +
                                   "</Length>\n    <AccessMode>RO</AccessMode>\n    <pPort>Port</pPort>\n"
                                   "    <Cachable>NoCache</Cachable>\n";
        if (feature.text && feature.entries.empty()) {
            xml << "  <StringReg Name=\"" << feature.name << "\">\n" << common << "  </StringReg>\n";
            continue;
        }
        const std::string registerName = feature.entries.empty() ? feature.name : feature.name + "Reg";
        xml << "  <IntReg Name=\"" << registerName << "\">\n"
            << (feature.entries.empty() ? "" : "    <Visibility>Invisible</Visibility>\n") << common
            << "    <Sign>Signed</Sign>\n    <Endianess>LittleEndian</Endianess>\n  </IntReg>\n";
        if (!feature.entries.empty()) {
            xml << "  <Enumeration Name=\"" << feature.name << "\">\n";
            for (size_t index = 0; index < feature.entries.size(); ++index) {
                xml << "    <EnumEntry Name=\"EnumEntry_" << feature.name << "_" << feature.entries[index] << "\">\n"
                    << "      <Value>" << index << "</Value>\n"
                    << "      <Symbolic>" << feature.entries[index] << "</Symbolic>\n    </EnumEntry>\n";
            }
            xml << "    <pValue>" << registerName << "</pValue>\n  </Enumeration>\n";
        }
    }
    xml << "  <Port Name=\"Port\"/>\n</RegisterDescription>\n";
    return xml.str();
}

std::shared_ptr<genicam::Port> BuiltInDescription::MakePort() const {
    return std::make_shared<BuiltInPort>(features);
}

}  // namespace torv_impl
