/*
 * Loads GenTL producers as shared libraries, at most one live instance per file, and turns their
 * error codes into this library's errors. Load opens the file, reserves its identity, has it
 * tried, maps it, fills the function table and initialises it; checks between these steps make
 * sure the file stayed the same. A table shared by the process records what is loaded, being
 * loaded or once mapped. After that, calls go through the function table, with Check turning a
 * failure into an Error that carries the producer's own text. Transport layers and interfaces are
 * cached by weak pointers, so one that is open is shared and one that was released is opened anew.
 */
#include "producer.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

#include "c_call.h"
#include "gentl_handles.h"
#include "left_running.h"
#include "producer_crash_note.h"
#include "producer_trial.h"

namespace torv_impl {
namespace {

using Identity = std::pair<std::uint64_t, std::uint64_t>;

// Producers loaded now, by file identity: the same file under two paths is one producer.
// Different files load side by side (each trial takes its time); one file is loaded once.
struct LoadedProducers {
    // Not recursive, so a Producer must not lose its last reference while this is held: its
    // destructor would deadlock.
    std::mutex mutex;  // guards the rest; taken by producers' destructors
    // Weak, so that this table does not keep a producer alive; an expired entry counts as not
    // loaded.
    std::map<Identity, std::weak_ptr<Producer>> byIdentity;
    // Files whose Load is still under way. It lets the mutex be released during the slow trial
    // while a second load of the same file is still refused.
    std::set<Identity> loading;
    // Every file mapped in this process, as it was when first mapped; never unmapped.
    std::map<Identity, struct stat> mapped;
};

LoadedProducers& Loaded() {
    // Allocated and deliberately not freed, so that a producer destroyed during program exit still
    // finds the mutex and the maps.
    static LoadedProducers* loaded = new LoadedProducers();
    return *loaded;
}

// Used for messages only. Codes of a producer's own share one name, which is why Check also prints
// the number.
const char* GenTlErrorName(GC_ERROR error) {
    switch (error) {
        case GC_ERR_ERROR: return "GC_ERR_ERROR";
        case GC_ERR_NOT_INITIALIZED: return "GC_ERR_NOT_INITIALIZED";
        case GC_ERR_NOT_IMPLEMENTED: return "GC_ERR_NOT_IMPLEMENTED";
        case GC_ERR_RESOURCE_IN_USE: return "GC_ERR_RESOURCE_IN_USE";
        case GC_ERR_ACCESS_DENIED: return "GC_ERR_ACCESS_DENIED";
        case GC_ERR_INVALID_HANDLE: return "GC_ERR_INVALID_HANDLE";
        case GC_ERR_INVALID_ID: return "GC_ERR_INVALID_ID";
        case GC_ERR_NO_DATA: return "GC_ERR_NO_DATA";
        case GC_ERR_INVALID_PARAMETER: return "GC_ERR_INVALID_PARAMETER";
        case GC_ERR_IO: return "GC_ERR_IO";
        case GC_ERR_TIMEOUT: return "GC_ERR_TIMEOUT";
        case GC_ERR_ABORT: return "GC_ERR_ABORT";
        case GC_ERR_INVALID_BUFFER: return "GC_ERR_INVALID_BUFFER";
        case GC_ERR_NOT_AVAILABLE: return "GC_ERR_NOT_AVAILABLE";
        case GC_ERR_INVALID_ADDRESS: return "GC_ERR_INVALID_ADDRESS";
        case GC_ERR_BUFFER_TOO_SMALL: return "GC_ERR_BUFFER_TOO_SMALL";
        case GC_ERR_INVALID_INDEX: return "GC_ERR_INVALID_INDEX";
        case GC_ERR_PARSING_CHUNK_DATA: return "GC_ERR_PARSING_CHUNK_DATA";
        case GC_ERR_INVALID_VALUE: return "GC_ERR_INVALID_VALUE";
        case GC_ERR_RESOURCE_EXHAUSTED: return "GC_ERR_RESOURCE_EXHAUSTED";
        case GC_ERR_OUT_OF_MEMORY: return "GC_ERR_OUT_OF_MEMORY";
        case GC_ERR_BUSY: return "GC_ERR_BUSY";
        case GC_ERR_AMBIGUOUS: return "GC_ERR_AMBIGUOUS";
        default: return "custom GenTL error";
    }
}

// The producer's own text for its last failure on this thread; empty when it has none.
std::string ProducerReason(const GenTlFunctions& api) {
    if (api.GCGetLastError == nullptr) {
        return std::string();
    }
    // A limit on the length the producer claims, so that a wrong one cannot cause a huge
    // allocation. A longer text is dropped, not cut.
    constexpr size_t kMaxReason = 64 * 1024;
    GC_ERROR code = GC_ERR_SUCCESS;
    size_t size = 0;
    if (api.GCGetLastError(&code, nullptr, &size) != GC_ERR_SUCCESS || size == 0 || size > kMaxReason) {
        return std::string();
    }
    // One byte more than asked for, kept zero, so the text ends within the buffer even if the
    // producer leaves out the terminator.
    std::vector<char> text(size + 1, '\0');
    if (api.GCGetLastError(&code, text.data(), &size) != GC_ERR_SUCCESS) {
        return std::string();
    }
    return std::string(text.data(), strnlen(text.data(), text.size() - 1));
}

[[noreturn]] void ThrowLoadError(const std::string& path, const std::string& reason) {
    throw Error(TORV_RETURN_CODE_CTI_LOADING_ERROR, "cannot load the producer '" + path + "': " + reason);
}

}  // namespace

// Several GenTL errors share one code here, so the original cannot be recovered from the result;
// Check keeps its name in the message. RethrowForEngine in port.cpp depends on this mapping for
// the kinds the engine sees.
int CodeOfGenTlError(GC_ERROR error) noexcept {
    switch (error) {
        case GC_ERR_SUCCESS: return TORV_RETURN_CODE_SUCCESS;
        case GC_ERR_NOT_INITIALIZED: return TORV_RETURN_CODE_NOT_INITIALIZED;
        case GC_ERR_ABORT: return TORV_RETURN_CODE_ABORTED;
        case GC_ERR_RESOURCE_IN_USE:
        case GC_ERR_ACCESS_DENIED:
        case GC_ERR_BUSY: return TORV_RETURN_CODE_BAD_ACCESS;
        case GC_ERR_RESOURCE_EXHAUSTED:
        case GC_ERR_OUT_OF_MEMORY: return TORV_RETURN_CODE_BAD_ALLOC;
        case GC_ERR_BUFFER_TOO_SMALL: return TORV_RETURN_CODE_BUFFER_TOO_SMALL;
        case GC_ERR_INVALID_ADDRESS: return TORV_RETURN_CODE_INVALID_ADDRESS;
        case GC_ERR_INVALID_PARAMETER:
        case GC_ERR_INVALID_BUFFER:
        case GC_ERR_INVALID_VALUE: return TORV_RETURN_CODE_INVALID_ARGUMENT;
        case GC_ERR_INVALID_HANDLE: return TORV_RETURN_CODE_INVALID_HANDLE;
        case GC_ERR_INVALID_ID: return TORV_RETURN_CODE_NOT_FOUND;
        case GC_ERR_INVALID_INDEX: return TORV_RETURN_CODE_OUT_OF_RANGE;
        case GC_ERR_TIMEOUT: return TORV_RETURN_CODE_TIMEOUT;
        case GC_ERR_NO_DATA:
        case GC_ERR_NOT_AVAILABLE: return TORV_RETURN_CODE_NOT_AVAILABLE;
        case GC_ERR_NOT_IMPLEMENTED: return TORV_RETURN_CODE_NOT_IMPLEMENTED;
        default: return TORV_RETURN_CODE_ERROR;  // ERROR, IO, PARSING_CHUNK_DATA, AMBIGUOUS, custom codes
    }
}

namespace {

// A producer file opened for its trial and load, held until they are done, so that its file
// number cannot go to another file meanwhile: the trial and the load are of this file, as it
// is now (compared by device, number, size, modification and change times before and after
// each). Never blocks: a FIFO in its place is refused, not waited on.
struct OpenedFile {
    std::string resolved;
    int fd = -1;
    // Taken from the open descriptor, not from the path, and used as the reference that later
    // checks compare against.
    struct stat info {};
    OpenedFile() = default;
    // A copy would close the same descriptor twice, the second time perhaps one that by then
    // belongs to another file.
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    ~OpenedFile() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// Fills file in place, so that its destructor closes the descriptor even when a later check here
// throws.
void OpenProducerFile(const std::string& path, OpenedFile* file) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        ThrowLoadError(path, std::strerror(errno));
    }
    // The path with its links resolved. Load uses it from here on, so Producer::Folder names the
    // folder of the real file and not that of a link to it.
    file->resolved = resolved;
    // Up to 20 attempts with 20 ms between them, so about 0.4 seconds at most. Errors other than
    // these four, such as a missing permission, end the loop at once.
    for (int attempt = 0; attempt < 20; ++attempt) {
        file->fd = ::open(resolved, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (file->fd >= 0 || (errno != EMFILE && errno != ENFILE && errno != EINTR && errno != ENOMEM)) {
            break;
        }
        ::usleep(20000);  // out of descriptors for now: another thread may give some back
    }
    if (file->fd < 0) {
        ThrowLoadError(path, std::strerror(errno));
    }
    // O_NONBLOCK lets the open succeed on a FIFO; it is this check that turns away whatever is not
    // a regular file.
    if (::fstat(file->fd, &file->info) != 0 || !S_ISREG(file->info.st_mode)) {
        ThrowLoadError(path, "not a regular file");
    }
}

// Tried before the loader sees it: mapping a cut or damaged file, or running code that
// crashes or hangs, would take this process with it. A problem already reported for this
// file as it is is code 14, not to be reported again.
void RequireSound(const std::string& path, const OpenedFile& file) {
    const FileVerdict verdict = ProducerFileProblem(file.resolved, file.info);
    if (verdict.problem.empty()) {
        return;
    }
    if (verdict.toldBefore) {
        throw Error(TORV_RETURN_CODE_NOT_AVAILABLE, "the producer '" + path + "' is left out: " + verdict.problem);
    }
    ThrowLoadError(path, verdict.problem);
}

}  // namespace

// Runs the same trial as Load but maps nothing into this process and reserves nothing. Returning
// normally means that no problem was found.
void Producer::Try(const std::string& path) {
    OpenedFile file;
    OpenProducerFile(path, &file);
    RequireSound(path, file);
}

// Either returns an initialised producer or throws; a file that is already loaded, or being loaded
// by another thread, is refused rather than shared. The caller owns the result, and the
// process-wide table only watches it.
std::shared_ptr<Producer> Producer::Load(const std::string& path) {
    OpenedFile file;
    OpenProducerFile(path, &file);
    const int opened = file.fd;
    const struct stat& info = file.info;
    const char* const resolved = file.resolved.c_str();
    // Device and inode number together name the file, so links and different spellings of the path
    // lead to the same entry.
    const Identity identity(static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino));
    LoadedProducers& loaded = Loaded();
    {
        std::lock_guard<std::mutex> lock(loaded.mutex);
        const auto known = loaded.byIdentity.find(identity);
        // The order of the tests matters: the identity is reserved only if no live producer has
        // it. A failed insert means another thread is loading the file, and its reservation must
        // stay, which is why LoadEnds is created only after this block.
        if ((known != loaded.byIdentity.end() && !known->second.expired()) || !loaded.loading.insert(identity).second) {
            throw Error(TORV_RETURN_CODE_NOT_AVAILABLE, "the producer '" + path + "' is already loaded");
        }
    }
    // Gives the reservation back on success and on each throw below. It is destroyed after the
    // locks taken later in this function, so it can take the mutex itself.
    struct LoadEnds {
        LoadedProducers& loaded;
        Identity identity;
        ~LoadEnds() {
            std::lock_guard<std::mutex> lock(loaded.mutex);
            loaded.loading.erase(identity);
        }
    } loadEnds{loaded, identity};

