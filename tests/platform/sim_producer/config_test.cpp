// The configuration text: what it accepts, and that every fault is refused with its line.

#include <sim_config.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using ksim::ParseConfig;
using ksim::TransportKind;

// Holds all the keys the parser requires of a camera. It ends in a newline, so a line appended
// after it, such as "interface = nowhere", still falls in the [camera] section. Joined to itself
// it gives two cameras with serial 1, which is the "used twice" case.
const char* const kCamera = "[camera]\nvendor = Vyn\nmodel = M\nserial = 1\nwidth = 64\nheight = 48\npixel_format = Mono8\n";

TEST(SimConfig, ReadsInterfacesCamerasAndOptions) {
    const auto config = ParseConfig(TransportKind::GigE,
                                    "# two ports\n[producer]\nupdate_delay_ms = 150\n\n[interface]\nname = a\naddress = "
                                    "192.168.1.1\nnetmask = 255.255.255.0\n[interface]\nname = b\n\n[camera]\ninterface = "
                                    "b\nvendor = Other Maker\nmodel = X-1\nserial = S1\nwidth = 640\nheight = 480\n"
                                    "pixel_format = BayerGB12p\nframe_rate = 12.5\naddress = 192.168.1.20\nimage_offset = "
                                    "128\nbusy = 1\n");
    EXPECT_EQ(config.updateDelayMs, 150u);
    // The text does not set optional_url_info, so this checks the default. The minimal
    // configuration further down sets it to no.
    EXPECT_TRUE(config.optionalUrlInfo);
    ASSERT_EQ(config.interfaces.size(), 2u);
    EXPECT_EQ(config.interfaces[0].address, 0xC0A80101u);
    EXPECT_EQ(config.interfaces[0].netmask, 0xFFFFFF00u);
    ASSERT_EQ(config.cameras.size(), 1u);
    const auto& camera = config.cameras[0];
    EXPECT_EQ(camera.interfaceName, "b");
    EXPECT_EQ(camera.vendor, "Other Maker");
    EXPECT_EQ(camera.pixelFormat, "BayerGB12p");
    EXPECT_DOUBLE_EQ(camera.frameRate, 12.5);
    EXPECT_EQ(camera.imageOffset, 128u);
    EXPECT_TRUE(camera.busy);

    // Without interfaces a camera sits on the built-in first one.
    const auto minimal = ParseConfig(TransportKind::Usb3, std::string("[producer]\noptional_url_info = no\n") + kCamera);
    EXPECT_FALSE(minimal.optionalUrlInfo);
    ASSERT_EQ(minimal.interfaces.size(), 1u);
    EXPECT_EQ(minimal.cameras[0].interfaceName, minimal.interfaces[0].name);
    EXPECT_TRUE(ParseConfig(TransportKind::Usb3, "").cameras.empty()) << "a transport layer may have no cameras";
}

TEST(SimConfig, RefusesEveryFaultNamingWhere) {
    // Each pair is a configuration text and a fragment its error message must contain. Many texts
    // also lack required keys, yet the message has to name the bad line's own fault. The value
    // 99999999999999999999 does not fit in 64 bits and must be reported as out of range, not as a
    // malformed number.
    const std::pair<std::string, std::string> cases[] = {
        {"width = 64\n", "line 1"},
        {"[camera]\nwidth = 64\nwidth = 64\n", "given twice"},
        {"[camera]\ncolour = red\n", "unknown key"},
        {"[camera]\nwidth = -8\n", "whole number"},
        {"[camera]\nwidth = 99999999999999999999\n", "between"},
        {"[camera]\nheight = 7\n", "multiple of 2"},
        {"[camera]\nframe_rate = fast\n", "frame_rate"},
        {"[camera]\nframe_rate = 0\n", "frame_rate"},
        {"[camera]\naddress = 1.2.3\n", "IPv4"},
        {"[camera]\naddress = 1.2.3.300\n", "IPv4"},
        {"[camera]\nbusy = yes\n", "0 or 1"},
        {"[producer]\noptional_url_info = never\n", "yes or no"},
        {"[camera]\nserial = a;b\n", "not allowed"},
        {"[camera\n", "unterminated"},
        {"[camera]\njust words\n", "key = value"},
        {std::string(kCamera) + kCamera, "used twice"},
        {std::string(kCamera) + "interface = nowhere\n", "unknown interface"},
        {"[interface]\naddress = 10.0.0.1\n", "no 'name'"},
        {"[camera]\nvendor = Vyn\nmodel = M\nserial = 1\n", "required"},
    };
    // Acceptance is recorded without leaving the loop, so one wrongly accepted text does not hide
    // the cases after it. An exception of a type other than std::runtime_error is not caught here
    // and ends the test as a failure.
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        try {
            ParseConfig(TransportKind::GigE, text);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
