#pragma once
// The SDK library with the simulated producers, one application device manager over it, and
// the helpers the device tests share: keys by serial number, the producers' test controls and
// waiting for journal entries.

#include <gtest/gtest.h>

#include <QString>

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "libkelvane/devices/device_manager.h"
#include "utilx/log/logging_journal.h"

namespace devices_test {

using Entries = std::list<utilx::log::JournalEntry>;

class SimDevices : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs before the SDK library starts; environment changes belong here.
    virtual void BeforeLibraryStart() {}

    // The SDK key of the simulated camera with that serial number; fails the test when none.
    QString KeyOf(const std::string& serial) const;
    // Opens the camera with control access as the camera manager does.
    std::shared_ptr<libkelvane::Device> Open(const std::string& serial);

    // A test control of the producer of transport ("GEV" or "U3V"), already loaded by the SDK.
    void* SimFunction(const std::string& transport, const char* name) const;
    template <typename Function>
    Function Sim(const std::string& transport, const char* name) const {
        return reinterpret_cast<Function>(SimFunction(transport, name));
    }

    // Every journal entry written since the last call (or since SetUp).
    Entries TakeEntries();
    // The entries written until one that matches has come, waiting as long as that takes (a
    // missing entry fails the test after a generous limit).
    Entries WaitForEntry(const std::function<bool(const utilx::log::JournalEntry&)>& matches);

    std::unique_ptr<libkelvane::DeviceManager> manager;
    // What SetUp's first update wrote; a file's refusal is reported by that update only.
    Entries firstUpdateEntries;
};

// The entries of entries whose category is category.
std::vector<utilx::log::JournalEntry> WithCategory(const Entries& entries, const std::string& category);

}  // namespace devices_test
