// The producers under a consumer that behaves as independent GenTL consumers do: it closes the
// system after discovery and opens modules again by the IDs it learnt, reads every module's
// description through its port, switches off every chunk it did not ask for, and takes the
// image from the buffer's part information.

#include "engine_fixture.h"
#include "remote_registers.h"

#include <cstring>
#include <string>
#include <vector>

namespace ksim_test {
namespace {

// Holds copies of the IDs as strings, because the handles they were read through are closed by the
// time the IDs are used.
struct KnownDevice {
    std::string interfaceId;
    std::string deviceId;
};

// The parameter is the short producer name, "gev" or "u3v", that ProducerPath turns into the
// library to load.
class IndependentConsumer : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(gentl.Load(ProducerPath(GetParam())));
        ASSERT_EQ(gentl.GCInitLib(), GC_ERR_SUCCESS) << gentl.LastErrorText();
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the library may not
        // have been loaded. Without this return the calls below would go through a GenTL with no
        // library behind it.
        if (gentl.library == nullptr) return;
        EXPECT_EQ(gentl.GCCloseLib(), GC_ERR_SUCCESS) << gentl.LastErrorText();
        gentl.Unload();
    }

    // Discovery in a session of its own: every device of every interface, then all closed.
    std::vector<KnownDevice> Discover() {
        std::vector<KnownDevice> known;
        TL_HANDLE system = nullptr;
        EXPECT_EQ(gentl.TLOpen(&system), GC_ERR_SUCCESS) << gentl.LastErrorText();
        // ASSERT macros cannot be used in a function that returns a value, so the fatal case is
        // handled by hand: with no system handle there is nothing to list or close.
        if (system == nullptr) return known;
        bool8_t changed = 0;
        // The list has to be updated before it is counted; the same holds for the device list of
        // each interface below.
        EXPECT_EQ(gentl.TLUpdateInterfaceList(system, &changed, 1000), GC_ERR_SUCCESS);
        uint32_t interfaces = 0;
        EXPECT_EQ(gentl.TLGetNumInterfaces(system, &interfaces), GC_ERR_SUCCESS);
        for (uint32_t i = 0; i < interfaces; ++i) {
            const std::string interfaceId = gentl.InterfaceId(system, i);
            IF_HANDLE itf = nullptr;
            EXPECT_EQ(gentl.TLOpenInterface(system, interfaceId.c_str(), &itf), GC_ERR_SUCCESS);
            // An interface that fails to open has already been recorded as a failure. Skipping it
            // lets the others still be listed and the system be closed.
            if (itf == nullptr) continue;
            EXPECT_EQ(gentl.IFUpdateDeviceList(itf, &changed, 1000), GC_ERR_SUCCESS);
            uint32_t devices = 0;
            EXPECT_EQ(gentl.IFGetNumDevices(itf, &devices), GC_ERR_SUCCESS);
            for (uint32_t d = 0; d < devices; ++d) known.push_back({interfaceId, gentl.DeviceId(itf, d)});
            EXPECT_EQ(gentl.IFClose(itf), GC_ERR_SUCCESS);
        }
        EXPECT_EQ(gentl.TLClose(system), GC_ERR_SUCCESS);
        return known;
    }