    RequireSound(path, file);
    // Both views are needed. The descriptor shows a file changed in place; the path shows one
    // replaced by another, since the open descriptor would still refer to the old file. The loader
    // opens the path, so that must still lead to the file that was tried.
    const auto unchanged = [&] {
        struct stat now {};
        struct stat atPath {};
        return ::fstat(opened, &now) == 0 && SameFile(info, now) && ::stat(resolved, &atPath) == 0 &&
               SameFile(info, atPath);
    };
    if (!unchanged()) {
        ThrowLoadError(path, "the file changed while it was tried");
    }
    {
        // The loader gives back a file it has mapped before, as it was then: one changed in
        // place since is not what was tried now.
        std::lock_guard<std::mutex> lock(loaded.mutex);
        // A file that was mapped and has not changed since may be loaded again; its earlier
        // mapping is simply reused.
        const auto mapped = loaded.mapped.find(identity);
        if (mapped != loaded.mapped.end() && !SameFile(mapped->second, info)) {
            ThrowLoadError(path, "the file changed in place since this program loaded it; restart the program to load it");
        }
    }

    // From here on a throw also runs the destructor, so the failure paths below clear GCCloseLib
    // whenever GCInitLib has not succeeded.
    std::shared_ptr<Producer> producer(new Producer());
    producer->path_ = resolved;
    producer->identity_[0] = identity.first;
    producer->identity_[1] = identity.second;
    producer->library_ = OpenProducer(producer->path_);
    if (producer->library_ == nullptr) {
        const char* reason = ::dlerror();
        ThrowLoadError(path, reason ? reason : "dlopen failed");
    }
    GuardTheEndAfterLoad();
    {
        std::lock_guard<std::mutex> lock(loaded.mutex);
        // emplace leaves an existing entry alone, so the facts stay those of the first mapping.
        // Recorded before the later checks, because the library remains mapped even if one of them
        // fails.
        loaded.mapped.emplace(identity, info);
    }
    if (!unchanged()) {
        // Its start-up code has run, but none of its functions is called.
        producer->api_.GCCloseLib = nullptr;
        ThrowLoadError(path, "the file changed while it was loaded");
    }
    std::vector<std::string> missing;
    // Gives each slot its own function type from a single dlsym call. Missing required names are
    // collected instead of thrown at once, so the error lists them together; an optional one
    // leaves a null slot that callers must test, as ProducerReason does.
    auto resolve = [&](auto& slot, const char* name, bool required) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(producer->library_, name));
        if (slot == nullptr && required) {
            missing.push_back(name);
        }
    };
