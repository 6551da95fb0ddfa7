#pragma once
// The work of decoding a PNG held to what its header claims. The pixel count alone bounds the
// memory; a small header can still stand before gigabytes of compressed data, which the decoder
// would inflate in full, a chunk's length can claim far more than the file holds, and millions of
// empty chunks cost work without any data. This check runs first and refuses such a file after at
// most the work that the claimed pixels take; the compressed texts and colour profile share a
// small allowance of their own.

#include <atomic>

class QIODevice;
class QString;

namespace annotation_files {

// Reads the PNG that starts at the device's position (a device of known size: a file, a buffer)
// and returns true when its image data cannot inflate beyond what its header claims. The
// position is restored. On false, `error` says why; a set `cancelled` stops the check with false
// at the next chunk or piece of data.
bool pngWorkIsBounded(QIODevice& device, std::atomic<bool> const* cancelled, QString* error);

}  // namespace annotation_files
