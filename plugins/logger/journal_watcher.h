#pragma once
// The bridge from the process's log journal to Qt: the journal's one reader. Every entry the
// delivery thread takes out becomes one logJournalMessage, emitted on that thread.

#include <QMetaMethod>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <list>
#include <memory>

#include "utilx/hand_over.h"
#include "utilx/log/journal_watcher.h"
#include "utilx/log/level.h"

Q_DECLARE_METATYPE(utilx::log::Level)

class JournalWatcher : public QObject {
    Q_OBJECT
public:
    explicit JournalWatcher(QObject* parent = nullptr);
    // Ends the registration before the delivery thread stops, so no delivery reaches a
    // half-destroyed bridge.
    ~JournalWatcher() override;

    // logJournalMessage is emitted through this gate on the delivery thread; a receiver reads the
    // arguments inside it (HandOverGate::receive with a read, see utilx/hand_over.h).
    utilx::HandOverGate& handOverGate() { return gate_; }

signals:
    void logJournalMessage(QString messageTitle, QString message, utilx::log::Level logLevel);

protected:
    // The registration waits for the first receiver of logJournalMessage.
    void connectNotify(QMetaMethod const& signal) override;

private:
    void onJournalEntries(std::list<utilx::log::JournalEntry> const& entries);

    utilx::log::JournalWatcher watcher_;
    std::unique_ptr<utilx::log::JournalWatcher::NewEntriesHandle> handle_;
    utilx::HandOverGate gate_;
};
