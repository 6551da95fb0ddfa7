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
#include <unistd.h>

#include <algorithm>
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

// Whether key holds value already, of the same kind: a text "true" is no boolean true, and a
// value the file gave in a form its reader refuses must be written again.
bool Holds(QSettings const& settings, QString const& key, QVariant const& value) {
    if (!settings.contains(key)) {
        return false;
    }
    QVariant const held = settings.value(key);
    return held.userType() == value.userType() && held == value;
}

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
    nextSave_.setSingleShot(true);
    // A coarse timer may end up to a twentieth early: the second between two saves is a bound.
    nextSave_.setTimerType(Qt::PreciseTimer);
    connect(&nextSave_, &QTimer::timeout, this, [this] { save(); });
    settings_check::Reading const file = settings_check::ReadSettingsFile(path_);
    if (!file.problem.isEmpty()) {
        Warn(QStringLiteral("The settings file %1 is not read: %2. The program starts with the default settings "
                            "and leaves the file as it is")
                 .arg(path_, file.problem));
        return;
    }
    saveToFile_ = true;
    WarnSkipped(file, path_, warnedDamaged_);
    for (auto it = file.values.cbegin(); it != file.values.cend(); ++it) {
        settings_->setValue(it.key(), it.value());
    }
}

Settings::~Settings() { save(true); }

void Settings::changed(QString const& key, std::optional<QVariant> const& value) {
    if (!saveToFile_) {
        return;
    }
    changes_.emplace_back(key, value);
    // Saved soon, as the settings object would, so that a crash loses little: at the next pass
    // of the event loop, with the changes of that pass, but no sooner than a second after the
    // last save.
    if (!nextSave_.isActive() && QCoreApplication::instance() != nullptr) {
        qint64 const since = sinceSave_.isValid() ? sinceSave_.elapsed() : kLeastSaveInterval;
        nextSave_.start(static_cast<int>(std::max<qint64>(0, kLeastSaveInterval - since)));
    }
}

void Settings::save(bool last) {
    nextSave_.stop();
    if (!saveToFile_ || changes_.empty()) {
        return;
    }
    sinceSave_.start();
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
                 ? QStringLiteral("another program kept the file locked (%1)").arg(lockPath)
                 : QStringLiteral("its lock file %1 cannot be made: %2").arg(lockPath, WhyNoFileCanBeMade(lockPath)));
        return;
    }
    // What the file holds now, read through the start's check: another program (or another
    // copy of this one) may have written it since.
    // A file that is not read, or would not be read again, is never written: the session's
    // values stay in memory.
    auto const keepInMemory = [this](QString const& reason) {
        saveToFile_ = false;
        changes_.clear();
        Warn(QStringLiteral("The settings file %1 is left as it is: %2. This session's settings are kept for the "
                            "session and not saved")
                 .arg(path_, reason));
    };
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
    QMap<QString, QVariant> values = file.values;
    QMap<QString, QStringList> kept = file.damaged;
    for (auto const& change : changes_) {
        QString const key = settings_ini::NormalizedKey(change.first);
        if (change.second) {
            values.insert(key, *change.second);
            kept.remove(key);
            continue;
        }
        // A removal takes the key and everything under it; an empty key takes all.
        auto const below = [&key](QString const& name) {
            return key.isEmpty() || name == key || name.startsWith(key + QLatin1Char('/'));
        };
        for (auto it = values.begin(); it != values.end();) {
            it = below(it.key()) ? values.erase(it) : std::next(it);
        }
        for (auto it = kept.begin(); it != kept.end();) {
            it = below(it.key()) ? kept.erase(it) : std::next(it);
        }
    }
    // The session's values are those of the file with the changes, saved or not.
    settings_->clear();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        settings_->setValue(it.key(), it.value());
    }
    QByteArray const text = settings_ini::IniText(values, kept);
    // Never a file the next start would refuse: judged by the same check.
    settings_check::Reading const again = settings_check::ReadSettingsBytes(text);
    if (again.refused) {
        keepInMemory(QStringLiteral("with this session's settings, ") + again.problem);
        return;
    }
    if (text != file.bytes) {
        try {
            utilx::file::writeReplacing(QFile::encodeName(path_).toStdString(), text.constData(),
                                        static_cast<std::size_t>(text.size()));
        } catch (utilx::file::UserFileError const& error) {
            fail(QString::fromLocal8Bit(error.what()));
            return;
        }
    }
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
        // The parts of the program hand over their settings on every change they see: a value
        // the session holds already needs no save.
        if (Holds(*settings_, key, value)) {
            return;
        }
        settings_->setValue(key, value);
    }
    changed(Joined(group, key), value);
}

void Settings::setValue(QString const& key, QVariant const& value) {
    if (settings_ini::NormalizedKey(key).isEmpty()) {
        return;  // as above
    }
    if (Holds(*settings_, key, value)) {
        return;  // as above
    }
    settings_->setValue(key, value);
    changed(key, value);
}

void Settings::sync() { save(); }

void Settings::saveLast() { save(true); }
