// Chunk-only payloads through the SDK binding's buffer, on a scripted SDK: the simulated cameras
// do not deliver such payloads, so the SDK's answers (chunk list, chunk features) are scripted
// here while the binding's objects and the image library are the real ones.

#include <torv/buffer_to.h>
#include <torv/core/buffer.h>
#include <torv/core/data_stream.h>
#include <torv/core/data_stream_descriptor.h>
#include <torv/core/device.h>
#include <torv/ipl/pixel_format.h>

#include "device_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace torv::core;
using torv::ipl::PixelFormatName;

// Scripts the SDK's C functions so that a real Buffer object reports two chunks and a real node
// map reports the features describing them, then checks the image or refusal text BufferTo gives.
// The fixture's constructor opens device, stream and buffer first and installs the buffer and node
// map scripts afterwards. The handlers read the fixture's members on each call, so a test changes
// what the SDK answers by changing a member or replacing a handler before it converts. A
// ScriptedNode stands for one node, and its handle leads back to it by a search through the
// fixture's nodes.
struct ScriptedNode {
    std::string name;
    int type = 0;
    int accessStatus = 3; // read-only, as chunk features are
    long long value = 0;
    char address = 0; // the node's handle is the address of this member
};

class ChunkOnlyBufferTest : public fake_tree::DeviceFixture {
protected:
    // The stream count is scripted first because at(0) needs a data stream to return. Members are
    // initialised before this body runs, so handlers that capture this find the chunk data and
    // nodes already filled.
    ChunkOnlyBufferTest() {
        fake_torv::On(TORV_Device_GetNumDataStreams, [](TORV_DEVICE*, size_t* count) {
            *count = 1;
            return 0;
        });
        device = descriptor->OpenDevice(DeviceAccessType::Control);
        stream = device->DataStreams().at(0)->OpenDataStream();
        buffer = stream->AllocAndAnnounceBuffer(4096, nullptr);
        ScriptBuffer();
        ScriptNodeMap();
    }

    // The name must be one of the scripted nodes, since the search result is dereferenced
    // directly.
    ScriptedNode& Node(const std::string& name) {
        return *std::find_if(nodes.begin(), nodes.end(), [&](const ScriptedNode& n) { return n.name == name; });
    }

    // The index in the call log of the first call of name; the log's size when there is none.
    static size_t FirstCall(const std::string& name) {
        const std::vector<std::string> log = fake_torv::CallLog();
        // A missing call yields an index above that of every logged call, so an "is before" check
        // fails when the earlier call never happened. It still passes when only the later one is
        // missing.
        return size_t(std::find(log.begin(), log.end(), name) - log.begin());
    }

    std::shared_ptr<Device> device;
    std::shared_ptr<DataStream> stream;
    std::shared_ptr<Buffer> buffer;
    // The camera's chunk data: one 16 x 4 RGB8 image, then the line-skip chunk.
    std::vector<std::uint8_t> chunkData = std::vector<std::uint8_t>(16 * 4 * 3);
    // Empty unless a test fills it, so the second chunk then reports size 0.
    std::vector<std::uint8_t> secondChunk;
    // ChunkPixelFormat carries no value of its own: its value is that of its current entry, the
    // separate RGB8 node. Handles are addresses inside these elements, so adding or removing nodes
    // can invalidate handles already given out.
    std::vector<ScriptedNode> nodes = {
        {"ChunkWidth", TORV_NODE_TYPE_INTEGER, 3, 16},
        {"ChunkHeight", TORV_NODE_TYPE_INTEGER, 3, 4},
        {"ChunkPixelFormat", TORV_NODE_TYPE_ENUMERATION},
        {"RGB8", TORV_NODE_TYPE_ENUMERATION_ENTRY, 3, static_cast<long long>(PixelFormatName::RGB8)},
    };
    // Set to 0 by a test to script a camera without a node map.
    size_t remoteNodeMaps = 1;
    // One entry per chunk update, in call order; empty means the features were never updated.
    std::vector<TORV_BUFFER*> updatedFrom;

private:
    void ScriptBuffer() {
        fake_torv::On(TORV_Buffer_GetHasImage, [](TORV_BUFFER*, TORV_BOOL8* flag) {
            *flag = 0;
            return 0;
        });
        fake_torv::On(TORV_Buffer_GetPayloadType, [](TORV_BUFFER*, int* type) {
            *type = 4;
            return 0;
        });
        fake_torv::On(TORV_Buffer_GetNumChunks, [](TORV_BUFFER*, size_t* count) {
            *count = 2;
            return 0;
        });
        // Only the addresses of these two chars matter: they serve as distinct chunk handles.
        // Being static, they can be used by the handlers that capture nothing.
        static char chunkHandles[2];
        fake_torv::On(TORV_Buffer_GetChunk, [](TORV_BUFFER*, size_t index, TORV_BUFFER_CHUNK** chunk) {
            *chunk = reinterpret_cast<TORV_BUFFER_CHUNK*>(&chunkHandles[index]);
            return 0;
        });
        // The tests expect the first chunk to become the image by its position; its ID differs
        // from the one the simulated camera gives its image chunk.
        fake_torv::On(TORV_BufferChunk_GetID, [](TORV_BUFFER_CHUNK* chunk, unsigned long long* id) {
            *id = reinterpret_cast<char*>(chunk) == &chunkHandles[0] ? 0x100 : 0x73020405;
            return 0;
        });
        fake_torv::On(TORV_BufferChunk_GetBasePtr, [this](TORV_BUFFER_CHUNK* chunk, void** base) {
            *base = reinterpret_cast<char*>(chunk) == &chunkHandles[0] ? chunkData.data() : secondChunk.data();
            return 0;
        });
        // Size and pointer are read from the vector at call time, so a test that resizes chunkData
        // changes both answers.
        fake_torv::On(TORV_BufferChunk_GetSize, [this](TORV_BUFFER_CHUNK* chunk, size_t* size) {
            *size = reinterpret_cast<char*>(chunk) == &chunkHandles[0] ? chunkData.size() : secondChunk.size();
            return 0;
        });
    }

