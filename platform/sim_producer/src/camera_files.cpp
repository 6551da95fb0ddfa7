// The camera's file access: files in flash that outlive the camera object.

#include "camera_support.h"
#include "never_destroyed.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace ksim {

using namespace camera_detail;

namespace {


// The camera's files outlive the camera object: a restart or replug keeps them, as flash
// memory would, for as long as the producer is loaded.
struct StoredFile {
    // The length of this vector is the file size. Opening for Write and deleting both just empty
    // it, so an empty file and a deleted one look the same.
    std::vector<uint8_t> bytes;
};
// Never destroyed: a call of the consumer may still come while the process exits.
std::mutex& FileStoreMutex() {
    static std::mutex& mutex = NeverDestroyed<std::mutex>();
    return mutex;
}
// Contents are keyed by camera serial, then by the file's selector value, so a new camera object
// with the same serial finds its files again. Lookups use [], which creates an empty entry, so a
// file that was never written has size 0. Hold FileStoreMutex while using the map or a reference
// into it.
std::map<std::string, std::map<int64_t, StoredFile>>& FileStore() {
    static auto& store = NeverDestroyed<std::map<std::string, std::map<int64_t, StoredFile>>>();
    return store;
}

struct FileKind {
    const char* name;
    int64_t value;
    const char* displayName;
    int64_t capacity;  // 0: listed, never available
};
// Both the selector entries and the capacity checks come from this table. A capacity of 0 makes
// the entry unavailable in the selector and makes ExecuteFileOperation refuse the file.
constexpr FileKind kFiles[] = {{"UserData", 0, "User data", 4096},
                               {"UserSet1", 1, "User set 1", 1024},
                               {"LUTLuminance", 2, "Luminance lookup table", 2048},
                               {"Firmware", 3, "Firmware image", 0}};

int64_t FileCapacity(int64_t file) {
    for (const auto& kind : kFiles) {
        if (kind.value == file) return kind.capacity;
    }
    // An unknown value gets the same 0 as a listed file without storage, so callers refuse both in
    // one test.
    return 0;
}


}  // namespace

