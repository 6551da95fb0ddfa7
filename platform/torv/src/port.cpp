/*
 * Turns the description URLs of a module into bytes, and carries register reads and writes to the
 * producer. The text of a URL is parsed once, when its PortUrl is built; ReadUrls then asks the
 * producer, or the file system, for facts the text did not give. Urls keeps that list under a
 * mutex and registers its entries as handles, and LoadDescription takes one entry and picks the
 * way to fetch it by scheme. Register access goes through Port::Read and Port::Write, also when
 * the GenICam engine calls through the adapter, which changes port errors into the engine's own.
 */
#include "port.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>

#include "c_call.h"

namespace torv_impl {
namespace {

// The casts to unsigned char matter: tolower is undefined for negative values, which a plain char
// above 127 can have.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// A '%' that is not followed by two hex digits is kept as it stands, so "a%20b" becomes "a b"
// while "100%" stays "100%". Decoding is a single pass: "%2541" gives "%41", not "A".
std::string PercentDecoded(const std::string& text) {
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            result.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            result.push_back(text[i]);
        }
    }
    return result;
}

// Zero stands for "unknown" as well as for a real zero. The limit of 16 digits, counted after a
// "0x" prefix is dropped, is what fits 64 bits, so strtoull cannot overflow. A bare "0x" is too
// short to lose its prefix, and its 'x' then makes it malformed.
std::uint64_t ParseHex(std::string text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text = text.substr(2);
    }
    if (text.empty() || text.size() > 16 ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return 0;  // a malformed number leaves the fact unknown
    }
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 16);
    return (end != nullptr && *end == '\0') ? value : 0;
}

// Both kinds of slash separate components. A path that ends in one gives an empty name, which
// ReadUrls takes as a name to ask the producer for.
std::string LastComponent(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Converts a port failure into the engine's error, keeping the kind where there is one.
[[noreturn]] void RethrowForEngine(const Error& e) {
    // Codes without a case below stay Generic; the message still carries the detail.
    // Producer::Check has already folded several GenTL errors into one code, so GC_ERR_BUSY, for
    // example, arrives here as BAD_ACCESS and leaves as AccessDenied.
    genicam::ErrorKind kind = genicam::ErrorKind::Generic;
    switch (e.Code()) {
        case TORV_RETURN_CODE_BAD_ACCESS: kind = genicam::ErrorKind::AccessDenied; break;
        case TORV_RETURN_CODE_TIMEOUT: kind = genicam::ErrorKind::Timeout; break;
        case TORV_RETURN_CODE_NOT_AVAILABLE: kind = genicam::ErrorKind::NotAvailable; break;
        case TORV_RETURN_CODE_NOT_IMPLEMENTED: kind = genicam::ErrorKind::NotImplemented; break;
        default: break;
    }
    throw genicam::Error(kind, e.what());
}

// Lets the engine use a Port without knowing this library's Error type. Only Error is converted;
// other exceptions, such as std::bad_alloc, pass through unchanged. The shared pointer keeps the
// Port, and with it the producer's module, alive for as long as the engine holds the adapter.
class EnginePortAdapter : public genicam::Port {
public:
    explicit EnginePortAdapter(std::shared_ptr<torv_impl::Port> port) : port_(std::move(port)) {}
    void Read(std::uint64_t address, void* data, std::size_t length) override {
        try {
            port_->Read(address, data, length);
        } catch (const Error& e) {
            RethrowForEngine(e);
        }
    }
    void Write(std::uint64_t address, const void* data, std::size_t length) override {
        try {
            port_->Write(address, data, length);
        } catch (const Error& e) {
            RethrowForEngine(e);
        }
    }

private:
    std::shared_ptr<torv_impl::Port> port_;
};

}  // namespace

// Parsing does not throw on malformed text: what cannot be read stays empty or zero, for ReadUrls
// to fill in or LoadDescription to refuse. A URL with neither known prefix keeps Scheme::Other.
PortUrl::PortUrl(const HandleObject* owner, std::string url) : HandleObject(owner), url_(std::move(url)) {
    std::string rest;
    if (StartsWithNoCase(url_, "local:")) {
        // "Local:name.xml;address;length", both numbers in hexadecimal; a query may follow.
        scheme_ = Scheme::Local;
        rest = url_.substr(6);
        const size_t query = rest.find('?');
        rest = rest.substr(0, query);
        // "Local:cam.xml;F0000;1A2B" gives the name "cam.xml", the address 0xF0000 and the size
        // 0x1A2B, which is 6699 bytes. Without a second semicolon the size stays 0.
        const size_t first = rest.find(';');
        fileName_ = rest.substr(0, first);
        if (first != std::string::npos) {
            const size_t second = rest.find(';', first + 1);
            address_ = ParseHex(rest.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1));
            if (second != std::string::npos) {
                size_ = ParseHex(rest.substr(second + 1));
            }
        }
        fileName_ = LastComponent(fileName_);
    } else if (StartsWithNoCase(url_, "file:")) {
        scheme_ = Scheme::File;
        rest = url_.substr(5);
        rest = rest.substr(0, rest.find('?'));
        if (rest.compare(0, 2, "//") == 0) {
            // "file:///abs/path" or "file://localhost/abs/path": drop the authority.
            const size_t pathStart = rest.find('/', 2);
            rest = pathStart == std::string::npos ? std::string() : rest.substr(pathStart);
        }
        // Decoded only after the query was cut off, so a "%3F" in the name becomes a literal '?'
        // instead of ending the path.
        filePath_ = PercentDecoded(rest);
        fileName_ = LastComponent(filePath_);
    } else {
        fileName_ = LastComponent(url_.substr(0, url_.find('?')));
    }
}

