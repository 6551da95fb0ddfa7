// The exported GenTL functions: each checks its arguments, finds its module by handle and
// hands over to the module; failures become the calling thread's last error.

#include "producer.h"
#include "remote_registers.h"

#include <chrono>
#include <cstdio>
#include <thread>

using namespace ksim;

namespace {

// Maps the flat C interface of GenTL onto the simulator's module objects. A handle is the raw
// address of a module, event or buffer: opening or announcing registers the object and hands out
// its address, later calls resolve it with a lookup, and closing or revoking unregisters it. One
// recursive state lock guards the shared state; the calls that wait, EventGetData and the two list
// updates, hold it only in short stretches. Interfaces and devices are opened by ID from lists
// that TLUpdateInterfaceList and IFUpdateDeviceList refresh, so a client updates each list, then
// opens system, interface, device and stream in that order.
constexpr c_boundary::GuardCodes kGuardCodes{GC_ERR_OUT_OF_MEMORY, GC_ERR_ERROR};

// Runs body for the exported function; an injected failure wins over the body.
template <typename Body>
GC_ERROR Call(const char* function, Body&& body) {
    // The functions pass __func__ from their own scope, outside the lambda, so the name matched
    // here is that of the export and not of a lambda's call operator.
    return c_boundary::Guard(function, kGuardCodes, [&] {
        // Asked before the body runs, so an injected failure leaves handles, lists and output
        // arguments untouched. Under Locked it also comes before the state lock is taken.
        if (const GC_ERROR injected = TakeFault(function); injected != GC_ERR_SUCCESS) {
            throw Error(injected, "failure injected by the test control");
        }
        body();
    });
}

// Runs body under the producer's state lock.
template <typename Body>
GC_ERROR Locked(const char* function, Body&& body) {
    return Call(function, [&] {
        // The mutex has to be recursive: the stacked port functions call GCReadPort and
        // GCWritePort, which lock again on the same thread. The lock is released when the lambda
        // ends, also when body throws.
        std::lock_guard<std::recursive_mutex> lock(StateMutex());
        body();
    });
}

// Reports a null argument by throwing, so it may only be used inside a Call or Locked body, where
// the guard turns the exception into an error code before it reaches the C caller.
void Require(const void* pointer, const char* what) {
    if (pointer == nullptr) throw Error(GC_ERR_INVALID_PARAMETER, std::string(what) + " is null");
}

std::string RequireText(const char* text, const char* what) {
    // The check has to come first: building a std::string from a null pointer is undefined
    // behaviour.
    Require(text, what);
    return text;
}

const char* TlType() { return ThisTransport() == TransportKind::GigE ? TLTypeGEVName : TLTypeU3VName; }

// GCGetInfo takes no handle and may ask for the path while the library is not initialised; the
// path then comes from OwnPath instead of the state.
std::string LibraryPath() { return Initialised() ? State().path : OwnPath(); }

// Shared by GCGetInfo and TLGetInfo, so both give the same answers with and without an open
// system.
InfoValue TransportInfo(TL_INFO_CMD command) {
    const bool gige = ThisTransport() == TransportKind::GigE;
    const std::string path = LibraryPath();
    switch (command) {
        case TL_INFO_ID: return InfoValue::String(gige ? "KelvaneSimGEV" : "KelvaneSimU3V");
        case TL_INFO_VENDOR: return InfoValue::String("Vyn");
        case TL_INFO_MODEL: return InfoValue::String(gige ? "KelvaneSimGEV" : "KelvaneSimU3V");
        case TL_INFO_VERSION: return InfoValue::String("1.0");
        case TL_INFO_TLTYPE: return InfoValue::String(TlType());
        // Keeps what follows the last slash: for "/opt/sim.cti" the slash is at 4 and substr(5)
        // gives "sim.cti". Without a slash, rfind returns npos, npos + 1 wraps to 0 and the whole
        // path is the name.
        case TL_INFO_NAME: return InfoValue::String(path.substr(path.rfind('/') + 1));
        case TL_INFO_PATHNAME: return InfoValue::String(path);
        case TL_INFO_DISPLAYNAME:
            return InfoValue::String(gige ? "Kelvane simulated GigE Vision producer"
                                          : "Kelvane simulated USB3 Vision producer");
        case TL_INFO_CHAR_ENCODING: return InfoValue::Int32(TL_CHAR_ENCODING_ASCII);
        case TL_INFO_GENTL_VER_MAJOR: return InfoValue::UInt32(GENTL_VERSION_MAJOR);
        case TL_INFO_GENTL_VER_MINOR: return InfoValue::UInt32(GENTL_VERSION_MINOR);
        default: throw Error(GC_ERR_NOT_IMPLEMENTED, "unknown system info command " + std::to_string(command));
    }
}

// Works from the plugged interface and not from an opened module, so TLGetInterfaceInfo can
// describe an interface nobody has opened and IFGetInfo shares the same answers.
InfoValue InterfaceInfo(const PluggedInterface& itf, INTERFACE_INFO_CMD command) {
    switch (command) {
        case INTERFACE_INFO_ID: return InfoValue::String(itf.Id());
        case INTERFACE_INFO_DISPLAYNAME: {
            std::string name = itf.config.name;
            // Only GigE interfaces carry an IP address worth showing; the USB3 name stays as
            // configured.
            if (ThisTransport() == TransportKind::GigE) name += " (" + FormatIpv4(itf.config.address) + ")";
            return InfoValue::String(name);
        }
        case INTERFACE_INFO_TLTYPE: return InfoValue::String(TlType());
        default: throw Error(GC_ERR_NOT_IMPLEMENTED, "unknown interface info command " + std::to_string(command));
    }
}

// Serves IFGetDeviceInfo before a device is opened and DevGetInfo afterwards. Identity comes from
// the configuration, while access status and user-defined name are read at the time of the call.
// The status comes from the shared World, so the caller must hold the state lock.
InfoValue DeviceInfo(const PluggedDevice& device, const Camera& camera, DEVICE_INFO_CMD command) {
    const CameraConfig& c = device.config;
    switch (command) {
        case DEVICE_INFO_ID: return InfoValue::String(device.Id());
        case DEVICE_INFO_VENDOR: return InfoValue::String(c.vendor);
        case DEVICE_INFO_MODEL: return InfoValue::String(c.model);
        case DEVICE_INFO_TLTYPE: return InfoValue::String(TlType());
        case DEVICE_INFO_DISPLAYNAME: return InfoValue::String(c.vendor + " " + c.model + " (" + c.serial + ")");
        case DEVICE_INFO_ACCESS_STATUS: return InfoValue::Int32(State().world.AccessStatus(device));
        case DEVICE_INFO_USER_DEFINED_NAME:
            // Read from the camera's register and not from the configuration, so the answer
            // follows what the register holds now. The const_cast is there to reach Registers()
            // through the const reference; the call itself only reads.
            return InfoValue::String(const_cast<Camera&>(camera).Registers().GetString(remote::kDeviceUserID));
        case DEVICE_INFO_SERIAL_NUMBER: return InfoValue::String(c.serial);
        case DEVICE_INFO_VERSION: return InfoValue::String(c.version);
        // Ticks per second: 1000000000 means that one timestamp tick is one nanosecond.
        case DEVICE_INFO_TIMESTAMP_FREQUENCY: return InfoValue::UInt64(1000000000ull);
        default: throw Error(GC_ERR_NOT_IMPLEMENTED, "unknown device info command " + std::to_string(command));
    }
}

// The parts of a "Local:name;address;length" URL.
struct LocalUrl {
    std::string fileName;
    uint64_t address = 0;
    uint64_t length = 0;
};

// Cuts the URL at its first colon and its two semicolons, which must be present; both numbers are
// hexadecimal without needing a prefix. "Local:a.xml;1000;2F0" has them at 5, 11 and 16, giving
// the name "a.xml", address 0x1000 (4096) and length 0x2F0 (752).
LocalUrl ParseLocalUrl(const std::string& url) {
    LocalUrl parts;
    const auto colon = url.find(':');
    const auto first = url.find(';');
    const auto second = url.find(';', first + 1);
    parts.fileName = url.substr(colon + 1, first - colon - 1);
    parts.address = std::stoull(url.substr(first + 1, second - first - 1), nullptr, 16);
    // stoull stops at the first character that is not a hexadecimal digit, so text following the
    // length does not disturb it.
    parts.length = std::stoull(url.substr(second + 1), nullptr, 16);
    return parts;
}

// Resolves a buffer handle for one stream. A handle that is valid but belongs to a different
// stream is refused as invalid, which keeps a caller from queueing or revoking a buffer through
// the wrong stream.
std::shared_ptr<BufferObject> StreamBuffer(StreamModule& stream, BUFFER_HANDLE hBuffer) {
    auto buffer = Lookup<BufferObject>(hBuffer, Kind::Buffer);
    if (buffer->stream != &stream) throw Error(GC_ERR_INVALID_HANDLE, "the buffer belongs to another stream");
    return buffer;
}

// Waits the list-update delay without holding the state lock.
void UpdateDelay(uint64_t timeoutMs) {
    // Copied out under the lock so that the sleep below needs nothing from the shared state, and
    // other threads can go on calling the producer meanwhile.
    uint64_t delay = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(StateMutex());
        delay = State().world.updateDelayMs;
    }
    // The caller's timeout caps the wait: a delay of 500 with a timeout of 100 sleeps 100 ms, and
    // a timeout of 0 does not sleep. The callers rebuild their list afterwards in either case.
    delay = std::min(delay, timeoutMs);
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
}

