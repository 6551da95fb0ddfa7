#pragma once
// Moves one file between the host and a device's file system through the GenICam file-access
// features of any node map that has them: upload, download, delete, size and maximum size.
//
// One object serves one operation and is used by one thread at a time; it takes no node-map
// lock, so callers run one file operation per device at a time (the features are shared
// selectors). Destroying the object closes the device file, whatever happened before.

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

namespace torv::core {
class NodeMap;
namespace nodes {
class CommandNode;
class EnumerationEntryNode;
class EnumerationNode;
}  // namespace nodes
}  // namespace torv::core

namespace torv_common {

class FileAccess {
public:
    // Called after each chunk with the share moved so far, in percent; the last call reports 100.
    using Progress = std::function<void(float)>;

    // Works on the file that "FileSelector" currently selects. A null node map throws
    // std::runtime_error "nodemap == nullptr"; a missing or mistyped file-access node throws
    // the binding's exception.
    explicit FileAccess(const std::shared_ptr<torv::core::NodeMap>& nodeMap);
    // Selects the file by its entry, its symbolic name or its numeric value first. A file the
    // device does not offer throws the binding's exception, after closing the file that was
    // selected before.
    FileAccess(const std::shared_ptr<torv::core::NodeMap>& nodeMap,
               const std::shared_ptr<torv::core::nodes::EnumerationEntryNode>& entry);
    FileAccess(const std::shared_ptr<torv::core::NodeMap>& nodeMap, const std::string& name);
    FileAccess(const std::shared_ptr<torv::core::NodeMap>& nodeMap, unsigned int value);
    // Closes the device file; every error is ignored.
    ~FileAccess();

    FileAccess(const FileAccess&) = delete;
    FileAccess& operator=(const FileAccess&) = delete;

    // The symbolic name of the file this object works on.
    const std::string& FileName() const { return fileName_; }

    void SelectFile() const;
    // The file's current size and the most it can hold, in bytes.
    size_t Size() const;
    size_t MaxSize() const;

    // Downloads the file into the local file at path. The local file is replaced only once the
    // whole file has arrived; after a failure it is as it was before.
    void ReadFromDevice(const std::string& path, const Progress& progress);
    void ReadFromDevice(std::ostream& stream, const Progress& progress);
    // Uploads the local file at path, or the stream's whole content, replacing the device file.
    void WriteToDevice(const std::string& path, const Progress& progress);
    void WriteToDevice(std::istream& stream, const Progress& progress);

    void Delete();
    // Closes the device file; a refusal or time-out of the device is ignored.
    void Close();

private:
    // Runs the selected constructor's selection; closes the previous file if it is refused.
    template <typename Selection>
    void SelectInitially(const Selection& select);
    // Sets the operation selector, executes the operation and waits for it to finish.
    void Execute(const std::string& operation);
    // Execute, then "FileOperationStatus" must read "Success", else failureText is thrown.
    void ExecuteChecked(const std::string& operation, const char* failureText);
    void Open(const std::string& mode);

    std::shared_ptr<torv::core::NodeMap> nodeMap_;
    std::string fileName_;
    std::shared_ptr<torv::core::nodes::EnumerationNode> fileSelector_;
    std::shared_ptr<torv::core::nodes::EnumerationNode> operationSelector_;
    std::shared_ptr<torv::core::nodes::CommandNode> operationExecute_;
    std::shared_ptr<torv::core::nodes::EnumerationNode> openMode_;
};

}  // namespace torv_common
