#pragma once
// Shared by the benchmarks that drive the real main window with its linked-in plugins on the
// simulated producers: process figures (resident memory, heap, CPU, load) and the event-loop
// helpers that open, select and close cameras as the module tree does.

#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "libkelvane/cameras/camera_manager.h"
#include "libkelvane/devices/device_manager.h"
#include "shell/application.h"
#include "torv/core/device_descriptor.h"
#include "torv/core/device_manager.h"
#include "torv/core/library.h"

namespace viewer_bench {

inline double ResidentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The highest resident set since the start or since ResetPeakResident, in MB.
inline double PeakResidentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "VmHWM:") {
            double kilobytes = 0.0;
            status >> kilobytes;
            return kilobytes / 1024.0;
        }
    }
    return 0.0;
}

// Starts a new peak at the current resident set (false where the kernel does not offer it).
inline bool ResetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// What the heap has handed out and still holds, and what it keeps free, in MB.
inline double HeapInUseMegabytes() {
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

inline double HeapFreeMegabytes() {
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<double>(info.fordblks) / (1024.0 * 1024.0);
}

// User and system CPU time of the whole process (every thread, the in-process producer too).
inline double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline std::string LoadAverage() {
    std::string text = "unknown";
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        char line[128] = {};
        if (std::fgets(line, sizeof line, file) != nullptr) {
            text = line;
            text.erase(text.find_last_not_of('\n') + 1);
        }
        std::fclose(file);
    }
    return text;
}

// Processes events until done() or limitMs; false on the limit. Polls: not for CPU figures.
inline bool ProcessEventsUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Runs the event loop for ms milliseconds; it sleeps while nothing is due, as the viewer's does.
inline void RunEventLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

inline void Settle() {
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

inline QString KeyOf(libkelvane::CameraManager& manager, const std::string& serial) {
    for (const auto& descriptor : manager.deviceManager()->getVisibleModules().deviceDescriptors) {
        if (descriptor->SerialNumber() == serial) {
            return QString::fromStdString(descriptor->Key());
        }
    }
    return {};
}

// Runs body inside the viewer's application object, on the simulated producers of the build
// (unless GENICAM_GENTL64_PATH is set), offscreen (unless QT_QPA_PLATFORM is set) and with
// settings of its own, so that the user's are neither read nor changed.
inline int RunInViewer(char** argv, const char* producerDir, const std::function<int()>& body) {
    if (qEnvironmentVariableIsEmpty("GENICAM_GENTL64_PATH")) {
        qputenv("GENICAM_GENTL64_PATH", producerDir);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    torv::Library::Initialize();
    int status = 0;
    {
        setApplicationInformation();
        int applicationArgc = 1;
        Application application(applicationArgc, argv);
        status = body();
    }
    torv::DeviceManager::Instance().Reset(torv::DeviceManager::ResetPolicy::IgnoreOpenDevices);
    torv::Library::Close();
    return status;
}

}  // namespace viewer_bench
