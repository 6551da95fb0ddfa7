// The exported library, port and event functions.

#include "gentl_call.h"

#include "data_stream.h"

#include <cstdio>
#include <cstring>

using namespace ksim;
using namespace ksim::exports;

namespace {

// The parts of a "Local:name;address;length" URL.
struct LocalUrl {
    std::string fileName;
    // Given in the URL as hexadecimal digits, like length, and held here as a plain number.
    uint64_t address = 0;
    uint64_t length = 0;
};

// Cuts the URL at its first colon and its first two semicolons, so both separators must be
// present. "Local:cam.xml;F0000;1A2B" has the colon at 5 and the semicolons at 13 and 19, which
// gives the name "cam.xml", the address 0xF0000 (983040) and the length 0x1A2B (6699). std::stoull
// throws std::invalid_argument when a number has no hex digits.
LocalUrl ParseLocalUrl(const std::string& url) {
    LocalUrl parts;
    const auto colon = url.find(':');
    const auto first = url.find(';');
    const auto second = url.find(';', first + 1);
    parts.fileName = url.substr(colon + 1, first - colon - 1);
    parts.address = std::stoull(url.substr(first + 1, second - first - 1), nullptr, 16);
    parts.length = std::stoull(url.substr(second + 1), nullptr, 16);
    return parts;
}

// Runs one port access per stack entry in order; *count becomes the number that succeeded.
template <typename Access>
void RunStacked(PORT_REGISTER_STACK_ENTRY* entries, size_t* count, Access access) {
    Require(entries, "the entries");
    Require(count, "the entry count");
    // The count is both input and output, so the number of entries is saved before the counter
    // restarts at zero.
    const size_t total = *count;
    *count = 0;
    for (size_t i = 0; i < total; ++i) {
        // The access gets a copy of the size, so what it writes back does not change the caller's
        // entry.
        size_t size = entries[i].Size;
        const GC_ERROR result = access(entries[i].Address, entries[i].pBuffer, &size);
        // Stops at the first failure and passes its code on. With three entries of which the
        // second fails, *count stays 1 and the message names entry 1, because entries are numbered
        // from zero; the third is not tried.
        if (result != GC_ERR_SUCCESS) throw Error(result, "entry " + std::to_string(i) + " failed");
        ++*count;
    }
}

}  // namespace

extern "C" {

GC_API GCInitLib(void) {
    return Locked(__func__, [] { InitLibrary(); });
}

GC_API GCCloseLib(void) {
    return Locked(__func__, [] { CloseLibrary(); });
}

GC_API GCGetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    return Locked(__func__, [&] {
        ThrowInjectedInfoFault("GCGetInfo", iInfoCmd);
        Answer(TransportInfo(iInfoCmd), piType, pBuffer, piSize);
    });
}

// Does not go through Locked or Call as the other exports do; it returns its codes directly and
// takes the pending error from c_boundary.
GC_API GCGetLastError(GC_ERROR* piErrorCode, char* sErrText, size_t* piSize) {
    if (piErrorCode == nullptr || piSize == nullptr) return GC_ERR_INVALID_PARAMETER;
    int code = 0;
    size_t needed = 0;
    // Asks with no text buffer first, just to learn how much room the text needs.
    c_boundary::GetLastError(&code, nullptr, &needed);
    // A short buffer gets the needed size back and *piErrorCode stays unset, so the caller can
    // retry with a larger one. A null sErrText skips this test and makes the call below a query
    // for code and size.
    if (sErrText != nullptr && *piSize < needed) {
        *piSize = needed;
        return GC_ERR_BUFFER_TOO_SMALL;
    }
    c_boundary::GetLastError(&code, sErrText, piSize);
    *piErrorCode = code;
    return GC_ERR_SUCCESS;
}

// ---- Ports ---------------------------------------------------------------------------------

