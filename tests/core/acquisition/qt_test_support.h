#pragma once
// A Qt application for the pipeline's tests and a wait that keeps its event loop turning.

#include <QCoreApplication>

#include <chrono>
#include <functional>

namespace acquisition_test {

// Makes the process's application object once (a QGuiApplication: images are painted).
void EnsureApplication();

// Delivers queued events until done() holds or limit passes; returns whether it held.
bool ProcessEventsUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace acquisition_test
