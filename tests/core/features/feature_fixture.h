#pragma once
// Cameras for the feature model tests: the nodes test camera serving a description of our own,
// or one of the simulated cameras, opened through the SDK binding with control access; a Qt
// event loop; and the log journal's entries.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include <QCoreApplication>

#include "torv/core/device.h"
#include "torv/core/nodes.h"
#include "utilx/log/logging_journal.h"

namespace feature_test {

// The process's one QCoreApplication, made on first use.
void ensureApplication();

// Runs the event loop until done() holds or the limit passes; returns whether it held.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Delivers every event and finished pool task that is due now.
void settle();

// The path of a description file in this folder's descriptions/.
std::string descriptionPath(const std::string& name);

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The nodes test camera serving the description file.
    void openTestCamera(const std::string& descriptionFile);
    // The simulated camera with this serial number.
    void openSimulatedCamera(const std::string& serial);

    template <typename Node>
    std::shared_ptr<Node> node(const std::string& name) const {
        return nodeMap_->FindNode<Node>(name);
    }

    // Journal entries logged since the last call (or since the test began).
    std::list<utilx::log::JournalEntry> takeJournal();
    // How many of them carry exactly this message.
    static int countMessage(const std::list<utilx::log::JournalEntry>& entries, const std::string& message);

    std::shared_ptr<torv::core::Device> device_;
    std::shared_ptr<torv::core::NodeMap> nodeMap_;
};

}  // namespace feature_test