GC_API GCReadPort(PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer, size_t* piSize) {
    // The order of checks decides which error a caller sees: handle, size, buffer, access rights,
    // standing error, and the registers last.
    return Locked(__func__, [&] {
        auto port = LookupPort(hPort);
        Require(piSize, "the size");
        // A read of zero bytes may come with a null buffer.
        if (*piSize > 0) Require(pBuffer, "the buffer");
        port->CheckAccess(false);
        // GCGetPortURLInfo sets this when it refuses an optional query. While it holds an error,
        // reads fail here before they reach the registers; GCWritePort does not look at it.
        if (port->standingError != GC_ERR_SUCCESS) {
            *piSize = 0;
            throw Error(port->standingError, "an earlier URL information query failed");
        }
        const GC_ERROR result = port->Registers().Read(iAddress, pBuffer, *piSize);
        if (result != GC_ERR_SUCCESS) {
            // The longest text is 60 characters with 64-bit values (24 of fixed wording, 20
            // decimal digits, 16 hex digits), so it fits with its terminator.
            char text[96];
            // Formatted before *piSize is cleared, since the message reports the size that was
            // asked for.
            std::snprintf(text, sizeof text, "cannot read %zu bytes at 0x%llx", *piSize,
                          static_cast<unsigned long long>(iAddress));
            *piSize = 0;
            throw Error(result, text);
        }
    });
}

GC_API GCWritePort(PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer, size_t* piSize) {
    return Locked(__func__, [&] {
        auto port = LookupPort(hPort);
        Require(piSize, "the size");
        if (*piSize > 0) Require(pBuffer, "the buffer");
        // The argument is true for a write and false for a read, so a port can refuse one and
        // allow the other.
        port->CheckAccess(true);
        const GC_ERROR result = port->Registers().Write(iAddress, pBuffer, *piSize);
        if (result != GC_ERR_SUCCESS) {
            char text[96];
            // As in GCReadPort, the text must be built while *piSize still holds the requested
            // size.
            std::snprintf(text, sizeof text, "cannot write %zu bytes at 0x%llx", *piSize,
                          static_cast<unsigned long long>(iAddress));
            *piSize = 0;
            throw Error(result, text);
        }
    });
}

GC_API GCReadPortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
    return Locked(__func__, [&] {
        RunStacked(pEntries, piNumEntries, [&](uint64_t address, void* buffer, size_t* size) {
            // Goes through the exported single read, so each entry gets the same checks and
            // messages as a direct call. This enters Locked again on the same thread; the state
            // mutex is a recursive_mutex, which allows a second lock by its holder.
            return GCReadPort(hPort, address, buffer, size);
        });
    });
}

GC_API GCWritePortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
    // Entries are written in order and a failure undoes nothing: the writes counted in
    // *piNumEntries stay in effect.
    return Locked(__func__, [&] {
        RunStacked(pEntries, piNumEntries, [&](uint64_t address, void* buffer, size_t* size) {
            return GCWritePort(hPort, address, buffer, size);
        });
    });
}

GC_API GCGetPortURL(PORT_HANDLE hPort, char* sURL, size_t* piSize) {
    return Locked(__func__, [&] { AnswerText(LookupPort(hPort)->Url(), sURL, piSize); });
}

GC_API GCGetPortInfo(PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    return Locked(__func__, [&] {
        auto port = LookupPort(hPort);
        const bool remote = port->kind == Kind::RemotePort;
        // The cast is valid only for a remote port, so device is null for the other kinds and
        // every use below must first test remote.
        DeviceModule* device = remote ? &static_cast<RemotePortModule&>(*port).Device() : nullptr;
        InfoValue value;
        switch (iInfoCmd) {
            case PORT_INFO_ID: value = InfoValue::String(port->PortId()); break;
            case PORT_INFO_VENDOR: value = InfoValue::String(remote ? device->plugged->config.vendor : "Vyn"); break;
            case PORT_INFO_MODEL:
                value = InfoValue::String(remote ? device->plugged->config.model : "KelvaneSim");
                break;
            case PORT_INFO_TLTYPE: value = InfoValue::String(TlTypeName()); break;
            case PORT_INFO_MODULE: value = InfoValue::String(port->ModuleName()); break;
            case PORT_INFO_LITTLE_ENDIAN: value = InfoValue::Bool8(true); break;
            case PORT_INFO_BIG_ENDIAN: value = InfoValue::Bool8(false); break;
            case PORT_INFO_ACCESS_READ: value = InfoValue::Bool8(true); break;
            case PORT_INFO_ACCESS_WRITE:
                // Only a remote port whose device was opened read-only reports that it cannot be
                // written; the other ports always report true.
                value = InfoValue::Bool8(!remote || device->access != DEVICE_ACCESS_READONLY);
                break;
            case PORT_INFO_ACCESS_NA: value = InfoValue::Bool8(false); break;
            case PORT_INFO_ACCESS_NI: value = InfoValue::Bool8(false); break;
            case PORT_INFO_VERSION: value = InfoValue::String("1.0"); break;
            case PORT_INFO_PORTNAME: value = InfoValue::String(remote ? "Device" : "TLPort"); break;
            // Thrown before Answer runs, so an unknown command leaves the caller's type, buffer
            // and size as they were.
            default: throw Error(GC_ERR_NOT_IMPLEMENTED, "unknown port info command " + std::to_string(iInfoCmd));
        }
        Answer(value, piType, pBuffer, piSize);
    });
}