#define TORV_RESOLVE_REQUIRED(name) resolve(producer->api_.name, #name, true);
#define TORV_RESOLVE_OPTIONAL(name) resolve(producer->api_.name, #name, false);
    TORV_GENTL_FUNCTIONS(TORV_RESOLVE_REQUIRED, TORV_RESOLVE_OPTIONAL)
#undef TORV_RESOLVE_REQUIRED
#undef TORV_RESOLVE_OPTIONAL
    if (!missing.empty()) {
        std::string list;
        for (const std::string& name : missing) {
            list += (list.empty() ? "" : ", ") + name;
        }
        producer->api_.GCCloseLib = nullptr;  // never initialised, so never closed
        ThrowLoadError(path, "it lacks the GenTL functions " + list);
    }
    // Called only when the required functions are present. The reason is fetched right after a
    // failure, before another call into the producer could replace it.
    const GC_ERROR init = producer->api_.GCInitLib();
    if (init != GC_ERR_SUCCESS) {
        producer->api_.GCCloseLib = nullptr;
        const std::string reason = ProducerReason(producer->api_);
        ThrowLoadError(path, std::string("GCInitLib failed with ") + GenTlErrorName(init) +
                                 (reason.empty() ? std::string() : ": " + reason));
    }
    std::lock_guard<std::mutex> lock(loaded.mutex);
    // Entered while the identity is still in loading: the lock is released first and LoadEnds
    // clears the reservation afterwards, so there is no moment when a second Load would find
    // neither.
    loaded.byIdentity[identity] = producer;
    return producer;
}

