// The exported device and data stream functions.

#include "gentl_call.h"

#include "data_stream.h"

#include <algorithm>

using namespace ksim;
using namespace ksim::exports;

namespace {

// Turns the consumer's device, stream and buffer handles into module objects and passes the work
// on to them. Each exported function runs its body inside Locked, looks its handle up by kind
// first and throws an Error to refuse. A handle is the plain address of a registered object, so
// opening or announcing builds the object, registers it and only then hands the address out, while
// revoking takes it off the stream before unregistering it. Functions that take a buffer get it
// through StreamBuffer, which refuses a buffer announced to a different stream than the one named
// in the call.
std::shared_ptr<BufferObject> StreamBuffer(StreamModule& stream, BUFFER_HANDLE hBuffer) {
    auto buffer = Lookup<BufferObject>(hBuffer, Kind::Buffer);
    if (buffer->stream != &stream) throw Error(GC_ERR_INVALID_HANDLE, "the buffer belongs to another stream");
    return buffer;
}

}  // namespace

extern "C" {

// Creates nothing: the port was built and registered together with the device in IFOpenDevice, and
// its address is the handle.
GC_API DevGetPort(DEV_HANDLE hDevice, PORT_HANDLE* phRemoteDevice) {
    return Locked(__func__, [&] {
        auto device = Lookup<DeviceModule>(hDevice, Kind::Device);
        Require(phRemoteDevice, "the port handle");
        *phRemoteDevice = device->remotePort.get();
    });
}

GC_API DevGetNumDataStreams(DEV_HANDLE hDevice, uint32_t* piNumDataStreams) {
    return Locked(__func__, [&] {
        auto device = Lookup<DeviceModule>(hDevice, Kind::Device);
        Require(piNumDataStreams, "the count");
        *piNumDataStreams = device->plugged->config.variant.dataStream ? 1 : 0;
    });
}

GC_API DevGetDataStreamID(DEV_HANDLE hDevice, uint32_t iIndex, char* sDataStreamID, size_t* piSize) {
    return Locked(__func__, [&] {
        auto device = Lookup<DeviceModule>(hDevice, Kind::Device);
        // The count for such a device is 0, so even index 0 has to be refused here.
        if (!device->plugged->config.variant.dataStream) throw Error(GC_ERR_INVALID_INDEX, "the device has no data stream");
        if (iIndex != 0) throw Error(GC_ERR_INVALID_INDEX, "the device has one data stream");
        AnswerText(StreamModule::kStreamId, sDataStreamID, piSize);
    });
}

GC_API DevOpenDataStream(DEV_HANDLE hDevice, const char* sDataStreamID, DS_HANDLE* phDataStream) {
    return Locked(__func__, [&] {
        auto device = Lookup<DeviceModule>(hDevice, Kind::Device);
        // RequireText sees the pointer first, before the message below appends it to a
        // std::string, which must not be given a null pointer.
        if (RequireText(sDataStreamID, "the stream ID") != StreamModule::kStreamId ||
            !device->plugged->config.variant.dataStream) {
            throw Error(GC_ERR_INVALID_ID, std::string("no data stream '") + sDataStreamID + "'");
        }
        Require(phDataStream, "the stream handle");
        // Runs before the test for an open stream, so an error from the link check wins over
        // GC_ERR_RESOURCE_IN_USE.
        device->CheckLink();
        if (device->stream) throw Error(GC_ERR_RESOURCE_IN_USE, "the data stream is already open");
        // Everything that can refuse the call stands above, so a refused open leaves no stream
        // behind. The device shares ownership through device->stream, which also marks the stream
        // as open for the test above; the handle itself owns nothing.
        auto stream = std::make_shared<StreamModule>(*device);
        Register(stream);
        device->stream = stream;
        *phDataStream = stream.get();
    });
}

GC_API DevGetInfo(DEV_HANDLE hDevice, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    return Locked(__func__, [&] {
        auto device = Lookup<DeviceModule>(hDevice, Kind::Device);
        // Comes before Answer, so an injected fault leaves the caller's type, buffer and size as
        // they were.
        ThrowInjectedInfoFault("DevGetInfo", iInfoCmd);
        Answer(DeviceInfo(*device->plugged, *device->camera, iInfoCmd), piType, pBuffer, piSize);
    });
}

GC_API DevClose(DEV_HANDLE hDevice) {
    // The temporary shared_ptr from Lookup lives until CloseDevice returns, so the module outlasts
    // the references dropped on the way.
    return Locked(__func__, [&] { CloseDevice(*Lookup<DeviceModule>(hDevice, Kind::Device)); });
}

GC_API DevGetParentIF(DEV_HANDLE hDevice, IF_HANDLE* phIface) {
    return Locked(__func__, [&] {
        auto device = Lookup<DeviceModule>(hDevice, Kind::Device);
        Require(phIface, "the interface handle");
        // The device holds its interface weakly, so the pointer is empty once the interface object
        // is destroyed.
        auto itf = device->parent.lock();
        if (!itf) throw Error(GC_ERR_NOT_AVAILABLE, "the interface is closed");
        // Called for its check alone: IFClose unregisters the interface, but a shared_ptr
        // elsewhere can keep the object alive, so lock() by itself does not show that the handle
        // is still registered.
        Lookup<InterfaceModule>(itf.get(), Kind::Interface);
        *phIface = itf.get();
    });
}

// ---- Data stream ---------------------------------------------------------------------------

GC_API DSAnnounceBuffer(DS_HANDLE hDataStream, void* pBuffer, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer) {
    return Locked(__func__, [&] {
        auto stream = Lookup<StreamModule>(hDataStream, Kind::Stream);
        Require(pBuffer, "the buffer");
        Require(phBuffer, "the buffer handle");
        // The null last argument means that the stream gets no ownership: the memory stays the
        // caller's and must outlive the announcement.
        auto buffer = stream->Announce(static_cast<uint8_t*>(pBuffer), iSize, pPrivate, nullptr);
        Register(buffer);
        *phBuffer = buffer.get();
    });
}

GC_API DSAllocAndAnnounceBuffer(DS_HANDLE hDataStream, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer) {
    return Locked(__func__, [&] {
        auto stream = Lookup<StreamModule>(hDataStream, Kind::Stream);
        Require(phBuffer, "the buffer handle");
        if (iSize == 0) throw Error(GC_ERR_INVALID_PARAMETER, "a buffer needs a size");
        // Nothing this stream delivers needs more; a larger request is a mistake, not a buffer.
        constexpr size_t kMaxBufferBytes = size_t{1} << 30;
        // The limit is the camera's largest payload plus 1 MiB, capped at 1 GiB. With a largest
        // payload of 5,000,000 bytes it is 6,048,576, so a request for 6,048,577 bytes is refused
        // before anything is allocated.
        const size_t limit = std::min(kMaxBufferBytes, stream->device.camera->LargestPayload() + (size_t{1} << 20));
        if (iSize > limit) {
            throw Error(GC_ERR_INVALID_PARAMETER, "a buffer of " + std::to_string(iSize) +
                                                      " bytes is larger than any payload of this stream (at most " +
                                                      std::to_string(limit) + " bytes)");
        }
        // The trailing parentheses zero the memory, so a buffer that was never filled reads as
        // zeros.
        std::unique_ptr<uint8_t[]> memory(new uint8_t[iSize]());
        // Taken before the call below because argument evaluation order is not fixed: a get()
        // beside the std::move could run after the move and yield null.
        uint8_t* base = memory.get();
        auto buffer = stream->Announce(base, iSize, pPrivate, std::move(memory));
        Register(buffer);
        *phBuffer = buffer.get();
    });
}

GC_API DSFlushQueue(DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation) {
    return Locked(__func__, [&] { Lookup<StreamModule>(hDataStream, Kind::Stream)->Flush(iOperation); });
}

GC_API DSStartAcquisition(DS_HANDLE hDataStream, ACQ_START_FLAGS iStartFlags, uint64_t iNumToAcquire) {
    return Locked(__func__, [&] {
        auto stream = Lookup<StreamModule>(hDataStream, Kind::Stream);
        // Tested before Start, so a refused flag leaves the stream's state alone.
        if (iStartFlags != ACQ_START_FLAGS_DEFAULT) throw Error(GC_ERR_INVALID_PARAMETER, "unsupported start flags");
        stream->Start(iNumToAcquire);
    });
}

GC_API DSStopAcquisition(DS_HANDLE hDataStream, ACQ_STOP_FLAGS iStopFlags) {
    return Locked(__func__, [&] {
        auto stream = Lookup<StreamModule>(hDataStream, Kind::Stream);
        // Both accepted flags lead to the same Stop call; the kill flag is not passed on.
        if (iStopFlags != ACQ_STOP_FLAGS_DEFAULT && iStopFlags != ACQ_STOP_FLAGS_KILL) {
            throw Error(GC_ERR_INVALID_PARAMETER, "unsupported stop flags");
        }
        stream->Stop(true);
    });
}

GC_API DSGetInfo(DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    return Locked(__func__, [&] {
        Answer(Lookup<StreamModule>(hDataStream, Kind::Stream)->Info(iInfoCmd), piType, pBuffer, piSize);
    });
}

GC_API DSGetBufferID(DS_HANDLE hDataStream, uint32_t iIndex, BUFFER_HANDLE* phBuffer) {
    return Locked(__func__, [&] {
        auto stream = Lookup<StreamModule>(hDataStream, Kind::Stream);
        // The result is the buffer's own address, the same value the announcing call handed out,
        // so a consumer can compare the two.
        Require(phBuffer, "the buffer handle");
        *phBuffer = stream->BufferAt(iIndex);
    });
}

GC_API DSClose(DS_HANDLE hDataStream) {
    return Locked(__func__, [&] { CloseStream(*Lookup<StreamModule>(hDataStream, Kind::Stream)); });
}

GC_API DSRevokeBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void** pBuffer, void** pPrivate) {
    return Locked(__func__, [&] {
        auto stream = Lookup<StreamModule>(hDataStream, Kind::Stream);
        auto buffer = StreamBuffer(*stream, hBuffer);
        // Revoke goes first: if it throws, the handle stays registered and usable. The local
        // shared_ptr keeps the object alive until Unregister has run, even after the stream lets
        // go of it.
        stream->Revoke(*buffer, pBuffer, pPrivate);
        Unregister(buffer.get());
    });
}

