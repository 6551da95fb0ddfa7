// The "documented" feature set: what a camera's own description tells a viewer beyond names and
// values (descriptions, visibility levels, display precisions), and a category of test features
// with one feature per kind of value a viewer has to show.

#include "camera.h"

#include "feature_table.h"
#include "never_destroyed.h"
#include "remote_registers.h"

#include <cstdint>
#include <limits>
#include <map>

namespace ksim {

namespace {

// What the table adds to one feature. The strings are plain pointers, so they must outlive the
// table; the literals below do.
struct Documentation {
    const char* visibility;  // empty: Beginner
    const char* description;
    // A negative value means that no precision is given, which leaves the feature's display
    // settings alone. Zero is a real precision.
    int64_t displayPrecision = -1;
};

// Never destroyed: a camera may be made on a thread the consumer left behind while the process
// exits.
const std::map<std::string, Documentation>& Documentations() {
    using Table = std::map<std::string, Documentation>;
    // Built once, on the first call, with the initialisation guarded by the language against
    // several threads arriving together. Keys must match the feature names exactly, and an entry
    // whose feature a camera lacks simply goes unused.
    static const Table& kTable = NeverDestroyed<const Table>(Table{
        {"DeviceControl", {"", "Information about the device and its state."}},
        {"DeviceVendorName", {"", "Name of the manufacturer of the device."}},
        {"DeviceModelName", {"", "Model name of the device."}},
        {"DeviceVersion", {"Expert", "Version of the device."}},
        {"DeviceSerialNumber", {"", "Serial number of the device."}},
        {"DeviceFirmwareVersion", {"", "Version of the firmware in the device."}},
        {"DeviceUserID", {"", "User-programmable identifier of the device."}},
        {"DeviceReset", {"Guru", "Resets the device to its power-up state; it is gone for a moment."}},
        {"DeviceTemperature", {"Expert", "Temperature of the sensor board in degrees Celsius.", 1}},
        {"ImageFormatControl", {"", "Size, position and format of the image."}},
        {"SensorWidth", {"Expert", "Width of the sensor in pixels."}},
        {"SensorHeight", {"Expert", "Height of the sensor in pixels."}},
        {"Width", {"", "Width of the image provided by the device in pixels."}},
        {"Height", {"", "Height of the image provided by the device in pixels."}},
        {"OffsetX", {"", "Horizontal offset from the origin to the region of interest in pixels."}},
        {"OffsetY", {"", "Vertical offset from the origin to the region of interest in pixels."}},
        {"PixelFormat", {"", "Format of the pixels provided by the device."}},
        {"BinningHorizontal", {"Expert", "Number of horizontal pixels to combine."}},
        {"BinningVertical", {"Expert", "Number of vertical pixels to combine."}},
        {"BinningHorizontalMode", {"Guru", "How horizontal pixels are combined."}},
        {"BinningVerticalMode", {"Guru", "How vertical pixels are combined."}},
        {"DecimationHorizontal", {"Expert", "Horizontal sub-sampling of the image."}},
        {"DecimationVertical", {"Expert", "Vertical sub-sampling of the image."}},
        {"DecimationHorizontalMode", {"Guru", "How pixels are left out horizontally."}},
        {"DecimationVerticalMode", {"Guru", "How pixels are left out vertically."}},
        {"ReverseX", {"Expert", "Mirrors the image horizontally."}},
        {"ReverseY", {"Expert", "Mirrors the image vertically."}},
        {"AcquisitionControl", {"", "Acquisition and exposure."}},
        {"AcquisitionMode", {"", "Acquisition mode of the device."}},
        {"AcquisitionStart", {"", "Starts the acquisition of the device."}},
        {"AcquisitionStop", {"", "Stops the acquisition of the device at the end of the current frame."}},
        {"AcquisitionAbort", {"Expert", "Aborts the acquisition immediately."}},
        {"AcquisitionFrameCount", {"", "Number of frames to acquire in MultiFrame mode."}},
        {"AcquisitionFrameRateEnable", {"Expert", "Whether the frame rate controls the acquisition rate."}},
        {"AcquisitionFrameRate", {"", "Frame rate of the acquisition in Hertz.", 2}},
        {"ExposureTime", {"", "Exposure time in microseconds.", 1}},
        {"ExposureAuto", {"", "Automatic exposure mode."}},
        {"TriggerSelector", {"", "Selects the trigger to configure."}},
        {"TriggerMode", {"", "Whether the selected trigger is active."}},
        {"TriggerSoftware", {"", "Generates a software trigger signal."}},
        {"TriggerSource", {"", "Source of the selected trigger."}},
        {"TriggerActivation", {"Expert", "Edge or level that activates the selected trigger."}},
        {"TriggerOverlap", {"Expert", "When the selected trigger is accepted during the previous frame."}},
        {"TriggerDelay", {"Expert", "Delay of the trigger signal in microseconds.", 1}},
        {"AnalogControl", {"", "Gain and black level."}},
        {"GainSelector", {"", "Selects which gain is controlled."}},
        {"Gain", {"", "Amplification of the selected gain as a linear factor.", 2}},
        {"GainAuto", {"", "Automatic gain mode."}},
        {"GainMinValue", {"Guru", "Smallest value of the selected gain.", 2}},
        {"GainMaxValue", {"Guru", "Largest value of the selected gain.", 2}},
        {"BalanceWhiteAuto", {"", "Automatic white balance mode."}},
        {"BlackLevelSelector", {"Expert", "Selects which black level is controlled."}},
        {"BlackLevel", {"Expert", "Black level of the selected channel.", 2}},
        {"BlackLevelMinValue", {"Guru", "Smallest value of the selected black level.", 2}},
        {"BlackLevelMaxValue", {"Guru", "Largest value of the selected black level.", 2}},
        {"TransportLayerControl", {"Expert", "Transport layer parameters."}},
        {"PayloadSize", {"Expert", "Number of bytes of one frame's payload."}},
        {"TLParamsLocked", {"Invisible", "Locks the transport layer parameters while acquisition runs."}},
        {"FileAccessControl", {"Guru", "Access to the files of the device."}},
        {"ChunkDataControl", {"Expert", "Data sent with every image."}},
        {"EventControl", {"Expert", "Events sent by the device."}},
    });
    return kTable;
}

// Makes an enumeration entry with all its texts. Tool tip and description are set afterwards
// because the constructor call covers just the name, value, display text and availability.
EnumEntrySpec Entry(std::string name, int64_t value, std::string display, std::string toolTip,
                    std::string description, bool available = true) {
    EnumEntrySpec entry(std::move(name), value, std::move(display), available);
    entry.toolTip = std::move(toolTip);
    entry.description = std::move(description);
    return entry;
}

}  // namespace

// Works on the finished feature table, so it has to run after the functions that fill it: a
// feature appended later would get no documentation. The test features are added after the loop
// and bring their own texts.
void Camera::AddDocumentation(std::vector<FeatureSpec>& f) {
    using namespace remote;
    for (FeatureSpec& feature : f) {
        const auto found = Documentations().find(feature.name);
        if (found != Documentations().end()) {
            // Overwrites what the feature had, also with an empty string, which stands for
            // Beginner. Features missing from the table keep their own visibility and description.
            feature.visibility = found->second.visibility;
            feature.description = found->second.description;
            // A precision applies to float features alone. Gain, with 2 in the table, is shown in
            // fixed notation with two decimals.
            if (feature.kind == FeatureSpec::Kind::Float && found->second.displayPrecision >= 0) {
                feature.displayNotation = "Fixed";
                feature.displayPrecision = found->second.displayPrecision;
            }
        }
        // Hooks the new category into the feature tree, since a viewer that walks down from Root
        // would not reach it otherwise. This changes the children of an existing element and not
        // the vector being iterated.
        if (feature.kind == FeatureSpec::Kind::Category && feature.name == "Root") {
            feature.children.push_back("TestControl");
        }
    }

    // Appended once the loop is over, because growing the vector inside it would invalidate the
    // iteration. The names must match the features added below.
    f.push_back(Category("TestControl", {"TestHexNumber", "TestCount", "TestOffset", "TestScientific", "TestLabel",
                                         "TestNote", "TestRegister", "TestSwitch", "TestChoice",
                                         "TestNotImplemented", "TestNotAvailable", "TestInvisible"}));
    // Refers to the category just appended, so these two lines must stay ahead of the next
    // push_back.
    f.back().description = "Features of every kind, for testing viewers.";
    f.back().visibility = "Expert";

    FeatureSpec hex = IntegerFeature("TestHexNumber", kTestHexNumber, Access::RW, 0, 0xFFFF);
    hex.representation = "HexNumber";
    hex.description = "An integer shown in hexadecimal digits.";
    f.push_back(hex);

    // The maximum is 2^32 - 1, which does not fit a signed 32-bit integer, so a viewer that
    // narrows the value gets it wrong.
    FeatureSpec count = IntegerFeature("TestCount", kTestCount, Access::RW, 0, 4294967295LL);
    count.unit = "us";
    count.description = "An unsigned 32-bit count of microseconds.";
    f.push_back(count);

    FeatureSpec offset = IntegerFeature("TestOffset", kTestOffset, Access::RW, std::numeric_limits<int64_t>::min(),
                                        std::numeric_limits<int64_t>::max());
    // Eight bytes and the sign are both needed for the declared limits; with fewer bytes, or read
    // as unsigned, a negative value such as the initial -42 would come out as another number.
    offset.length = 8;
    offset.isSigned = true;
    offset.description = "A signed integer of the full 64-bit range.";
    f.push_back(offset);

    FeatureSpec scientific = FloatFeature("TestScientific", kTestScientific, Access::RW, 0.0, 1.0, "s");
    scientific.displayNotation = "Scientific";
    // One digit after the point is enough for the initial 0.00012, which is 1.2 times 10 to the
    // power of -4. Fixed notation with the same precision would show 0.0.
    scientific.displayPrecision = 1;
    scientific.description = "A small time in seconds, shown in scientific notation.";
    f.push_back(scientific);

    FeatureSpec label = StringFeature("TestLabel", kTestLabel, 16, Access::RO);
    label.description = "A read-only text.";
    f.push_back(label);
    FeatureSpec note = StringFeature("TestNote", kTestNote, 32, Access::RW);
    note.description = "A text the user may change.";
    f.push_back(note);

    // A raw register has no numeric meaning of its own, so the order of its bytes is what a viewer
    // has to get right.
    FeatureSpec reg = RegisterFeature("TestRegister", kTestRegister, 2, Access::RO);
    reg.description = "Two raw bytes.";
    f.push_back(reg);

    FeatureSpec flag = BooleanFeature("TestSwitch", kTestSwitch, Access::RO);
    flag.description = "A switch that can only be read.";
    f.push_back(flag);

    // Entry texts with markup characters and a placeholder, as a description file may hold them.
    FeatureSpec choice = EnumerationFeature(
        "TestChoice", kTestChoice, Access::RW,
        {Entry("First", 0, "Low < High", "The first entry", "Picks <b>one</b> & more"),
         Entry("Second", 1, "%2 percent", "The second entry", ""),
         Entry("Third", 2, "Third", "Never available", "Listed only", false)});
    // The description carries markup characters as well, so whatever writes the description file
    // must escape them here just as in the entry texts.
    choice.description = "Chooses between A < B & C.";
    choice.toolTip = "A choice";
    f.push_back(choice);

    // A constant zero that the next two features refer to as their condition. It is left out of
    // the TestControl children, so it serves as a helper and not as a feature to show.
    f.push_back(ConstInteger("TestNever", 0));
    FeatureSpec notImplemented = IntegerFeature("TestNotImplemented", kTestNotImplemented, Access::RW, 0, 100);
    // Not implemented and not available are different states in GenICam: the first means the
    // device lacks the feature altogether, the second that it exists but cannot be accessed at
    // present. Both conditions point at the same zero.
    notImplemented.isImplemented = "TestNever";
    notImplemented.description = "A feature this camera does not implement.";
    f.push_back(notImplemented);
    FeatureSpec notAvailable = IntegerFeature("TestNotAvailable", kTestNotAvailable, Access::RW, 0, 100);
    notAvailable.isAvailable = "TestNever";
    notAvailable.unit = "us";
    notAvailable.description = "A feature that is never available.";
    f.push_back(notAvailable);
    FeatureSpec invisible = IntegerFeature("TestInvisible", kTestInvisible, Access::RW, 0, 100);
    // Differs from the two features above in that it can be read and written as usual; the
    // visibility level merely tells viewers not to list it.
    invisible.visibility = "Invisible";
    invisible.description = "A feature meant for the maker's tools only.";
    f.push_back(invisible);
}

// Fills the test registers directly, which is how the read-only features get a value, since a
// consumer cannot write them. The registers must exist by then. TestNotImplemented is given none.
void Camera::SetTestFeatureValues() {
    using namespace remote;
    registers_.SetInt(kTestHexNumber, 0xFF);
    registers_.SetInt(kTestCount, 500);
    registers_.SetInt(kTestOffset, -42);
    registers_.SetFloat(kTestScientific, 0.00012);
    registers_.SetString(kTestLabel, "Fixed label");
    registers_.SetString(kTestNote, "Hello");
    registers_.SetInt(kTestRegister, 0xFF0A);  // little-endian: the bytes 0x0A, 0xFF
    registers_.SetInt(kTestSwitch, 1);
    // Selects Second, the entry whose display text contains a percent sign followed by a digit, so
    // a viewer that formats texts with placeholders meets it straight away.
    registers_.SetInt(kTestChoice, 1);
    // The register holds a value although the feature is not available, so a viewer that ignores
    // availability could be caught showing 7.
    registers_.SetInt(kTestNotAvailable, 7);
    registers_.SetInt(kTestInvisible, 3);
}

}  // namespace ksim
