// A minimal GenTL producer with one system, one interface and one camera whose remote port
// serves the description in description.h from memory, or, when the environment variable
// KELVANE_NODES_TEST_DESCRIPTION names a file at the camera's opening, that file's contents. The transport-layer modules have no
// description of their own, so the SDK gives them its built-in ones.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <mutex>
#include <string>
#include <vector>

#include "description.h"
#include "gentl/gentl_api.h"

namespace {

using namespace nodes_test_camera;

// The ID functions hand out these texts and the open functions compare against them, so both sides
// must use the same constants.
const char* const kInterfaceId = "nodes_if0";
const char* const kDeviceId = "nodes_cam0";

// Distinct addresses serve as the module handles.
int g_system;
// The values are never read. Of the four, only the address of g_remotePort is compared when it
// comes back; the functions that receive the others ignore them.
int g_interface;
int g_device;
int g_remotePort;

// Kept per thread, so a failure on one thread does not replace the error another thread is about
// to ask for. A successful call leaves the last failure in place.
thread_local GC_ERROR t_lastError = GC_ERR_SUCCESS;
thread_local std::string t_lastText;

// Guards the registers, both counters and the description, since opening the device replaces
// several of them while another thread may be reading.
std::mutex g_mutex;
std::vector<unsigned char> g_registers(kRegisterSpaceSize);
unsigned g_temperature = 0;
unsigned g_commandCount = 0;
// Set from the start, so that a port URL asked for before any opening already describes a valid
// text.
std::string g_description = Description();

// The description the next opening serves: the named file's, else the built-in one.
std::string ChosenDescription() {
    // The variable is read on each call, so a test can switch descriptions between two openings
    // within one process. Unset and empty both mean the built-in text.
    const char* path = std::getenv("KELVANE_NODES_TEST_DESCRIPTION");
    if (path == nullptr || *path == '\0') {
        return Description();
    }
    // Binary mode keeps the bytes as they are in the file, without line end conversion.
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened falls back to the built-in description without reporting an
    // error.
    if (!file) {
        return Description();
    }
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Returns the code it records, so callers can store the error and leave in a single statement.
GC_ERROR Fail(GC_ERROR error, const std::string& text) {
    t_lastError = error;
    t_lastText = text;
    return error;
}

// Follows the two-call pattern of GenTL: a call without a buffer only reports the size needed, and
// a second call with a buffer copies the text. Sizes include the terminating zero, so "1.0" needs
// 4 bytes.
GC_ERROR WriteText(const std::string& text, INFO_DATATYPE* type, void* buffer, size_t* size) {
    if (size == nullptr) {
        return Fail(GC_ERR_INVALID_PARAMETER, "size is null");
    }
    if (type != nullptr) {
        *type = INFO_DATATYPE_STRING;
    }
    if (buffer == nullptr) {
        *size = text.size() + 1;
        return GC_ERR_SUCCESS;
    }
    // size is left as the caller gave it on this path; only a size query or a completed copy
    // updates it.
    if (*size < text.size() + 1) {
        return Fail(GC_ERR_BUFFER_TOO_SMALL, "buffer too small");
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *size = text.size() + 1;
    return GC_ERR_SUCCESS;
}

// Same two-call pattern as WriteText, for plain numbers. The caller gets raw bytes and interprets
// them by kind, so kind has to match the template argument, for example INFO_DATATYPE_UINT64 with
// uint64_t and 8 bytes.
template <typename Number>
GC_ERROR WriteNumber(Number value, INFO_DATATYPE kind, INFO_DATATYPE* type, void* buffer, size_t* size) {
    if (size == nullptr) {
        return Fail(GC_ERR_INVALID_PARAMETER, "size is null");
    }
    if (type != nullptr) {
        *type = kind;
    }
    if (buffer == nullptr) {
        *size = sizeof value;
        return GC_ERR_SUCCESS;
    }
    if (*size < sizeof value) {
        return Fail(GC_ERR_BUFFER_TOO_SMALL, "buffer too small");
    }
    std::memcpy(buffer, &value, sizeof value);
    *size = sizeof value;
    return GC_ERR_SUCCESS;
}

// Serves both GCGetInfo and TLGetInfo, so the answers are the same before and after the system is
// opened.
GC_ERROR SystemInfo(TL_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size) {
    switch (command) {
        case TL_INFO_ID: return WriteText("NodesTestProducer", type, buffer, size);
        case TL_INFO_VENDOR: return WriteText("Kelvane", type, buffer, size);
        case TL_INFO_MODEL: return WriteText("Nodes test producer", type, buffer, size);
        case TL_INFO_VERSION: return WriteText("1.0", type, buffer, size);
        case TL_INFO_TLTYPE: return WriteText("Custom", type, buffer, size);
        case TL_INFO_NAME: return WriteText("kelvane_nodes_test_camera.cti", type, buffer, size);
        case TL_INFO_PATHNAME: return WriteText("kelvane_nodes_test_camera.cti", type, buffer, size);
        case TL_INFO_DISPLAYNAME: return WriteText("Nodes test producer", type, buffer, size);
        case TL_INFO_CHAR_ENCODING: return WriteNumber<int32_t>(TL_CHAR_ENCODING_UTF8, INFO_DATATYPE_INT32, type, buffer, size);
        case TL_INFO_GENTL_VER_MAJOR: return WriteNumber<uint32_t>(GENTL_VERSION_MAJOR, INFO_DATATYPE_UINT32, type, buffer, size);
        case TL_INFO_GENTL_VER_MINOR: return WriteNumber<uint32_t>(GENTL_VERSION_MINOR, INFO_DATATYPE_UINT32, type, buffer, size);
    }
    // Reached for every command without a case. Neither type nor size has been touched by then.
    return Fail(GC_ERR_NOT_IMPLEMENTED, "no such system information");
}

// Shared by TLGetInterfaceInfo and IFGetInfo, so asking through the system or through the opened
// interface gives the same answers.
GC_ERROR InterfaceInfo(INTERFACE_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size) {
    switch (command) {
        case INTERFACE_INFO_ID: return WriteText(kInterfaceId, type, buffer, size);
        case INTERFACE_INFO_DISPLAYNAME: return WriteText("Nodes test interface", type, buffer, size);
        case INTERFACE_INFO_TLTYPE: return WriteText("Custom", type, buffer, size);
    }
    return Fail(GC_ERR_NOT_IMPLEMENTED, "no such interface information");
}

// Shared by IFGetDeviceInfo and DevGetInfo, so the camera reports the same facts before and after
// it is opened.
GC_ERROR DeviceInfo(DEVICE_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size) {
    switch (command) {
        case DEVICE_INFO_ID: return WriteText(kDeviceId, type, buffer, size);
        case DEVICE_INFO_VENDOR: return WriteText("Kelvane", type, buffer, size);
        case DEVICE_INFO_MODEL: return WriteText("NodesTestCamera", type, buffer, size);
        case DEVICE_INFO_TLTYPE: return WriteText("Custom", type, buffer, size);
        case DEVICE_INFO_DISPLAYNAME: return WriteText("Nodes test camera", type, buffer, size);
        case DEVICE_INFO_ACCESS_STATUS:
            return WriteNumber<int32_t>(DEVICE_ACCESS_STATUS_READWRITE, INFO_DATATYPE_INT32, type, buffer, size);
        case DEVICE_INFO_USER_DEFINED_NAME: return WriteText("", type, buffer, size);
        case DEVICE_INFO_SERIAL_NUMBER: return WriteText("N0001", type, buffer, size);
        case DEVICE_INFO_VERSION: return WriteText("1.0", type, buffer, size);
        case DEVICE_INFO_TIMESTAMP_FREQUENCY:
            // A frequency of 1000000000 ticks per second makes one tick a nanosecond.
            return WriteNumber<uint64_t>(1000000000ull, INFO_DATATYPE_UINT64, type, buffer, size);
    }
    return Fail(GC_ERR_NOT_IMPLEMENTED, "no such device information");
}

// Builds the URL by which the SDK finds the XML in the port's address space: file name, start
// address and length, the two numbers in hexadecimal without a prefix. A description of 8000 bytes
// gives Local:nodes_test_camera.xml;10000000;1f40.
std::string DescriptionUrl() {
    // Large enough for any length: 28 characters up to the first semicolon, 8 for the address, a
    // semicolon, at most 16 digits for a 64-bit length and the terminating zero make 54.
    char text[96];
    std::lock_guard<std::mutex> lock(g_mutex);
    std::snprintf(text, sizeof text, "Local:nodes_test_camera.xml;%llx;%zx", kDescriptionAddress,
                  g_description.size());
    return text;
}

}  // namespace

extern "C" {

GC_API GCInitLib(void) { return GC_ERR_SUCCESS; }
GC_API GCCloseLib(void) { return GC_ERR_SUCCESS; }

GC_API GCGetInfo(TL_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size) {
    return SystemInfo(command, type, buffer, size);
}

// The code is copied out before the text, because WriteText can record a failure of its own on
// this thread.
GC_API GCGetLastError(GC_ERROR* error, char* text, size_t* size) {
    if (error != nullptr) {
        *error = t_lastError;
    }
    return WriteText(t_lastText, nullptr, text, size);
}

// Tries the description range first, then the register space. Within the registers, two addresses
// are answered from counters and the rest from stored bytes.
GC_API GCReadPort(PORT_HANDLE port, uint64_t address, void* buffer, size_t* size) {
    if (port != &g_remotePort) {
        return Fail(GC_ERR_INVALID_ADDRESS, "the transport-layer modules have no registers");
    }
    // A null buffer is accepted only together with a size of zero.
    if (size == nullptr || (buffer == nullptr && *size > 0)) {
        return Fail(GC_ERR_INVALID_PARAMETER, "no buffer");
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    const size_t length = g_description.size();
    // The whole read must lie inside the description. One that starts inside and runs past its end
    // fails this test and is then refused by the register check, as 0x10000000 is far beyond
    // 0x1000.
    if (address >= kDescriptionAddress && address + *size <= kDescriptionAddress + length) {
        std::memcpy(buffer, g_description.data() + (address - kDescriptionAddress), *size);
        return GC_ERR_SUCCESS;
    }
    if (address + *size > kRegisterSpaceSize) {
        return Fail(GC_ERR_INVALID_ADDRESS, "outside the register space");
    }
    if (address == kCommandCountAddress && *size == 4) {
        std::memcpy(buffer, &g_commandCount, 4);
        return GC_ERR_SUCCESS;
    }
    // Counts before copying, so the first read after an opening gives 1 and each further one a new
    // value. This lets a test tell a real read from a cached one.
    if (address == kTemperatureAddress && *size == 4) {
        ++g_temperature;
        std::memcpy(buffer, &g_temperature, 4);
        return GC_ERR_SUCCESS;
    }
    std::memcpy(buffer, g_registers.data() + address, *size);
    return GC_ERR_SUCCESS;
}

// Only the register space can be written; the description's addresses lie outside it and are
// refused by the range check.
GC_API GCWritePort(PORT_HANDLE port, uint64_t address, const void* buffer, size_t* size) {
    if (port != &g_remotePort) {
        return Fail(GC_ERR_INVALID_ADDRESS, "the transport-layer modules have no registers");
    }
    if (size == nullptr || (buffer == nullptr && *size > 0)) {
        return Fail(GC_ERR_INVALID_PARAMETER, "no buffer");
    }
    if (address + *size > kRegisterSpaceSize) {
        return Fail(GC_ERR_INVALID_ADDRESS, "outside the register space");
    }
    // Returns before the lock is taken, since no shared state is touched. The stuck command has no
    // such case and falls through to the plain copy at the end, which is why its written value
    // stays.
    if (address == kQuickCommandAddress) {
        return GC_ERR_SUCCESS;  // done at once: the register keeps reading 0
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    if (address == kCountedCommandAddress) {
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        // Counts the write as a whole, not its bytes: a four-byte 1 adds one to the count, and a
        // write of zeros adds nothing. The value is not stored, so the register goes on reading as
        // before.
        if (std::any_of(bytes, bytes + *size, [](unsigned char byte) { return byte != 0; })) {
            ++g_commandCount;
        }
        return GC_ERR_SUCCESS;
    }
    std::memcpy(g_registers.data() + address, buffer, *size);
    return GC_ERR_SUCCESS;
}

// Ports other than the camera's get an empty text with a success code, not an error.
GC_API GCGetPortURL(PORT_HANDLE port, char* url, size_t* size) {
    return WriteText(port == &g_remotePort ? DescriptionUrl() : std::string(), nullptr, url, size);
}

GC_API TLOpen(TL_HANDLE* system) {
    if (system == nullptr) {
        return Fail(GC_ERR_INVALID_PARAMETER, "no handle");
    }
    *system = &g_system;
    return GC_ERR_SUCCESS;
}

// The handle is the address of a static variable, so there is nothing to release.
GC_API TLClose(TL_HANDLE) { return GC_ERR_SUCCESS; }

GC_API TLGetInfo(TL_HANDLE, TL_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size) {
    return SystemInfo(command, type, buffer, size);
}

GC_API TLGetNumInterfaces(TL_HANDLE, uint32_t* count) {
    if (count == nullptr) {
        return Fail(GC_ERR_INVALID_PARAMETER, "no count");
    }
    *count = 1;
    return GC_ERR_SUCCESS;
}

GC_API TLGetInterfaceID(TL_HANDLE, uint32_t index, char* id, size_t* size) {
    // Must agree with the count of 1 that TLGetNumInterfaces reports, which leaves 0 as the single
    // valid index.
    if (index != 0) {
        return Fail(GC_ERR_INVALID_INDEX, "one interface only");
    }
    return WriteText(kInterfaceId, nullptr, id, size);
}

// The interface ID is ignored, as there is just one interface to ask about.
GC_API TLGetInterfaceInfo(TL_HANDLE, const char*, INTERFACE_INFO_CMD command, INFO_DATATYPE* type, void* buffer,
                          size_t* size) {
    return InterfaceInfo(command, type, buffer, size);
}

GC_API TLOpenInterface(TL_HANDLE, const char* id, IF_HANDLE* handle) {
    // A null handle pointer is reported with the same error as an unknown ID.
    if (id == nullptr || std::strcmp(id, kInterfaceId) != 0 || handle == nullptr) {
        return Fail(GC_ERR_INVALID_ID, "unknown interface");
    }
    *handle = &g_interface;
    return GC_ERR_SUCCESS;
}

// The set of interfaces is fixed, so the list never counts as changed and the timeout is not used.
GC_API TLUpdateInterfaceList(TL_HANDLE, bool8_t* changed, uint64_t) {
    if (changed != nullptr) {
        *changed = 0;
    }
    return GC_ERR_SUCCESS;
}

GC_API IFClose(IF_HANDLE) { return GC_ERR_SUCCESS; }

GC_API IFGetInfo(IF_HANDLE, INTERFACE_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size) {
    return InterfaceInfo(command, type, buffer, size);
}

GC_API IFGetNumDevices(IF_HANDLE, uint32_t* count) {
    if (count == nullptr) {
        return Fail(GC_ERR_INVALID_PARAMETER, "no count");
    }
    *count = 1;
    return GC_ERR_SUCCESS;
}

GC_API IFGetDeviceID(IF_HANDLE, uint32_t index, char* id, size_t* size) {
    if (index != 0) {
        return Fail(GC_ERR_INVALID_INDEX, "one device only");
    }
    return WriteText(kDeviceId, nullptr, id, size);
}

// As with the interfaces, the one camera is there from the start, so no change is reported.
GC_API IFUpdateDeviceList(IF_HANDLE, bool8_t* changed, uint64_t) {
    if (changed != nullptr) {
        *changed = 0;
    }
    return GC_ERR_SUCCESS;
}

GC_API IFGetDeviceInfo(IF_HANDLE, const char*, DEVICE_INFO_CMD command, INFO_DATATYPE* type, void* buffer,
                       size_t* size) {
    return DeviceInfo(command, type, buffer, size);
}

// The access flags are ignored and repeated openings succeed with the same handle. All openings
// share one camera state, so a further one also resets what an earlier one wrote.
GC_API IFOpenDevice(IF_HANDLE, const char* id, DEVICE_ACCESS_FLAGS, DEV_HANDLE* handle) {
    if (id == nullptr || std::strcmp(id, kDeviceId) != 0 || handle == nullptr) {
        return Fail(GC_ERR_INVALID_ID, "unknown device");
    }
    // Every opening starts from a camera in its power-on state.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_registers.assign(kRegisterSpaceSize, 0);
    g_temperature = 0;
    // Called with g_mutex held, so ChosenDescription must not lock it itself: std::mutex cannot be
    // taken twice by one thread. The URL and port reads that follow use this text until the next
    // opening.
    g_description = ChosenDescription();
    *handle = &g_device;
    return GC_ERR_SUCCESS;
}

// The port needs no setup here, because IFOpenDevice has already reset the registers and chosen
// the description.
GC_API DevGetPort(DEV_HANDLE, PORT_HANDLE* port) {
    if (port == nullptr) {
        return Fail(GC_ERR_INVALID_PARAMETER, "no handle");
    }
    *port = &g_remotePort;
    return GC_ERR_SUCCESS;
}

// Reporting no streams matches the two functions below, which refuse every index and every ID.
GC_API DevGetNumDataStreams(DEV_HANDLE, uint32_t* count) {
    if (count == nullptr) {
        return Fail(GC_ERR_INVALID_PARAMETER, "no count");
    }
    *count = 0;
    return GC_ERR_SUCCESS;
}

GC_API DevGetDataStreamID(DEV_HANDLE, uint32_t, char*, size_t*) {
    return Fail(GC_ERR_INVALID_INDEX, "the camera has no data stream");
}

GC_API DevOpenDataStream(DEV_HANDLE, const char*, DS_HANDLE*) {
    return Fail(GC_ERR_INVALID_ID, "the camera has no data stream");
}

GC_API DevGetInfo(DEV_HANDLE, DEVICE_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size) {
    return DeviceInfo(command, type, buffer, size);
}

// Closing resets nothing; the stored registers are cleared by the next IFOpenDevice.
GC_API DevClose(DEV_HANDLE) { return GC_ERR_SUCCESS; }

GC_API DSClose(DS_HANDLE) { return GC_ERR_SUCCESS; }

}  // extern "C"
