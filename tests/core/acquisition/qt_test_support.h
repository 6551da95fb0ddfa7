#pragma once
// A Qt application for the pipeline's tests and a wait that keeps its event loop turning.

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <functional>
#include <string>

namespace acquisition_test {

// Makes the process's application object once (a QGuiApplication: images are painted).
void EnsureApplication();

// Delivers queued events until done() holds or limit passes; returns whether it held.
bool ProcessEventsUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds limit = std::chrono::seconds(10));

// A test control of the simulated GigE producer that the SDK has loaded; null when missing.
template <typename Function>
Function SimFunction(const char* name) {
    const char* directory = std::getenv("GENICAM_GENTL64_PATH");
    if (directory == nullptr) return nullptr;
    void* library = ::dlopen((std::string(directory) + "/kelvane_sim_gev.cti").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return nullptr;
    const auto function = reinterpret_cast<Function>(::dlsym(library, name));
    ::dlclose(library);  // the SDK keeps it loaded
    return function;
}

}  // namespace acquisition_test