// Finds a device that is both in the interface's list and known to the world. The list is the one
// stored by the last IFUpdateDeviceList, so a device plugged in since then is an unknown ID until
// the next update. The caller must hold the state lock.
std::shared_ptr<PluggedDevice> VisibleDevice(InterfaceModule& itf, const std::string& id) {
    for (const auto& visible : itf.visibleDevices) {
        if (visible == id) {
            // A listed ID the world no longer finds does not return here; it ends in the same
            // invalid ID error as one that was never listed.
            if (auto device = State().world.FindDevice(id)) return device;
        }
    }
    throw Error(GC_ERR_INVALID_ID, "no device '" + id + "' in the interface's device list");
}

}  // namespace

extern "C" {

// ---- Library -------------------------------------------------------------------------------

GC_API GCInitLib(void) {
    // Runs under the state lock, so two threads cannot initialise or close the library at the same
    // moment.
    return Locked(__func__, [] { InitLibrary(); });
}

GC_API GCCloseLib(void) {
    return Locked(__func__, [] { CloseLibrary(); });
}

GC_API GCGetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    // Needs neither a handle nor an open system, which lets a client identify the library before
    // it opens anything.
    return Locked(__func__, [&] { Answer(TransportInfo(iInfoCmd), piType, pBuffer, piSize); });
}

GC_API GCGetLastError(GC_ERROR* piErrorCode, char* sErrText, size_t* piSize) {
    // Returns codes directly instead of going through Call: a failure raised there would become
    // the thread's last error and overwrite the one being asked for.
    if (piErrorCode == nullptr || piSize == nullptr) return GC_ERR_INVALID_PARAMETER;
    int code = 0;
    size_t needed = 0;
    // The null text makes this a size query: it only learns how many bytes the stored message
    // needs.
    c_boundary::GetLastError(&code, nullptr, &needed);
    // Checked just when a text buffer is given. On this path the needed size is reported and the
    // error code is left unwritten, so the caller has to repeat the call with a larger buffer.
    if (sErrText != nullptr && *piSize < needed) {
        *piSize = needed;
        return GC_ERR_BUFFER_TOO_SMALL;
    }
    // With a null sErrText this fills in the code and the needed size, the usual first step of the
    // two-step query.
    c_boundary::GetLastError(&code, sErrText, piSize);
    *piErrorCode = code;
    return GC_ERR_SUCCESS;
}

// ---- Ports ---------------------------------------------------------------------------------

GC_API GCReadPort(PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer, size_t* piSize) {
    return Locked(__func__, [&] {
        auto port = LookupPort(hPort);
        Require(piSize, "the size");
        // A transfer of zero bytes may come with a null buffer; the size pointer is required
        // regardless.
        if (*piSize > 0) Require(pBuffer, "the buffer");
        // The flag tells reads (false) from writes (true). It is checked before the registers are
        // touched, so a refused access has no effect on them.
        port->CheckAccess(false);
        const GC_ERROR result = port->Registers().Read(iAddress, pBuffer, *piSize);
        if (result != GC_ERR_SUCCESS) {
            char text[96];
            // The message has to be formatted before *piSize is cleared, since it quotes the
            // requested size.
            std::snprintf(text, sizeof text, "cannot read %zu bytes at 0x%llx", *piSize,
                          static_cast<unsigned long long>(iAddress));
            *piSize = 0;
            // Read reports failure by code, not by exception; throwing here attaches the address
            // and size to it as the thread's error text.
            throw Error(result, text);
        }
    });
}