GC_API DSQueueBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer) {
    return Locked(__func__, [&] {
        auto stream = Lookup<StreamModule>(hDataStream, Kind::Stream);
        // The stream's queues hold plain pointers, so the buffer object must outlive its queue
        // entry; this temporary shared_ptr only covers the call.
        stream->Queue(*StreamBuffer(*stream, hBuffer));
    });
}

GC_API DSGetParentDev(DS_HANDLE hDataStream, DEV_HANDLE* phDevice) {
    return Locked(__func__, [&] {
        auto stream = Lookup<StreamModule>(hDataStream, Kind::Stream);
        // The address of the referenced device is the very handle IFOpenDevice returned.
        Require(phDevice, "the device handle");
        *phDevice = &stream->device;
    });
}

GC_API DSGetBufferInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                       void* pBuffer, size_t* piSize) {
    return Locked(__func__, [&] {
        auto stream = Lookup<StreamModule>(hDataStream, Kind::Stream);
        Answer(stream->BufferInfo(*StreamBuffer(*stream, hBuffer), iInfoCmd), piType, pBuffer, piSize);
    });
}

GC_API DSGetBufferChunkData(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, SINGLE_CHUNK_DATA* pChunkData,
                            size_t* piNumChunks) {
    return Locked(__func__, [&] {
        auto stream = Lookup<StreamModule>(hDataStream, Kind::Stream);
        // Called for its check alone, so a wrong buffer handle is reported before a missing chunk
        // count.
        StreamBuffer(*stream, hBuffer);
        Require(piNumChunks, "the chunk count");
        const std::vector<SINGLE_CHUNK_DATA> chunks = stream->Chunks(*StreamBuffer(*stream, hBuffer));
        // A null pChunkData asks for the count only. With 3 chunks and room for 2, the caller gets
        // 3 in piNumChunks and GC_ERR_BUFFER_TOO_SMALL, with nothing copied; with room for 5, 3
        // entries are copied and the count becomes 3.
        if (pChunkData != nullptr && *piNumChunks < chunks.size()) {
            *piNumChunks = chunks.size();
            throw Error(GC_ERR_BUFFER_TOO_SMALL, "room for " + std::to_string(chunks.size()) + " chunks is needed");
        }
        if (pChunkData != nullptr) std::copy(chunks.begin(), chunks.end(), pChunkData);
        *piNumChunks = chunks.size();
    });
}

GC_API DSGetNumBufferParts(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t* piNumParts) {
    return Locked(__func__, [&] {
        auto stream = Lookup<StreamModule>(hDataStream, Kind::Stream);
        auto buffer = StreamBuffer(*stream, hBuffer);
        // Only the pointer is checked: a count of 0 is a regular answer, as for a buffer without
        // new data.
        Require(piNumParts, "the part count");
        *piNumParts = stream->PartCount(*buffer);
    });
}

GC_API DSGetBufferPartInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t iPartIndex,
                           BUFFER_PART_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    return Locked(__func__, [&] {
        auto stream = Lookup<StreamModule>(hDataStream, Kind::Stream);
        auto buffer = StreamBuffer(*stream, hBuffer);
        // The part index is not checked here; its range is left to PartInfo.
        Answer(stream->PartInfo(*buffer, iPartIndex, iInfoCmd), piType, pBuffer, piSize);
    });
}

}  // extern "C"