// Declares the registers of the file access sequence: select a file and an operation, set mode,
// offset and length, then write FileOperationExecute. The write hooks check single values as they
// arrive; ExecuteFileOperation reads the registers afterwards and checks how they fit together.
void Camera::AddFileAccessFeatures(std::vector<FeatureSpec>& f) {
    using namespace remote;
    f.push_back(Category("FileAccessControl", {"FileSelector", "FileOperationSelector", "FileOperationExecute",
                                               "FileOpenMode", "FileAccessOffset", "FileAccessLength",
                                               "FileAccessBuffer", "FileOperationStatus", "FileOperationResult",
                                               "FileSize"}));
    std::vector<EnumEntrySpec> files;
    for (const auto& kind : kFiles) files.emplace_back(kind.name, kind.value, kind.displayName, kind.capacity > 0);
    FeatureSpec selector = EnumerationFeature("FileSelector", kFileSelector, Access::RW, files);
    selector.selected = {"FileOperationSelector", "FileOperationExecute", "FileOpenMode", "FileAccessOffset",
                         "FileAccessLength", "FileOperationStatus", "FileOperationResult", "FileSize"};
    // The hook keeps its own copy of the entries, because the local vector is gone by the time a
    // write comes. OneOf also rejects entries that are listed but not available, such as Firmware.
    selector.onWrite = [files](std::vector<uint8_t>& bytes) { return OneOf(files, IntOf(bytes)); };
    f.push_back(selector);

    const std::vector<EnumEntrySpec> operations = {
        {"Open", kFileOpen}, {"Close", kFileClose}, {"Read", kFileRead}, {"Write", kFileWrite}, {"Delete", kFileDelete}};
    FeatureSpec operation = EnumerationFeature("FileOperationSelector", kFileOperationSelector, Access::RW, operations);
    operation.selected = {"FileOperationExecute", "FileOpenMode", "FileAccessOffset", "FileAccessLength",
                          "FileOperationStatus", "FileOperationResult"};
    operation.onWrite = [operations](std::vector<uint8_t>& bytes) { return OneOf(operations, IntOf(bytes)); };
    f.push_back(operation);

    FeatureSpec execute = CommandFeature("FileOperationExecute", kFileOperationExecute);
    execute.onWrite = [this](std::vector<uint8_t>& bytes) -> GC_ERROR {
        GC_ERROR result = GC_ERR_SUCCESS;
        // A write of 0 runs nothing and still succeeds.
        if (IntOf(bytes) != 0) result = ExecuteFileOperation();
        // The trigger value is replaced by zeros of the same length, so the command does not stay
        // set once the operation is done.
        bytes.assign(bytes.size(), 0);
        return result;
    };
    f.push_back(execute);

    const std::vector<EnumEntrySpec> openModes = {{"Read", 0}, {"Write", 1}, {"ReadWrite", 2}};
    FeatureSpec openMode = EnumerationFeature("FileOpenMode", kFileOpenMode, Access::RW, openModes);
    openMode.onWrite = [openModes](std::vector<uint8_t>& bytes) { return OneOf(openModes, IntOf(bytes)); };
    f.push_back(openMode);

    FeatureSpec offset = IntegerFeature("FileAccessOffset", kFileAccessOffset, Access::RW, 0, 4096);
    offset.pMax = "FileCapacity";
    offset.onWrite = [this](std::vector<uint8_t>& bytes) -> GC_ERROR {
        const int64_t v = IntOf(bytes);
        // The limit follows the file selected now: with UserSet1, 1024 passes and 1025 is refused.
        // Selecting a smaller file later does not recheck the offset, so ExecuteFileOperation
        // tests it again.
        return v >= 0 && v <= FileCapacity(registers_.GetInt(kFileSelector)) ? GC_ERR_SUCCESS : GC_ERR_INVALID_VALUE;
    };
    f.push_back(offset);
    // One preset length, whatever operation is selected.
    FeatureSpec length = IntegerFeature("FileAccessLength", kFileAccessLength, Access::RW, 1,
                                        static_cast<int64_t>(kFileBufferSize));
    length.onWrite = [](std::vector<uint8_t>& bytes) -> GC_ERROR {
        const int64_t v = IntOf(bytes);
        // This range also protects the copies in ExecuteFileOperation, which move up to this many
        // bytes through a buffer of kFileBufferSize.
        return v >= 1 && v <= static_cast<int64_t>(kFileBufferSize) ? GC_ERR_SUCCESS : GC_ERR_INVALID_VALUE;
    };
    f.push_back(length);
    f.push_back(RegisterFeature("FileAccessBuffer", kFileAccessBuffer, kFileBufferSize, Access::RW));
    f.push_back(EnumerationFeature("FileOperationStatus", kFileOperationStatus, Access::RO,
                                   {{"Success", 0}, {"Failure", 1}}));
    FeatureSpec result = IntegerFeature("FileOperationResult", kFileOperationResult, Access::RO, 0,
                                        static_cast<int64_t>(kFileBufferSize));
    f.push_back(result);

    FeatureSpec size = IntegerFeature("FileSize", kFileSize, Access::RO, 0, 4096);
    size.pMax = "FileCapacity";
    size.invalidators = {"FileSelector"};
    size.onRead = [this](std::vector<uint8_t>& bytes) {
        const int64_t file = registers_.GetInt(kFileSelector);
        std::lock_guard<std::mutex> lock(FileStoreMutex());
        // The store is read afresh each time, so the size reflects the latest operation on the
        // file.
        const auto& stored = FileStore()[config_.serial][file];
        bytes = RegisterSpace::EncodeInt(static_cast<int64_t>(stored.bytes.size()), 4, Endian::Little);
    };
    f.push_back(size);
    // This feature supplies the upper limit (pMax) of both FileAccessOffset and FileSize, and it
    // changes with the selected file.
    FeatureSpec capacity = IntegerFeature("FileCapacity", kFileCapacity, Access::RO, 0, 4096);
    capacity.invalidators = {"FileSelector"};
    capacity.onRead = [this](std::vector<uint8_t>& bytes) {
        bytes = RegisterSpace::EncodeInt(FileCapacity(registers_.GetInt(kFileSelector)), 4, Endian::Little);
    };
    f.push_back(capacity);
}