GC_API GCWritePort(PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer, size_t* piSize) {
    return Locked(__func__, [&] {
        auto port = LookupPort(hPort);
        Require(piSize, "the size");
        if (*piSize > 0) Require(pBuffer, "the buffer");
        // Stricter counterpart of the check in GCReadPort: true asks for write access, which a
        // device opened read-only need not have.
        port->CheckAccess(true);
        const GC_ERROR result = port->Registers().Write(iAddress, pBuffer, *piSize);
        if (result != GC_ERR_SUCCESS) {
            char text[96];
            // As in GCReadPort, the requested size goes into the text before the size is reset to
            // zero to say that nothing was written.
            std::snprintf(text, sizeof text, "cannot write %zu bytes at 0x%llx", *piSize,
                          static_cast<unsigned long long>(iAddress));
            *piSize = 0;
            throw Error(result, text);
        }
    });
}

GC_API GCReadPortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
    return Locked(__func__, [&] {
        Require(pEntries, "the entries");
        Require(piNumEntries, "the entry count");
        // The count is both input and output. It is saved and cleared first, then raised after
        // each success, so on failure it tells how many entries were done: with three entries and
        // the second failing, the caller gets 1 and the text "entry 1 failed", counted from 0.
        const size_t count = *piNumEntries;
        *piNumEntries = 0;
        for (size_t i = 0; i < count; ++i) {
            // A local copy, because GCReadPort writes to the size it is given (0 on a failed read)
            // and the caller's entry should keep its own.
            size_t size = pEntries[i].Size;
            // Goes through the exported function, so each entry gets the same handle, access and
            // argument checks as a single read, and a failure injected for GCReadPort also reaches
            // stacked reads. The state lock held here keeps other threads from slipping in between
            // entries.
            const GC_ERROR result = GCReadPort(hPort, pEntries[i].Address, pEntries[i].pBuffer, &size);
            if (result != GC_ERR_SUCCESS) throw Error(result, "entry " + std::to_string(i) + " failed");
            ++*piNumEntries;
        }
    });
}

GC_API GCWritePortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
    return Locked(__func__, [&] {
        Require(pEntries, "the entries");
        Require(piNumEntries, "the entry count");
        const size_t count = *piNumEntries;
        *piNumEntries = 0;
        // Writes are carried out one by one and are not rolled back: entries before the failing
        // one stay written, and the returned count says how many they are.
        for (size_t i = 0; i < count; ++i) {
            size_t size = pEntries[i].Size;
            const GC_ERROR result = GCWritePort(hPort, pEntries[i].Address, pEntries[i].pBuffer, &size);
            // The nested call has already stored its own error for the thread; this throw replaces
            // the text with the entry's index and keeps the code.
            if (result != GC_ERR_SUCCESS) throw Error(result, "entry " + std::to_string(i) + " failed");
            ++*piNumEntries;
        }
    });
}

GC_API GCGetPortURL(PORT_HANDLE hPort, char* sURL, size_t* piSize) {
    return Locked(__func__, [&] { AnswerText(LookupPort(hPort)->Url(), sURL, piSize); });
}

GC_API GCGetPortInfo(PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    return Locked(__func__, [&] {
        auto port = LookupPort(hPort);
        const bool remote = port->kind == Kind::RemotePort;
        // The cast is valid only because kind was tested first. For the other ports device stays
        // null, so every use below is guarded by remote.
        DeviceModule* device = remote ? &static_cast<RemotePortModule&>(*port).Device() : nullptr;
        InfoValue value;
        switch (iInfoCmd) {
            case PORT_INFO_ID: value = InfoValue::String(port->PortId()); break;
            case PORT_INFO_VENDOR: value = InfoValue::String(remote ? device->plugged->config.vendor : "Vyn"); break;
            case PORT_INFO_MODEL:
                value = InfoValue::String(remote ? device->plugged->config.model : "KelvaneSim");
                break;
            case PORT_INFO_TLTYPE: value = InfoValue::String(TlType()); break;
            case PORT_INFO_MODULE: value = InfoValue::String(port->ModuleName()); break;
            case PORT_INFO_LITTLE_ENDIAN: value = InfoValue::Bool8(true); break;
            case PORT_INFO_BIG_ENDIAN: value = InfoValue::Bool8(false); break;
            case PORT_INFO_ACCESS_READ: value = InfoValue::Bool8(true); break;
            case PORT_INFO_ACCESS_WRITE:
                // Ports of the producer's own modules always report write access; the camera's
                // port does so unless the device was opened read-only.
                value = InfoValue::Bool8(!remote || device->access != DEVICE_ACCESS_READONLY);
                break;
            case PORT_INFO_ACCESS_NA: value = InfoValue::Bool8(false); break;
            case PORT_INFO_ACCESS_NI: value = InfoValue::Bool8(false); break;
            case PORT_INFO_VERSION: value = InfoValue::String("1.0"); break;
            // "Device" is also the default portName of DescriptionInfo; the producer's own modules
            // share the name "TLPort".
            case PORT_INFO_PORTNAME: value = InfoValue::String(remote ? "Device" : "TLPort"); break;
            default: throw Error(GC_ERR_NOT_IMPLEMENTED, "unknown port info command " + std::to_string(iInfoCmd));
        }
        Answer(value, piType, pBuffer, piSize);
    });
}

GC_API GCGetNumPortURLs(PORT_HANDLE hPort, uint32_t* piNumURLs) {
    return Locked(__func__, [&] {
        // The result is dropped: the lookup is here to reject an invalid handle before the fixed
        // answer is given.
        LookupPort(hPort);
        Require(piNumURLs, "the count");
        *piNumURLs = 1;
    });
}

