#pragma once
// The module configurations of the in-house libraries, and the wrapper that the stream
// loggers take them in. They are compile-time arguments only, shared by the exception
// modules and the loggers, hence a header of their own.
//
// A configuration may give:
//   kTypeName        its qualified name, for the location texts of the handlers;
//   kModuleId        the identifier stamped into the exceptions its factory makes
//                    (only modules with a factory have one);
//   kLogName         the module column of its journal entries and system-log lines
//                    (only modules that write somewhere have one);
//   kWritesSystemLog whether its factory also writes a system-log line.
// A member that a configuration lacks makes the matching use fail to compile.

#include <cstdint>

namespace utilx {
namespace log {

// Wraps a module configuration for the stream loggers.
template <typename TModuleConfig>
struct LoggingModule {
    using ModuleConfig = TModuleConfig;
};

}  // namespace log
}  // namespace utilx

namespace cfg_libutil {
namespace Modules {
// The utility library's own module (the MAC-address parser).
struct Default {
    static constexpr const char* kTypeName = "cfg_libutil::Modules::Default";
    static constexpr std::uint16_t kModuleId = 3000;
    static constexpr bool kWritesSystemLog = false;
};
}  // namespace Modules
}  // namespace cfg_libutil

namespace cfg_libkelvane {
namespace Modules {
// The image conversion for display.
struct Camera {
    static constexpr const char* kTypeName = "cfg_libkelvane::Modules::Camera";
    static constexpr std::uint16_t kModuleId = 2001;
    static constexpr const char* kLogName = "libkelvane_Camera";
    static constexpr bool kWritesSystemLog = false;
};
}  // namespace Modules
}  // namespace cfg_libkelvane

namespace torv_common {
namespace Modules {
// The acquisition engine.
struct ImageAcquisition {
    static constexpr const char* kTypeName = "torv_common::Modules::ImageAcquisition";
    static constexpr std::uint16_t kModuleId = 2005;
    static constexpr const char* kLogName = "torv_common_ImgAcq";
    static constexpr bool kWritesSystemLog = false;
};
// The node-map poller.
struct NodeMap {
    static constexpr const char* kTypeName = "torv_common::Modules::NodeMap";
    static constexpr std::uint16_t kModuleId = 2014;
    static constexpr const char* kLogName = "torv_common_NodeMap";
    static constexpr bool kWritesSystemLog = false;
};
// The reconnect handler: handlers only, so it has no identifier.
struct Device {
    static constexpr const char* kTypeName = "torv_common::Modules::Device";
    static constexpr const char* kLogName = "torv_common_TrDev";
};
// The remote-event listener: stream loggers only.
struct Event {
    static constexpr const char* kTypeName = "torv_common::Modules::Event";
};
}  // namespace Modules
}  // namespace torv_common

namespace cfg_libzev {
namespace Modules {
// The GigE Vision network backend; its factory also writes the system log.
struct Backend {
    static constexpr const char* kTypeName = "cfg_libzev::Modules::Backend";
    static constexpr std::uint16_t kModuleId = 10002;
    static constexpr const char* kLogName = "libzet_Backend";
    static constexpr bool kWritesSystemLog = true;
};
}  // namespace Modules
}  // namespace cfg_libzev
