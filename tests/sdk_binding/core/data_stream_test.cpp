// Data streams: buffer bookkeeping, waiting and killing a wait, the shutdown order of the
// destructor; buffers and their chunks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "device_fixture.h"
#include "torv/core/buffer.h"
#include "torv/core/buffer_chunk.h"
#include "torv/core/data_stream.h"
#include "torv/core/data_stream_descriptor.h"
#include "torv/core/device.h"

namespace {

using namespace torv::core;
using ::testing::ElementsAre;

class DataStreamTest : public fake_tree::DeviceFixture {
protected:
    DataStreamTest() {
        fake_torv::On(TORV_Device_GetNumDataStreams, [](TORV_DEVICE*, size_t* count) {
            *count = 1;
            return 0;
        });
        device = descriptor->OpenDevice(DeviceAccessType::Control);
        streamDescriptor = device->DataStreams().at(0);
        stream = streamDescriptor->OpenDataStream();
    }

    // Names of the data-stream calls made since the last Reset, minus the queries.
    static std::vector<std::string> StreamCommands() {
        std::vector<std::string> commands;
        for (const std::string& name : fake_torv::CallLog("TORV_DataStream_")) {
            if (name.find("_Get") == std::string::npos && name.find("_To") == std::string::npos) {
                commands.push_back(name);
            }
        }
        return commands;
    }