// Runs the selected operation on the selected file. A refused operation changes nothing and
// reports Failure with a result of 0; the command itself succeeds, as on a camera.
GC_ERROR Camera::ExecuteFileOperation() {
    using namespace remote;
    const int64_t file = registers_.GetInt(kFileSelector);
    const int64_t operation = registers_.GetInt(kFileOperationSelector);
    const int64_t offset = registers_.GetInt(kFileAccessOffset);
    const int64_t length = registers_.GetInt(kFileAccessLength);
    const int64_t capacity = FileCapacity(file);
    // The open state belongs to this camera object, while the contents live in the shared store.
    OpenFile& state = openFiles_[file];
    // A failed compare-exchange overwrites its expected value, so it works on a copy and leaves
    // operation intact.
    int64_t failing = operation;
    // If a failure is armed for this operation, it is consumed here by setting it to -1, so it
    // hits one operation.
    const bool injected = failFileOperation_.compare_exchange_strong(failing, -1);
    // The order matters: for a file without capacity the && stops early, and a pending
    // failNextFileOperation_ stays armed for a later operation.
    bool ok = capacity > 0 && !failNextFileOperation_.exchange(false) && !injected;
    int64_t done = 0;
    {
        std::lock_guard<std::mutex> lock(FileStoreMutex());
        std::vector<uint8_t>& content = FileStore()[config_.serial][file].bytes;
        // A refused operation is turned into -1, which lands in the default branch and touches
        // neither the file nor its open state.
        switch (ok ? operation : -1) {
            case kFileOpen:
                ok = !state.open;
                if (ok) {
                    state.open = true;
                    // The mode is fixed at opening; changing FileOpenMode afterwards has no effect
                    // on a file already open.
                    state.mode = registers_.GetInt(kFileOpenMode);
                    if (state.mode == 1) content.clear();  // Write replaces the file
                }
                break;
            case kFileClose:
                ok = state.open;
                state.open = false;
                break;
            case kFileRead: {
                ok = state.open && state.mode != 1 && offset <= static_cast<int64_t>(content.size());
                if (!ok) break;
                // A read is cut at the end of the file. With 100 stored bytes, offset 80 and
                // length 50 give 20 bytes; offset 100 gives 0 bytes and still succeeds.
                done = std::min<int64_t>(length, static_cast<int64_t>(content.size()) - offset);
                // The whole access buffer is rewritten, so bytes beyond the result are 0 and not
                // left over from an earlier read.
                std::vector<uint8_t> buffer(kFileBufferSize, 0);
                std::copy(content.begin() + offset, content.begin() + offset + done, buffer.begin());
                registers_.Write(kFileAccessBuffer, buffer.data(), buffer.size());
                break;
            }
            case kFileWrite: {
                // A write past the capacity is refused whole: nothing of it lands in the file.
                ok = state.open && state.mode != 0 && offset + length <= capacity &&
                     offset <= static_cast<int64_t>(content.size());
                if (!ok) break;
                std::vector<uint8_t> buffer(kFileBufferSize);
                registers_.Read(kFileAccessBuffer, buffer.data(), buffer.size());
                // The file grows when needed but does not shrink: writing into its middle keeps
                // the bytes behind the written range.
                if (content.size() < static_cast<size_t>(offset + length)) content.resize(offset + length);
                std::copy(buffer.begin(), buffer.begin() + length, content.begin() + offset);
                done = length;
                break;
            }
            case kFileDelete:
                ok = !state.open;
                if (ok) content.clear();
                break;
            default:
                ok = false;
        }
    }
    registers_.SetInt(kFileOperationStatus, ok ? 0 : 1);
    registers_.SetInt(kFileOperationResult, done);
    return GC_ERR_SUCCESS;
}


}  // namespace ksim
