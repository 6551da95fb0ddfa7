/*
 * Loads a GenTL producer at run time and wraps its C functions for the tests. GenTL resolves the
 * exports into function pointers, and its helpers build on these for texts, register values and a
 * module's description. OpenProducer goes through the whole start in order: write a configuration
 * if one is given, load, initialise, open the system and update the interface list. Its destructor
 * undoes this in reverse, closing the library before unloading it. Problems are reported as test
 * failures, so callers need only look at the returned value or at ok.
 */
#include "gentl_library.h"

#include <dlfcn.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace ksim_test {

std::string ProducerDirectory() {
    // The variable may hold several directories separated by colons, and the first is used:
    // "/a:/b" gives "/a". Without a colon the whole text is taken. An unset or empty variable
    // falls back to the directory set at build time.
    if (const char* path = std::getenv("GENICAM_GENTL64_PATH"); path != nullptr && *path != '\0') {
        const std::string text = path;
        return text.substr(0, text.find(':'));
    }
    return KSIM_PRODUCER_DIR;
}

std::string ProducerPath(const std::string& kind) { return ProducerDirectory() + "/kelvane_sim_" + kind + ".cti"; }

bool GenTL::Load(const std::string& libraryPath) {
    path = libraryPath;
    // RTLD_NOW makes unresolved symbols fail here and not at a later call. RTLD_LOCAL keeps the
    // exports out of the global scope, as producers export the same names.
    library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        ADD_FAILURE() << "dlopen " << libraryPath << ": " << dlerror();
        return false;
    }
    bool all = true;
// Fills the member that has the export's name. A missing export does not end the list, so one run
// reports all that are missing.
#define KSIM_RESOLVE(name)                                                   \
    name = reinterpret_cast<P##name>(dlsym(library, #name));                 \
    if (name == nullptr) {                                                   \
        ADD_FAILURE() << "missing export " #name;                            \
        all = false;                                                         \
    }
    KSIM_GENTL_FUNCTIONS(KSIM_RESOLVE)
#undef KSIM_RESOLVE
    return all;
}

// Clearing the handle makes a second call do nothing. The function pointers keep their old values
// and must not be called afterwards.
void GenTL::Unload() {
    if (library != nullptr) dlclose(library);
    library = nullptr;
}

std::string GenTL::LastErrorText() {
    GC_ERROR code = 0;
    size_t size = 0;
    // The first call has no buffer and only asks for the size, which counts the terminating zero.
    // That zero is cut off below, and a size of 0 is handled apart because subtracting 1 would
    // wrap around.
    if (GCGetLastError(&code, nullptr, &size) != GC_ERR_SUCCESS) return "(no last error)";
    std::string text(size, '\0');
    GCGetLastError(&code, text.data(), &size);
    text.resize(size > 0 ? size - 1 : 0);
    return std::to_string(code) + " " + text;
}

namespace {

// Runs a query twice, first for the size and then for the text, so the query must give the same
// answer both times. For "GEV-eth0" the size is 9 with the terminating zero, and the returned
// string has 8 characters.
template <typename Query>
std::string TwoCallText(Query&& query) {
    size_t size = 0;
    if (query(nullptr, &size) != GC_ERR_SUCCESS) {
        ADD_FAILURE() << "size query failed";
        return {};
    }
    std::string text(size, '\0');
    if (query(text.data(), &size) != GC_ERR_SUCCESS) {
        ADD_FAILURE() << "text query failed";
        return {};
    }
    EXPECT_GT(size, 0u);
    EXPECT_EQ(text[size - 1], '\0') << "texts end with their terminating zero";
    text.resize(size - 1);
    return text;
}

}  // namespace

std::string GenTL::TLText(TL_HANDLE system, TL_INFO_CMD command) {
    return TwoCallText([&](char* buffer, size_t* size) {
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        const GC_ERROR result = TLGetInfo(system, command, &type, buffer, size);
        EXPECT_EQ(type, INFO_DATATYPE_STRING);
        return result;
    });
}

std::string GenTL::InterfaceId(TL_HANDLE system, uint32_t index) {
    return TwoCallText([&](char* buffer, size_t* size) { return TLGetInterfaceID(system, index, buffer, size); });
}

