#include "shell/settings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

#include <utilx/file/user_file.h>
#include <utilx/log/logging_journal.h>

#include "settings_file_check.h"
#include "settings_ini_text.h"
#include "settings_warning.h"
#include "shell/product_texts.h"

void settings_warning::Warn(QString const& message) {
    utilx::log::LoggingJournal::Instance().Log(message.toStdString(), "Settings", "", "", utilx::log::Level::Warning,
                                               utilx::StatusCode::Success);
}

namespace {

using settings_warning::Warn;

// Opens a group for the lifetime of one call, so no group stays open between calls.
class GroupScope {
public:
    GroupScope(QSettings& settings, QString const& group) : settings_(settings) {
        settings_.beginGroup(group);
    }
    ~GroupScope() { settings_.endGroup(); }
    GroupScope(GroupScope const&) = delete;
    GroupScope& operator=(GroupScope const&) = delete;

private:
    QSettings& settings_;
};

// The full key of a key in a group, as the settings object forms it.
QString Joined(QString const& group, QString const& key) {
    return group.isEmpty() ? key : key.isEmpty() ? group : group + QLatin1Char('/') + key;
}

// A lock file that names no owner was left by a program that ended between making it and writing
// itself into it; the lock would take it for a held one until it is 30 s old. Its maker writes
// its owner within microseconds of making it, but a maker stopped between the two (a loaded
// machine, a debugger) still owns it: one still empty after ten seconds and open to no one is
// removed. True when it was.
bool RemoveLeftEmpty(QLockFile& lock, QString const& path) {
    constexpr qint64 kGraceMs = 10000;
    auto const leftEmpty = [&path] {
        QFileInfo const info(path);
        return info.isFile() && !info.isSymLink() && info.size() == 0 &&
               qAbs(info.lastModified().msecsTo(QDateTime::currentDateTimeUtc())) > kGraceMs;
    };
    if (!leftEmpty()) {
        return false;
    }
    // As the lock removes a stale one: one remover at a time, under the name the lock's own
    // removers take, looked at again once that is held, and removed only while its maker holds
    // it no more.
    QLockFile removing(path + QStringLiteral(".rmlock"));
    return removing.tryLock(0) && leftEmpty() && lock.removeStaleLockFile();
}

// Takes the lock within a bound: the settings object waits for ever, but a save must not hold
// the program up for long; the changes then wait for the next save.
bool Lock(QLockFile& lock, QString const& path) {
    constexpr int kWaitMs = 3000;
    QDeadlineTimer const deadline(kWaitMs);
    // Short steps: a save holds the lock for milliseconds, and the lock's own waiting starts
    // with a tenth of a second.
    while (!lock.tryLock(0)) {
        if (lock.error() != QLockFile::LockFailedError || deadline.hasExpired()) {
            return false;
        }
        if (!RemoveLeftEmpty(lock, path)) {
            QThread::msleep(5);
        }
    }
    return true;
}

}  // namespace

Settings* Settings::instance() {
    static Settings store;
    return &store;
}

Settings::Settings() {
    QString const organisation = QCoreApplication::organizationName();
    QString const application = QString::fromLatin1(product::kSettingsApplicationName);
    // Where the settings object finds the user's file (Qt's rule for user-scope INI files).
    path_ = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + '/' + organisation + '/' +
            application + QStringLiteral(".ini");
    // A place that can never be read or written: the store keeps the session's values in memory,
    // and the settings object never reads or writes the user's file itself.
    settings_ = std::make_unique<QSettings>(QStringLiteral("/dev/null/") + application + QStringLiteral(".ini"),
                                            QSettings::IniFormat);
    settings_check::Verdict const verdict = settings_check::CheckSettingsFile(path_);
    for (QString const& key : verdict.skipped) {
        Warn(QStringLiteral("The setting %1 in %2 cannot be read and is skipped").arg(key, path_));
    }
    QMap<QString, QVariant> values = verdict.values;
    if (verdict.useFile) {
        saveToFile_ = true;
        if (verdict.othersRead) {
            // The first save need not take the same bytes apart again.
            known_ = verdict.bytes;
            knownValues_ = std::make_unique<settings_ini::SizedValues>(values);
        } else if (QFileInfo::exists(path_)) {
            // The checked bytes could not be handed to the reader (no /proc): the file just
            // checked, by its path.
            QSettings const file(path_, QSettings::IniFormat);
            for (QString const& key : file.allKeys()) {
                values.insert(key, file.value(key));
            }
        }
    } else if (verdict.othersRead) {
        Warn(QStringLiteral("The settings file %1 is left as it is: %2. Its other values are used for this "
                            "session, and this session's changes are not saved")
                 .arg(path_, verdict.problem));
    } else {
        Warn(QStringLiteral("The settings file %1 is not read: %2. The program starts with the default settings "
                            "and leaves the file as it is")
                 .arg(path_, verdict.problem));
    }
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        settings_->setValue(it.key(), it.value());
    }
}