Port::Port(const HandleObject* owner, Producer& producer, PORT_HANDLE handle, std::shared_ptr<void> keepAlive)
    : HandleObject(owner), producer_(producer), handle_(handle), keepAlive_(std::move(keepAlive)) {}

// Reads exactly size bytes or throws. This takes no lock of its own, so Urls can hold mutex_
// without affecting register access.
void Port::Read(std::uint64_t address, void* data, size_t size) {
    if (size > 0) {
        RequireArgument(data, "data");
    }
    // The producer takes the wanted length in this variable and puts the length it handled there.
    // A short transfer can come with a success code, hence the comparison after Check.
    size_t done = size;
    producer_.Check(producer_.Api().GCReadPort(handle_, address, data, &done), "GCReadPort");
    if (done != size) {
        throw Error(TORV_RETURN_CODE_ERROR, "GCReadPort read " + std::to_string(done) + " of " +
                                                std::to_string(size) + " bytes");
    }
}

// Mirrors Read: a partial write is an error, although some bytes may already have reached the
// device by then.
void Port::Write(std::uint64_t address, const void* data, size_t size) {
    if (size > 0) {
        RequireArgument(data, "data");
    }
    size_t done = size;
    producer_.Check(producer_.Api().GCWritePort(handle_, address, data, &done), "GCWritePort");
    if (done != size) {
        throw Error(TORV_RETURN_CODE_ERROR, "GCWritePort wrote " + std::to_string(done) + " of " +
                                                std::to_string(size) + " bytes");
    }
}

std::vector<std::shared_ptr<PortUrl>> Port::ReadUrls() {
    const GenTlFunctions& api = producer_.Api();
    std::vector<std::shared_ptr<PortUrl>> urls;
    if (api.GCGetNumPortURLs != nullptr && api.GCGetPortURLInfo != nullptr) {
        uint32_t count = 0;
        producer_.Check(api.GCGetNumPortURLs(handle_, &count), "GCGetNumPortURLs");
        for (uint32_t index = 0; index < count; ++index) {
            // Binds a command to the current index and gives back a query of the form QueryString
            // and QueryNumber call, possibly twice. The index is captured by value, the function
            // table by reference, so the query must not outlive this call.
            auto info = [&](URL_INFO_CMD command) {
                return [this, index, command, &api](INFO_DATATYPE* type, void* buffer, size_t* size) {
                    return api.GCGetPortURLInfo(handle_, index, command, type, buffer, size);
                };
            };
            auto url = std::make_shared<PortUrl>(this, producer_.QueryString(info(URL_INFO_URL), "GCGetPortURLInfo"));
            // The other facts are optional and asked only when the URL text lacks them: some
            // producers that lack them leave their refusal standing for every later port read,
            // and nothing may make the description read fail.
            if (url->FileName().empty()) {
                try {
                    url->SetFileName(producer_.QueryString(info(URL_INFO_FILENAME), "GCGetPortURLInfo"));
                } catch (const Error&) {
                }
            }
            // A size of 0 means the text gave none or an unreadable one; the address is then asked
            // for again as well, replacing the parsed one. If only the size query fails, the size
            // stays 0 and LoadDescription refuses the URL.
            if (url->GetScheme() == PortUrl::Scheme::Local && url->FileSize() == 0) {
                try {
                    url->SetRegisterAddress(producer_.QueryNumber(info(URL_INFO_FILE_REGISTER_ADDRESS), "GCGetPortURLInfo"));
                    url->SetFileSize(producer_.QueryNumber(info(URL_INFO_FILE_SIZE), "GCGetPortURLInfo"));
                } catch (const Error&) {
                }
            }
            urls.push_back(std::move(url));
        }
    } else if (api.GCGetPortURL != nullptr) {
        // The older call offers a single URL: first its length is asked for with a null buffer,
        // then its text. The resize drops the terminator and anything after it, and an empty text
        // adds no entry.
        size_t size = 0;
        producer_.Check(api.GCGetPortURL(handle_, nullptr, &size), "GCGetPortURL");
        std::string text(size, '\0');
        producer_.Check(api.GCGetPortURL(handle_, text.data(), &size), "GCGetPortURL");
        text.resize(strnlen(text.c_str(), text.size()));
        if (!text.empty()) {
            urls.push_back(std::make_shared<PortUrl>(this, text));
        }
    }
    // This size is only for reporting, so a file that cannot be found leaves it as it was.
    // LoadDescription measures the file again and does its own check of where it lies.
    for (const std::shared_ptr<PortUrl>& url : urls) {
        if (url->GetScheme() == PortUrl::Scheme::File) {
            struct stat info {};
            const std::string path = url->FilePath().empty() || url->FilePath()[0] == '/'
                                         ? url->FilePath()
                                         : producer_.Folder() + "/" + url->FilePath();
            if (::stat(path.c_str(), &info) == 0) {
                url->SetFileSize(static_cast<std::uint64_t>(info.st_size));
            }
        }
    }
    return urls;
}

