#pragma once
// A module's port: raw register access through the producer, and the URLs of the module's
// descriptions.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "genicam/port.h"
#include "handle_registry.h"
#include "producer.h"

namespace torv_impl {

// One description URL of a port.
class PortUrl : public HandleObject {
public:
    enum class Scheme { Local, File, Other };

    PortUrl(const HandleObject* owner, std::string url);

    const std::string& Url() const { return url_; }
    Scheme GetScheme() const { return scheme_; }
    const std::string& FileName() const { return fileName_; }
    std::uint64_t RegisterAddress() const { return address_; }
    std::uint64_t FileSize() const { return size_; }
    // For "File:" URLs: the path as written in the URL, decoded.
    const std::string& FilePath() const { return filePath_; }

    // Facts the producer reports beside the URL text, for those the text lacks.
    void SetFileName(std::string name) { fileName_ = std::move(name); }
    void SetRegisterAddress(std::uint64_t address) { address_ = address; }
    void SetFileSize(std::uint64_t size) { size_ = size; }

private:
    std::string url_;
    Scheme scheme_ = Scheme::Other;
    std::string fileName_;
    std::string filePath_;
    std::uint64_t address_ = 0;
    std::uint64_t size_ = 0;
};

class Port : public HandleObject, public std::enable_shared_from_this<Port> {
public:
    // keepAlive holds the producer's module open while the port is in use.
    Port(const HandleObject* owner, Producer& producer, PORT_HANDLE handle, std::shared_ptr<void> keepAlive);

    void Read(std::uint64_t address, void* data, size_t size);
    void Write(std::uint64_t address, const void* data, size_t size);

    // The description URLs, read from the producer once and registered as handles.
    std::vector<std::shared_ptr<PortUrl>> Urls();
    // Puts the URL at index first, so entry 0 names the description in use.
    void MoveUrlToFront(size_t index);

    // The bytes of the description url names: read through this port ("Local:") or from a
    // file in the producer's folder ("File:"). Throws with a clear reason otherwise.
    std::vector<std::uint8_t> LoadDescription(const PortUrl& url);

    // An engine port over this port, keeping the producer's module open.
    std::shared_ptr<genicam::Port> EnginePort();

private:
    std::vector<std::shared_ptr<PortUrl>> ReadUrls();

    Producer& producer_;
    PORT_HANDLE handle_;
    std::shared_ptr<void> keepAlive_;
    std::mutex mutex_;
    bool urlsRead_ = false;
    std::vector<std::shared_ptr<PortUrl>> urls_;
};

// The canonical path of a "File:" description written as written in a URL of a producer in
// folder: relative paths start at the folder, and nothing outside it is accepted (code 4),
// whatever links or ".." lead there. Code 11 when no such file exists.
std::string ResolveDescriptionFile(const std::string& folder, const std::string& written);

// A description larger than this is refused before anything is allocated for it.
constexpr std::uint64_t kMaxDescriptionBytes = 64u << 20;

}  // namespace torv_impl
