#pragma once
// The bridge from the camera SDK binding's buffers to the image library's images.

#include <torv/ipl/image.h>

#include <memory>

namespace torv {

namespace core {
class Buffer;
}

// Turns a filled camera buffer into T. Only T = ipl::Image exists.
template <typename T>
T BufferTo(const std::shared_ptr<core::Buffer>& buffer);

// An image over the buffer's memory, valid while the buffer is not queued again (no pixel is
// copied). An image payload gives its image, a chunk-only payload the first chunk described by
// the camera's ChunkWidth, ChunkHeight and ChunkPixelFormat features, which afterwards show this
// buffer's values. Throws InvalidArgumentException "The given buffer is a nullptr!" for an empty
// pointer, InvalidCastException for camera values that do not fit the buffer (see
// ImageFromBuffer), "Pointer has expired!" when the buffer's stream or device is gone, the
// SDK's own exceptions for failing calls, and torv::ipl exceptions from the image library.
template <>
ipl::Image BufferTo<ipl::Image>(const std::shared_ptr<core::Buffer>& buffer);

} // namespace torv
