#include "utilx/log/plain_formatter.h"

namespace utilx {
namespace log {

std::uint32_t LoggerDepth::AccessDepth(int change) noexcept {
    thread_local std::uint32_t s_scopeDepth = 0;
    if (change < 0 && static_cast<std::uint32_t>(-static_cast<long long>(change)) > s_scopeDepth) {
        s_scopeDepth = 0;
    } else {
        s_scopeDepth = static_cast<std::uint32_t>(static_cast<long long>(s_scopeDepth) + change);
    }
    return s_scopeDepth;
}

namespace formatter {

const char* LevelMark(Level level) noexcept {
    switch (level) {
        case Level::Debug: return "D";
        case Level::Info: return "I";
        case Level::Warning: return "W";
        case Level::Error: return "E";
        case Level::Exception: return "X";
        case Level::RemoteDeviceEvent: return "R";
    }
    return "?";
}

std::string FormatPlainLine(Level level, const std::string& message, const std::string& module,
                            std::uint32_t depth) noexcept {
    constexpr std::size_t kModuleWidth = 20;
    constexpr std::size_t kSpacesPerDepth = 4;
    std::string line;
    line += '|';
    line += LevelMark(level);
    line += "| ";
    line += module;
    if (module.size() < kModuleWidth) {
        line.append(kModuleWidth - module.size(), ' ');
    }
    line += "| ";
    line.append(static_cast<std::size_t>(depth) * kSpacesPerDepth, ' ');
    line += message;
    line += '\n';
    return line;
}

}  // namespace formatter
}  // namespace log
}  // namespace utilx