    // One acquisition of a single frame into freshly announced buffers; returns the buffer's
    // facts through check, then stops and gives everything back.
    template <typename Check>
    void AcquireOne(genicam::NodeMap& remote, Check check) {
        // The payload size is asked for on each acquisition, after the caller has set size and
        // chunk mode, so the buffers fit what the camera is about to send. A failed ASSERT in here
        // returns from this helper only, and the calling test carries on.
        size_t payload = 0;
        size_t size = sizeof payload;
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        ASSERT_EQ(gentl.DSGetInfo(stream, STREAM_INFO_PAYLOAD_SIZE, &type, &payload, &size), GC_ERR_SUCCESS);
        std::vector<BUFFER_HANDLE> announced(3);
        for (BUFFER_HANDLE& buffer : announced) {
            ASSERT_EQ(gentl.DSAllocAndAnnounceBuffer(stream, payload, nullptr, &buffer), GC_ERR_SUCCESS);
            ASSERT_EQ(gentl.DSQueueBuffer(stream, buffer), GC_ERR_SUCCESS);
        }
        EVENT_HANDLE event = nullptr;
        // Registered before anything starts, so that the first frame cannot be delivered without
        // an event to report it.
        ASSERT_EQ(gentl.GCRegisterEvent(stream, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS);
        // The host side starts first and the camera second, so the stream is ready when the first
        // frame arrives. Stopping runs the other way round: camera, then stream.
        ASSERT_EQ(gentl.DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
        remote.FindNode("AcquisitionStart")->Execute();
        EVENT_NEW_BUFFER_DATA data{};
        size = sizeof data;
        // This is an EXPECT and not an ASSERT, so that after a timeout the stop, flush and revoke
        // steps below still run. The data was zeroed above, so a null handle then means that no
        // buffer came and check is skipped.
        EXPECT_EQ(gentl.EventGetData(event, &data, &size, 5000), GC_ERR_SUCCESS) << gentl.LastErrorText();
        if (data.BufferHandle != nullptr) check(data.BufferHandle);
        remote.FindNode("AcquisitionStop")->Execute();
        EXPECT_EQ(gentl.DSStopAcquisition(stream, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
        // Two of the three buffers may still be queued, and a queued buffer cannot be revoked.
        // Discarding them from the queues first lets the revocation below succeed for each one.
        EXPECT_EQ(gentl.DSFlushQueue(stream, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
        for (BUFFER_HANDLE buffer : announced) EXPECT_EQ(gentl.DSRevokeBuffer(stream, buffer, nullptr, nullptr), GC_ERR_SUCCESS);
        EXPECT_EQ(gentl.GCUnregisterEvent(stream, EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
    }

    // T has to match the type the producer uses for the command. The size goes in as the room
    // available and comes back as the bytes written, so a T that is too wide, such as uint64_t for
    // a 4-byte value, fails the size check. On an error the result is normally the zero it was
    // initialised with.
    template <typename T>
    T PartValue(BUFFER_HANDLE buffer, uint32_t part, BUFFER_PART_INFO_CMD command) {
        T value{};
        size_t size = sizeof value;
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        EXPECT_EQ(gentl.DSGetBufferPartInfo(stream, buffer, part, command, &type, &value, &size), GC_ERR_SUCCESS)
            << "part info " << command << ": " << gentl.LastErrorText();
        EXPECT_EQ(size, sizeof value) << "part info " << command;
        return value;
    }

    GenTL gentl;
    // Set by the test body once the data stream is open. AcquireOne and PartValue work on it, so
    // neither may be called before that or after DSClose.
    DS_HANDLE stream = nullptr;
};

TEST_P(IndependentConsumer, ReopensByKnownIdsSwitchesChunksOffAndTakesTheImageFromItsPart) {
    const std::vector<KnownDevice> known = Discover();
    ASSERT_FALSE(known.empty());
    const KnownDevice& chosen = known.front();

    // A new session: the IDs from discovery open without any list update.
    TL_HANDLE system = nullptr;
    ASSERT_EQ(gentl.TLOpen(&system), GC_ERR_SUCCESS);
    IF_HANDLE itf = nullptr;
    ASSERT_EQ(gentl.TLOpenInterface(system, chosen.interfaceId.c_str(), &itf), GC_ERR_SUCCESS) << gentl.LastErrorText();
    DEV_HANDLE device = nullptr;
    ASSERT_EQ(gentl.IFOpenDevice(itf, chosen.deviceId.c_str(), DEVICE_ACCESS_CONTROL, &device), GC_ERR_SUCCESS)
        << gentl.LastErrorText();
    // IDs nobody handed out must be refused with the ID error in the same session in which the
    // known ones opened.
    IF_HANDLE unknownItf = nullptr;
    EXPECT_EQ(gentl.TLOpenInterface(system, "no-such-interface", &unknownItf), GC_ERR_INVALID_ID);
    DEV_HANDLE unknownDevice = nullptr;
    EXPECT_EQ(gentl.IFOpenDevice(itf, "no-such-device", DEVICE_ACCESS_CONTROL, &unknownDevice), GC_ERR_INVALID_ID);
    EXPECT_EQ(unknownDevice, nullptr);

    char streamId[64] = {};
    size_t idSize = sizeof streamId;
    ASSERT_EQ(gentl.DevGetDataStreamID(device, 0, streamId, &idSize), GC_ERR_SUCCESS);
    ASSERT_EQ(gentl.DevOpenDataStream(device, streamId, &stream), GC_ERR_SUCCESS);
    // The remote port belongs to the open device. It has no close call of its own and is usable
    // only until DevClose.
    PORT_HANDLE remotePort = nullptr;
    ASSERT_EQ(gentl.DevGetPort(device, &remotePort), GC_ERR_SUCCESS);

    // Every module's description, read through its own port, loads.
    const std::vector<std::pair<const char*, PORT_HANDLE>> ports = {
        {"system", system}, {"interface", itf}, {"device", device}, {"remote device", remotePort}, {"stream", stream}};
    std::shared_ptr<genicam::NodeMap> remote;
    for (const auto& [module, port] : ports) {
        SCOPED_TRACE(module);
        std::shared_ptr<genicam::NodeMap> map;
        ASSERT_NO_THROW(map = LoadNodeMap(gentl, port));
        ASSERT_NE(map, nullptr);
        EXPECT_NE(map->TryFindNode("Root"), nullptr);
        // The remote device's map is kept for the rest of the test; the other maps are released at
        // the end of their pass.
        if (port == remotePort) remote = map;
    }

    // A small frame keeps the numbers below easy to follow. The size is set before any
    // acquisition, as the payload size depends on it.
    remote->FindNode("Width")->SetIntValue(64);
    remote->FindNode("Height")->SetIntValue(16);

    // Every chunk off that the description lets a consumer switch off; what it does not is
    // read-only (the image), and writing it is never needed.
    genicam::Node& selector = *remote->FindNode("ChunkSelector");
    genicam::Node& enable = *remote->FindNode("ChunkEnable");
    // Collects the chunks whose ChunkEnable is locked, in the order of the selector's entries.
    std::vector<std::string> fixed;
    for (genicam::Node* entry : selector.Entries()) {
        if (!entry->IsReadable()) continue;
        // ChunkEnable answers for the selected chunk, so the selector has to move first. Both the
        // lock state and the value are then those of this entry.
        selector.SetCurrentEntry(entry);
        if (enable.IsWritable()) {
            EXPECT_NO_THROW(enable.SetBoolValue(false)) << entry->SymbolicValue();
            EXPECT_FALSE(enable.GetBoolValue());
        } else {
            EXPECT_TRUE(enable.IsReadable());
            EXPECT_TRUE(enable.GetBoolValue()) << entry->SymbolicValue();
            fixed.push_back(entry->SymbolicValue());
        }
    }
    // Compares the whole list, so the test fails if a further chunk turns out to be locked as well
    // as if the image can be switched off.
    EXPECT_EQ(fixed, std::vector<std::string>{"Image"});

    // Consumers that write every entry's ChunkEnable without looking at the lock: the locked
    // image entry takes the value it holds, also while the transport parameters are locked,
    // and still refuses to be switched off.
    selector.SetCurrentEntryBySymbolic("Image");
    genicam::Node& tlLocked = *remote->FindNode("TLParamsLocked");
    // The two refusals differ: switching the image chunk off is an invalid value while the
    // parameters are unlocked, and a denied access once they are locked. Writing 1 succeeds in
    // both states.
    const struct {
        int64_t locked;
        int64_t value;
        GC_ERROR expected;
    } writes[] = {{0, 1, GC_ERR_SUCCESS},
                  {1, 1, GC_ERR_SUCCESS},
                  {0, 0, GC_ERR_INVALID_VALUE},
                  {1, 0, GC_ERR_ACCESS_DENIED}};
    for (const auto& w : writes) {
        SCOPED_TRACE("TLParamsLocked " + std::to_string(w.locked) + ", ChunkEnable " + std::to_string(w.value));
        tlLocked.SetIntValue(w.locked);
        // Writes the register directly through the port, past the node map, whose ChunkEnable node
        // is not writable for this entry. The read that follows proves that refused writes left
        // the value at 1 too.
        EXPECT_EQ(gentl.WriteInt(remotePort, ksim::remote::kChunkEnable, w.value), w.expected) << gentl.LastErrorText();
        EXPECT_EQ(gentl.ReadInt(remotePort, ksim::remote::kChunkEnable), 1);
    }
    // The last row of the table leaves the lock at 1. It has to be released before the chunk
    // settings are changed again below.
    tlLocked.SetIntValue(0);

    // A plain image payload: one part, the image, described as the buffer describes it.
    AcquireOne(*remote, [&](BUFFER_HANDLE buffer) {
        // An ASSERT inside this lambda leaves only the lambda, so AcquireOne still stops the
        // stream and gives the buffers back.
        uint32_t parts = 0;
        ASSERT_EQ(gentl.DSGetNumBufferParts(stream, buffer, &parts), GC_ERR_SUCCESS);
        ASSERT_EQ(parts, 1u);
        auto* base = gentl.BufferValue<uint8_t*>(stream, buffer, BUFFER_INFO_BASE);
        const size_t offset = gentl.BufferValue<size_t>(stream, buffer, BUFFER_INFO_IMAGEOFFSET);
        EXPECT_EQ(PartValue<void*>(buffer, 0, BUFFER_PART_INFO_BASE), base + offset);
        // The image begins at the offset and runs to the end of the filled data, so the part's
        // size is the filled size less that offset.
        EXPECT_EQ(PartValue<size_t>(buffer, 0, BUFFER_PART_INFO_DATA_SIZE),
                  gentl.BufferValue<size_t>(stream, buffer, BUFFER_INFO_SIZE_FILLED) - offset);
        EXPECT_EQ(PartValue<size_t>(buffer, 0, BUFFER_PART_INFO_DATA_TYPE), 1u) << "a 2D image";
        EXPECT_EQ(PartValue<uint64_t>(buffer, 0, BUFFER_PART_INFO_DATA_FORMAT),
                  static_cast<uint64_t>(remote->FindNode("PixelFormat")->CurrentEntry()->EntryValue()));
        EXPECT_EQ(PartValue<uint64_t>(buffer, 0, BUFFER_PART_INFO_DATA_FORMAT_NAMESPACE),
                  gentl.BufferValue<uint64_t>(stream, buffer, BUFFER_INFO_PIXELFORMAT_NAMESPACE));
        EXPECT_EQ(PartValue<size_t>(buffer, 0, BUFFER_PART_INFO_WIDTH), 64u);
        EXPECT_EQ(PartValue<size_t>(buffer, 0, BUFFER_PART_INFO_HEIGHT), 16u);
        EXPECT_EQ(PartValue<size_t>(buffer, 0, BUFFER_PART_INFO_XOFFSET), 0u);
        EXPECT_EQ(PartValue<size_t>(buffer, 0, BUFFER_PART_INFO_YOFFSET), 0u);
        EXPECT_EQ(PartValue<size_t>(buffer, 0, BUFFER_PART_INFO_DELIVERED_IMAGEHEIGHT), 16u);
        // Part indexes start at 0, so with a single part index 1 is the first one that must be
        // refused.
        size_t value = 0;
        size_t size = sizeof value;
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        EXPECT_EQ(gentl.DSGetBufferPartInfo(stream, buffer, 1, BUFFER_PART_INFO_WIDTH, &type, &value, &size),
                  GC_ERR_INVALID_INDEX);
    });

    // A chunk payload with one more chunk: the image is still the buffer's one part, and
    // the chunks stay what they are.
    selector.SetCurrentEntryBySymbolic("Timestamp");
    // ChunkEnable now acts on the timestamp, selected just above. The image was never switched
    // off, so once chunk mode is active the payload carries exactly these two chunks.
    enable.SetBoolValue(true);
    remote->FindNode("ChunkModeActive")->SetBoolValue(true);
    AcquireOne(*remote, [&](BUFFER_HANDLE buffer) {
        EXPECT_EQ(gentl.BufferValue<size_t>(stream, buffer, BUFFER_INFO_PAYLOADTYPE), size_t{PAYLOAD_TYPE_CHUNK_DATA});
        EXPECT_TRUE(gentl.BufferValue<bool8_t>(stream, buffer, BUFFER_INFO_CONTAINS_CHUNKDATA));
        uint32_t parts = 0;
        ASSERT_EQ(gentl.DSGetNumBufferParts(stream, buffer, &parts), GC_ERR_SUCCESS);
        ASSERT_EQ(parts, 1u);
        // There is room for exactly the two chunks expected. The count goes in as the capacity and
        // comes back as the number written.
        std::vector<SINGLE_CHUNK_DATA> chunks(2);
        size_t count = chunks.size();
        ASSERT_EQ(gentl.DSGetBufferChunkData(stream, buffer, chunks.data(), &count), GC_ERR_SUCCESS);
        ASSERT_EQ(count, 2u) << "the image and the timestamp";
        auto* base = gentl.BufferValue<uint8_t*>(stream, buffer, BUFFER_INFO_BASE);
        // One byte per pixel, so 64 x 16 gives 1024 bytes.
        const size_t imageBytes = 64u * 16u;
        EXPECT_EQ(chunks[0].ChunkOffset, 0);
        // The chunk may be longer than the image, but the part must report exactly the 1024 image
        // bytes, as checked below.
        EXPECT_GE(chunks[0].ChunkLength, imageBytes);
        EXPECT_EQ(PartValue<void*>(buffer, 0, BUFFER_PART_INFO_BASE), base + chunks[0].ChunkOffset);
        EXPECT_EQ(PartValue<size_t>(buffer, 0, BUFFER_PART_INFO_DATA_SIZE), imageBytes);
        EXPECT_EQ(PartValue<size_t>(buffer, 0, BUFFER_PART_INFO_DATA_TYPE), 1u) << "a 2D image";
        EXPECT_EQ(PartValue<uint64_t>(buffer, 0, BUFFER_PART_INFO_DATA_FORMAT),
                  static_cast<uint64_t>(remote->FindNode("PixelFormat")->CurrentEntry()->EntryValue()));
        EXPECT_EQ(PartValue<size_t>(buffer, 0, BUFFER_PART_INFO_WIDTH), 64u);
        EXPECT_EQ(PartValue<size_t>(buffer, 0, BUFFER_PART_INFO_HEIGHT), 16u);
        EXPECT_EQ(PartValue<size_t>(buffer, 0, BUFFER_PART_INFO_XOFFSET), 0u);
        EXPECT_EQ(PartValue<size_t>(buffer, 0, BUFFER_PART_INFO_YOFFSET), 0u);
        EXPECT_EQ(PartValue<size_t>(buffer, 0, BUFFER_PART_INFO_DELIVERED_IMAGEHEIGHT), 16u);
        size_t value = 0;
        size_t size = sizeof value;
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        EXPECT_EQ(gentl.DSGetBufferPartInfo(stream, buffer, 1, BUFFER_PART_INFO_WIDTH, &type, &value, &size),
                  GC_ERR_INVALID_INDEX);
    });
    // Chunk mode is switched off again through the remote port, which needs the device still open.
    remote->FindNode("ChunkModeActive")->SetBoolValue(false);

    // Modules are closed from the innermost outwards, stream first and system last. TearDown then
    // closes the library.
    EXPECT_EQ(gentl.DSClose(stream), GC_ERR_SUCCESS);
    EXPECT_EQ(gentl.DevClose(device), GC_ERR_SUCCESS);
    EXPECT_EQ(gentl.IFClose(itf), GC_ERR_SUCCESS);
    EXPECT_EQ(gentl.TLClose(system), GC_ERR_SUCCESS);
}

// The whole test runs once for each producer, in a fresh fixture that loads and initialises the
// library anew.
INSTANTIATE_TEST_SUITE_P(BothTransports, IndependentConsumer, ::testing::Values("gev", "u3v"));

}  // namespace
}  // namespace ksim_test