GC_API GCGetNumPortURLs(PORT_HANDLE hPort, uint32_t* piNumURLs) {
    return Locked(__func__, [&] {
        // The result is dropped; the lookup is here to reject a bad handle before the count is
        // written.
        LookupPort(hPort);
        Require(piNumURLs, "the count");
        *piNumURLs = 1;
    });
}

GC_API GCGetPortURLInfo(PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                        void* pBuffer, size_t* piSize) {
    return Locked(__func__, [&] {
        auto port = LookupPort(hPort);
        // Matches GCGetNumPortURLs, which reports one URL, so 0 is the only index.
        if (iURLIndex != 0) throw Error(GC_ERR_INVALID_INDEX, "the port has one URL");
        const std::string& url = port->Url();
        // With optionalUrlInfo off, any query but URL_INFO_URL fails and also leaves its code on
        // the port, so a later GCReadPort on the same port fails too. The side effect outlasts
        // this call.
        if (!State().world.config.optionalUrlInfo && iInfoCmd != URL_INFO_URL) {
            port->standingError = GC_ERR_NOT_IMPLEMENTED;
            throw Error(GC_ERR_NOT_IMPLEMENTED, "this producer answers only the URL itself");
        }
        // Runs for every command that gets this far, URL_INFO_URL included, so the port's URL must
        // have the form that ParseLocalUrl expects.
        const LocalUrl parts = ParseLocalUrl(url);
        InfoValue value;
        switch (iInfoCmd) {
            case URL_INFO_URL: value = InfoValue::String(url); break;
            // The five version numbers repeat the attributes that XmlWriter::Finish writes into
            // the description (schema 1.1, file 1.0.0), so a change there has to be made here as
            // well.
            case URL_INFO_SCHEMA_VER_MAJOR: value = InfoValue::Int32(1); break;
            case URL_INFO_SCHEMA_VER_MINOR: value = InfoValue::Int32(1); break;
            case URL_INFO_FILE_VER_MAJOR: value = InfoValue::Int32(1); break;
            case URL_INFO_FILE_VER_MINOR: value = InfoValue::Int32(0); break;
            case URL_INFO_FILE_VER_SUBMINOR: value = InfoValue::Int32(0); break;
            case URL_INFO_FILE_REGISTER_ADDRESS: value = InfoValue::UInt64(parts.address); break;
            case URL_INFO_FILE_SIZE: value = InfoValue::UInt64(parts.length); break;
            case URL_INFO_SCHEME: value = InfoValue::Int32(URL_SCHEME_LOCAL); break;
            case URL_INFO_FILENAME: value = InfoValue::String(parts.fileName); break;
            // A known command without a value answers "not available", which a caller can tell
            // from the "not implemented" of an unknown command.
            case URL_INFO_FILE_SHA1_HASH: throw Error(GC_ERR_NOT_AVAILABLE, "the description has no hash");
            default: throw Error(GC_ERR_NOT_IMPLEMENTED, "unknown URL info command " + std::to_string(iInfoCmd));
        }
        Answer(value, piType, pBuffer, piSize);
    });
}

// ---- Events --------------------------------------------------------------------------------