// GCCloseLib is null here when initialisation did not succeed, and is then skipped.
Producer::~Producer() {
    if (api_.GCCloseLib != nullptr) {
        api_.GCCloseLib();
    }
    // The library stays loaded: threads the producer started may still run its code, and its
    // clean-up at unload is code nobody has tried. A later load of the file takes it as it is.
    LoadedProducers& loaded = Loaded();
    std::lock_guard<std::mutex> lock(loaded.mutex);
    const auto known = loaded.byIdentity.find(std::make_pair(identity_[0], identity_[1]));
    // This object's own weak pointer has expired by now. An entry that has not expired belongs to
    // a newer producer of the same file and must stay.
    if (known != loaded.byIdentity.end() && known->second.expired()) {
        loaded.byIdentity.erase(known);
    }
}

// "/opt/cam/p.cti" gives "/opt/cam". A file directly under the root gives an empty string, to
// which callers add "/" and so still get an absolute path.
std::string Producer::Folder() const {
    const size_t slash = path_.rfind('/');
    return slash == std::string::npos ? std::string(".") : path_.substr(0, slash);
}

// Must run on the thread that made the call and before another call to the producer, since the
// text it fetches describes that thread's last failure. The call argument appears only in the
// message.
void Producer::Check(GC_ERROR result, const char* call) const {
    if (result == GC_ERR_SUCCESS) {
        return;
    }
    const std::string reason = ProducerReason(api_);
    std::string message = std::string(call) + " failed with " + GenTlErrorName(result) + " (" +
                          std::to_string(result) + ")";
    if (!reason.empty()) {
        message += ": " + reason;
    }
    throw Error(CodeOfGenTlError(result), message);
}

void Producer::ThrowMissing(const char* name) const {
    throw Error(TORV_RETURN_CODE_NOT_AVAILABLE, std::string("the producer does not offer ") + name);
}

