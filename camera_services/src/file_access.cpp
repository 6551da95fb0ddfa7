#include "torv_common/file_access.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <istream>
#include <ostream>
#include <memory>
#include <stdexcept>
#include <streambuf>
#include <vector>

#include "torv/core/node_map.h"
#include "torv/core/nodes.h"
#include "torv_call_wrappers/exceptions.h"
#include "utilx/file/user_file.h"

namespace torv_common {

namespace {

using torv::core::nodes::CommandNode;
using torv::core::nodes::EnumerationNode;
using torv::core::nodes::IntegerNode;
using torv::core::nodes::NodeCacheUsePolicy;
using torv::core::nodes::RegisterNode;

constexpr torv::core::Timeout kOperationTimeoutMs = 500;
constexpr NodeCacheUsePolicy kPolicy = NodeCacheUsePolicy::UseCache;

// The nodes one chunked transfer works with, looked up when it starts.
struct TransferNodes {
    explicit TransferNodes(const torv::core::NodeMap& map)
        : length(map.FindNode<IntegerNode>("FileAccessLength")),
          buffer(map.FindNode<RegisterNode>("FileAccessBuffer")),
          offset(map.FindNode<IntegerNode>("FileAccessOffset")),
          status(map.FindNode<EnumerationNode>("FileOperationStatus")),
          result(map.FindNode<IntegerNode>("FileOperationResult")) {}

    // The device accepted the last operation and moved exactly `expected` bytes.
    bool Moved(size_t expected) const {
        return status->CurrentEntry(kPolicy)->SymbolicValue() == "Success" &&
               result->Value(kPolicy) == static_cast<int64_t>(expected);
    }

    std::shared_ptr<IntegerNode> length;
    std::shared_ptr<RegisterNode> buffer;
    std::shared_ptr<IntegerNode> offset;
    std::shared_ptr<EnumerationNode> status;
    std::shared_ptr<IntegerNode> result;
};

// A shortened last chunk changes the device's preset access length; this puts the preset back
// when the transfer ends, also when it fails, so later transfers keep their full chunk size.
class AccessLengthRestorer {
public:
    AccessLengthRestorer(std::shared_ptr<IntegerNode> node, int64_t preset)
        : node_(std::move(node)), preset_(preset) {}
    ~AccessLengthRestorer() { Restore(); }
    AccessLengthRestorer(const AccessLengthRestorer&) = delete;
    AccessLengthRestorer& operator=(const AccessLengthRestorer&) = delete;

    void Set(int64_t length) {
        changed_ = true;
        node_->SetValue(length);
    }
    // A failed restore is not worth failing a finished transfer for.
    void Restore() noexcept {
        if (!changed_) {
            return;
        }
        changed_ = false;
        try {
            node_->SetValue(preset_);
        } catch (...) {
        }
    }

private:
    std::shared_ptr<IntegerNode> node_;
    int64_t preset_;
    bool changed_ = false;
};

// The device's preset chunk length; a length that would move nothing fails the transfer at
// once instead of looping without progress.
size_t PresetChunk(const IntegerNode& length, const char* failureText) {
    const int64_t preset = length.Value(kPolicy);
    if (preset <= 0) {
        throw std::runtime_error(failureText);
    }
    return static_cast<size_t>(preset);
}

void Report(const FileAccess::Progress& progress, size_t transferred, size_t total) {
    if (progress) {
        progress(static_cast<float>(transferred) / static_cast<float>(total) * 100.0F);
    }
}

// Output into a user's file being replaced. A failed write is kept, not thrown through the
// stream (which would turn it into a bare bad bit), and the stream sees a short write.
class ReplacingFileBuffer : public std::streambuf {
public:
    explicit ReplacingFileBuffer(utilx::file::ReplacingFile& file) : file_(file) {}