    std::shared_ptr<Device> device;
    std::shared_ptr<DataStreamDescriptor> streamDescriptor;
    std::shared_ptr<DataStream> stream;
};

TEST_F(DataStreamTest, AnEmptyBufferIsRefusedBeforeTheSdkSeesIt) {
    for (auto operation : {&DataStream::QueueBuffer, &DataStream::RevokeBuffer}) {
        try {
            ((*stream).*operation)(nullptr);
            FAIL() << "an empty buffer was accepted";
        } catch (const InvalidArgumentException& e) {
            EXPECT_STREQ(e.what(), "The given buffer is a nullptr!");
        }
    }
    EXPECT_EQ(fake_torv::Calls(TORV_DataStream_QueueBuffer), 0);
    EXPECT_EQ(fake_torv::Calls(TORV_DataStream_RevokeBuffer), 0);
}

TEST_F(DataStreamTest, AnnouncedBuffersAreListedFoundByHandleAndForgottenWhenRevoked) {
    const auto first = stream->AllocAndAnnounceBuffer(1024, nullptr);
    const auto snapshot = stream->AnnouncedBuffers();
    const auto second = stream->AllocAndAnnounceBuffer(1024, nullptr);
    EXPECT_THAT(stream->AnnouncedBuffers(), ElementsAre(first, second));
    EXPECT_EQ(stream->GetAnnouncedBuffer(second->Handle()), second);
    EXPECT_EQ(second->ParentDataStream(), stream);

    stream->RevokeBuffer(first);
    EXPECT_THAT(stream->AnnouncedBuffers(), ElementsAre(second));
    EXPECT_THROW(stream->GetAnnouncedBuffer(first->Handle()), std::out_of_range);
    EXPECT_THROW(first->ParentDataStream(), InternalErrorException);
    EXPECT_THAT(snapshot, ElementsAre(first));
}

// Pool threads ask a buffer for its stream while another thread revokes: the link is read
// whole or not at all (ThreadSanitizer watches this one).
TEST_F(DataStreamTest, RevokingWhileOtherThreadsAskForTheStreamIsSafe) {
    std::vector<std::shared_ptr<Buffer>> buffers;
    for (int i = 0; i < 16; ++i) buffers.push_back(stream->AllocAndAnnounceBuffer(64, nullptr));
    std::atomic<bool> done{false};
    auto ask = [&] {
        int expired = 0;
        while (!done.load()) {
            for (const auto& buffer : buffers) {
                try {
                    EXPECT_EQ(buffer->ParentDataStream(), stream);
                } catch (const InternalErrorException&) {
                    ++expired;
                }
            }
        }
        return expired;
    };
    auto first = std::async(std::launch::async, ask);
    auto second = std::async(std::launch::async, ask);
    for (const auto& buffer : buffers) stream->RevokeBuffer(buffer);
    done = true;
    first.get();
    second.get();
    for (const auto& buffer : buffers) EXPECT_THROW(buffer->ParentDataStream(), InternalErrorException);
}

TEST_F(DataStreamTest, AFailedRevokeChangesNothing) {
    const auto buffer = stream->AllocAndAnnounceBuffer(64, nullptr);
    fake_torv::FailNext(TORV_DataStream_RevokeBuffer, 10);
    EXPECT_THROW(stream->RevokeBuffer(buffer), InvalidInstanceException);
    EXPECT_EQ(stream->GetAnnouncedBuffer(buffer->Handle()), buffer);
    EXPECT_NO_THROW(buffer->ParentDataStream());
}

TEST_F(DataStreamTest, AFinishedBufferIsTheAnnouncedObject) {
    const auto buffer = stream->AllocAndAnnounceBuffer(64, nullptr);
    TORV_BUFFER* delivered = buffer->Handle();
    fake_torv::On(TORV_DataStream_WaitForFinishedBuffer, [&delivered](TORV_DATA_STREAM*, TORV_TIMEOUT timeout, TORV_BUFFER** out) {
        EXPECT_EQ(timeout, kInfiniteTimeout);
        *out = delivered;
        return 0;
    });
    EXPECT_EQ(stream->WaitForFinishedBuffer(kInfiniteTimeout), buffer);
    delivered = fake_torv::NewHandle<TORV_BUFFER>();
    EXPECT_THROW(stream->WaitForFinishedBuffer(kInfiniteTimeout), std::out_of_range);
}

TEST_F(DataStreamTest, DestroyingAGrabbingStreamStopsFlushesRevokesInOrderThenCloses) {
    const auto first = stream->AllocAndAnnounceBuffer(64, nullptr);
    const auto second = stream->AllocAndAnnounceBuffer(64, nullptr);
    std::vector<std::pair<std::string, long>> commands;
    fake_torv::On(TORV_DataStream_GetIsGrabbing, [](TORV_DATA_STREAM*, TORV_BOOL8* grabbing) {
        *grabbing = 1;
        return 0;
    });
    fake_torv::On(TORV_DataStream_StopAcquisition, [&](TORV_DATA_STREAM*, int mode) {
        commands.emplace_back("stop", mode);
        return 0;
    });
    fake_torv::On(TORV_DataStream_Flush, [&](TORV_DATA_STREAM*, int mode) {
        commands.emplace_back("flush", mode);
        return 0;
    });
    fake_torv::On(TORV_DataStream_RevokeBuffer, [&](TORV_DATA_STREAM*, TORV_BUFFER* buffer) {
        commands.emplace_back("revoke", buffer == first->Handle() ? 1 : 2);
        return 0;
    });
    fake_torv::On(TORV_DataStream_Destruct, [&](TORV_DATA_STREAM*) {
        commands.emplace_back("destruct", 0);
        return 0;
    });
    stream.reset();
    using Command = std::pair<std::string, long>;
    EXPECT_THAT(commands, ElementsAre(Command{"stop", 0}, Command{"flush", 4}, Command{"revoke", 1}, Command{"revoke", 2},
                                      Command{"destruct", 0}));
    // Buffers that outlive their stream keep an empty link.
    EXPECT_THROW(first->ParentDataStream(), InternalErrorException);
}

TEST_F(DataStreamTest, AFailedStopSkipsTheRestButTheStreamIsStillClosed) {
    stream->AllocAndAnnounceBuffer(64, nullptr);
    fake_torv::On(TORV_DataStream_GetIsGrabbing, [](TORV_DATA_STREAM*, TORV_BOOL8* grabbing) {
        *grabbing = 1;
        return 0;
    });
    fake_torv::FailNext(TORV_DataStream_StopAcquisition, 1);
    EXPECT_NO_THROW(stream.reset());
    EXPECT_EQ(fake_torv::Calls(TORV_DataStream_Flush), 0);
    EXPECT_EQ(fake_torv::Calls(TORV_DataStream_RevokeBuffer), 0);
    EXPECT_EQ(fake_torv::Calls(TORV_DataStream_Destruct), 1);
}

TEST_F(DataStreamTest, AStreamThatIsNotGrabbingIsOnlyFlushedAndEmptied) {
    stream.reset();
    EXPECT_THAT(StreamCommands(), ElementsAre("TORV_DataStream_Flush", "TORV_DataStream_Destruct"));
}

TEST_F(DataStreamTest, EachOpenAsksTheSdkAgain) {
    const auto again = streamDescriptor->OpenDataStream();
    EXPECT_NE(again, stream);
    EXPECT_EQ(fake_torv::Calls(TORV_DataStreamDescriptor_OpenDataStream), 2);
    EXPECT_EQ(again->ParentDevice(), device);
}

TEST_F(DataStreamTest, AFailedKeyReadGivesTheOpenedStreamBack) {
    fake_torv::FailNext(TORV_DataStream_GetKey, 1);
    EXPECT_THROW(streamDescriptor->OpenDataStream(), InternalErrorException);
    EXPECT_EQ(fake_torv::Calls(TORV_DataStream_Destruct), 1);
}

// A wait of the scripted SDK: blocks until killed; a kill with no wait pending ends the next one.
struct KillableWait {
    std::mutex mutex;
    std::condition_variable changed;
    bool killed = false;

    int Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return killed; });
        killed = false;
        return fake_torv::Fail(3, "wait killed");
    }
    int Kill() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            killed = true;
        }
        changed.notify_all();
        return 0;
    }
};

