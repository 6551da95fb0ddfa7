/*
 * Turns library images into QImages for display. ConvertToQImage chooses the path: 8-bit images
 * are copied row by row, RGB10p32 is copied as it is, and deeper images with one or three channels
 * are first converted to 8 bits. The converted image is then shared with Qt without a copy if its
 * memory layout allows, and copied otherwise. Sharing reports "not possible" with a null QImage,
 * while the allocating and copying functions throw.
 */
#include <img/gui/qimage_conversion.h>

#include <torv/ipl/image_converter.h>
#include <torv/ipl/pixel_format.h>
#include <utilx/exception_module.h>
#include <utilx/hand_over.h>

#include <QString>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace img {
namespace gui {

namespace {

using CameraExceptions = utilx::ExceptionModule<cfg_libkelvane::Modules::Camera>;

const torv::ipl::ImageConverter& DisplayConverter() {
    // One converter for the whole process, made on first use; a failed construction is
    // retried by the next call.
    static const torv::ipl::ImageConverter converter;
    return converter;
}

// Three channels decide before the name is looked at, so BGR10 becomes RGB8. Otherwise the prefix
// decides: BayerRG10, BayerRG12p and BayerRG10g40VYN all become BayerRG8. Whatever matches no
// prefix, such as Mono12, becomes Mono8.
torv::ipl::PixelFormatName EightBitTarget(torv::ipl::PixelFormatName format, std::uint32_t channels) {
    using torv::ipl::PixelFormatName;
    if (channels == 3) {
        return PixelFormatName::RGB8;
    }
    // A mosaic stays a mosaic of the same order, only shallower.
    const QString text = QString::fromStdString(torv::ipl::ToString(format));
    if (text.startsWith("BayerRG")) {
        return PixelFormatName::BayerRG8;
    }
    if (text.startsWith("BayerGR")) {
        return PixelFormatName::BayerGR8;
    }
    if (text.startsWith("BayerGB")) {
        return PixelFormatName::BayerGB8;
    }
    if (text.startsWith("BayerBG")) {
        return PixelFormatName::BayerBG8;
    }
    return PixelFormatName::Mono8;
}

} // namespace

QImage ConvertToQImage(const torv::ipl::Image& image) {
    const torv::ipl::ImageConverter& converter = DisplayConverter();

    const torv::ipl::PixelFormat format(image.PixelFormat());
    const std::uint32_t bits = format.NumSignificantBitsPerChannel();
    const std::uint32_t channels = format.NumChannels();

    if (bits == 8) {
        return Convert8BitFormatToQImage(image);
    }
    if (format.Name() == torv::ipl::PixelFormatName::RGB10p32) {
        // Its 10-10-10 layout with red lowest is Qt's BGR30: no conversion needed.
        QImage target = AllocateQImage(static_cast<int>(image.Width()), static_cast<int>(image.Height()),
                                       QImage::Format_BGR30);
        CopyImageToQImage(target, image);
        return target;
    }
    // EightBitTarget has no answer for other channel counts and would fall through to a
    // one-channel format, so they are refused before converting.
    if (channels != 1 && channels != 3) {
        throw CameraExceptions::MakeException(utilx::StatusCode::NotImplemented,
                                              "QImage img::gui::ConvertToQImage(const torv::ipl::Image &)",
                                              "Pixel format not supported.");
    }
    // The conversion is the library's own new image: shown from its pixels, not copied again.
    const auto converted =
        std::make_shared<const torv::ipl::Image>(converter.Convert(image, EightBitTarget(format.Name(), channels)));
    // The QImage keeps its own reference to the converted image, so the local pointer may go out
    // of scope on return.
    QImage shared = ShareAsQImage(converted);
    if (!shared.isNull()) {
        return shared;
    }
    return Convert8BitFormatToQImage(*converted);
}

QImage Convert8BitFormatToQImage(const torv::ipl::Image& image) {
    using torv::ipl::PixelFormatName;
    // All five facts are read before deciding, so a failing query always surfaces.
    const std::uint32_t width = image.Width();
    const std::uint32_t height = image.Height();
    const torv::ipl::PixelFormat format(image.PixelFormat());
    const std::uint32_t bits = format.NumSignificantBitsPerChannel();
    const std::uint32_t channels = format.NumChannels();

    QImage::Format qtFormat = QImage::Format_Invalid;
    if (format.Name() == PixelFormatName::RGBa8) {
        qtFormat = QImage::Format_RGBA8888;
    } else if (format.Name() == PixelFormatName::RGB8) {
        qtFormat = QImage::Format_RGB888;
    } else if (bits == 8 && channels == 1) {
        // An 8-bit mosaic such as BayerRG8 also has one channel, so it is shown as its raw gray
        // values.
        qtFormat = QImage::Format_Grayscale8;
    } else {
        throw CameraExceptions::MakeException(utilx::StatusCode::InvalidParameter,
                                              "QImage img::gui::Convert8BitFormatToQImage(const torv::ipl::Image &)",
                                              "Invalid Parameter: No 8 Bit Format!");
    }
    QImage target = AllocateQImage(static_cast<int>(width), static_cast<int>(height), qtFormat);
    CopyImageToQImage(target, image);
    return target;
}

// A null result is no error here but tells the caller to copy instead.
QImage ShareAsQImage(const std::shared_ptr<const torv::ipl::Image>& image) {
    // The order matters: the pointer is tested before it is used, and an empty image leaves before
    // its first pixel is asked for.
    if (!image || !image->Handle() || image->Width() == 0 || image->Height() == 0) {
        return QImage();
    }
    const torv::ipl::PixelFormat format(image->PixelFormat());
    QImage::Format qtFormat = QImage::Format_Invalid;
    if (format.Name() == torv::ipl::PixelFormatName::RGBa8) {
        qtFormat = QImage::Format_RGBA8888;
    } else if (format.Name() == torv::ipl::PixelFormatName::RGB8) {
        qtFormat = QImage::Format_RGB888;
    } else if (format.NumSignificantBitsPerChannel() == 8 && format.NumChannels() == 1) {
        qtFormat = QImage::Format_Grayscale8;
    } else {
        return QImage();
    }
    const std::uint8_t* first = image->PixelPointer(0, 0);
    // The distance between the first two rows includes any padding; a single row has no neighbour,
    // so its size is calculated. Unpadded RGB8 rows of 640 pixels take 1920 bytes and pass the
    // check below, while 641 pixels take 1923, which is no multiple of 4, and the image is not
    // shared. The upper limit keeps the later cast to int exact.
    const std::uint64_t rowBytes =
        image->Height() > 1 ? static_cast<std::uint64_t>(image->PixelPointer(0, 1) - first)
                            : format.CalculateStorageSizeOfPixels(image->Width());
    // Qt reads scan lines in 32-bit steps.
    if (rowBytes % 4 != 0 || reinterpret_cast<std::uintptr_t>(first) % 4 != 0 ||
        rowBytes > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
        return QImage();
    }
    // The last copy of the QImage, in whatever thread it goes, deletes the keeper.
    auto* keeper = new std::shared_ptr<const torv::ipl::Image>(image);
    utilx::MarkHandedOver(keeper);
    // The const pixel pointer selects Qt's read-only constructor: writing through the QImage makes
    // it detach into a copy first, so the shared image stays unchanged.
    QImage shared(first, static_cast<int>(image->Width()), static_cast<int>(image->Height()),
                  static_cast<int>(rowBytes), qtFormat,
                  [](void* info) {
                      // Pairs with MarkHandedOver above on the same pointer and must come before
                      // the delete.
                      utilx::MarkTakenOver(info);
                      delete static_cast<std::shared_ptr<const torv::ipl::Image>*>(info);
                  },
                  keeper);
    // A null QImage took no ownership and will not run the cleanup, so the keeper is freed here or
    // the image would stay referenced for good.
    if (shared.isNull()) {
        delete keeper;
    }
    return shared;
}

QImage AllocateQImage(int width, int height, QImage::Format format) {
    QImage image(width, height, format);
    if (!image.isNull()) {
        return image;
    }
    static const std::string location = "QImage img::gui::AllocateQImage(int, int, QImage::Format)";
    // The size is examined only after the allocation failed, to pick the error: 0 x 480 gives
    // NoData, and a failure with positive sizes is reported as OutOfMemory.
    if (width <= 0 || height <= 0) {
        throw CameraExceptions::MakeException(utilx::StatusCode::NoData, location,
                                              "No data: Could not allocate QImage!");
    }
    throw CameraExceptions::MakeException(utilx::StatusCode::OutOfMemory, location,
                                          "Out of memory: Could not allocate QImage!");
}

// Copies row by row because the two sides may pad rows differently: 641 RGB8 pixels are 1923
// bytes, but a scan line allocated by Qt has 1924. The size check runs per row, so with a target
// of two rows and an image of three, rows 0 and 1 are already written when row 2 throws.
void CopyImageToQImage(QImage& target, const torv::ipl::Image& image) {
    for (std::uint32_t row = 0; row < image.Height(); ++row) {
        const auto bytes = static_cast<std::uint32_t>(
            torv::ipl::PixelFormat(image.PixelFormat()).CalculateStorageSizeOfPixels(image.Width()));
        // A target made for another image would be written past its end.
        if (row >= static_cast<std::uint32_t>(target.height()) ||
            bytes > static_cast<std::uint32_t>(target.bytesPerLine())) {
            throw CameraExceptions::MakeException(
                utilx::StatusCode::InvalidParameter,
                "void img::gui::CopyImageToQImage(QImage &, const torv::ipl::Image &)",
                "Invalid Parameter: QImage too small for the image!");
        }
        std::memcpy(target.scanLine(static_cast<int>(row)), image.PixelPointer(0, row), bytes);
    }
}

} // namespace gui
} // namespace img
