#pragma once
// The system's one output to the operating system's log: a line per exception made by the
// network backend's factory.

#include <string>

#include "utilx/status_code.h"

namespace utilx {
namespace log {

// Receives a finished line (with its closing line feed) and the syslog priority.
using SystemLogSink = void (*)(int priority, const char* line);

// Replaces where system-log lines go and returns the previous sink; nullptr restores the
// default, which hands the line to syslog as the argument of "%s". Meant for tests.
SystemLogSink SetSystemLogSink(SystemLogSink sink) noexcept;

// Writes "Exception (status=<status text>, location=<location>, txt=<text>)", laid out by the
// Exception-level plain formatter for module at the calling thread's depth, with priority
// user|error. Whether the system log takes the line is not reported.
void WriteExceptionToSystemLog(const std::string& module, StatusCode status,
                               const std::string& location, const std::string& text);

}  // namespace log
}  // namespace utilx