    // The first write failure, empty when all went well.
    const std::string& failure() const { return failure_; }

protected:
    std::streamsize xsputn(const char* data, std::streamsize count) override {
        if (!failure_.empty()) {
            return 0;
        }
        try {
            file_.write(data, static_cast<std::size_t>(count));
        } catch (const utilx::file::UserFileError& error) {
            failure_ = error.what();
            return 0;
        }
        return count;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        const char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }

private:
    utilx::file::ReplacingFile& file_;
    std::string failure_;
};

}  // namespace

FileAccess::FileAccess(const std::shared_ptr<torv::core::NodeMap>& nodeMap) : nodeMap_(nodeMap) {
    if (!nodeMap_) {
        throw std::runtime_error("nodemap == nullptr");
    }
    fileSelector_ = nodeMap_->FindNode<EnumerationNode>("FileSelector");
    operationSelector_ = nodeMap_->FindNode<EnumerationNode>("FileOperationSelector");
    operationExecute_ = nodeMap_->FindNode<CommandNode>("FileOperationExecute");
    openMode_ = nodeMap_->FindNode<EnumerationNode>("FileOpenMode");
    fileName_ = fileSelector_->CurrentEntry(kPolicy)->SymbolicValue();
}

template <typename Selection>
void FileAccess::SelectInitially(const Selection& select) {
    try {
        select();
    } catch (...) {
        // The object is not completed, so its destructor will not run: close the file that was
        // selected before, as destroying it would.
        try {
            Close();
        } catch (...) {
        }
        throw;
    }
}

FileAccess::FileAccess(const std::shared_ptr<torv::core::NodeMap>& nodeMap,
                       const std::shared_ptr<torv::core::nodes::EnumerationEntryNode>& entry)
    : FileAccess(nodeMap) {
    SelectInitially([&] {
        fileSelector_->SetCurrentEntry(entry);
        fileName_ = entry->SymbolicValue();
    });
}

FileAccess::FileAccess(const std::shared_ptr<torv::core::NodeMap>& nodeMap, const std::string& name)
    : FileAccess(nodeMap) {
    SelectInitially([&] {
        fileSelector_->SetCurrentEntry(name);
        fileName_ = fileSelector_->CurrentEntry(kPolicy)->SymbolicValue();
    });
}

FileAccess::FileAccess(const std::shared_ptr<torv::core::NodeMap>& nodeMap, unsigned int value)
    : FileAccess(nodeMap) {
    SelectInitially([&] {
        fileSelector_->SetCurrentEntry(static_cast<int64_t>(value));
        fileName_ = fileSelector_->CurrentEntry(kPolicy)->SymbolicValue();
    });
}

FileAccess::~FileAccess() {
    try {
        Close();
    } catch (...) {
    }
}

void FileAccess::SelectFile() const { fileSelector_->SetCurrentEntry(fileName_); }

size_t FileAccess::Size() const {
    SelectFile();
    return static_cast<size_t>(nodeMap_->FindNode<IntegerNode>("FileSize")->Value(kPolicy));
}

size_t FileAccess::MaxSize() const {
    SelectFile();
    return static_cast<size_t>(nodeMap_->FindNode<IntegerNode>("FileSize")->Maximum());
}

void FileAccess::Execute(const std::string& operation) {
    operationSelector_->SetCurrentEntry(operation);
    operationExecute_->Execute();
    operationExecute_->WaitUntilDone(kOperationTimeoutMs);
}

void FileAccess::ExecuteChecked(const std::string& operation, const char* failureText) {
    Execute(operation);
    const auto status = nodeMap_->FindNode<EnumerationNode>("FileOperationStatus");
    if (status->CurrentEntry(kPolicy)->SymbolicValue() != "Success") {
        throw std::runtime_error(failureText);
    }
}

void FileAccess::Open(const std::string& mode) {
    operationSelector_->SetCurrentEntry("Open");
    openMode_->SetCurrentEntry(mode);
    ExecuteChecked("Open", "Open operation failure.");
}

void FileAccess::Close() {
    SelectFile();
    try {
        Execute("Close");
    } catch (const torv::core::Exception&) {
        // Closing a file that is not open is refused by some devices; there is nothing to undo.
    }
}

void FileAccess::Delete() {
    SelectFile();
    ExecuteChecked("Delete", "Delete operation failure.");
}

void FileAccess::ReadFromDevice(const std::string& path, const Progress& progress) {
    if (Size() == 0) {
        throw std::runtime_error("No data to read.");
    }
    // The download goes into a file of its own beside the target, which replaces the target
    // only once complete: a failed download leaves the user's file as it was.
    std::unique_ptr<utilx::file::ReplacingFile> file;
    try {
        file = std::make_unique<utilx::file::ReplacingFile>(path);
    } catch (const utilx::file::UserFileError&) {
        throw std::runtime_error("Couldn't open file: " + path);
    }
    ReplacingFileBuffer buffer(*file);
    std::ostream stream(&buffer);
    ReadFromDevice(stream, progress);
    stream.flush();
    if (!buffer.failure().empty()) {
        throw utilx::file::UserFileError(buffer.failure());
    }
    if (!stream) {
        throw std::runtime_error("Couldn't write file: " + path);
    }
    file->commit();
}

void FileAccess::ReadFromDevice(std::ostream& stream, const Progress& progress) {
    SelectFile();
    Close();
    Open("Read");
    const size_t size = Size();
    if (size == 0) {
        throw std::runtime_error("No data to read.");
    }
    const TransferNodes nodes(*nodeMap_);
    size_t chunk = PresetChunk(*nodes.length, "Read operation failure.");
    AccessLengthRestorer restorer(nodes.length, static_cast<int64_t>(chunk));
    operationSelector_->SetCurrentEntry("Read");

    size_t transferred = 0;
    do {
        if (size < transferred + chunk) {
            chunk = size - transferred;
            restorer.Set(static_cast<int64_t>(chunk));
        }
        nodes.offset->SetValue(static_cast<int64_t>(transferred));
        operationExecute_->Execute();
        operationExecute_->WaitUntilDone(kOperationTimeoutMs);
        if (!nodes.Moved(chunk)) {
            throw std::runtime_error("Read operation failure.");
        }
        const std::vector<uint8_t> bytes = nodes.buffer->Read(chunk, kPolicy);
        stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        transferred += chunk;
        Report(progress, transferred, size);
    } while (transferred < size);

    restorer.Restore();
    Close();
}

void FileAccess::WriteToDevice(const std::string& path, const Progress& progress) {
    // A FIFO would block the read for ever and a device could be read without end; a path that
    // is not there at all fails below, at the opening.
    if (::access(path.c_str(), F_OK) == 0) {
        utilx::file::requireRegularFile(path);
    }
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open()) {
        throw std::runtime_error("Couldn't open file: " + path);
    }
    WriteToDevice(file, progress);
}

