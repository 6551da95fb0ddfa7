// The HTML descriptions of features of the documented simulated camera, exact per type, with
// every camera text escaped.

#include <gtest/gtest.h>

#include "description_builder.h"
#include "sim_cameras.h"

namespace property_tree_test {
namespace {

class DescriptionBuilderTest : public SimCameraTest {};

TEST_F(DescriptionBuilderTest, EachTypeGetsItsExactDescription) {
    libkelvane::Camera* camera = open("40001001");
    ASSERT_NE(camera, nullptr);
    const QString notCached = "This feature is not cached, the polling time is not defined.<br>";
    const QString cached;
    const std::pair<const char*, QString> cases[] = {
        // An Integer has no caching of its own in the schema: its register is the one not cached.
        {"TestCount",
         "<html><b>TestCount</b>: An unsigned 32-bit count of microseconds.<br><br>Current access: "
         "<b>Read-Write</b><br>" + cached + "Type: integer, min = 0, max = UINT32_MAX, increment = 1</html>"},
        {"TestOffset",
         "<html><b>TestOffset</b>: A signed integer of the full 64-bit range.<br><br>Current access: "
         "<b>Read-Write</b><br>" + cached + "Type: integer, min = INT64_MIN, max = INT64_MAX, increment = 1</html>"},
        {"TestLabel",
         "<html><b>TestLabel</b>: A read-only text.<br><br>Current access: <b>Read-only</b><br>" + notCached +
             "Type: string, length = 16</html>"},
        {"TestNote",
         "<html><b>TestNote</b>: A text the user may change.<br><br>Current access: <b>Read-Write</b><br>" +
             notCached + "Type: string, max length = 32</html>"},
        {"TestRegister",
         "<html><b>TestRegister</b>: Two raw bytes.<br><br>Current access: <b>Read-only</b><br>" + notCached +
             "Type: string, length = 2</html>"},
        {"TestSwitch",
         "<html><b>TestSwitch</b>: A switch that can only be read.<br><br>Current access: <b>Read-only</b><br>" +
             cached + "Type: boolean</html>"},
        {"AcquisitionStart",
         "<html><b>AcquisitionStart</b>: Starts the acquisition of the device.<br><br>Current access: "
         "<b>Read-Write</b><br>" + cached + "Type: command</html>"},
        // A feature that is not available has no limits to show.
        {"TestNotAvailable",
         "<html><b>TestNotAvailable</b>: A feature that is never available.<br><br>Current access: "
         "<b>Not-Available</b><br>" + cached + "Type: integer, min = , max = , increment = </html>"},
        // Float limits with the display precision, trailing zeros dropped; the selector line.
        {"Gain",
         "<html><b>Gain</b>: Amplification of the selected gain as a linear factor.<br><br>Current access: "
         "<b>Read-Write</b><br>" + cached + "Type: float, min = 1, max = 16, increment = 0.01<br>"
         "This feature is selected by <b>GainSelector</b></html>"},
        // Nor a Float a polling time: the schema puts both at its register.
        {"DeviceTemperature",
         "<html><b>DeviceTemperature</b>: Temperature of the sensor board in degrees Celsius.<br><br>Current "
         "access: <b>Read-only</b><br>" + cached + "Type: float, min = -40, max = 120, increment = 0</html>"},
        // Every camera text is escaped, and a placeholder in an entry's name stays as it is.
        {"TestChoice",
         "<html><b>TestChoice</b>: Chooses between A &lt; B &amp; C.<br><br>Current access: <b>Read-Write</b><br>" +
             cached +
             "Type: enumeration<br><b>Values:</b><ul><li><b>Low &lt; High</b> (First): Picks &lt;b&gt;one&lt;/b&gt; "
             "&amp; more</li><li><b>%2 percent</b> (Second): </li><li><b>Third</b> (Third): Listed only</li></ul>"
             "</html>"},
    };
    for (const auto& [name, html] : cases) {
        libkelvane::Feature* f = feature(camera, "Remote Device", name);
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(DescriptionBuilder::buildDescription(f), html) << name;
    }
}

TEST_F(DescriptionBuilderTest, ACameraWithoutGainSelectorHasNoSelectorLine) {
    libkelvane::Camera* camera = open("HO0042");
    ASSERT_NE(camera, nullptr);
    const QString html = DescriptionBuilder::buildDescription(feature(camera, "Remote Device", "Gain"));
    EXPECT_TRUE(html.startsWith("<html><b>Gain</b>: <br><br>Current access: <b>Read-Write</b><br>"))
        << html.toStdString();
    EXPECT_FALSE(html.contains("selected by"));
}

}  // namespace
}  // namespace property_tree_test
