// Images of every pixel format as Qt images: the Qt format or the refusal, and the bytes of
// every row.

#include <img/gui/qimage_conversion.h>
#include <torv/ipl/exception.h>
#include <torv/ipl/image_converter.h>
#include <utilx/exception.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using torv::ipl::Image;
using torv::ipl::PixelFormat;
using torv::ipl::PixelFormatName;

constexpr std::uint32_t kWidth = 14; // rows of 8-bit and RGB8 images then end before Qt's padding
constexpr std::uint32_t kHeight = 5;

std::uint64_t RowBytes(const Image& image) {
    return PixelFormat(image.PixelFormat()).CalculateStorageSizeOfPixels(image.Width());
}

// An image of the format filled with reproducible noise; 16-bit samples are kept inside the
// format's range so the conversions see valid data.
Image NoiseImage(PixelFormatName format, std::uint32_t width = kWidth, std::uint32_t height = kHeight) {
    Image image(format, width, height);
    std::mt19937 random(static_cast<std::uint32_t>(format));
    const std::uint64_t bytes = RowBytes(image) * height;
    std::uint8_t* data = image.Data();
    for (std::uint64_t i = 0; i < bytes; ++i) {
        data[i] = static_cast<std::uint8_t>(random());
    }
    const PixelFormat facts(format);
    const std::uint32_t bits = facts.NumSignificantBitsPerChannel();
    if (bits > 8 && RowBytes(image) == std::uint64_t{width} * facts.NumChannels() * 2) {
        for (std::uint64_t i = 1; i < bytes; i += 2) {
            data[i] &= static_cast<std::uint8_t>((1u << (bits - 8)) - 1);
        }
    }
    return image;
}

// Every row of the Qt image begins with exactly the bytes of the same row of the image.
void ExpectSameRows(const QImage& actual, const Image& expected) {
    ASSERT_EQ(actual.width(), static_cast<int>(expected.Width()));
    ASSERT_EQ(actual.height(), static_cast<int>(expected.Height()));
    const std::uint64_t rowBytes = RowBytes(expected);
    ASSERT_LE(rowBytes, static_cast<std::uint64_t>(actual.bytesPerLine()));
    for (std::uint32_t row = 0; row < expected.Height(); ++row) {
        ASSERT_EQ(0, std::memcmp(actual.constScanLine(static_cast<int>(row)), expected.PixelPointer(0, row), rowBytes))
            << "row " << row;
    }
}

struct ModuleFailure {
    utilx::StatusCode status;
    std::string location;
    std::string text;
};

// What the conversion of a format gives: a Qt format, reached directly or through an 8-bit
// conversion of the image library, or a failure of the camera module.
struct ConversionCase {
    PixelFormatName source;
    QImage::Format qtFormat;
    std::optional<PixelFormatName> via; // the library conversion whose result is shown
    std::optional<ModuleFailure> failure;
};

const ModuleFailure kNo8Bit{utilx::StatusCode::InvalidParameter,
                            "QImage img::gui::Convert8BitFormatToQImage(const torv::ipl::Image &)",
                            "Invalid Parameter: No 8 Bit Format!"};
const ModuleFailure kNotSupported{utilx::StatusCode::NotImplemented,
                                  "QImage img::gui::ConvertToQImage(const torv::ipl::Image &)",
                                  "Pixel format not supported."};