    void ScriptNodeMap() {
        fake_torv::On(TORV_Module_GetNumNodeMaps, [this](TORV_MODULE*, size_t* count) {
            *count = remoteNodeMaps;
            return 0;
        });
        fake_torv::On(TORV_NodeMap_UpdateChunkNodes, [this](TORV_NODE_MAP*, TORV_BUFFER* from) {
            updatedFrom.push_back(from);
            return 0;
        });
        fake_torv::On(TORV_NodeMap_GetNumNodes, [this](TORV_NODE_MAP*, size_t* count) {
            *count = nodes.size();
            return 0;
        });
        fake_torv::On(TORV_NodeMap_GetNode, [this](TORV_NODE_MAP*, size_t index, TORV_NODE** node) {
            *node = Handle(nodes.at(index));
            return 0;
        });
        fake_torv::On(TORV_NodeMap_FindNode, [this](TORV_NODE_MAP*, const char* name, size_t, TORV_NODE** node) {
            for (ScriptedNode& candidate : nodes) {
                if (candidate.name == name) {
                    *node = Handle(candidate);
                    return 0;
                }
            }
            // An unknown name is reported as an SDK error and leaves the node output unwritten.
            return fake_torv::Fail(13, "no such node");
        });
        fake_torv::On(TORV_Node_GetType, [this](TORV_NODE* node, int* type) {
            *type = Scripted(node).type;
            return 0;
        });
        fake_torv::On(TORV_Node_GetName, [this](TORV_NODE* node, char* text, size_t* size) {
            return fake_torv::WriteText(Scripted(node).name, text, size);
        });
        fake_torv::On(TORV_Node_GetAccessStatus, [this](TORV_NODE* node, int* status) {
            *status = Scripted(node).accessStatus;
            return 0;
        });
        fake_torv::On(TORV_IntegerNode_GetValue, [this](TORV_INTEGER_NODE* node, int policy, long long* value) {
            // A wrong policy marks the test as failed, but the value is still delivered and the
            // conversion goes on.
            EXPECT_EQ(policy, 0) << "chunk values are read from the cache the update filled";
            *value = Scripted(reinterpret_cast<TORV_NODE*>(node)).value;
            return 0;
        });
        // Answers RGB8 whichever enumeration node asks, as ChunkPixelFormat is the only one
        // scripted.
        fake_torv::On(TORV_EnumerationNode_GetCurrentEntry,
                      [this](TORV_ENUMERATION_NODE*, int, TORV_ENUMERATION_ENTRY_NODE** entry) {
                          *entry = reinterpret_cast<TORV_ENUMERATION_ENTRY_NODE*>(Handle(Node("RGB8")));
                          return 0;
                      });
        fake_torv::On(TORV_EnumerationEntryNode_GetValue, [this](TORV_ENUMERATION_ENTRY_NODE* entry, long long* value) {
            *value = Scripted(reinterpret_cast<TORV_NODE*>(entry)).value;
            return 0;
        });
    }

    static TORV_NODE* Handle(ScriptedNode& node) { return reinterpret_cast<TORV_NODE*>(&node.address); }
    // Finds the node by comparing handles instead of casting back, so a handle that belongs to no
    // scripted node throws.
    ScriptedNode& Scripted(TORV_NODE* handle) {
        for (ScriptedNode& node : nodes) {
            if (Handle(node) == handle) {
                return node;
            }
        }
        throw std::logic_error("unscripted node handle");
    }
};