GC_API GCGetPortURLInfo(PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                        void* pBuffer, size_t* piSize) {
    return Locked(__func__, [&] {
        auto port = LookupPort(hPort);
        // Matches the single URL announced by GCGetNumPortURLs, so 0 is the one valid index.
        if (iURLIndex != 0) throw Error(GC_ERR_INVALID_INDEX, "the port has one URL");
        const std::string& url = port->Url();
        // Parsed once for all commands; address, size and file name are answered from the same
        // string that GCGetPortURL returns and cannot disagree with it.
        const LocalUrl parts = ParseLocalUrl(url);
        InfoValue value;
        switch (iInfoCmd) {
            case URL_INFO_URL: value = InfoValue::String(url); break;
            case URL_INFO_SCHEMA_VER_MAJOR: value = InfoValue::Int32(1); break;
            case URL_INFO_SCHEMA_VER_MINOR: value = InfoValue::Int32(1); break;
            case URL_INFO_FILE_VER_MAJOR: value = InfoValue::Int32(1); break;
            case URL_INFO_FILE_VER_MINOR: value = InfoValue::Int32(0); break;
            case URL_INFO_FILE_VER_SUBMINOR: value = InfoValue::Int32(0); break;
            case URL_INFO_FILE_REGISTER_ADDRESS: value = InfoValue::UInt64(parts.address); break;
            case URL_INFO_FILE_SIZE: value = InfoValue::UInt64(parts.length); break;
            case URL_INFO_SCHEME: value = InfoValue::Int32(URL_SCHEME_LOCAL); break;
            case URL_INFO_FILENAME: value = InfoValue::String(parts.fileName); break;
            // A known command without data to give is "not available", while a command this switch
            // does not know is "not implemented".
            case URL_INFO_FILE_SHA1_HASH: throw Error(GC_ERR_NOT_AVAILABLE, "the description has no hash");
            default: throw Error(GC_ERR_NOT_IMPLEMENTED, "unknown URL info command " + std::to_string(iInfoCmd));
        }
        Answer(value, piType, pBuffer, piSize);
    });
}

// ---- Events --------------------------------------------------------------------------------

GC_API GCRegisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID, EVENT_HANDLE* phEvent) {
    return Locked(__func__, [&] {
        // Accepts a module of whatever kind, so that a valid handle to a system, interface or
        // device gets "not implemented" below instead of an invalid handle error.
        auto source = LookupObject(hEventSrc);
        Require(phEvent, "the event handle");
        if (source->kind != Kind::Stream) {
            throw Error(GC_ERR_NOT_IMPLEMENTED, "this module fires no events of that type");
        }
        // The stream creates the event first, so a type it refuses never gets a handle. The cast
        // relies on the kind check above.
        auto event = std::static_pointer_cast<StreamModule>(source)->RegisterEvent(iEventID);
        // Needed before the address is given out: the Event functions resolve the handle by lookup
        // and would not find an unregistered object.
        Register(event);
        *phEvent = event.get();
    });
}

GC_API GCUnregisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID) {
    return Locked(__func__, [&] {
        auto source = LookupObject(hEventSrc);
        // GCRegisterEvent accepts streams only, so for other modules there can be no registered
        // event to remove.
        if (source->kind != Kind::Stream) throw Error(GC_ERR_NOT_AVAILABLE, "the event is not registered");
        auto stream = std::static_pointer_cast<StreamModule>(source);
        // The stream gives up the event before its handle is removed; if the stream refuses by
        // throwing, the handle stays registered.
        stream->UnregisterEvent(iEventID);
        UnregisterEventsOf(*stream, iEventID);
    });
}

GC_API EventGetData(EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize, uint64_t iTimeout) {
    // Uses Call and not Locked, because the wait may last as long as iTimeout and must not block
    // the other functions.
    return Call(__func__, [&] {
        std::shared_ptr<EventObject> event;
        {
            std::lock_guard<std::recursive_mutex> lock(StateMutex());
            // The shared pointer keeps the event object alive during the wait, even if another
            // thread unregisters it after this block releases the lock.
            event = Lookup<EventObject>(hEvent, Kind::Event);
        }
        Require(pBuffer, "the buffer");
        Require(piSize, "the size");
        // Tested before waiting, so a buffer that is too small costs neither time nor a delivered
        // event. The needed size is written back for a second attempt.
        if (*piSize < sizeof(EVENT_NEW_BUFFER_DATA)) {
            *piSize = sizeof(EVENT_NEW_BUFFER_DATA);
            throw Error(GC_ERR_BUFFER_TOO_SMALL, "the buffer cannot hold the event data");
        }
        // Waits without the state lock: other threads stop, kill and close meanwhile.
        EVENT_NEW_BUFFER_DATA data{};
        event->stream->WaitNewBuffer(*event, data, iTimeout);
        // The data is collected in a local and copied bytewise, so the caller's buffer needs no
        // particular alignment and is written only after the wait has succeeded.
        std::memcpy(pBuffer, &data, sizeof data);
        *piSize = sizeof data;
    });
}

GC_API EventGetDataInfo(EVENT_HANDLE hEvent, const void* pInBuffer, size_t iInSize, EVENT_DATA_INFO_CMD iInfoCmd,
                        INFO_DATATYPE* piType, void* pOutBuffer, size_t* piOutSize) {
    return Locked(__func__, [&] {
        // Checks the handle only; the answers come entirely from the event data passed in by the
        // caller.
        Lookup<EventObject>(hEvent, Kind::Event);
        Require(pInBuffer, "the event data");
        // Longer input is accepted and just its leading structure is read, so a caller may pass
        // its whole, larger buffer.
        if (iInSize < sizeof(EVENT_NEW_BUFFER_DATA)) throw Error(GC_ERR_INVALID_PARAMETER, "the event data is too short");
        EVENT_NEW_BUFFER_DATA data;
        std::memcpy(&data, pInBuffer, sizeof data);
        switch (iInfoCmd) {
            case EVENT_DATA_ID: Answer(InfoValue::Ptr(data.BufferHandle), piType, pOutBuffer, piOutSize); break;
            case EVENT_DATA_VALUE: Answer(InfoValue::Ptr(data.pUserPointer), piType, pOutBuffer, piOutSize); break;
            default: throw Error(GC_ERR_NOT_IMPLEMENTED, "unknown event data info command");
        }
    });
}