TEST_F(DataStreamTest, StopWhileWaitingNeverHangs) {
    KillableWait wait;
    fake_torv::On(TORV_DataStream_WaitForFinishedBuffer,
                  [&wait](TORV_DATA_STREAM*, TORV_TIMEOUT, TORV_BUFFER**) { return wait.Wait(); });
    fake_torv::On(TORV_DataStream_KillWait, [&wait](TORV_DATA_STREAM*) { return wait.Kill(); });
    for (int iteration = 0; iteration < 1000; ++iteration) {
        auto waiting = std::async(std::launch::async, [this] {
            try {
                stream->WaitForFinishedBuffer(kInfiniteTimeout);
                return false;
            } catch (const AbortedException&) {
                return true;
            }
        });
        stream->KillWait();
        ASSERT_TRUE(waiting.get()) << iteration;
    }
}

class BufferTest : public DataStreamTest {
protected:
    std::shared_ptr<Buffer> buffer = stream->AllocAndAnnounceBuffer(256, nullptr);
};

TEST_F(BufferTest, FlagsAreTrueOnlyForPositiveValues) {
    for (const auto& [value, expected] : std::vector<std::pair<int, bool>>{{1, true}, {0, false}, {-1, false}, {-128, false}}) {
        fake_torv::On(TORV_Buffer_GetIsIncomplete, [value = value](TORV_BUFFER*, TORV_BOOL8* flag) {
            *flag = static_cast<TORV_BOOL8>(value);
            return 0;
        });
        EXPECT_EQ(buffer->IsIncomplete(), expected) << value;
    }
}

TEST_F(BufferTest, InfoKeepsTheFirstReportedSize) {
    int calls = 0;
    fake_torv::On(TORV_Buffer_GetInfo, [&calls](TORV_BUFFER*, int command, int* dataType, void* data, size_t* size) {
        EXPECT_EQ(command, 1000);
        *dataType = 9;
        if (++calls == 1) {
            EXPECT_EQ(data, nullptr);
            *size = 4;
            return 0;
        }
        std::memset(data, 0xAB, 4);
        *size = 2;  // a producer that reports less on the second call
        return 0;
    });
    const BufferInformation information = buffer->Info(1000);
    EXPECT_EQ(information.dataType, 9);
    EXPECT_THAT(information.data, ElementsAre(0xAB, 0xAB, 0xAB, 0xAB));
}

TEST_F(BufferTest, AnEmptyInfoItemStillMakesTheSecondCallWithoutData) {
    std::vector<const void*> dataPointers;
    fake_torv::On(TORV_Buffer_GetInfo, [&](TORV_BUFFER*, int, int*, void* data, size_t* size) {
        dataPointers.push_back(data);
        *size = 0;
        return 0;
    });
    EXPECT_TRUE(buffer->Info(1001).data.empty());
    EXPECT_THAT(dataPointers, ElementsAre(nullptr, nullptr));
}

TEST_F(BufferTest, ChunksAreReadAnewInIndexOrderAndEachGivesItsHandleBackOnce) {
    EXPECT_TRUE(buffer->Chunks().empty());
    EXPECT_EQ(fake_torv::Calls(TORV_Buffer_UpdateChunks), 1);

    fake_torv::On(TORV_Buffer_GetNumChunks, [](TORV_BUFFER*, size_t* count) {
        *count = 3;
        return 0;
    });
    std::vector<size_t> indices;
    fake_torv::On(TORV_Buffer_GetChunk, [&indices](TORV_BUFFER*, size_t index, TORV_BUFFER_CHUNK** chunk) {
        indices.push_back(index);
        *chunk = fake_torv::NewHandle<TORV_BUFFER_CHUNK>();
        return 0;
    });
    std::vector<TORV_BUFFER_CHUNK*> destructed;
    fake_torv::On(TORV_BufferChunk_Destruct, [&destructed](TORV_BUFFER_CHUNK* chunk) {
        destructed.push_back(chunk);
        return 0;
    });
    auto first = buffer->Chunks();
    auto second = buffer->Chunks();
    EXPECT_THAT(indices, ElementsAre(0u, 1u, 2u, 0u, 1u, 2u));
    EXPECT_NE(first[0], second[0]);
    first.clear();
    second.clear();
    EXPECT_EQ(destructed.size(), 6u);
    std::sort(destructed.begin(), destructed.end());
    EXPECT_EQ(std::unique(destructed.begin(), destructed.end()), destructed.end());
}

TEST_F(BufferTest, AFailedChunkReadGivesBackTheChunksAlreadyRead) {
    fake_torv::On(TORV_Buffer_GetNumChunks, [](TORV_BUFFER*, size_t* count) {
        *count = 3;
        return 0;
    });
    int calls = 0;
    fake_torv::On(TORV_Buffer_GetChunk, [&calls](TORV_BUFFER*, size_t, TORV_BUFFER_CHUNK** chunk) {
        if (++calls == 3) {
            return fake_torv::Fail(12, "no such chunk");
        }
        *chunk = fake_torv::NewHandle<TORV_BUFFER_CHUNK>();
        return 0;
    });
    EXPECT_THROW(buffer->Chunks(), OutOfRangeException);
    EXPECT_EQ(fake_torv::Calls(TORV_BufferChunk_Destruct), 2);
}

}  // namespace
