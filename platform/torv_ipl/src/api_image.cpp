// TORV_IPL_Image_* functions.
#include "../kernels/convert.h"
#include "c_call.h"
#include "objects.h"
#include "torv_ipl/torv_ipl_image.h"

using namespace torv_ipl_impl;

namespace {

// Creates images, either with memory of their own or laid over a caller's buffer, and gives access
// to their size, format and bytes. Each new image passes through this helper, which registers it
// while the unique_ptr still owns it and only then gives up ownership to the handle. An image over
// a caller's buffer does not copy it, so that buffer must outlive its use by the image; a clone
// gets separate memory.
TORV_IPL_IMAGE_HANDLE Publish(std::unique_ptr<Image> image) {
    Register(image.get());
    return reinterpret_cast<TORV_IPL_IMAGE_HANDLE>(image.release());
}

// Byte offset of pixel x from the start of its row. In packed formats this is the byte where the
// pixel begins or its own byte within the group, not always an address that holds the whole pixel.
// Widening x to 64 bits first keeps the products from wrapping at 32.
std::uint64_t PixelOffset(const FormatInfo& f, std::uint32_t x) {
    switch (f.packing) {
    case Packing::U8:
    case Packing::U16:
        return std::uint64_t(x) * BytesPerPixel(f);
    case Packing::Bitstream:
        // The division rounds down to the byte holding the pixel's first bit: with 12 bits, pixel
        // 1 starts at bit 12, so the offset is 1, halfway into that byte.
        return std::uint64_t(x) * f.bits / 8;
    case Packing::Group40:
        // Four pixels share five bytes. Pixel 6 is number 2 of group 1, so 1 * 5 + 2 = 7; the
        // fifth byte of a group is never returned.
        return std::uint64_t(x / 4) * 5 + x % 4;
    case Packing::Group24:
        // Two pixels share three bytes: pixel 5 gives 2 * 3 + 1 = 7, and the third byte of a group
        // is never returned.
        return std::uint64_t(x / 2) * 3 + x % 2;
    case Packing::Word32:
        return std::uint64_t(x) * 4;
    }
    return 0;
}

}  // namespace

extern "C" {

TORV_IPL_RETURN_CODE_t TORV_IPL_Image_Construct(TORV_IPL_PIXEL_FORMAT format, uint32_t width, uint32_t height,
                                                TORV_IPL_IMAGE_HANDLE* image) {
    return CCall(__func__, [&] {
        RequireArgument(image, "image");
        *image = Publish(NewImage(format, width, height, true));
    });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_Image_ConstructFromBuffer(TORV_IPL_PIXEL_FORMAT format, uint8_t* buffer,
                                                          uint64_t bufferSize, uint32_t width, uint32_t height,
                                                          TORV_IPL_IMAGE_HANDLE* image) {
    return CCall(__func__, [&] {
        RequireArgument(image, "image");
        const FormatInfo* info = FindFormat(format);
        if (info == nullptr) {
            throw Error(TORV_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED, "unknown pixel format " + FormatText(format));
        }
        std::uint64_t rowBytes = 0, needed = 0;
        // The size is worked out for one row and then multiplied by the height, with both steps
        // checked for overflow. A wrapped product would make the size test below accept a buffer
        // that is far too small.
        if (!StorageSize(*info, width, &rowBytes) || __builtin_mul_overflow(rowBytes, std::uint64_t(height), &needed)) {
            throw Error(TORV_IPL_RETURN_CODE_OUT_OF_RANGE, "an image of this size does not fit in memory");
        }
        // A null buffer is fine for an image without pixels, for instance one of width 0.
        if (buffer == nullptr && needed > 0) {
            throw Error(TORV_IPL_RETURN_CODE_INVALID_ARGUMENT, "argument 'buffer' is null");
        }
        if (bufferSize < needed) {
            throw Error(TORV_IPL_RETURN_CODE_BUFFER_TOO_SMALL,
                        "a " + std::to_string(width) + " x " + std::to_string(height) + " " + info->name +
                            " image needs " + std::to_string(needed) + " bytes, the buffer has " +
                            std::to_string(bufferSize));
        }
        auto result = std::make_unique<Image>();
        result->format = format;
        // Rows follow each other without padding, rowBytes apart. The owned memory is left unset
        // because the pixels belong to the caller, and an empty image does not keep the pointer at
        // all.
        result->view = ImageView{info, width, height, rowBytes, needed > 0 ? buffer : nullptr};
        *image = Publish(std::move(result));
    });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_Image_GetWidth(TORV_IPL_IMAGE_HANDLE image, uint32_t* width) {
    return CCall(__func__, [&] {
        const Image& object = ResolveAs<Image>(image, "image");
        RequireArgument(width, "width");
        *width = object.view.width;
    });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_Image_GetHeight(TORV_IPL_IMAGE_HANDLE image, uint32_t* height) {
    return CCall(__func__, [&] {
        const Image& object = ResolveAs<Image>(image, "image");
        RequireArgument(height, "height");
        *height = object.view.height;
    });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_Image_GetPixelFormat(TORV_IPL_IMAGE_HANDLE image, TORV_IPL_PIXEL_FORMAT* format) {
    return CCall(__func__, [&] {
        const Image& object = ResolveAs<Image>(image, "image");
        RequireArgument(format, "format");
        *format = object.format;
    });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_Image_GetData(TORV_IPL_IMAGE_HANDLE image, uint8_t** data) {
    return CCall(__func__, [&] {
        const Image& object = ResolveAs<Image>(image, "image");
        // The pointer leads into the image's current memory. A quarter turn replaces that memory,
        // so fetch the pointer again afterwards.
        RequireArgument(data, "data");
        *data = object.view.data;
    });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_Image_GetPixelPointer(TORV_IPL_IMAGE_HANDLE image, uint32_t x, uint32_t y,
                                                      uint8_t** pointer) {
    return CCall(__func__, [&] {
        const Image& object = ResolveAs<Image>(image, "image");
        RequireArgument(pointer, "pointer");
        const ImageView& view = object.view;
        // In an image of width or height 0 this refuses every position.
        if (x >= view.width || y >= view.height) {
            throw Error(TORV_IPL_RETURN_CODE_OUT_OF_RANGE,
                        "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is outside the " +
                            std::to_string(view.width) + " x " + std::to_string(view.height) + " image");
        }
        *pointer = view.Row(y) + PixelOffset(*view.info, x);
    });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_Image_Clone(TORV_IPL_IMAGE_HANDLE image, TORV_IPL_IMAGE_HANDLE* clone) {
    return CCall(__func__, [&] {
        const Image& object = ResolveAs<Image>(image, "image");
        RequireArgument(clone, "clone");
        std::unique_ptr<Image> copy = NewImage(object.format, object.view.width, object.view.height, false);
        // Without format info there are no pixels to interpret, so the clone takes over just
        // format and size.
        if (object.view.info != nullptr) {
            ConvertPixels(object.view, copy->view, Exec{});
        }
        *clone = Publish(std::move(copy));
    });
}

TORV_IPL_RETURN_CODE_t TORV_IPL_Image_Destruct(TORV_IPL_IMAGE_HANDLE image) {
    return CCall(__func__, [&] { Destroy(image, Kind::Image, "image"); });
}

}  // extern "C"