GC_API EventGetInfo(EVENT_HANDLE hEvent, EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    return Locked(__func__, [&] {
        auto event = Lookup<EventObject>(hEvent, Kind::Event);
        switch (iInfoCmd) {
            case EVENT_EVENT_TYPE: Answer(InfoValue::Int32(event->type), piType, pBuffer, piSize); break;
            // Counts what waits in the stream's output, not something stored in the event object
            // itself.
            case EVENT_NUM_IN_QUEUE: Answer(InfoValue::SizeT(event->stream->OutputCount()), piType, pBuffer, piSize); break;
            case EVENT_NUM_FIRED: Answer(InfoValue::UInt64(event->stream->FiredCount()), piType, pBuffer, piSize); break;
            // The same size that EventGetData demands, so a client can allocate its event buffer
            // from this answer.
            case EVENT_SIZE_MAX: Answer(InfoValue::SizeT(sizeof(EVENT_NEW_BUFFER_DATA)), piType, pBuffer, piSize); break;
            // EventGetDataInfo answers both of its commands with one pointer, hence the size of a
            // pointer.
            case EVENT_INFO_DATA_SIZE_MAX: Answer(InfoValue::SizeT(sizeof(void*)), piType, pBuffer, piSize); break;
            default: throw Error(GC_ERR_NOT_IMPLEMENTED, "unknown event info command " + std::to_string(iInfoCmd));
        }
    });
}

GC_API EventFlush(EVENT_HANDLE hEvent) {
    return Locked(__func__, [&] {
        auto event = Lookup<EventObject>(hEvent, Kind::Event);
        event->stream->FlushEvent(*event);
    });
}

GC_API EventKill(EVENT_HANDLE hEvent) {
    return Locked(__func__, [&] {
        auto event = Lookup<EventObject>(hEvent, Kind::Event);
        // Can take the state lock while another thread sits in EventGetData, because that function
        // waits without it. That is what allows a kill to reach a waiting thread.
        event->stream->Kill(*event);
    });
}

// ---- System --------------------------------------------------------------------------------

GC_API TLOpen(TL_HANDLE* phSystem) {
    return Locked(__func__, [&] {
        Producer& producer = State();
        Require(phSystem, "the system handle");
        // One system at a time: a second open is refused until TLClose has reset the entry.
        if (producer.system) throw Error(GC_ERR_RESOURCE_IN_USE, "the system is already open");
        auto system = std::make_shared<SystemModule>();
        // Registering makes the handle resolvable, while the producer's state holds the module as
        // the open system. TLClose undoes both.
        Register(system);
        producer.system = system;
        *phSystem = system.get();
    });
}

GC_API TLClose(TL_HANDLE hSystem) {
    return Locked(__func__, [&] {
        auto system = Lookup<SystemModule>(hSystem, Kind::System);
        // The local shared pointer keeps the module alive until the lambda ends, so it can be
        // unregistered and dropped from the state in either order.
        Unregister(system.get());
        State().system.reset();
    });
}

GC_API TLGetInfo(TL_HANDLE hSystem, TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    return Locked(__func__, [&] {
        Lookup<SystemModule>(hSystem, Kind::System);
        Answer(TransportInfo(iInfoCmd), piType, pBuffer, piSize);
    });
}

// Counts the list stored by the last TLUpdateInterfaceList, not the interfaces plugged in right
// now, so count and indices stay consistent between updates.
GC_API TLGetNumInterfaces(TL_HANDLE hSystem, uint32_t* piNumIfaces) {
    return Locked(__func__, [&] {
        auto system = Lookup<SystemModule>(hSystem, Kind::System);
        Require(piNumIfaces, "the count");
        *piNumIfaces = static_cast<uint32_t>(system->visibleInterfaces.size());
    });
}

GC_API TLGetInterfaceID(TL_HANDLE hSystem, uint32_t iIndex, char* sID, size_t* piSize) {
    return Locked(__func__, [&] {
        auto system = Lookup<SystemModule>(hSystem, Kind::System);
        // Indexes the same stored list as TLGetNumInterfaces; valid indices run from 0 to that
        // count minus 1.
        if (iIndex >= system->visibleInterfaces.size()) throw Error(GC_ERR_INVALID_INDEX, "no interface at this index");
        AnswerText(system->visibleInterfaces[iIndex], sID, piSize);
    });
}

GC_API TLGetInterfaceInfo(TL_HANDLE hSystem, const char* sIfaceID, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                          void* pBuffer, size_t* piSize) {
    return Locked(__func__, [&] {
        Lookup<SystemModule>(hSystem, Kind::System);
        // Searches the world directly and not the system's stored list, unlike TLOpenInterface.
        auto itf = State().world.FindInterface(RequireText(sIfaceID, "the interface ID"));
        if (!itf) throw Error(GC_ERR_INVALID_ID, std::string("unknown interface '") + sIfaceID + "'");
        Answer(InterfaceInfo(*itf, iInfoCmd), piType, pBuffer, piSize);
    });
}

GC_API TLOpenInterface(TL_HANDLE hSystem, const char* sIfaceID, IF_HANDLE* phIface) {
    return Locked(__func__, [&] {
        auto system = Lookup<SystemModule>(hSystem, Kind::System);
        const std::string id = RequireText(sIfaceID, "the interface ID");
        Require(phIface, "the interface handle");
        const auto& visible = system->visibleInterfaces;
        auto itf = State().world.FindInterface(id);
        // The ID has to be known to the world and also be in the stored list, so a newly plugged
        // interface cannot be opened before TLUpdateInterfaceList has listed it.
        if (!itf || std::find(visible.begin(), visible.end(), id) == visible.end()) {
            throw Error(GC_ERR_INVALID_ID, "no interface '" + id + "' in the interface list");
        }
        // The stored list may be older than the last unplugging, so a listed interface can be
        // gone; this gets its own error code, apart from an unknown ID.
        if (!itf->present) throw Error(GC_ERR_NOT_AVAILABLE, "the interface '" + id + "' is gone");
        // The map holds weak references. Indexing creates an empty entry for a new ID, whose
        // lock() gives null, as does the entry of a module already destroyed; only a living module
        // blocks the open.
        if (auto open = system->openInterfaces[id].lock()) {
            throw Error(GC_ERR_RESOURCE_IN_USE, "the interface '" + id + "' is already open");
        }
        auto module = std::make_shared<InterfaceModule>(itf, system);
        Register(module);
        system->openInterfaces[id] = module;
        *phIface = module.get();
    });
}