// Returns the message of the SDK exception that BufferTo throws. Other exception types pass
// through and fail the test; without an exception the failure is recorded and an empty text
// returned.
std::string RefusalText(const std::shared_ptr<Buffer>& buffer) {
    try {
        torv::BufferTo<torv::ipl::Image>(buffer);
    } catch (const Exception& e) {
        return e.what();
    }
    ADD_FAILURE() << "the buffer was not refused";
    return {};
}

TEST_F(ChunkOnlyBufferTest, FirstChunkBecomesTheImageTheUpdatedFeaturesDescribe) {
    const torv::ipl::Image image = torv::BufferTo<torv::ipl::Image>(buffer);
    EXPECT_EQ(image.Width(), 16u);
    EXPECT_EQ(image.Height(), 4u);
    EXPECT_EQ(image.PixelFormat(), PixelFormatName::RGB8);
    // Equal pointers show that the image lies over the chunk's memory and is no copy.
    EXPECT_EQ(image.Data(), chunkData.data());

    // The features show this buffer's chunks before any of them is read.
    EXPECT_THAT(updatedFrom, ::testing::ElementsAre(buffer->Handle()));
    EXPECT_LT(FirstCall("TORV_NodeMap_UpdateChunkNodes"), FirstCall("TORV_IntegerNode_GetValue"));
}

TEST_F(ChunkOnlyBufferTest, FeatureNotAvailableForThisBufferIsNamed) {
    for (const char* feature : {"ChunkWidth", "ChunkHeight", "ChunkPixelFormat"}) {
        SCOPED_TRACE(feature);
        for (ScriptedNode& node : nodes) {
            // Each round makes one feature unavailable and restores the others, so the refusal can
            // only name the current one.
            node.accessStatus = node.name == feature ? 1 : 3;
        }
        EXPECT_EQ(RefusalText(buffer), std::string("Buffer has no ") + feature + ".");
    }
}

TEST_F(ChunkOnlyBufferTest, CorruptChunkSizeIsRefusedWithBothSizes) {
    // The features still describe 16 x 4 pixels of 3 bytes, 192 in all, while the chunk now
    // reports 191.
    chunkData.resize(chunkData.size() - 1);
    EXPECT_EQ(RefusalText(buffer), "The buffer's first chunk's size (191) is smaller than the expected data size (192).");
}

TEST_F(ChunkOnlyBufferTest, CameraWithoutNodeMapIsRefused) {
    remoteNodeMaps = 0;
    EXPECT_THAT(RefusalText(buffer), ::testing::HasSubstr("no node map"));
    EXPECT_TRUE(updatedFrom.empty());
}

TEST_F(ChunkOnlyBufferTest, RevokedBufferHasNoCameraToAsk) {
    // The fixture still holds the Buffer object, so the refusal comes from the revocation and not
    // from a null pointer.
    stream->RevokeBuffer(buffer);
    EXPECT_EQ(RefusalText(buffer), "Pointer has expired!");
    EXPECT_TRUE(updatedFrom.empty());
}

TEST_F(ChunkOnlyBufferTest, ImagePayloadWithLineSkipChunkLeavesOutTheSkippedLines) {
    // A 16 x 8 Mono8 image after a 32-byte header; the line-skip chunk keeps 4 lines after 2.
    std::vector<std::uint8_t> memory(32 + 16 * 8 + 64);
    secondChunk = {0, 0, 4, 0, 0, 0, 2, 0};
    // Replaces a getter's handler with one that returns a fixed value. The value's type should
    // match the getter's output, hence the explicit TORV_BOOL8 and size_t at the calls.
    auto report = [](auto function, auto value) {
        fake_torv::On(function, [value](auto, auto* out) {
            *out = value;
            return 0;
        });
    };
    // Overrides the fixture's answer of 0, which turns the chunk-only buffer into one with an
    // image.
    report(TORV_Buffer_GetHasImage, TORV_BOOL8{1});
    report(TORV_Buffer_GetHasChunks, TORV_BOOL8{1});
    report(TORV_Buffer_GetWidth, size_t{16});
    report(TORV_Buffer_GetHeight, size_t{8});
    report(TORV_Buffer_GetSize, memory.size());
    report(TORV_Buffer_GetImageOffset, size_t{32});
    report(TORV_Buffer_GetBasePtr, static_cast<void*>(memory.data()));
    report(TORV_Buffer_GetPixelFormat, static_cast<unsigned long long>(PixelFormatName::Mono8));

    const torv::ipl::Image image = torv::BufferTo<torv::ipl::Image>(buffer);
    EXPECT_EQ(image.Width(), 16u);
    EXPECT_EQ(image.Height(), 4u);
    // Skips the 32-byte header and two lines of 16 one-byte pixels, so the image starts at byte 64
    // of the buffer's memory.
    EXPECT_EQ(image.Data(), memory.data() + 32 + 2 * 16);
    EXPECT_TRUE(updatedFrom.empty()) << "an image payload needs no chunk features";
}

} // namespace
