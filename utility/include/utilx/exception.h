#pragma once
// The status-coded exceptions of the in-house libraries. Modules never construct them
// directly: their factory (ExceptionModule::MakeException) does, and the caller throws.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "utilx/status_code.h"

namespace utilx {

// A std::runtime_error that carries a status; what() is "error: type=" + the status text
// + the given text, with no separator before the text.
template <typename TStatus, std::string (*TStatusToText)(TStatus)>
class CustomException : public std::runtime_error {
public:
    CustomException(TStatus status, const std::string& text)
        : std::runtime_error("error: type=" + TStatusToText(status) + text), status_(status) {}

    // The status the exception was made with.
    TStatus Status() const noexcept { return status_; }

private:
    TStatus status_;
};

// A status exception that also names the module that raised it, where (the full signature
// of the raising function) and why. what() is "error: type=<status text>, module_id=<id>,
// txt=<text>"; the location is kept but never enters the message.
template <typename TStatus, std::string (*TStatusToText)(TStatus)>
class TCustomModuleException : public CustomException<TStatus, TStatusToText> {
public:
    TCustomModuleException(TStatus status, std::uint16_t moduleId, const std::string& location,
                           const std::string& text)
        : CustomException<TStatus, TStatusToText>(
              status, ", module_id=" + std::to_string(moduleId) + ", txt=" + text),
          moduleId_(moduleId),
          location_(location),
          text_(text) {}

    // The identifier of the raising module.
    std::uint16_t ModuleId() const noexcept { return moduleId_; }
    // Where the exception was raised.
    const std::string& Location() const noexcept { return location_; }
    // The plain reason, without the status and module decoration of what(); this is what a
    // user is shown.
    const std::string& Text() const noexcept { return text_; }

private:
    std::uint16_t moduleId_;
    std::string location_;
    std::string text_;
};

// The instances the system uses.
using Exception = CustomException<StatusCode, &conversion::StatusToText>;
using CustomModuleException = TCustomModuleException<StatusCode, &conversion::StatusToText>;

}  // namespace utilx