GC_API TLUpdateInterfaceList(TL_HANDLE hSystem, bool8_t* pbChanged, uint64_t iTimeout) {
    return Call(__func__, [&] {
        {
            // A first check of the handle, so a wrong one fails at once instead of after the
            // delay.
            std::lock_guard<std::recursive_mutex> lock(StateMutex());
            Lookup<SystemModule>(hSystem, Kind::System);
        }
        UpdateDelay(iTimeout);
        std::lock_guard<std::recursive_mutex> lock(StateMutex());
        // Looked up again because the system may have been closed by another thread while
        // UpdateDelay slept without the lock.
        auto system = Lookup<SystemModule>(hSystem, Kind::System);
        std::vector<std::string> now;
        for (const auto& itf : State().world.interfaces) {
            if (itf->present) now.push_back(itf->Id());
        }
        // Compares the IDs in order with the previous list: from {A, B} with B unplugged, now is
        // {A} and the result is 1; an immediate repeat gives 0. The comparison has to precede the
        // move, which empties now.
        const bool changed = now != system->visibleInterfaces;
        system->visibleInterfaces = std::move(now);
        // The flag is optional: a caller that does not care may pass null, and the list is
        // replaced all the same.
        if (pbChanged != nullptr) *pbChanged = changed ? 1 : 0;
    });
}

// ---- Interface -----------------------------------------------------------------------------

GC_API IFClose(IF_HANDLE hIface) {
    return Locked(__func__, [&] {
        auto itf = Lookup<InterfaceModule>(hIface, Kind::Interface);
        // Frees the ID for another TLOpenInterface. The parent is a weak reference and may already
        // be gone, in which case there is no list of open interfaces to clean up.
        if (auto system = itf->parent.lock()) system->openInterfaces.erase(itf->plugged->Id());
        Unregister(itf.get());
    });
}

GC_API IFGetInfo(IF_HANDLE hIface, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    return Locked(__func__, [&] {
        auto itf = Lookup<InterfaceModule>(hIface, Kind::Interface);
        // Uses only the interface's configuration and ID, so it still answers after the interface
        // has been unplugged.
        Answer(InterfaceInfo(*itf->plugged, iInfoCmd), piType, pBuffer, piSize);
    });
}

GC_API IFGetNumDevices(IF_HANDLE hIface, uint32_t* piNumDevices) {
    return Locked(__func__, [&] {
        auto itf = Lookup<InterfaceModule>(hIface, Kind::Interface);
        Require(piNumDevices, "the count");
        *piNumDevices = static_cast<uint32_t>(itf->visibleDevices.size());
    });
}

GC_API IFGetDeviceID(IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID, size_t* piSize) {
    return Locked(__func__, [&] {
        auto itf = Lookup<InterfaceModule>(hIface, Kind::Interface);
        // Valid indices come from the list of the last IFUpdateDeviceList, the same one that
        // IFGetNumDevices counts.
        if (iIndex >= itf->visibleDevices.size()) throw Error(GC_ERR_INVALID_INDEX, "no device at this index");
        AnswerText(itf->visibleDevices[iIndex], sIDeviceID, piSize);
    });
}

GC_API IFUpdateDeviceList(IF_HANDLE hIface, bool8_t* pbChanged, uint64_t iTimeout) {
    return Call(__func__, [&] {
        {
            std::lock_guard<std::recursive_mutex> lock(StateMutex());
            // As in TLUpdateInterfaceList, the handle is checked before the delay and looked up
            // again after it, since the interface can be closed in between.
            Lookup<InterfaceModule>(hIface, Kind::Interface);
        }
        UpdateDelay(iTimeout);
        std::lock_guard<std::recursive_mutex> lock(StateMutex());
        auto itf = Lookup<InterfaceModule>(hIface, Kind::Interface);
        if (!itf->plugged->present) {
            // Cleared before the throw, so after this failure the count is 0 and VisibleDevice no
            // longer accepts an ID from the old list. pbChanged is not written on this path.
            itf->visibleDevices.clear();
            throw Error(GC_ERR_NOT_AVAILABLE, "the interface " + itf->plugged->Id() + " is gone");
        }
        std::vector<std::string> now;
        for (const auto& device : State().world.devices) {
            // A device must be plugged in, not lost, and configured for this interface by name;
            // the world keeps the devices of all interfaces in one list.
            if (device->present && !device->lost && device->config.interfaceName == itf->plugged->config.name) {
                now.push_back(device->Id());
            }
        }
        // Order matters here too: the same IDs in another sequence count as a change.
        const bool changed = now != itf->visibleDevices;
        itf->visibleDevices = std::move(now);
        if (pbChanged != nullptr) *pbChanged = changed ? 1 : 0;
    });
}

GC_API IFGetDeviceInfo(IF_HANDLE hIface, const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                       void* pBuffer, size_t* piSize) {
    return Locked(__func__, [&] {
        auto itf = Lookup<InterfaceModule>(hIface, Kind::Interface);
        // The device need not be open, but it must be in the interface's list; the camera belongs
        // to the plugged device, so it can be asked without a DeviceModule.
        auto device = VisibleDevice(*itf, RequireText(sDeviceID, "the device ID"));
        Answer(DeviceInfo(*device, *device->camera, iInfoCmd), piType, pBuffer, piSize);
    });
}

GC_API IFOpenDevice(IF_HANDLE hIface, const char* sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlag, DEV_HANDLE* phDevice) {
    return Locked(__func__, [&] {
        auto itf = Lookup<InterfaceModule>(hIface, Kind::Interface);
        auto device = VisibleDevice(*itf, RequireText(sDeviceID, "the device ID"));
        Require(phDevice, "the device handle");
        // Exactly one of the three modes is accepted; other flag values are refused before the
        // device's state is looked at.
        if (iOpenFlag != DEVICE_ACCESS_READONLY && iOpenFlag != DEVICE_ACCESS_CONTROL &&
            iOpenFlag != DEVICE_ACCESS_EXCLUSIVE) {
            throw Error(GC_ERR_INVALID_PARAMETER, "unsupported access flag " + std::to_string(iOpenFlag));
        }
        World& world = State().world;
        // Refusals are settled before anything is created, so a failed open leaves no module or
        // handle behind. A status without a case here lets the open go ahead.
        switch (world.AccessStatus(*device)) {
            case DEVICE_ACCESS_STATUS_OPEN_READONLY:
            case DEVICE_ACCESS_STATUS_OPEN_READWRITE:
                throw Error(GC_ERR_RESOURCE_IN_USE, "the device is already open in this process");
            case DEVICE_ACCESS_STATUS_NOACCESS:
                // One status, two causes: a device that is present and not lost is denying access,
                // otherwise it is no longer there.
                throw Error(device->present && !device->lost ? GC_ERR_ACCESS_DENIED : GC_ERR_NOT_AVAILABLE,
                            "the device cannot be reached");
            case DEVICE_ACCESS_STATUS_BUSY:
                // While another host has the device, it can still be opened for reading; control
                // and exclusive access are denied.
                if (iOpenFlag != DEVICE_ACCESS_READONLY) {
                    throw Error(GC_ERR_ACCESS_DENIED, "the device is opened by another host");
                }
                break;
            default: break;
        }
        auto module = std::make_shared<DeviceModule>(device, itf, iOpenFlag);
        // Created after the device because it takes a reference to it. The device keeps the port,
        // and both are registered, since DevGetPort hands out the port's address as a handle of
        // its own.
        module->remotePort = std::make_shared<RemotePortModule>(*module);
        Register(module);
        Register(module->remotePort);
        // Entered under the device ID once both modules exist, so the world knows the device is
        // open.
        world.openDevices[device->Id()] = module;
        *phDevice = module.get();
    });
}

