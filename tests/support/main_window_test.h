#pragma once

// What the tests of the real main window share: the program's own application object over a
// private configuration folder, and the SDK its camera manager opens cameras through.

namespace kelvane_test {

// The application is made by the first call; every call starts the SDK.
void StartKelvaneApplication(const char* name);

// Closes the SDK, resetting the device manager first so that devices a test left open do not
// hold it.
void CloseKelvaneSdk();

}  // namespace kelvane_test