Settings::~Settings() { save(true); }

void Settings::changed(QString const& key, std::optional<QVariant> const& value) {
    if (!saveToFile_) {
        return;
    }
    changes_.emplace_back(key, value);
    // Saved soon, as the settings object would, so that a crash loses little; one save for the
    // changes of one pass of the event loop.
    if (!saveRequested_ && QCoreApplication::instance() != nullptr) {
        saveRequested_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                saveRequested_ = false;
                save();
            },
            Qt::QueuedConnection);
    }
}

void Settings::save(bool last) {
    if (!saveToFile_ || changes_.empty()) {
        return;
    }
    auto const fail = [this, last](QString const& reason) {
        if (last) {
            // No later save will take the changes: always said, even for a reason said before.
            Warn(QStringLiteral("The settings could not be saved to %1: %2. The file stays as it was, and this "
                                "session's changes not saved are lost")
                     .arg(path_, reason));
        } else if (reason != lastFailure_) {
            Warn(QStringLiteral("The settings could not be saved to %1: %2. The file stays as it was")
                     .arg(path_, reason));
        }
        lastFailure_ = reason;
    };
    // The settings object's own lock of the file, so that another copy of this program, an
    // older viewer or any other program saving the file with the settings object neither writes
    // between this read and this write nor reads half of it. The first save makes the
    // organisation's folder, as the settings object did, since the lock lives beside the file.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QString const lockPath = path_ + QStringLiteral(".lock");
    QFileInfo const lockInfo(lockPath);
    if (lockInfo.isSymLink() || (lockInfo.exists() && !lockInfo.isFile())) {
        // The lock's own file is only ever a plain file: anything else at its path blocks every
        // save, and no program holds it.
        fail(QStringLiteral("its lock file %1 is not a file").arg(lockPath));
        return;
    }
    QLockFile lock(lockPath);
    if (!Lock(lock, lockPath)) {
        fail(lock.error() == QLockFile::LockFailedError
                 ? QStringLiteral("another program kept the file locked (%1.lock)").arg(path_)
                 : QStringLiteral("its lock file %1.lock cannot be made").arg(path_));
        return;
    }
    // What the file holds now, read through the start's check: another program (or another
    // copy of this one) may have written it since.
    QByteArray raw;
    QString problem;
    if (!settings_check::ReadSettingsBytes(path_, &raw, &problem)) {
        fail(problem);
        return;
    }
    if (known_.isNull() || raw != known_) {
        QMap<QString, QVariant> values;
        // Known bytes only when their values were taken from them, not from the path.
        bool fromBytes = true;
        if (!raw.isEmpty()) {
            QStringList skipped;
            if (!settings_check::ReadSettingsValues(raw, &values, &skipped, &problem)) {
                if (!skipped.isEmpty()) {
                    fail(problem);
                    return;
                }
                // No /proc: bytes just found free of damage, by their path.
                fromBytes = false;
                QSettings const file(path_, QSettings::IniFormat);
                for (QString const& key : file.allKeys()) {
                    values.insert(key, file.value(key));
                }
            }
            for (QString const& key : skipped) {
                Warn(QStringLiteral("The setting %1 in %2 cannot be read and is skipped").arg(key, path_));
            }
        }
        knownValues_ = std::make_unique<settings_ini::SizedValues>(values);
        known_ = fromBytes ? raw : QByteArray();
    }
    // The very bytes this store wrote or read last (compared whole, not by size and time): their
    // values are the ones known. Without /proc the settings object reads the file by its path and
    // trusts what it read of that path while the size and time stay, so a save of the same size
    // within one tick of the clock would bring back the values before it. Asked only for a file
    // someone else wrote, it can still be wrong in one case, without /proc only: another program
    // rewrites the file at the same size within the clock tick of the version Qt last read.
    settings_ini::SizedValues values = *knownValues_;
    auto const apply = [](settings_ini::SizedValues& into, std::pair<QString, std::optional<QVariant>> const& change) {
        if (change.second) {
            into.set(change.first, *change.second, settings_ini::SizedValues::LineSize(change.first, *change.second));
        } else {
            into.remove(change.first);
        }
    };
    QString const larger = QStringLiteral("the file, in the form this program writes it, would be larger than %1 MiB")
                               .arg(settings_check::kLargestFile >> 20);
    // The file the changes leave, judged whole: changes that fit together are saved together,
    // whatever their order.
    settings_ini::SizedValues whole = values;
    for (auto const& change : changes_) {
        apply(whole, change);
    }
    // Left out by key as the file holds it; a later change of the same key that is kept takes
    // it off again, for that is what the file then holds.
    QStringList leftOut;
    if (whole.size() <= settings_check::kLargestFile) {
        values = std::move(whole);
    } else {
        // Too large: a change that makes the file larger past the bound is left out, and the
        // others kept, in their order; a removal or a change that makes it smaller always is.
        decltype(changes_) kept;
        for (auto const& change : changes_) {
            if (change.second) {
                qint64 const line = settings_ini::SizedValues::LineSize(change.first, *change.second);
                qint64 const after = values.sizeWith(change.first, line);
                if (after > settings_check::kLargestFile && after > values.size()) {
                    QString const key = settings_ini::NormalizedKey(change.first);
                    if (!leftOut.contains(key)) {
                        leftOut.append(key);
                    }
                    continue;
                }
            }
            apply(values, change);
            kept.push_back(change);
            QString const key = settings_ini::NormalizedKey(change.first);
            leftOut.erase(std::remove_if(leftOut.begin(), leftOut.end(),
                                         [&](QString const& out) {
                                             return out == key || (!change.second && (key.isEmpty() ||
                                                                                      out.startsWith(key + '/')));
                                         }),
                          leftOut.end());
        }
        if (values.size() > settings_check::kLargestFile) {
            // The file's own values, in this form, are over the bound: every change waits for a
            // later one that makes room.
            fail(larger);
            return;
        }
        changes_ = std::move(kept);
    }
    // A change left out is reported once, and the session's values are those of the file with
    // the changes saved.
    for (QString const& key : leftOut) {
        if (!notSaved_.contains(key)) {
            notSaved_.insert(key);
            Warn(QStringLiteral("The setting %1 is not saved to %2: %3").arg(key, path_, larger));
        }
    }
    settings_->clear();
    for (auto it = values.values().cbegin(); it != values.values().cend(); ++it) {
        settings_->setValue(it.key(), it.value());
    }
    if (changes_.empty()) {
        return;  // every change left out: the file stays as it is
    }
    QByteArray const text = settings_ini::IniText(values.values());
    Q_ASSERT(text.size() == values.size());
    if (text.size() > settings_check::kLargestFile) {
        fail(larger);
        return;
    }
    if (text != raw) {
        try {
            utilx::file::writeReplacing(QFile::encodeName(path_).toStdString(), text.constData(),
                                        static_cast<std::size_t>(text.size()));
        } catch (utilx::file::UserFileError const& error) {
            fail(QString::fromLocal8Bit(error.what()));
            return;
        }
    }
    for (auto const& change : changes_) {
        notSaved_.remove(settings_ini::NormalizedKey(change.first));
    }
    known_ = text;
    *knownValues_ = std::move(values);
    changes_.clear();
    lastFailure_.clear();
}