// Asks twice: with a null buffer for the size, then for the text. For "abc" a producer answers 4
// with the terminator, and the result has 3 characters.
std::string Producer::QueryString(const InfoQuery& query, const char* call) const {
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    size_t size = 0;
    Check(query(&type, nullptr, &size), call);
    if (size == 0) {
        return std::string();
    }
    std::vector<char> buffer(size, '\0');
    Check(query(&type, buffer.data(), &size), call);
    // The smaller of the two sizes is used because the second call may change size, and a larger
    // value must not lead to reading past the buffer.
    const size_t length = strnlen(buffer.data(), std::min(size, buffer.size()));
    return std::string(buffer.data(), length);
}

// The width comes from the size the producer reports, not from the data type, so 2 bytes are read
// as a 16-bit number. The bytes are taken in the machine's own order and without a sign; other
// sizes, such as 3 or 16, are errors.
std::uint64_t Producer::QueryNumber(const InfoQuery& query, const char* call) const {
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    unsigned char bytes[16] = {0};
    size_t size = sizeof bytes;
    Check(query(&type, bytes, &size), call);
    switch (size) {
        case 1: return bytes[0];
        case 2: { std::uint16_t v; std::memcpy(&v, bytes, 2); return v; }
        case 4: { std::uint32_t v; std::memcpy(&v, bytes, 4); return v; }
        case 8: { std::uint64_t v; std::memcpy(&v, bytes, 8); return v; }
        default: throw Error(TORV_RETURN_CODE_ERROR, std::string(call) + " answered " + std::to_string(size) +
                                                        " bytes where a number was expected");
    }
}

// The lock is held across TLOpen so that two threads asking together get one handle. The transport
// layer receives a shared pointer to this producer, which therefore must itself be owned by a
// shared_ptr.
std::shared_ptr<TransportLayer> Producer::OpenTransportLayer() {
    std::lock_guard<std::mutex> lock(tlMutex_);
    if (std::shared_ptr<TransportLayer> open = transportLayer_.lock()) {
        return open;
    }
    TL_HANDLE handle = nullptr;
    Check(api_.TLOpen(&handle), "TLOpen");
    auto opened = std::make_shared<TransportLayer>(shared_from_this(), handle);
    transportLayer_ = opened;
    return opened;
}

// Asks the open module first and the library-wide call only if the first is absent or answers "not
// implemented"; other errors are returned as they are. The raw code is returned so that the caller
// decides whether to throw.
GC_ERROR TransportLayer::Info(TL_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size) const {
    const GenTlFunctions& api = producer_->Api();
    if (api.TLGetInfo != nullptr) {
        const GC_ERROR result = api.TLGetInfo(handle_, command, type, buffer, size);
        if (result != GC_ERR_NOT_IMPLEMENTED) {
            return result;
        }
    }
    return api.GCGetInfo(command, type, buffer, size);
}

// Falls back from the interface's own handle to its transport layer, which answers for the
// interface by id.
GC_ERROR InterfaceHandle::Info(INTERFACE_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size) const {
    const GenTlFunctions& api = Owner().Api();
    if (api.IFGetInfo != nullptr) {
        const GC_ERROR result = api.IFGetInfo(handle_, command, type, buffer, size);
        if (result != GC_ERR_NOT_IMPLEMENTED) {
            return result;
        }
    }
    return api.TLGetInterfaceInfo(parent_->Get(), id_.c_str(), command, type, buffer, size);
}

// The same fallback one level down: the parent interface is asked about the device by its id.
GC_ERROR DeviceHandle::Info(DEVICE_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size) const {
    const GenTlFunctions& api = Owner().Api();
    if (api.DevGetInfo != nullptr) {
        const GC_ERROR result = api.DevGetInfo(handle_, command, type, buffer, size);
        if (result != GC_ERR_NOT_IMPLEMENTED) {
            return result;
        }
    }
    return api.IFGetDeviceInfo(parent_->Get(), id_.c_str(), command, type, buffer, size);
}

std::shared_ptr<InterfaceHandle> TransportLayer::OpenInterface(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    // operator[] adds an empty entry for a new id, whose lock() gives null. If opening then fails,
    // that entry stays empty and the next call tries again.
    if (std::shared_ptr<InterfaceHandle> open = interfaces_[id].lock()) {
        return open;
    }
    IF_HANDLE handle = nullptr;
    producer_->Check(producer_->Api().TLOpenInterface(handle_, id.c_str(), &handle), "TLOpenInterface");
    // The interface gets a shared pointer to this transport layer, while the map keeps only a weak
    // one back, so the two do not hold each other alive.
    auto opened = std::make_shared<InterfaceHandle>(shared_from_this(), handle, id);
    interfaces_[id] = opened;
    return opened;
}

}  // namespace torv_impl
