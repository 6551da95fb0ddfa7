/*
 * Wraps the C interface so that tests can build images, read them back and check failures in one
 * line each. NewImage makes an image that destroys its handle when it leaves scope, ImageFrom
 * fills one with given bytes, and Bytes copies the pixels out for comparison. ExpectFailure ties a
 * returned status to the last error that ReadLastError fetches, so it has to run on the thread
 * that made the failing call. The helpers report problems with EXPECT checks and carry on, because
 * gtest's ASSERT macros cannot be used in functions that return a value.
 */
#pragma once
// Small helpers for tests of the image library's C interface.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "torv_ipl/torv_ipl.h"

namespace ipl_test {

struct LastError {
    // Starts at a value other than 0, the success status, so that a read that stored nothing does
    // not look like success.
    TORV_IPL_RETURN_CODE_t code = -1;
    std::string text;
};

inline LastError ReadLastError() {
    LastError error;
    size_t size = 0;
    EXPECT_EQ(TORV_IPL_Library_GetLastError(&error.code, nullptr, &size), 0);
    // The first call got no buffer and only reported the size, which counts the terminating zero.
    // The second call fills a buffer of exactly that size.
    std::vector<char> text(size);
    EXPECT_EQ(TORV_IPL_Library_GetLastError(&error.code, text.data(), &size), 0);
    error.text = text.data();
    return error;
}

// Checks a failed call: its status, the last error's code, and a part of the text.
inline void ExpectFailure(TORV_IPL_RETURN_CODE_t status, TORV_IPL_RETURN_CODE_t code, const std::string& part) {
    EXPECT_EQ(status, code);
    const LastError error = ReadLastError();
    EXPECT_EQ(error.code, code);
    EXPECT_NE(error.text.find(part), std::string::npos) << "last error text: " << error.text;
}

struct ImageDeleter {
    // The status is dropped here, so a test that cares whether destruction succeeds has to call
    // Destruct itself.
    void operator()(TORV_IPL_IMAGE* image) const { TORV_IPL_Image_Destruct(image); }
};
using Image = std::unique_ptr<TORV_IPL_IMAGE, ImageDeleter>;

inline Image NewImage(TORV_IPL_PIXEL_FORMAT format, uint32_t width, uint32_t height) {
    TORV_IPL_IMAGE_HANDLE handle = nullptr;
    EXPECT_EQ(TORV_IPL_Image_Construct(format, width, height, &handle), 0);
    return Image(handle);
}

// An image owning a copy of bytes (which must hold height rows of the format).
inline Image ImageFrom(TORV_IPL_PIXEL_FORMAT format, uint32_t width, uint32_t height,
                       const std::vector<uint8_t>& bytes) {
    Image image = NewImage(format, width, height);
    uint8_t* data = nullptr;
    EXPECT_EQ(TORV_IPL_Image_GetData(image.get(), &data), 0);
    // An empty image or an empty vector may give a null pointer, which memcpy must not receive
    // even for a length of zero.
    if (data != nullptr && !bytes.empty()) {
        std::memcpy(data, bytes.data(), bytes.size());
    }
    return image;
}

inline std::vector<uint8_t> Bytes(TORV_IPL_IMAGE_HANDLE image) {
    uint32_t width = 0, height = 0;
    TORV_IPL_PIXEL_FORMAT format = 0;
    EXPECT_EQ(TORV_IPL_Image_GetWidth(image, &width), 0);
    EXPECT_EQ(TORV_IPL_Image_GetHeight(image, &height), 0);
    EXPECT_EQ(TORV_IPL_Image_GetPixelFormat(image, &format), 0);
    uint64_t row = 0;
    EXPECT_EQ(TORV_IPL_PixelFormat_CalculateStorageSizeOfPixels(format, width, &row), 0);
    uint8_t* data = nullptr;
    EXPECT_EQ(TORV_IPL_Image_GetData(image, &data), 0);
    // The size is the rounded-up row times the height, as each row starts on a new byte: 7 x 3
    // pixels of Mono10p give 9 * 3 = 27 bytes.
    return data == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(data, data + row * height);
}

inline TORV_IPL_PIXEL_FORMAT FormatOf(TORV_IPL_IMAGE_HANDLE image) {
    TORV_IPL_PIXEL_FORMAT format = 0;
    EXPECT_EQ(TORV_IPL_Image_GetPixelFormat(image, &format), 0);
    return format;
}

// Little-endian 16-bit words as bytes.
inline std::vector<uint8_t> Words(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) {
        // Low byte first whatever the host's byte order: 0x0ABC becomes BC, 0A.
        bytes.push_back(static_cast<uint8_t>(w));
        bytes.push_back(static_cast<uint8_t>(w >> 8));
    }
    return bytes;
}

}  // namespace ipl_test
