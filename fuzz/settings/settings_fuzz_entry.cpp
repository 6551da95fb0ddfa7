#include "settings_fuzz_entry.h"

#include <sstream>

#include "genicam/settings.h"
#include "settings_fixture.h"

namespace kelvane::fuzz {

std::string FuzzSettingsOnce(const std::uint8_t* data, std::size_t size) {
    namespace settings = genicam::settings;
    settings::test::Camera camera = settings::test::MakeCamera();
    const std::size_t writes = camera.port->Writes();

    settings::LoadReport report;
    try {
        std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
        report = settings::Load(*camera.map, in);
    } catch (const genicam::Error& e) {
        if (e.Kind() != genicam::ErrorKind::InvalidArgument) return "file refused with another error kind";
        if (camera.port->Writes() != writes) return "a refused file wrote to the camera";
        return {};
    }
    std::size_t previous_line = 0;
    for (const settings::FailedFeature& f : report.failed) {
        if (f.reason.empty()) return "failure without a reason";
        if (f.line == 0) continue;  // a selector that could not be set back
        if (f.line < previous_line) return "failures out of file order";
        previous_line = f.line;
    }

    // Whatever state the file left, the camera must store it and a fresh camera take it back.
    std::ostringstream stored;
    settings::Store(*camera.map, stored);
    settings::test::Camera copy = settings::test::MakeCamera();
    std::istringstream again(stored.str());
    const settings::LoadReport copied = settings::Load(*copy.map, again);
    if (!copied.Complete()) return "stored state does not load back: " + copied.Summary();
    std::ostringstream restored;
    settings::Store(*copy.map, restored);
    if (restored.str() != stored.str()) return "stored state loads back different";
    return {};
}

}  // namespace kelvane::fuzz