GC_API GCRegisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID, EVENT_HANDLE* phEvent) {
    return Locked(__func__, [&] {
        ThrowInjectedInfoFault("GCRegisterEvent", iEventID);
        auto source = LookupObject(hEventSrc);
        Require(phEvent, "the event handle");
        // Also protects the cast to StreamModule below: a source that does not fire new-buffer
        // events must be turned away here.
        if (!ModuleFiresEvent(source->kind, iEventID)) {
            throw Error(GC_ERR_NOT_IMPLEMENTED, "this module fires no events of type " + std::to_string(iEventID));
        }
        // The system pointer is tested first because the register read goes through it. The
        // register is read at registration, so the feature has to be switched on before the event
        // is registered.
        if (iEventID == kReconnectEvent &&
            (!State().system || State().system->Registers().GetInt(kReconnectEnableAddress) == 0)) {
            throw Error(GC_ERR_NOT_IMPLEMENTED, "event 1000 is fired only while customReconnectEnable is on");
        }
        std::shared_ptr<EventObject> event;
        if (iEventID == EVENT_NEW_BUFFER) {
            // The stream makes its own new-buffer event, so that the event's stream pointer leads
            // back to it; the later event calls branch on that pointer.
            event = std::static_pointer_cast<StreamModule>(source)->RegisterEvent(iEventID);
        } else {
            // A source holds at most one event of each type registered here; a second registration
            // fails and leaves the first in place.
            if (FindEvent(source.get(), iEventID)) throw Error(GC_ERR_RESOURCE_IN_USE, "the event is already registered");
            event = std::make_shared<EventObject>(iEventID, source.get(), nullptr);
            ListenForFiring(event);
        }
        // The handle is the object's own address, which the event functions turn back into an
        // object through Lookup. It is handed out last, so a failed registration leaves *phEvent
        // untouched.
        Register(event);
        *phEvent = event.get();
    });
}

GC_API GCUnregisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID) {
    return Locked(__func__, [&] {
        auto source = LookupObject(hEventSrc);
        // No ModuleFiresEvent test comes before this one, so the kind must be checked here for the
        // cast to be valid. The stream lets go of the event before CloseEvent closes it.
        if (iEventID == EVENT_NEW_BUFFER && source->kind == Kind::Stream) {
            std::static_pointer_cast<StreamModule>(source)->UnregisterEvent(iEventID);
        }
        CloseEvent(source.get(), iEventID);
    });
}

GC_API EventGetData(EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize, uint64_t iTimeout) {
    // Uses Call and not Locked because the wait can last as long as the timeout, and the state
    // lock must stay free for other threads.
    return Call(__func__, [&] {
        std::shared_ptr<EventObject> event;
        {
            // Held only for the lookup. The shared_ptr then keeps the event object alive during
            // the wait, even if another thread closes the event.
            std::lock_guard<std::recursive_mutex> lock(StateMutex());
            event = Lookup<EventObject>(hEvent, Kind::Event);
        }
        // Keyed by the event's type, so a failure meant for one kind of event is not taken by a
        // thread that waits for another.
        ThrowInjectedInfoFault("EventGetData", event->type);
        Require(pBuffer, "the buffer");
        Require(piSize, "the size");
        // Waits without the state lock: other threads stop, kill and close meanwhile.
        if (!event->stream) {
            event->Wait(pBuffer, piSize, iTimeout);
            return;
        }
        // Checked before the wait, so a caller with too small a buffer learns the needed size at
        // once and no event is taken for it.
        if (*piSize < sizeof(EVENT_NEW_BUFFER_DATA)) {
            *piSize = sizeof(EVENT_NEW_BUFFER_DATA);
            throw Error(GC_ERR_BUFFER_TOO_SMALL, "the buffer cannot hold the event data");
        }
        EVENT_NEW_BUFFER_DATA data{};
        event->stream->WaitNewBuffer(*event, data, iTimeout);
        // Copied as bytes, so the caller's buffer need not be aligned for the structure.
        std::memcpy(pBuffer, &data, sizeof data);
        *piSize = sizeof data;
    });
}

}  // extern "C"

namespace {

// What the data of a queued event means: a remote-device event's ID and the data after its
// header, a feature-invalidate event's feature name, a custom event's raw bytes.
InfoValue DescribeEventData(EVENT_TYPE type, const uint8_t* raw, size_t size, EVENT_DATA_INFO_CMD command) {
    if (type == EVENT_REMOTE_DEVICE) {
        const bool gige = ThisTransport() == TransportKind::GigE;
        const size_t header = gige ? 16 : 12;
        // A size equal to the header is accepted and gives an empty value. With 20 bytes on GigE
        // the header takes 16 and the value is the last 4.
        if (size < header) throw Error(GC_ERR_INVALID_PARAMETER, "the event data is shorter than its header");
        const std::vector<uint8_t> idBytes(raw + 2, raw + 4);  // at byte 2 in both layouts
        // The byte order follows the transport: the bytes 12 34 are 0x1234 (4660) on GigE and
        // 0x3412 (13330) elsewhere.
        const uint64_t id = static_cast<uint64_t>(RegisterSpace::DecodeInt(idBytes, gige ? Endian::Big : Endian::Little));
        char hex[16];
        // At least four uppercase digits with leading zeros and no prefix, so ID 0x1A is answered
        // as "001A".
        std::snprintf(hex, sizeof hex, "%04llX", static_cast<unsigned long long>(id));
        switch (command) {
            case EVENT_DATA_ID: return InfoValue::String(hex);
            case EVENT_DATA_NUMID: return InfoValue::UInt64(id);
            case EVENT_DATA_VALUE: return InfoValue::Buffer(std::vector<uint8_t>(raw + header, raw + size));
            default: throw Error(GC_ERR_NOT_IMPLEMENTED, "unknown event data info command");
        }
    }
    if (type == EVENT_FEATURE_INVALIDATE && command == EVENT_DATA_ID) {
        // strnlen stops at the given size, so a name that fills the data without a terminator is
        // still read within bounds.
        return InfoValue::String(std::string(reinterpret_cast<const char*>(raw), strnlen(reinterpret_cast<const char*>(raw), size)));
    }
    // Reached by every type but the remote-device one, so a feature-invalidate event also gives
    // its raw bytes here.
    if (command == EVENT_DATA_VALUE) return InfoValue::Buffer(std::vector<uint8_t>(raw, raw + size));
    throw Error(GC_ERR_NOT_IMPLEMENTED, "this event type has no such data info");
}

}  // namespace