std::vector<ConversionCase> Cases() {
    using N = PixelFormatName;
    const auto gray = QImage::Format_Grayscale8;
    const auto rgb = QImage::Format_RGB888;
    const auto none = QImage::Format_Invalid;
    return {
        // 8-bit formats are copied as they are; a raw Bayer mosaic is shown grey.
        {N::Mono8, gray, {}, {}},
        {N::BayerRG8, gray, {}, {}},
        {N::BayerGR8, gray, {}, {}},
        {N::BayerGB8, gray, {}, {}},
        {N::BayerBG8, gray, {}, {}},
        {N::RGB8, rgb, {}, {}},
        {N::RGBa8, QImage::Format_RGBA8888, {}, {}},
        {N::BGR8, none, {}, kNo8Bit},
        {N::BGRa8, none, {}, kNo8Bit},
        // Packed 10-bit RGB matches Qt's BGR30 bit for bit.
        {N::RGB10p32, QImage::Format_BGR30, {}, {}},
        // Deeper one-channel formats become Mono8 or the 8-bit mosaic of the same order.
        {N::Mono10, gray, N::Mono8, {}},
        {N::Mono12, gray, N::Mono8, {}},
        {N::Mono10p, gray, N::Mono8, {}},
        {N::Mono12p, gray, N::Mono8, {}},
        {N::Mono10g40VYN, gray, N::Mono8, {}},
        {N::Mono12g24VYN, gray, N::Mono8, {}},
        {N::BayerGR12, gray, N::BayerGR8, {}},
        {N::BayerRG10, gray, N::BayerRG8, {}},
        {N::BayerGB12p, gray, N::BayerGB8, {}},
        {N::BayerBG10p, gray, N::BayerBG8, {}},
        {N::BayerRG10g40VYN, gray, N::BayerRG8, {}},
        {N::BayerBG12g24VYN, gray, N::BayerBG8, {}},
        // Deeper three-channel formats become RGB8.
        {N::RGB10, rgb, N::RGB8, {}},
        {N::RGB12, rgb, N::RGB8, {}},
        {N::BGR10, rgb, N::RGB8, {}},
        {N::BGR12, rgb, N::RGB8, {}},
        {N::BGR10p32, rgb, N::RGB8, {}},
        // Four channels deeper than 8 bits have no display path.
        {N::RGBa10, none, {}, kNotSupported},
        {N::BGRa10, none, {}, kNotSupported},
        {N::RGBa12, none, {}, kNotSupported},
        {N::BGRa12, none, {}, kNotSupported},
    };
}

TEST(ConvertToQImage, EveryFormatGivesItsQtFormatWithIdenticalRowsOrItsRefusal) {
    const torv::ipl::ImageConverter converter;
    // 16 pixels wide, a conversion's 8-bit rows are shown from its own memory; 14 wide, copied.
    for (const std::uint32_t width : {kWidth, 16u})
    for (const ConversionCase& c : Cases()) {
        SCOPED_TRACE(torv::ipl::ToString(c.source) + " " + std::to_string(width));
        const Image source = NoiseImage(c.source, width);
        if (c.failure) {
            try {
                img::gui::ConvertToQImage(source);
                ADD_FAILURE() << "converted";
            } catch (const utilx::CustomModuleException& e) {
                EXPECT_EQ(e.Status(), c.failure->status);
                EXPECT_EQ(e.ModuleId(), 2001);
                EXPECT_EQ(e.Location(), c.failure->location);
                EXPECT_EQ(e.Text(), c.failure->text);
            }
            continue;
        }
        const QImage shown = img::gui::ConvertToQImage(source);
        EXPECT_EQ(shown.format(), c.qtFormat);
        if (c.via) {
            ExpectSameRows(shown, converter.Convert(source, *c.via));
        } else {
            ExpectSameRows(shown, source);
        }
    }
}

TEST(ConvertToQImage, ResultOwnsItsPixels) {
    QImage shown;
    std::vector<std::uint8_t> firstRow;
    {
        const Image source = NoiseImage(PixelFormatName::Mono8);
        firstRow.assign(source.Data(), source.Data() + kWidth);
        shown = img::gui::ConvertToQImage(source);
    }
    EXPECT_EQ(0, std::memcmp(shown.constScanLine(0), firstRow.data(), kWidth));
}

// A frame shown from its own pixels: no copy while the window shows it, the image kept alive
// by the Qt image and its copies, and no write through Qt reaching the frame.
TEST(ShareAsQImage, ShowsTheImagesOwnPixelsUntilTheLastQtImageIsGone) {
    struct ShareCase {
        PixelFormatName format;
        std::uint32_t width;
        QImage::Format qtFormat;  // Invalid: not shared, the caller copies
    };
    using N = PixelFormatName;
    const ShareCase cases[] = {
        {N::Mono8, 16, QImage::Format_Grayscale8},  {N::BayerRG8, 16, QImage::Format_Grayscale8},
        {N::RGB8, 16, QImage::Format_RGB888},       {N::RGBa8, 14, QImage::Format_RGBA8888},
        {N::RGB8, 14, QImage::Format_Invalid},  // 42-byte rows do not start on 4-byte boundaries
        {N::Mono8, 14, QImage::Format_Invalid},     {N::BGR8, 16, QImage::Format_Invalid},
        {N::Mono12, 16, QImage::Format_Invalid},    {N::RGB10p32, 16, QImage::Format_Invalid},
    };
    for (const ShareCase& c : cases) {
        SCOPED_TRACE(torv::ipl::ToString(c.format) + " " + std::to_string(c.width));
        auto image = std::make_shared<Image>(NoiseImage(c.format, c.width));
        const std::weak_ptr<Image> watch = image;
        QImage shown = img::gui::ShareAsQImage(image);
        if (c.qtFormat == QImage::Format_Invalid) {
            EXPECT_TRUE(shown.isNull());
            continue;
        }
        ASSERT_FALSE(shown.isNull());
        EXPECT_EQ(shown.format(), c.qtFormat);
        EXPECT_EQ(shown.constBits(), image->Data());
        ExpectSameRows(shown, *image);
        const std::uint8_t before = image->Data()[0];
        image.reset();
        ASSERT_FALSE(watch.expired());
        QImage copy = shown;
        copy.bits()[0] = static_cast<std::uint8_t>(before + 1);  // Qt detaches: a copy of its own
        EXPECT_EQ(watch.lock()->Data()[0], before);
        EXPECT_EQ(shown.constBits()[0], before);
        shown = QImage();
        EXPECT_TRUE(watch.expired());
        EXPECT_EQ(copy.constBits()[0], static_cast<std::uint8_t>(before + 1));
    }
    EXPECT_TRUE(img::gui::ShareAsQImage(nullptr).isNull());
    EXPECT_TRUE(img::gui::ShareAsQImage(std::make_shared<Image>()).isNull());
}

