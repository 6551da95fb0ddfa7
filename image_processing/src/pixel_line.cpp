/*
 * Wraps a C library handle to a line of pixels taken from an image at a given orientation and
 * offset. The constructor obtains the handle, the getters query it anew on each call, and the
 * destructor gives it back. Channels copies the values out, so its result does not depend on the
 * handle afterwards.
 */
#include <torv/ipl/pixel_line.h>

#include <torv/ipl/exception.h>

#include <cstddef>
#include <utility>

namespace torv {
namespace ipl {

// If this throws, ~PixelLine does not run, since the object was never fully constructed.
PixelLine::PixelLine(const Image& image, ipl::Orientation orientation, std::uint32_t offset) {
    ExecuteAndMapReturnCodes(
        [&] { return TORV_IPL_PixelLine_Construct(image.Handle(), orientation, offset, &handle_); });
}

PixelLine::~PixelLine() {
    TORV_IPL_PixelLine_Destruct(handle_);
}

ipl::PixelFormatName PixelLine::PixelFormatName() const {
    TORV_IPL_PIXEL_FORMAT format = 0;
    ExecuteAndMapReturnCodes([&] { return TORV_IPL_PixelLine_GetPixelFormat(handle_, &format); });
    return static_cast<ipl::PixelFormatName>(format);
}

std::uint32_t PixelLine::Offset() const {
    std::uint32_t offset = 0;
    ExecuteAndMapReturnCodes([&] { return TORV_IPL_PixelLine_GetOffset(handle_, &offset); });
    return offset;
}

ipl::Orientation PixelLine::Orientation() const {
    std::uint32_t orientation = 0;
    ExecuteAndMapReturnCodes([&] { return TORV_IPL_PixelLine_GetOrientation(handle_, &orientation); });
    return static_cast<ipl::Orientation>(orientation);
}

std::vector<PixelLine::Channel> PixelLine::Channels() const {
    std::vector<Channel> channels;
    std::size_t channelCount = 0;
    ExecuteAndMapReturnCodes([&] { return TORV_IPL_PixelLine_GetNumChannels(handle_, &channelCount); });

    // Channels are stored in index order, and a count of zero gives an empty vector.
    for (std::size_t index = 0; index < channelCount; ++index) {
        std::size_t valueCount = 0;
        // With a null buffer the call only asks how many values the channel has.
        ExecuteAndMapReturnCodes(
            [&] { return TORV_IPL_PixelLine_GetValuesForChannel(handle_, index, nullptr, &valueCount); });
        // The values keep the size of the first call, whatever the second writes back.
        Channel channel;
        // Zeros remain wherever the second call writes nothing.
        channel.values.assign(valueCount, 0);
        std::size_t filled = valueCount;
        ExecuteAndMapReturnCodes([&] {
            return TORV_IPL_PixelLine_GetValuesForChannel(
                handle_, index, channel.values.empty() ? nullptr : channel.values.data(), &filled);
        });
        channels.push_back(std::move(channel));
    }
    return channels;
}

} // namespace ipl
} // namespace torv