QMap<QString, QVariant> Settings::getValues(QString const& group) {
    GroupScope scope(*settings_, group);
    QMap<QString, QVariant> values;
    for (QString const& key : settings_->childKeys()) {
        values.insert(key, settings_->value(key));
    }
    return values;
}

void Settings::setValues(QString const& group, QMap<QString, QVariant> const& values) {
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        setValue(group, it.key(), it.value());
    }
}

bool Settings::contains(QString const& key, QString const& group) {
    GroupScope scope(*settings_, group);
    return settings_->contains(key);
}

void Settings::remove(QString const& group, QString const& key) {
    {
        GroupScope scope(*settings_, group);
        settings_->remove(key);
    }
    changed(Joined(group, key), std::nullopt);
}

void Settings::remove(QString const& key) {
    settings_->remove(key);
    changed(key, std::nullopt);
}

QVariant Settings::getValue(QString const& group, QString const& key) {
    GroupScope scope(*settings_, group);
    return settings_->value(key);
}

QVariant Settings::getValue(QString const& key) const { return settings_->value(key); }

void Settings::setValue(QString const& group, QString const& key, QVariant const& value) {
    // The settings object refuses an empty key, but takes "/" for one, or for the group itself:
    // neither is a setting the file could give back.
    if (settings_ini::NormalizedKey(key).isEmpty()) {
        return;
    }
    {
        GroupScope scope(*settings_, group);
        settings_->setValue(key, value);
    }
    changed(Joined(group, key), value);
}

void Settings::setValue(QString const& key, QVariant const& value) {
    if (settings_ini::NormalizedKey(key).isEmpty()) {
        return;  // as above
    }
    settings_->setValue(key, value);
    changed(key, value);
}

void Settings::sync() { save(); }