GC_API IFGetParentTL(IF_HANDLE hIface, TL_HANDLE* phSystem) {
    return Locked(__func__, [&] {
        auto itf = Lookup<InterfaceModule>(hIface, Kind::Interface);
        Require(phSystem, "the system handle");
        auto system = itf->parent.lock();
        // A living object is not enough: a closed system can survive while something still holds
        // it. Comparing with the state's current system keeps a closed one, or one replaced by a
        // later TLOpen, from being handed out.
        if (!system || State().system != system) throw Error(GC_ERR_NOT_AVAILABLE, "the system is closed");
        *phSystem = system.get();
    });
}

// ---- Device --------------------------------------------------------------------------------

GC_API DevGetPort(DEV_HANDLE hDevice, PORT_HANDLE* phRemoteDevice) {
    // Returns the port created and registered by IFOpenDevice, so repeated calls give the same
    // handle and there is nothing separate to close.
    return Locked(__func__, [&] {
        auto device = Lookup<DeviceModule>(hDevice, Kind::Device);
        Require(phRemoteDevice, "the port handle");
        *phRemoteDevice = device->remotePort.get();
    });
}

GC_API DevGetNumDataStreams(DEV_HANDLE hDevice, uint32_t* piNumDataStreams) {
    return Locked(__func__, [&] {
        Lookup<DeviceModule>(hDevice, Kind::Device);
        Require(piNumDataStreams, "the count");
        *piNumDataStreams = 1;
    });
}

GC_API DevGetDataStreamID(DEV_HANDLE hDevice, uint32_t iIndex, char* sDataStreamID, size_t* piSize) {
    return Locked(__func__, [&] {
        Lookup<DeviceModule>(hDevice, Kind::Device);
        // Fits the fixed count of DevGetNumDataStreams: 0 is the one valid index.
        if (iIndex != 0) throw Error(GC_ERR_INVALID_INDEX, "the device has one data stream");
        AnswerText(StreamModule::kStreamId, sDataStreamID, piSize);
    });
}

GC_API DevOpenDataStream(DEV_HANDLE hDevice, const char* sDataStreamID, DS_HANDLE* phDataStream) {
    return Locked(__func__, [&] {
        auto device = Lookup<DeviceModule>(hDevice, Kind::Device);
        // Compared with the same constant that DevGetDataStreamID returns; no other ID can be
        // opened.
        if (RequireText(sDataStreamID, "the stream ID") != StreamModule::kStreamId) {
            throw Error(GC_ERR_INVALID_ID, std::string("no data stream '") + sDataStreamID + "'");
        }
        Require(phDataStream, "the stream handle");
        // Comes after the argument checks and before the stream is created, so a broken link
        // leaves the device without a half-opened stream.
        device->CheckLink();
        // A device has room for one open stream; a second open is refused while this pointer is
        // set.
        if (device->stream) throw Error(GC_ERR_RESOURCE_IN_USE, "the data stream is already open");
        auto stream = std::make_shared<StreamModule>(*device);
        Register(stream);
        device->stream = stream;
        *phDataStream = stream.get();
    });
}

GC_API DevGetInfo(DEV_HANDLE hDevice, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    return Locked(__func__, [&] {
        auto device = Lookup<DeviceModule>(hDevice, Kind::Device);
        // Unlike IFGetDeviceInfo, this does not consult the interface's device list: an open
        // device can be described even after an update has dropped it from the list.
        Answer(DeviceInfo(*device->plugged, *device->camera, iInfoCmd), piType, pBuffer, piSize);
    });
}

GC_API DevClose(DEV_HANDLE hDevice) {
    // The shared pointer returned by the lookup lives to the end of the whole expression, so the
    // device outlives CloseDevice even if that releases the other references.
    return Locked(__func__, [&] { CloseDevice(*Lookup<DeviceModule>(hDevice, Kind::Device)); });
}

GC_API DevGetParentIF(DEV_HANDLE hDevice, IF_HANDLE* phIface) {
    return Locked(__func__, [&] {
        auto device = Lookup<DeviceModule>(hDevice, Kind::Device);
        Require(phIface, "the interface handle");
        auto itf = device->parent.lock();
        if (!itf) throw Error(GC_ERR_NOT_AVAILABLE, "the interface is closed");
        // Called for its check alone: the object may still exist after IFClose, but its handle is
        // unregistered then, and the lookup throws instead of returning a dead handle.
        Lookup<InterfaceModule>(itf.get(), Kind::Interface);
        *phIface = itf.get();
    });
}

// ---- Data stream ---------------------------------------------------------------------------

GC_API DSAnnounceBuffer(DS_HANDLE hDataStream, void* pBuffer, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer) {
    return Locked(__func__, [&] {
        auto stream = Lookup<StreamModule>(hDataStream, Kind::Stream);
        Require(pBuffer, "the buffer");
        Require(phBuffer, "the buffer handle");
        // The null last argument marks memory that belongs to the caller; DSAllocAndAnnounceBuffer
        // passes an owner there instead.
        auto buffer = stream->Announce(static_cast<uint8_t*>(pBuffer), iSize, pPrivate, nullptr);
        Register(buffer);
        *phBuffer = buffer.get();
    });
}