extern "C" {

GC_API EventGetDataInfo(EVENT_HANDLE hEvent, const void* pInBuffer, size_t iInSize, EVENT_DATA_INFO_CMD iInfoCmd,
                        INFO_DATATYPE* piType, void* pOutBuffer, size_t* piOutSize) {
    return Locked(__func__, [&] {
        // The event supplies only its type and its stream pointer; the data comes from the
        // caller's buffer and the queue is not touched.
        auto event = Lookup<EventObject>(hEvent, Kind::Event);
        Require(pInBuffer, "the event data");
        if (!event->stream) {
            Answer(DescribeEventData(event->type, static_cast<const uint8_t*>(pInBuffer), iInSize, iInfoCmd), piType,
                   pOutBuffer, piOutSize);
            return;
        }
        if (iInSize < sizeof(EVENT_NEW_BUFFER_DATA)) throw Error(GC_ERR_INVALID_PARAMETER, "the event data is too short");
        EVENT_NEW_BUFFER_DATA data;
        // Copied out because the caller's bytes may not be aligned for the structure.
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
        // New-buffer events have their counts kept by the stream, the others by the event object,
        // so each count below picks its source by this flag.
        const bool newBuffer = event->stream != nullptr;
        InfoValue value;
        switch (iInfoCmd) {
            case EVENT_EVENT_TYPE: value = InfoValue::Int32(event->type); break;
            case EVENT_NUM_IN_QUEUE:
                value = InfoValue::SizeT(newBuffer ? event->stream->OutputCount() : event->Queued());
                break;
            case EVENT_NUM_FIRED:
                value = InfoValue::UInt64(newBuffer ? event->stream->FiredCount() : event->Fired());
                break;
            case EVENT_SIZE_MAX:
                value = InfoValue::SizeT(newBuffer ? sizeof(EVENT_NEW_BUFFER_DATA) : kEventDataMax);
                break;
            case EVENT_INFO_DATA_SIZE_MAX:
                // For a new-buffer event, EventGetDataInfo answers with a buffer handle or a user
                // pointer, so one pointer is the largest result.
                value = InfoValue::SizeT(newBuffer ? sizeof(void*) : kEventDataMax);
                break;
            default: throw Error(GC_ERR_NOT_IMPLEMENTED, "unknown event info command " + std::to_string(iInfoCmd));
        }
        Answer(value, piType, pBuffer, piSize);
    });
}

GC_API EventFlush(EVENT_HANDLE hEvent) {
    return Locked(__func__, [&] {
        auto event = Lookup<EventObject>(hEvent, Kind::Event);
        // The queue of a new-buffer event belongs to its stream, so the stream has to do the
        // flushing.
        if (event->stream) {
            event->stream->FlushEvent(*event);
        } else {
            event->Flush();
        }
    });
}

GC_API EventKill(EVENT_HANDLE hEvent) {
    return Locked(__func__, [&] {
        auto event = Lookup<EventObject>(hEvent, Kind::Event);
        // The same split as in EventGetData: a waiter on a new-buffer event sits in the stream's
        // wait, so the kill must go to the stream to reach it.
        if (event->stream) {
            event->stream->Kill(*event);
        } else {
            event->Kill();
        }
    });
}

}  // extern "C"