std::vector<std::shared_ptr<PortUrl>> Port::Urls() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The flag is set only after reading and registering succeeded, so a call that throws leaves
    // the next one to try again. Callers get a copy of the list, but the PortUrl objects in it are
    // shared.
    if (!urlsRead_) {
        urls_ = ReadUrls();
        for (const std::shared_ptr<PortUrl>& url : urls_) {
            HandleRegistry::Instance().Add(url);
        }
        urlsRead_ = true;
    }
    return urls_;
}

// Moves one entry and keeps the order of the others: with index 2, A B C D becomes C A B D. An
// index past the end, or a list not yet read, changes nothing.
void Port::MoveUrlToFront(size_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < urls_.size()) {
        std::rotate(urls_.begin(), urls_.begin() + static_cast<std::ptrdiff_t>(index),
                    urls_.begin() + static_cast<std::ptrdiff_t>(index) + 1);
    }
}

std::vector<std::uint8_t> Port::LoadDescription(const PortUrl& url) {
    switch (url.GetScheme()) {
        case PortUrl::Scheme::Local: {
            // Checked before the allocation, since the size comes from the producer and could be
            // any 64-bit number.
            if (url.FileSize() == 0 || url.FileSize() > kMaxDescriptionBytes) {
                throw Error(TORV_RETURN_CODE_ERROR, "'" + url.Url() + "' gives an unusable size of " +
                                                        std::to_string(url.FileSize()) + " bytes");
            }
            std::vector<std::uint8_t> bytes(static_cast<size_t>(url.FileSize()));
            constexpr size_t kChunk = 64 * 1024;  // producers may limit the length of one read
            // The last piece is whatever remains: 150000 bytes are read as 65536, 65536 and 18928.
            for (size_t offset = 0; offset < bytes.size(); offset += kChunk) {
                Read(url.RegisterAddress() + offset, bytes.data() + offset, std::min(kChunk, bytes.size() - offset));
            }
            return bytes;
        }
        case PortUrl::Scheme::File: {
            const std::string canonical = ResolveDescriptionFile(producer_.Folder(), url.FilePath());
            // Opened at its end so that tellg gives the size; the seek back to 0 below is needed
            // before reading.
            std::ifstream file(canonical, std::ios::binary | std::ios::ate);
            const std::streamoff size = file ? static_cast<std::streamoff>(file.tellg()) : -1;
            if (size <= 0 || static_cast<std::uint64_t>(size) > kMaxDescriptionBytes) {
                throw Error(TORV_RETURN_CODE_ERROR, "'" + url.Url() + "' is empty, unreadable or too large");
            }
            std::vector<std::uint8_t> bytes(static_cast<size_t>(size));
            file.seekg(0);
            file.read(reinterpret_cast<char*>(bytes.data()), size);
            if (!file) {
                throw Error(TORV_RETURN_CODE_ERROR, "'" + url.Url() + "' could not be read");
            }
            return bytes;
        }
        case PortUrl::Scheme::Other: break;
    }
    throw Error(TORV_RETURN_CODE_NOT_IMPLEMENTED, "'" + url.Url() + "' uses a scheme that is not supported");
}

// Both the file and the folder are made canonical before they are compared, because links or ".."
// in either would make a plain text comparison meaningless.
std::string ResolveDescriptionFile(const std::string& folder, const std::string& written) {
    const std::string path = !written.empty() && written[0] == '/' ? written : folder + "/" + written;
    char resolved[PATH_MAX];
    char resolvedFolder[PATH_MAX];
    if (written.empty() || ::realpath(path.c_str(), resolved) == nullptr) {
        throw Error(TORV_RETURN_CODE_NOT_FOUND, "the description file '" + written + "' does not exist");
    }
    const std::string base = ::realpath(folder.c_str(), resolvedFolder) != nullptr ? resolvedFolder : folder;
    const std::string canonical = resolved;
    // The slash added to the base matters: with the folder "/opt/cam" it accepts "/opt/cam/a.xml"
    // but refuses "/opt/camera/a.xml".
    if (canonical.compare(0, base.size() + 1, base + "/") != 0) {
        throw Error(TORV_RETURN_CODE_BAD_ACCESS,
                    "the description file '" + written + "' lies outside the producer's folder " + base);
    }
    return canonical;
}

// The Port must already be owned by a shared_ptr, or shared_from_this throws. Each call makes a
// new adapter over the same Port.
std::shared_ptr<genicam::Port> Port::EnginePort() {
    return std::make_shared<EnginePortAdapter>(shared_from_this());
}

}  // namespace torv_impl
