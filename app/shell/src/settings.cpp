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

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iterator>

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

// The least time between two saves, in milliseconds.
constexpr qint64 kLeastSaveInterval = 1000;
// How soon a save of the event loop's tries again for a lock another program holds, and how long
// a save waits for it where it may (sync, the last save), and after how long a held lock is said.
constexpr int kLockRetryMs = 100;
constexpr int kLockPatienceMs = 3000;

// The full key of a key in a group, as the file names it: "/x" and "x" are one key.
QString Name(QString const& group, QString const& key) {
    return settings_ini::NormalizedKey(group.isEmpty() ? key : group + QLatin1Char('/') + key);
}

// Takes the key and everything under it from a map by full key; an empty key takes all.
template <typename Map>
void RemoveUnder(Map& map, QString const& key) {
    QString const below = key + QLatin1Char('/');
    for (auto it = map.lowerBound(key); it != map.end() && it.key().startsWith(key);) {
        it = key.isEmpty() || it.key() == key || it.key().startsWith(below) ? map.erase(it) : std::next(it);
    }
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

// Takes the lock, waiting for it at most waitMs: the settings object waits for ever.
bool Lock(QLockFile& lock, QString const& path, int waitMs) {
    QDeadlineTimer const deadline(waitMs);
    // Short steps: a save holds the lock for milliseconds, and the lock's own waiting starts
    // with a tenth of a second.
    while (!lock.tryLock(0)) {
        if (lock.error() != QLockFile::LockFailedError) {
            return false;
        }
        if (RemoveLeftEmpty(lock, path)) {
            continue;
        }
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(5);
    }
    return true;
}

// The file's identity and times: another program's save changes at least one of them. All zero
// for no file.
using FileStamp = std::array<qint64, 7>;
FileStamp Stamp(QString const& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return {};
    }
    return {static_cast<qint64>(info.st_dev), static_cast<qint64>(info.st_ino), info.st_size, info.st_mtim.tv_sec,
            info.st_mtim.tv_nsec, info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
}

// Why a file cannot be made at path, as the system says it: the lock says no more than that it
// failed, where the user needs to know whether the disk is full or the folder read-only. A test
// file beside it is made as the lock makes its own, with its first byte written, and removed.
QString WhyNoFileCanBeMade(QString const& path) {
    QByteArray const name = QFile::encodeName(path + QStringLiteral(".probe"));
    int const fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    int error = 0;
    if (::write(fd, "0", 1) != 1) {
        error = errno != 0 ? errno : EIO;
    }
    ::close(fd);
    ::unlink(name.constData());
    return error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : QStringLiteral("the lock failed");
}

// The values of a file that cannot be read safely: skipped, and kept in the file as they are.
// Each is named once a session, however often the file is read again.
void WarnSkipped(settings_check::Reading const& file, QString const& path, QSet<QString>& warned) {
    for (auto it = file.damaged.cbegin(); it != file.damaged.cend(); ++it) {
        if (!warned.contains(it.key())) {
            warned.insert(it.key());
            Warn(QStringLiteral("The setting %1 in %2 cannot be read and is skipped").arg(it.key(), path));
        }
    }
}

}  // namespace

struct Settings::Lines {
    settings_ini::IniLines own;
    settings_ini::IniLines file;
    QByteArray bytes;
    FileStamp stamp{};
};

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
    nextSave_.setSingleShot(true);
    // A coarse timer may end up to a twentieth early: the second between two saves is a bound.
    nextSave_.setTimerType(Qt::PreciseTimer);
    connect(&nextSave_, &QTimer::timeout, this, [this] { save(Save::Soon); });
    lines_ = std::make_unique<Lines>();
    // Taken before the read: a file changed in between is read again by the first save.
    lines_->stamp = Stamp(path_);
    settings_check::Reading const file = settings_check::ReadSettingsFile(path_);
    if (!file.problem.isEmpty()) {
        Warn(QStringLiteral("The settings file %1 is not read: %2. The program starts with the default settings "
                            "and leaves the file as it is")
                 .arg(path_, file.problem));
        return;
    }
    saveToFile_ = true;
    WarnSkipped(file, path_, warnedDamaged_);
    lines_->own = lines_->file = file.lines;
    lines_->bytes = file.bytes;
    values_ = file.values;
}

Settings::~Settings() { save(Save::Last); }

void Settings::changed(QString const& key, std::optional<QVariant> const& value) {
    if (!saveToFile_) {
        return;
    }
    // One per key: a removal takes what waits under the key.
    if (!value) {
        RemoveUnder(pending_, key);
    }
    pending_.insert(key, value);
    // Saved soon, as the settings object would, so that a crash loses little: at the next pass
    // of the event loop, with the changes of that pass, but no sooner than a second after the
    // last save.
    if (!nextSave_.isActive() && QCoreApplication::instance() != nullptr) {
        qint64 const since = sinceSave_.isValid() ? sinceSave_.elapsed() : kLeastSaveInterval;
        nextSave_.start(static_cast<int>(std::max<qint64>(0, kLeastSaveInterval - since)));
    }
}

