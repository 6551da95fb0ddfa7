/*
 * Turns an SDK buffer into an ipl::Image by answering ImageFromBuffer's questions with SDK calls.
 * BufferTo wraps the buffer in SdkBufferFacts, and ImageFromBuffer decides which facts to ask for.
 * Chunk features are read from the camera's node map, so UpdateChunkFeatures has to run before
 * either chunk value query. The image refers to the buffer's memory, which has to stay valid while
 * the image is used.
 */
#include <torv/buffer_to.h>

#include <torv/buffer_image.h>
#include <torv/core/buffer.h>
#include <torv/core/buffer_chunk.h>
#include <torv/core/data_stream.h>
#include <torv/core/device.h>
#include <torv/core/node_map.h>
#include <torv/core/nodes/enumeration_entry_node.h>
#include <torv/core/nodes/enumeration_node.h>
#include <torv/core/nodes/integer_node.h>
#include <torv/core/remote_device.h>
#include <torv_call_wrappers/exceptions.h>

namespace torv {

namespace {

// The facts of an SDK buffer, each one call into the SDK when asked.
class SdkBufferFacts : public ImageBufferFacts {
public:
    // Binds to the caller's shared_ptr without taking a share of its own, so this object must not
    // outlive that pointer. BufferTo keeps it only for the length of one call.
    explicit SdkBufferFacts(const std::shared_ptr<core::Buffer>& buffer) : buffer_(buffer) {}

    bool HasImage() override { return buffer_->HasImage(); }
    bool HasChunks() override { return buffer_->HasChunks(); }
    std::uint32_t Width() override { return buffer_->Width(); }
    std::uint32_t Height() override { return buffer_->Height(); }
    std::uint32_t Size() override { return buffer_->Size(); }
    std::uint32_t ImageOffset() override { return buffer_->ImageOffset(); }
    std::uint8_t* BasePtr() override { return static_cast<std::uint8_t*>(buffer_->BasePtr()); }
    std::uint64_t PixelFormat() override { return buffer_->PixelFormat(); }
    std::int32_t PayloadType() override { return buffer_->PayloadType(); }

    std::vector<Chunk> Chunks() override {
        // The chunk objects only describe parts of the buffer's memory, which outlives them.
        std::vector<Chunk> chunks;
        for (const auto& chunk : buffer_->Chunks()) {
            chunks.push_back({chunk->ID(), static_cast<std::uint8_t*>(chunk->BasePtr()), chunk->Size()});
        }
        return chunks;
    }

    void UpdateChunkFeatures() override {
        // The camera is reached step by step: buffer, data stream, device, remote device, then the
        // first of its node maps.
        const std::shared_ptr<core::DataStream> stream = buffer_->ParentDataStream();
        const std::shared_ptr<core::Device> device = stream->ParentDevice();
        const auto nodeMaps = device->RemoteDevice()->NodeMaps();
        if (nodeMaps.empty()) {
            throw core::InvalidCastException("The buffer's camera has no node map for its chunk features.");
        }
        nodeMap_ = nodeMaps.front();
        // Brings the map's chunk nodes in line with this buffer, so that the value queries below
        // describe its chunks and not another frame's.
        nodeMap_->UpdateChunkNodes(buffer_);
    }

    std::optional<std::int64_t> ChunkIntegerValue(const std::string& name) override {
        const auto node = nodeMap_->FindNode<core::nodes::IntegerNode>(name);
        // An unavailable feature becomes an empty optional, which the chunk path of
        // ImageFromBuffer turns into a refusal that names the feature.
        if (node->AccessStatus() == core::nodes::NodeAccessStatus::NotAvailable) {
            return std::nullopt;
        }
        return node->Value(core::nodes::NodeCacheUsePolicy::UseCache);
    }

    std::optional<std::int64_t> ChunkEnumerationValue(const std::string& name) override {
        const auto node = nodeMap_->FindNode<core::nodes::EnumerationNode>(name);
        if (node->AccessStatus() == core::nodes::NodeAccessStatus::NotAvailable) {
            return std::nullopt;
        }
        // Returns the entry's number, not its text, because the caller casts it to a pixel format.
        return node->CurrentEntry(core::nodes::NodeCacheUsePolicy::UseCache)->Value();
    }

private:
    const std::shared_ptr<core::Buffer>& buffer_;
    // Set by UpdateChunkFeatures, which ImageFromBuffer calls before any chunk feature.
    std::shared_ptr<core::NodeMap> nodeMap_;
};

} // namespace

template <>
ipl::Image BufferTo<ipl::Image>(const std::shared_ptr<core::Buffer>& buffer) {
    // Checked before the facts are built, since they dereference the pointer without a test of
    // their own.
    if (!buffer) {
        throw core::InvalidArgumentException("The given buffer is a nullptr!");
    }
    SdkBufferFacts facts(buffer);
    return ImageFromBuffer(facts);
}

} // namespace torv
