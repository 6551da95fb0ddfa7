#include "journal_watcher.h"

#include <cstring>

namespace {

// The entry's bytes as UTF-8, up to the first zero byte.
QString fromEntryText(std::string const& text) {
    return QString::fromUtf8(text.c_str(), static_cast<int>(std::strlen(text.c_str())));
}

}  // namespace

JournalWatcher::JournalWatcher(QObject* parent)
    : QObject(parent), watcher_(utilx::log::LoggingJournal::Instance()) {
    // Queued deliveries copy the level by this name, so it must exist before the first one.
    if (QMetaType::type("utilx::log::Level") == QMetaType::UnknownType) {
        qRegisterMetaType<utilx::log::Level>("utilx::log::Level");
    }
}

void JournalWatcher::connectNotify(QMetaMethod const& signal) {
    // Entries the delivery thread takes out of the journal while nobody receives the signal
    // would be gone for good, the ones logged at start-up among them: so the bridge reads the
    // journal only once its first receiver is connected.
    if (handle_ || signal != QMetaMethod::fromSignal(&JournalWatcher::logJournalMessage)) {
        return;
    }
    handle_ = watcher_.RegisterNewEntriesCallback(
        [this](std::list<utilx::log::JournalEntry> const& entries) { onJournalEntries(entries); });
}

JournalWatcher::~JournalWatcher() {
    handle_.reset();
    // watcher_ goes next: it waits for a delivery still under way to return.
}

void JournalWatcher::onJournalEntries(std::list<utilx::log::JournalEntry> const& entries) {
    for (utilx::log::JournalEntry const& entry : entries) {
        // The strings share their text with the queued copies: they go inside the gate, which
        // the receiver holds while it reads them (see HandOverGate::receive).
        gate_.send(true, [&] {
            const QString title = fromEntryText(entry.category);
            const QString message = fromEntryText(entry.message);
            emit logJournalMessage(title, message, entry.level);
        });
    }
}