GC_API DSAllocAndAnnounceBuffer(DS_HANDLE hDataStream, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer) {
    return Locked(__func__, [&] {
        auto stream = Lookup<StreamModule>(hDataStream, Kind::Stream);
        Require(phBuffer, "the buffer handle");
        if (iSize == 0) throw Error(GC_ERR_INVALID_PARAMETER, "a buffer needs a size");
        // The trailing parentheses zero the memory, so a buffer read before its first image holds
        // zeros. Should Announce throw, the unique_ptr releases the block.
        std::unique_ptr<uint8_t[]> memory(new uint8_t[iSize]());
        // Taken in a statement of its own because the order in which call arguments are evaluated
        // is not fixed: inside the call below, memory could already have been moved from and get()
        // return null.
        uint8_t* base = memory.get();
        auto buffer = stream->Announce(base, iSize, pPrivate, std::move(memory));
        Register(buffer);
        *phBuffer = buffer.get();
    });
}

GC_API DSFlushQueue(DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation) {
    return Locked(__func__, [&] { Lookup<StreamModule>(hDataStream, Kind::Stream)->Flush(iOperation); });
}

GC_API DSStartAcquisition(DS_HANDLE hDataStream, ACQ_START_FLAGS iStartFlags, uint64_t iNumToAcquire) {
    return Locked(__func__, [&] {
        auto stream = Lookup<StreamModule>(hDataStream, Kind::Stream);
        // The default is the one start mode offered; other flags are rejected before the stream is
        // touched.
        if (iStartFlags != ACQ_START_FLAGS_DEFAULT) throw Error(GC_ERR_INVALID_PARAMETER, "unsupported start flags");
        stream->Start(iNumToAcquire);
    });
}

GC_API DSStopAcquisition(DS_HANDLE hDataStream, ACQ_STOP_FLAGS iStopFlags) {
    return Locked(__func__, [&] {
        auto stream = Lookup<StreamModule>(hDataStream, Kind::Stream);
        // Both the default and the kill flag are accepted and lead to the same Stop call.
        if (iStopFlags != ACQ_STOP_FLAGS_DEFAULT && iStopFlags != ACQ_STOP_FLAGS_KILL) {
            throw Error(GC_ERR_INVALID_PARAMETER, "unsupported stop flags");
        }
        stream->Stop(true);
    });
}

GC_API DSGetInfo(DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    return Locked(__func__, [&] {
        Answer(Lookup<StreamModule>(hDataStream, Kind::Stream)->Info(iInfoCmd), piType, pBuffer, piSize);
    });
}

GC_API DSGetBufferID(DS_HANDLE hDataStream, uint32_t iIndex, BUFFER_HANDLE* phBuffer) {
    return Locked(__func__, [&] {
        auto stream = Lookup<StreamModule>(hDataStream, Kind::Stream);
        Require(phBuffer, "the buffer handle");
        *phBuffer = stream->BufferAt(iIndex);
    });
}

GC_API DSClose(DS_HANDLE hDataStream) {
    // As in DevClose, the temporary shared pointer keeps the stream alive until CloseStream has
    // returned.
    return Locked(__func__, [&] { CloseStream(*Lookup<StreamModule>(hDataStream, Kind::Stream)); });
}

GC_API DSRevokeBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void** pBuffer, void** pPrivate) {
    return Locked(__func__, [&] {
        auto stream = Lookup<StreamModule>(hDataStream, Kind::Stream);
        auto buffer = StreamBuffer(*stream, hBuffer);
        // Revoking comes first: if the stream refuses by throwing, the handle stays registered and
        // the buffer usable. The local shared pointer keeps the object alive for the Unregister
        // that follows.
        stream->Revoke(*buffer, pBuffer, pPrivate);
        Unregister(buffer.get());
    });
}

GC_API DSQueueBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer) {
    return Locked(__func__, [&] {
        auto stream = Lookup<StreamModule>(hDataStream, Kind::Stream);
        // The ownership check in StreamBuffer runs before Queue, so a buffer of another stream
        // never enters this one's queues.
        stream->Queue(*StreamBuffer(*stream, hBuffer));
    });
}

GC_API DSGetParentDev(DS_HANDLE hDataStream, DEV_HANDLE* phDevice) {
    return Locked(__func__, [&] {
        auto stream = Lookup<StreamModule>(hDataStream, Kind::Stream);
        // The answer is the address of the device the stream was opened on, so no lookup is needed
        // to find it.
        Require(phDevice, "the device handle");
        *phDevice = &stream->device;
    });
}

GC_API DSGetBufferInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                       void* pBuffer, size_t* piSize) {
    return Locked(__func__, [&] {
        auto stream = Lookup<StreamModule>(hDataStream, Kind::Stream);
        Answer(stream->BufferInfo(*StreamBuffer(*stream, hBuffer), iInfoCmd), piType, pBuffer, piSize);
    });
}

GC_API DSGetBufferChunkData(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, SINGLE_CHUNK_DATA* pChunkData,
                            size_t* piNumChunks) {
    return Locked(__func__, [&] {
        auto stream = Lookup<StreamModule>(hDataStream, Kind::Stream);
        // The buffer is not used further, but a wrong handle must still fail instead of being told
        // that there are no chunks.
        StreamBuffer(*stream, hBuffer);
        Require(piNumChunks, "the chunk count");
        (void)pChunkData;
        *piNumChunks = 0;  // the images carry no chunk data
    });
}

GC_API DSGetNumBufferParts(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t* piNumParts) {
    return Locked(__func__, [&] {
        auto stream = Lookup<StreamModule>(hDataStream, Kind::Stream);
        // Checks that the buffer belongs to this stream; the count is the same for each valid
        // buffer.
        StreamBuffer(*stream, hBuffer);
        Require(piNumParts, "the part count");
        *piNumParts = 0;  // single-part image buffers
    });
}

GC_API DSGetBufferPartInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t iPartIndex,
                           BUFFER_PART_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    return Locked(__func__, [&] {
        auto stream = Lookup<StreamModule>(hDataStream, Kind::Stream);
        StreamBuffer(*stream, hBuffer);
        (void)iPartIndex;
        (void)iInfoCmd;
        (void)piType;
        (void)pBuffer;
        (void)piSize;
        // With a part count of 0 from DSGetNumBufferParts, no index can be valid. The handles are
        // checked first, so a wrong stream or buffer is reported as such and not as a bad index.
        throw Error(GC_ERR_INVALID_INDEX, "the buffer has no parts");
    });
}

}  // extern "C"