void Settings::save(Save kind) {
    nextSave_.stop();
    if (!saveToFile_ || pending_.isEmpty()) {
        return;
    }
    bool const last = kind == Save::Last;
    sinceSave_.start();
    auto const fail = [this, last](QString const& reason) {
        if (last) {
            // No later save will take the changes: always said, even for a reason said before.
            Warn(QStringLiteral("The settings could not be saved to %1: %2. The file stays as it was, and this "
                                "session's changes not saved are lost")
                     .arg(path_, reason));
            pending_.clear();  // said lost: a later last save (the store's end) neither waits nor says it again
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
    if (!Lock(lock, lockPath, kind == Save::Soon ? 0 : kLockPatienceMs)) {
        bool const held = lock.error() == QLockFile::LockFailedError;
        if (held && !last) {
            nextSave_.start(kLockRetryMs);
        }
        if (held && kind == Save::Soon) {
            // The event loop never waits for another program: tried again soon, and said once
            // the lock has been held for as long as a save of another kind would wait.
            if (!lockedSince_.isValid()) {
                lockedSince_.start();
            }
            if (lockedSince_.elapsed() < kLockPatienceMs) {
                return;
            }
        }
        fail(held ? QStringLiteral("another program kept the file locked (%1)").arg(lockPath)
                  : QStringLiteral("its lock file %1 cannot be made: %2").arg(lockPath, WhyNoFileCanBeMade(lockPath)));
        return;
    }
    lockedSince_.invalidate();
    // A file that is not read, or would not be read again, is never written: the session's
    // values stay in memory.
    auto const keepInMemory = [this](QString const& reason) {
        saveToFile_ = false;
        pending_.clear();
        Warn(QStringLiteral("The settings file %1 is left as it is: %2. This session's settings are kept for the "
                            "session and not saved")
                 .arg(path_, reason));
    };
    // The file is read again, through the start's check, only when another program (or another
    // copy of this one) has written it since it was last read or written here.
    FileStamp const stamp = Stamp(path_);
    if (stamp != lines_->stamp) {
        settings_check::Reading const file = settings_check::ReadSettingsFile(path_);
        if (file.refused) {
            keepInMemory(file.problem);
            return;
        }
        if (!file.problem.isEmpty()) {
            fail(file.problem);
            return;
        }
        WarnSkipped(file, path_, warnedDamaged_);
        lines_->file = file.lines;
        lines_->bytes = file.bytes;
        lines_->stamp = stamp;
        // The session's values are those of the file with the changes, saved or not.
        values_ = file.values;
        for (auto it = pending_.cbegin(); it != pending_.cend(); ++it) {
            if (it.value()) {
                values_.insert(it.key(), *it.value());
            } else {
                RemoveUnder(values_, it.key());
            }
        }
    }
    // In the order of the keys, a removal comes before the keys under it set since.
    for (auto it = pending_.cbegin(); it != pending_.cend(); ++it) {
        if (it.value()) {
            lines_->file.set(it.key(), *it.value());
        } else {
            lines_->file.remove(it.key());
        }
    }
    settings_ini::Text const text = lines_->file.text();
    // Never a file the next start would refuse: judged by the same bounds.
    QString const beyond = settings_check::Beyond(text.bytes.size(), text.nameCharacters, text.listElements);
    if (!beyond.isEmpty()) {
        keepInMemory(QStringLiteral("with this session's settings, ") + beyond);
        return;
    }
    if (text.bytes != lines_->bytes) {
        try {
            utilx::file::writeReplacing(QFile::encodeName(path_).toStdString(), text.bytes.constData(),
                                        static_cast<std::size_t>(text.bytes.size()));
        } catch (utilx::file::UserFileError const& error) {
            fail(QString::fromLocal8Bit(error.what()));
            return;
        }
        lines_->bytes = text.bytes;
        lines_->stamp = Stamp(path_);
    }
    pending_.clear();
    lastFailure_.clear();
}

QMap<QString, QVariant> Settings::getValues(QString const& group) {
    QString const name = Name(group, QString());
    QString const prefix = name.isEmpty() ? name : name + QLatin1Char('/');
    QMap<QString, QVariant> values;
    for (auto it = values_.lowerBound(prefix); it != values_.cend() && it.key().startsWith(prefix); ++it) {
        QString const key = it.key().mid(prefix.size());
        if (!key.contains(QLatin1Char('/'))) {
            values.insert(key, it.value());
        }
    }
    return values;
}

void Settings::setValues(QString const& group, QMap<QString, QVariant> const& values) {
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        setValue(group, it.key(), it.value());
    }
}

bool Settings::contains(QString const& key, QString const& group) { return values_.contains(Name(group, key)); }

void Settings::remove(QString const& group, QString const& key) {
    QString const name = Name(group, key);
    RemoveUnder(values_, name);
    lines_->own.remove(name);
    changed(name, std::nullopt);
}

void Settings::remove(QString const& key) { remove(QString(), key); }

QVariant Settings::getValue(QString const& group, QString const& key) { return values_.value(Name(group, key)); }

QVariant Settings::getValue(QString const& key) const { return values_.value(Name(QString(), key)); }

void Settings::setValue(QString const& group, QString const& key, QVariant const& value) {
    // An empty key, "/", or an empty key in a group (which would name the group itself) is no
    // setting the file could give back.
    QString const name = Name(group, key);
    if (settings_ini::NormalizedKey(key).isEmpty() || lines_->own.holds(name, value)) {
        // The parts of the program hand over their settings on every change they see: a value
        // as this session read or last wrote it is no change, even where another program has
        // written another since.
        return;
    }
    values_.insert(name, value);
    lines_->own.set(name, value);
    changed(name, value);
}

void Settings::setValue(QString const& key, QVariant const& value) { setValue(QString(), key, value); }

void Settings::sync() { save(Save::Now); }

void Settings::saveLast() { save(Save::Last); }
