#pragma once
// Per-module exception factory and handlers. A module makes its failures with MakeException
// and throws the result itself; paths that must not fail catch everything and call
// HandleException(location), which records the exception in the log journal.

#include <exception>
#include <string>

#include "utilx/exception.h"
#include "utilx/log/logging_journal.h"
#include "utilx/log/stream_logger.h"
#include "utilx/log/system_log.h"
#include "utilx/module_config.h"

namespace utilx {

template <typename TModuleConfig>
class ExceptionModule {
public:
    ExceptionModule() = delete;

    // Returns (does not throw) a module exception stamped with this module's identifier. The
    // backend module also writes a system-log line each time, thrown or not.
    static CustomModuleException MakeException(StatusCode status, const std::string& location,
                                               const std::string& text) {
        if constexpr (TModuleConfig::kWritesSystemLog) {
            log::WriteExceptionToSystemLog(TModuleConfig::kLogName, status, location, text);
        }
        return CustomModuleException(status, TModuleConfig::kModuleId, location, text);
    }

    // Call only inside a catch handler: records the exception being handled as one journal
    // entry at level Exception, as the narrowest of the three kinds below. A thrown value not
    // derived from std::exception is not recorded and propagates. Outside a handler it does
    // nothing.
    static void HandleException(const std::string& location) {
        if (!std::current_exception()) {
            return;
        }
        try {
            throw;
        } catch (const CustomModuleException& e) {
            HandleException(e, location);
        } catch (const Exception& e) {
            HandleException(e, location);
        } catch (const std::exception& e) {
            HandleException(e, location);
        }
    }

    // Records a standard exception: category "Exception(S)", status Error, the handler's own
    // signature as location.
    static void HandleException(const std::exception& e, const std::string& location) {
        Record(e, location, "Exception(S)", HandlerSignature("const std::exception &"),
               StatusCode::Error);
    }

    // Records a status exception: category "Exception(U)", its status, the handler's own
    // signature as location.
    static void HandleException(const Exception& e, const std::string& location) {
        Record(e, location, "Exception(U)", HandlerSignature("const utilx::Exception &"),
               e.Status());
    }

    // Records a module exception: category "Exception(M)", its status and the location where
    // it was raised.
    static void HandleException(const CustomModuleException& e, const std::string& location) {
        Record(e, location, "Exception(M)", e.Location(), e.Status());
    }

private:
    static std::string HandlerSignature(const char* exceptionParameter) {
        const std::string config = TModuleConfig::kTypeName;
        return "static void utilx::ExceptionModule<" + config + ">::HandleException(" +
               exceptionParameter + ", const std::string &) [TModuleConfig = " + config + "]";
    }

    static void Record(const std::exception& e, const std::string& location, const char* category,
                       const std::string& recordedLocation, StatusCode status) {
        log::StreamLogger<log::LoggingModule<TModuleConfig>, log::Level::Warning, true>()
            << "CATCHED EXCEPTION! location=" << location << "  e.what()=" << e.what();
        log::LoggingJournal::Instance().Log(e.what(), category, TModuleConfig::kLogName,
                                            recordedLocation, log::Level::Exception, status);
    }
};

}  // namespace utilx