std::string GenTL::DeviceId(IF_HANDLE itf, uint32_t index) {
    return TwoCallText([&](char* buffer, size_t* size) { return IFGetDeviceID(itf, index, buffer, size); });
}

std::string GenTL::DeviceText(IF_HANDLE itf, const std::string& id, DEVICE_INFO_CMD command) {
    return TwoCallText([&](char* buffer, size_t* size) {
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        return IFGetDeviceInfo(itf, id.c_str(), command, &type, buffer, size);
    });
}

int32_t GenTL::DeviceAccess(IF_HANDLE itf, const std::string& id) {
    // Stays at -1 when the query writes nothing, so a failure does not look like a real status.
    int32_t status = -1;
    size_t size = sizeof status;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    EXPECT_EQ(IFGetDeviceInfo(itf, id.c_str(), DEVICE_INFO_ACCESS_STATUS, &type, &status, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(type, INFO_DATATYPE_INT32);
    return status;
}

std::string GenTL::Description(PORT_HANDLE port) {
    uint64_t address = 0;
    uint64_t length = 0;
    size_t size = sizeof address;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    EXPECT_EQ(GCGetPortURLInfo(port, 0, URL_INFO_FILE_REGISTER_ADDRESS, &type, &address, &size), GC_ERR_SUCCESS);
    // The size goes in as the room available and comes back as the bytes written, so it is set
    // again before each query.
    size = sizeof length;
    EXPECT_EQ(GCGetPortURLInfo(port, 0, URL_INFO_FILE_SIZE, &type, &length, &size), GC_ERR_SUCCESS);
    const std::string fileName = TwoCallText([&](char* buffer, size_t* textSize) {
        return GCGetPortURLInfo(port, 0, URL_INFO_FILENAME, &type, buffer, textSize);
    });
    std::string bytes(length, '\0');
    size = length;
    if (GCReadPort(port, address, bytes.data(), &size) != GC_ERR_SUCCESS) {
        ADD_FAILURE() << "cannot read the description: " << LastErrorText();
        return {};
    }
    // The length is tested first because size() - 4 would wrap around for a shorter name. A
    // description that is not zipped is returned as it was read.
    if (fileName.size() < 4 || fileName.compare(fileName.size() - 4, 4, ".zip") != 0) {
        return bytes;
    }
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer with bytes, which therefore has to outlive the archive.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (archive == nullptr) {
        ADD_FAILURE() << "not a valid zip: " << zip_error_strerror(&error);
        // An opened archive takes over the source and frees it on closing. When opening fails the
        // source still belongs to this function.
        if (source) zip_source_free(source);
        return {};
    }
    EXPECT_EQ(zip_get_num_entries(archive, 0), 1);
    zip_stat_t stat;
    zip_stat_index(archive, 0, 0, &stat);
    std::string xml(stat.size, '\0');
    zip_file_t* file = zip_fopen_index(archive, 0, 0);
    EXPECT_EQ(zip_fread(file, xml.data(), stat.size), static_cast<zip_int64_t>(stat.size));
    zip_fclose(file);
    zip_close(archive);
    return xml;
}

GC_ERROR GenTL::WriteInt(PORT_HANDLE port, uint64_t address, int64_t value, size_t length) {
    // Sends the first length bytes of the value, so length may be at most 8. For example 640 is
    // 0x280 and goes out with length 4 as 80 02 00 00.
    size_t size = length;
    return GCWritePort(port, address, &value, &size);  // little endian: the low bytes first
}

int64_t GenTL::ReadInt(PORT_HANDLE port, uint64_t address, size_t length) {
    // Starts at zero because a shorter register fills only the low bytes. The value is not
    // sign-extended: four bytes FF read as 4294967295, not -1.
    int64_t value = 0;
    size_t size = length;
    EXPECT_EQ(GCReadPort(port, address, &value, &size), GC_ERR_SUCCESS) << LastErrorText();
    return value;
}

GC_ERROR GenTL::WriteFloat(PORT_HANDLE port, uint64_t address, double value) {
    size_t size = sizeof value;
    return GCWritePort(port, address, &value, &size);
}

double GenTL::ReadFloat(PORT_HANDLE port, uint64_t address) {
    double value = 0;
    size_t size = sizeof value;
    EXPECT_EQ(GCReadPort(port, address, &value, &size), GC_ERR_SUCCESS) << LastErrorText();
    return value;
}

// ---- OpenProducer ----------------------------------------------------------------------------

OpenProducer::OpenProducer(const std::string& kind, const std::string& configText) {
    // The variable has to be set before the library is loaded and initialised, so that the
    // producer can find the file from its start.
    if (!configText.empty()) {
        configVariable_ = kind == "gev" ? "KELVANE_SIM_GEV_CONFIG" : "KELVANE_SIM_U3V_CONFIG";
        // mkstemp writes the final name over the X characters, so this has to be a writable array.
        char pattern[] = "/tmp/ksim_config_XXXXXX";
        const int fd = mkstemp(pattern);
        configFile_ = pattern;
        // The temporary stream is flushed and closed at the end of this statement, so the text is
        // on disk before the library loads.
        std::ofstream(configFile_) << configText;
        close(fd);
        setenv(configVariable_.c_str(), configFile_.c_str(), 1);
    }
    // Each early return leaves ok as it was; only a successful update of the interface list sets
    // it to true.
    if (!gentl.Load(ProducerPath(kind))) return;
    if (gentl.GCInitLib() != GC_ERR_SUCCESS) {
        ADD_FAILURE() << "GCInitLib: " << gentl.LastErrorText();
        return;
    }
    if (gentl.TLOpen(&system) != GC_ERR_SUCCESS) {
        ADD_FAILURE() << "TLOpen: " << gentl.LastErrorText();
        return;
    }
    bool8_t changed = 0;
    ok = gentl.TLUpdateInterfaceList(system, &changed, 1000) == GC_ERR_SUCCESS;
}

OpenProducer::~OpenProducer() {
    if (gentl.library != nullptr) {
        gentl.GCCloseLib();  // closes whatever a test left open
        gentl.Unload();
    }
    if (!configVariable_.empty()) {
        unsetenv(configVariable_.c_str());
        std::remove(configFile_.c_str());
    }
}

IF_HANDLE OpenProducer::OpenInterface(const std::string& id) {
    IF_HANDLE itf = nullptr;
    EXPECT_EQ(gentl.TLOpenInterface(system, id.c_str(), &itf), GC_ERR_SUCCESS) << gentl.LastErrorText();
    if (itf != nullptr) {
        bool8_t changed = 0;
        EXPECT_EQ(gentl.IFUpdateDeviceList(itf, &changed, 1000), GC_ERR_SUCCESS);
        // Remembered so that OpenDevice uses this handle again and does not open the interface a
        // second time.
        interfaces.push_back(itf);
    }
    return itf;
}

DEV_HANDLE OpenProducer::OpenDevice(const std::string& serial, DEVICE_ACCESS_FLAGS access, GC_ERROR expected) {
    uint32_t count = 0;
    gentl.TLGetNumInterfaces(system, &count);
    for (uint32_t i = 0; i < count; ++i) {
        const std::string itfId = gentl.InterfaceId(system, i);
        IF_HANDLE itf = nullptr;
        for (IF_HANDLE open : interfaces) {
            size_t size = 0;
            INFO_DATATYPE type;
            gentl.IFGetInfo(open, INTERFACE_INFO_ID, &type, nullptr, &size);
            std::string id(size, '\0');
            gentl.IFGetInfo(open, INTERFACE_INFO_ID, &type, id.data(), &size);
            // The text was read with its terminating zero inside the string, so a plain comparison
            // of the two strings would fail. c_str() stops at that zero.
            if (id.c_str() == itfId) itf = open;
        }
        if (itf == nullptr) itf = OpenInterface(itfId);
        uint32_t devices = 0;
        gentl.IFGetNumDevices(itf, &devices);
        for (uint32_t d = 0; d < devices; ++d) {
            const std::string id = gentl.DeviceId(itf, d);
            if (gentl.DeviceText(itf, id, DEVICE_INFO_SERIAL_NUMBER) != serial) continue;
            DEV_HANDLE device = nullptr;
            // The first device with the serial number ends the search, whatever the outcome. A
            // test that wants a refusal passes its code as expected.
            EXPECT_EQ(gentl.IFOpenDevice(itf, id.c_str(), access, &device), expected) << gentl.LastErrorText();
            return device;
        }
    }
    ADD_FAILURE() << "no device with serial number " << serial;
    return nullptr;
}

}  // namespace ksim_test
