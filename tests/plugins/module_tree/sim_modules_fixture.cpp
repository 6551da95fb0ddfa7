/*
 * Runs a module updater over simulated cameras and keeps what it emits, so that tests can look at
 * documents and journal entries afterwards. Record appends every emitted document under a mutex,
 * and the counting and searching helpers work on the copy that Documents takes under the same
 * mutex, so a worker thread may go on emitting meanwhile. The waiting helpers poll while events
 * run and fail the test at the limit. Fetching journal entries uses them up, so each fetch holds
 * only what came since the one before.
 */
#include "sim_modules_fixture.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QThreadPool>

void PrintTo(const QJsonObject& object, std::ostream* stream) {
    *stream << QJsonDocument(object).toJson(QJsonDocument::Compact).constData();
}

namespace module_tree_test {

void Settle() {
    // A discovery asks for an access-status build and perhaps one pending discovery, which asks
    // for one more access-status build: a few rounds drain every chain.
    for (int round = 0; round < 6; ++round) {
        // The pool comes first: its tasks leave reports for this thread, and delivering those can
        // start new tasks, which the next round waits for.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void SimModules::SetUp() {
    kelvane_test::EnsureApplication("module_tree_sim_test", kelvane_test::AppKind::Gui);
    SimCameraTest::SetUp();
    TakeEntries();
}

void SimModules::TearDown() {
    // The updater goes before the cameras do; Settle then drains what is left on the pool and in
    // the event queue.
    updater.reset();
    Settle();
    SimCameraTest::TearDown();
    // The journal is shared by the whole process, so the entries of this tear-down are dropped.
    TakeEntries();
}

void SimModules::MakeUpdater() { MakeUpdater(manager); }

void SimModules::MakeUpdater(const std::shared_ptr<libkelvane::CameraManager>& cameraManager) {
    updater = std::make_unique<ModuleUpdater>(cameraManager);
    // The direct connection runs Record on the emitting thread. Documents of an earlier updater
    // stay in the list, so the counts go on from there.
    QObject::connect(
        updater.get(), &ModuleUpdater::dataChanged, updater.get(), [this](const QJsonObject& document) { Record(document); },
        Qt::DirectConnection);
}

void SimModules::Record(const QJsonObject& document) {
    std::lock_guard<std::mutex> lock(documentsMutex);
    documents.push_back(document);
}

std::vector<QJsonObject> SimModules::Documents() const {
    std::lock_guard<std::mutex> lock(documentsMutex);
    return documents;
}

int SimModules::ModulesCount() const {
    int count = 0;
    for (const auto& document : Documents()) {
        count += document.contains("modules") ? 1 : 0;
    }
    return count;
}

int SimModules::AccessStatusCount() const {
    int count = 0;
    for (const auto& document : Documents()) {
        count += document.contains("deviceAccessStatus") ? 1 : 0;
    }
    return count;
}

QJsonObject SimModules::Last(const char* kind) const {
    const auto all = Documents();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (it->contains(kind)) {
            return *it;
        }
    }
    return {};
}

QJsonObject SimModules::WaitForDocument(const char* kind, const std::function<bool(const QJsonObject&)>& matches) {
    QJsonObject found;
    // Each poll searches the whole list from its end, so a document emitted before the call also
    // ends the wait.
    const bool ok = ProcessEventsUntil([&] {
        const auto all = Documents();
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            if (it->contains(kind) && matches(*it)) {
                found = *it;
                return true;
            }
        }
        return false;
    });
    EXPECT_TRUE(ok) << "no matching " << kind << " document came";
    return found;
}

Entries SimModules::TakeEntries() { return utilx::log::LoggingJournal::Instance().FetchEntries(); }

Entries SimModules::WaitForEntry(const std::string& prefix) {
    Entries taken;
    const bool ok = ProcessEventsUntil([&] {
        bool found = false;
        // No early exit at the match: the fetch has already taken the whole batch out of the
        // journal, and callers want the rest too.
        for (auto& entry : utilx::log::LoggingJournal::Instance().FetchEntries()) {
            found = found || entry.message.rfind(prefix, 0) == 0;
            taken.push_back(std::move(entry));
        }
        return found;
    });
    EXPECT_TRUE(ok) << "no journal entry \"" << prefix << "...\" came";
    return taken;
}

QJsonObject WithKey(const QJsonArray& array, const QString& key) {
    for (const auto& value : array) {
        // An element that is no object, or has no "key", reads as an empty string here.
        if (value.toObject().value("key").toString() == key) {
            return value.toObject();
        }
    }
    return {};
}

int CountKey(const QJsonArray& array, const QString& key) {
    int count = 0;
    for (const auto& value : array) {
        count += value.toObject().value("key").toString() == key ? 1 : 0;
    }
    return count;
}

// A missing level reads as an empty object or array, so a document of the other kind gives an
// empty array.
QJsonArray Devs(const QJsonObject& document) { return document.value("modules").toObject().value("devs").toArray(); }
QJsonArray Tls(const QJsonObject& document) { return document.value("modules").toObject().value("tls").toArray(); }
QJsonArray Ifcs(const QJsonObject& document) { return document.value("modules").toObject().value("ifcs").toArray(); }
QJsonArray AccessStatus(const QJsonObject& document) { return document.value("deviceAccessStatus").toArray(); }

std::vector<utilx::log::JournalEntry> Starting(const Entries& entries, const std::string& prefix) {
    std::vector<utilx::log::JournalEntry> matching;
    for (const auto& entry : entries) {
        // Searching backwards from position 0 can match only at the very start of the message.
        if (entry.message.rfind(prefix, 0) == 0) {
            matching.push_back(entry);
        }
    }
    return matching;
}

}  // namespace module_tree_test
