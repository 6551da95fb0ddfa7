#include "libkelvane/acquisition/pixel_format_helpers.h"

namespace libkelvane {

using torv::ipl::PixelFormatName;

bool isBayerFormat(PixelFormatName format) { return torv::ipl::ToString(format).find("Bayer") != std::string::npos; }

PixelFormatName translateToUnpackedFormat(const PixelFormatName& format) {
    switch (format) {
        case PixelFormatName::Mono8:
        case PixelFormatName::BayerGR8:
        case PixelFormatName::BayerRG8:
        case PixelFormatName::BayerGB8:
        case PixelFormatName::BayerBG8:
        case PixelFormatName::Mono10:
        case PixelFormatName::Mono12:
        case PixelFormatName::BayerGR10:
        case PixelFormatName::BayerRG10:
        case PixelFormatName::BayerGB10:
        case PixelFormatName::BayerBG10:
        case PixelFormatName::BayerGR12:
        case PixelFormatName::BayerRG12:
        case PixelFormatName::BayerGB12:
        case PixelFormatName::BayerBG12:
        case PixelFormatName::RGB8:
        case PixelFormatName::BGR8:
        case PixelFormatName::RGBa8:
        case PixelFormatName::BGRa8:
        case PixelFormatName::RGB10:
        case PixelFormatName::BGR10:
        case PixelFormatName::RGB12:
        case PixelFormatName::BGR12:
        case PixelFormatName::RGBa10:
        case PixelFormatName::BGRa10:
        case PixelFormatName::RGBa12:
        case PixelFormatName::BGRa12:
            return format;
        case PixelFormatName::Mono10p:
        case PixelFormatName::Mono10g40VYN:
            return PixelFormatName::Mono10;
        case PixelFormatName::Mono12p:
        case PixelFormatName::Mono12g24VYN:
            return PixelFormatName::Mono12;
        case PixelFormatName::BayerGR10p:
        case PixelFormatName::BayerGR10g40VYN:
            return PixelFormatName::BayerGR10;
        case PixelFormatName::BayerRG10p:
        case PixelFormatName::BayerRG10g40VYN:
            return PixelFormatName::BayerRG10;
        case PixelFormatName::BayerGB10p:
        case PixelFormatName::BayerGB10g40VYN:
            return PixelFormatName::BayerGB10;
        case PixelFormatName::BayerBG10p:
        case PixelFormatName::BayerBG10g40VYN:
            return PixelFormatName::BayerBG10;
        case PixelFormatName::BayerGR12p:
        case PixelFormatName::BayerGR12g24VYN:
            return PixelFormatName::BayerGR12;
        case PixelFormatName::BayerRG12p:
        case PixelFormatName::BayerRG12g24VYN:
            return PixelFormatName::BayerRG12;
        case PixelFormatName::BayerGB12p:
        case PixelFormatName::BayerGB12g24VYN:
            return PixelFormatName::BayerGB12;
        case PixelFormatName::BayerBG12p:
        case PixelFormatName::BayerBG12g24VYN:
            return PixelFormatName::BayerBG12;
        case PixelFormatName::RGB10p32:
            return PixelFormatName::RGB10;
        case PixelFormatName::BGR10p32:
            return PixelFormatName::BGR10;
        default:
            return PixelFormatName::Invalid;
    }
}

}  // namespace libkelvane