TEST(ConvertToQImage, RedOfPackedTenBitRgbIsRedOnScreen) {
    Image source(PixelFormatName::RGB10p32, 1, 1);
    const std::uint32_t red = 0x3FF; // red sits in the lowest ten bits
    std::memcpy(source.Data(), &red, sizeof red);
    const QRgb shown = img::gui::ConvertToQImage(source).pixel(0, 0);
    EXPECT_EQ(qRed(shown), 255);
    EXPECT_EQ(qGreen(shown), 0);
    EXPECT_EQ(qBlue(shown), 0);
}

TEST(ConvertToQImage, ImageWithoutPixelsHasNoData) {
    for (const auto& size : {std::pair<std::uint32_t, std::uint32_t>{0, 4}, {4, 0}}) {
        const Image empty(PixelFormatName::Mono8, size.first, size.second);
        try {
            img::gui::ConvertToQImage(empty);
            ADD_FAILURE() << "converted";
        } catch (const utilx::CustomModuleException& e) {
            EXPECT_EQ(e.Status(), utilx::StatusCode::NoData);
            EXPECT_EQ(e.Location(), "QImage img::gui::AllocateQImage(int, int, QImage::Format)");
            EXPECT_EQ(e.Text(), "No data: Could not allocate QImage!");
        }
    }
}

TEST(ConvertToQImage, LibraryFailuresPassThroughUnchanged) {
    // Format 0 has no facts, so asking for them fails in the library.
    const Image empty;
    EXPECT_THROW(img::gui::ConvertToQImage(empty), torv::ipl::Exception);
}

TEST(AllocateQImage, ImageQtCannotMakeIsOutOfMemory) {
    try {
        // Qt refuses a line this long before it asks for any memory.
        img::gui::AllocateQImage(1 << 30, 2, QImage::Format_RGB888);
        ADD_FAILURE() << "allocated";
    } catch (const utilx::CustomModuleException& e) {
        EXPECT_EQ(e.Status(), utilx::StatusCode::OutOfMemory);
        EXPECT_EQ(e.Text(), "Out of memory: Could not allocate QImage!");
    }
    EXPECT_THROW(img::gui::AllocateQImage(-3, 4, QImage::Format_Grayscale8), utilx::CustomModuleException);
}

TEST(CopyImageToQImage, TargetTooSmallIsRefusedNotOverrun) {
    const Image source = NoiseImage(PixelFormatName::RGB8, 16, 4);
    for (const auto& size : {QSize(16, 3), QSize(5, 4)}) {
        QImage target(size, QImage::Format_RGB888);
        try {
            img::gui::CopyImageToQImage(target, source);
            ADD_FAILURE() << "copied";
        } catch (const utilx::CustomModuleException& e) {
            EXPECT_EQ(e.Status(), utilx::StatusCode::InvalidParameter);
        }
    }
}

TEST(ConvertToQImage, ThreadsShareTheOneConverterSafely) {
    const Image source = NoiseImage(PixelFormatName::BayerRG12, 64, 48);
    const QImage expected = img::gui::ConvertToQImage(source);
    std::vector<Image> copies;
    for (int i = 0; i < 4; ++i) {
        copies.push_back(source.Clone());
    }
    std::vector<QImage> results(copies.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 20; ++round) {
                results[i] = img::gui::ConvertToQImage(copies[i]);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const QImage& result : results) {
        EXPECT_EQ(result, expected);
    }
}

} // namespace
