#include "utilx/log/system_log.h"

#include <syslog.h>

#include <atomic>

#include "utilx/log/plain_formatter.h"

namespace utilx {
namespace log {
namespace {

void WriteToSyslog(int priority, const char* line) {
    // The line is always an argument, never the format: it may hold '%'.
    ::syslog(priority, "%s", line);
}

std::atomic<SystemLogSink> g_sink{&WriteToSyslog};

}  // namespace

SystemLogSink SetSystemLogSink(SystemLogSink sink) noexcept {
    return g_sink.exchange(sink != nullptr ? sink : &WriteToSyslog);
}

void WriteExceptionToSystemLog(const std::string& module, StatusCode status,
                               const std::string& location, const std::string& text) {
    const std::string message = "Exception (status=" + conversion::StatusToText(status) +
                                ", location=" + location + ", txt=" + text + ")";
    const std::string line = formatter::PlainFormatter<Level::Exception>::format(
        message, module, LoggerDepth::AccessDepth(0));
    g_sink.load()(LOG_USER | LOG_ERR, line.c_str());
}

}  // namespace log
}  // namespace utilx