void FileAccess::WriteToDevice(std::istream& stream, const Progress& progress) {
    SelectFile();
    Close();
    stream.seekg(0, std::ios::end);
    const std::streamoff end = stream.tellg();
    stream.seekg(0, std::ios::beg);
    if (end <= 0) {
        throw std::runtime_error("No data to write.");
    }
    const auto length = static_cast<size_t>(end);
    const size_t maximum = MaxSize();
    if (maximum < length) {
        throw std::runtime_error("File size (" + std::to_string(length) + " byte) is larger than device memory (" +
                                 std::to_string(maximum) + " byte).");
    }
    Open("Write");
    const TransferNodes nodes(*nodeMap_);
    const size_t chunk = PresetChunk(*nodes.length, "Write operation failure.");
    AccessLengthRestorer restorer(nodes.length, static_cast<int64_t>(chunk));
    operationSelector_->SetCurrentEntry("Write");
    std::vector<uint8_t> buffer(chunk);
    const size_t registerLength = nodes.buffer->Length();

    size_t transferred = 0;
    while (transferred < maximum && transferred < length) {
        nodes.offset->SetValue(static_cast<int64_t>(transferred));
        stream.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
        const auto n = static_cast<size_t>(stream.gcount());
        // A stream that ends before its measured length would otherwise repeat empty chunks.
        if (n == 0) {
            throw std::runtime_error("Write operation failure.");
        }
        if (n < buffer.size()) {
            restorer.Set(static_cast<int64_t>(n));
            buffer.resize(n);
        }
        // The register takes whole writes only; the device reads the first n bytes of it.
        std::vector<uint8_t> padded(buffer);
        padded.resize(std::max(padded.size(), registerLength), 0);
        nodes.buffer->Write(padded);
        operationExecute_->Execute();
        operationExecute_->WaitUntilDone(kOperationTimeoutMs);
        if (!nodes.Moved(n)) {
            throw std::runtime_error("Write operation failure.");
        }
        transferred += n;
        Report(progress, transferred, length);
    }

    restorer.Restore();
    Close();
}

}  // namespace torv_common
