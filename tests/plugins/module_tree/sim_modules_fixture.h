#pragma once
// The SDK with the simulated producers, a camera manager over it and a module updater, with the
// helpers the updater tests share: the documents the updater emitted, journal entries, the
// producers' test controls and waiting while the event loop runs.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <libkelvane/cameras/camera_manager.h>
#include <utilx/log/logging_journal.h>

#include "module_updater.h"
#include "sim_camera_test.h"

// Failed comparisons of documents show their JSON text.
void PrintTo(const QJsonObject& object, std::ostream* stream);

namespace module_tree_test {

using Entries = std::list<utilx::log::JournalEntry>;

using kelvane_test::ProcessEventsUntil;

// Lets every task on Qt's global pool end and every finished report reach the GUI thread, round
// after round, until the updater's chains of follow-up requests have run out.
void Settle();

// The simulated producers' cameras under a camera manager, in a QGuiApplication (the tree
// model draws icons).
class SimModules : public kelvane_test::SimCameraTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new updater, recording every document it emits (at emission, on the emitting thread).
    void MakeUpdater();
    void MakeUpdater(const std::shared_ptr<libkelvane::CameraManager>& cameraManager);

    // The documents emitted so far, in order.
    std::vector<QJsonObject> Documents() const;
    int ModulesCount() const;
    int AccessStatusCount() const;
    // The last document of that kind ("modules" or "deviceAccessStatus"), else empty.
    QJsonObject Last(const char* kind) const;
    // Runs the event loop until a document of kind that satisfies matches has been emitted and
    // returns the last such one (empty after the limit, which fails the test).
    QJsonObject WaitForDocument(const char* kind, const std::function<bool(const QJsonObject&)>& matches);

    // Every journal entry written since the last call (or since SetUp).
    Entries TakeEntries();
    // The entries written until one whose message starts with prefix has come (the limit fails).
    Entries WaitForEntry(const std::string& prefix);

    std::unique_ptr<ModuleUpdater> updater;

private:
    void Record(const QJsonObject& document);

    mutable std::mutex documentsMutex;
    std::vector<QJsonObject> documents;
};

// The object of the array whose "key" is key, else empty.
QJsonObject WithKey(const QJsonArray& array, const QString& key);
// How many objects of the array have that key.
int CountKey(const QJsonArray& array, const QString& key);
QJsonArray Devs(const QJsonObject& modulesDocument);
QJsonArray Tls(const QJsonObject& modulesDocument);
QJsonArray Ifcs(const QJsonObject& modulesDocument);
QJsonArray AccessStatus(const QJsonObject& accessStatusDocument);
// The journal entries whose message starts with prefix.
std::vector<utilx::log::JournalEntry> Starting(const Entries& entries, const std::string& prefix);

}  // namespace module_tree_test
