#include "shell/settings.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <utilx/log/logging_journal.h>

#include "settings_file_check.h"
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

}  // namespace

Settings* Settings::instance() {
    static Settings store;
    return &store;
}

Settings::Settings() {
    QString const organisation = QCoreApplication::organizationName();
    QString const application = QString::fromLatin1(product::kSettingsApplicationName);
    // Where the settings object finds the user's file (Qt's rule for user-scope INI files).
    QString const path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + '/' +
                         organisation + '/' + application + QStringLiteral(".ini");
    settings_check::Verdict const verdict = settings_check::CheckSettingsFile(path);
    for (QString const& key : verdict.skipped) {
        Warn(QStringLiteral("The setting %1 in %2 cannot be read and is skipped").arg(key, path));
    }
    if (verdict.useFile) {
        // The one file just checked, by its path: the user-scope constructor would also read
        // the organisation's file and the system-wide ones ($XDG_CONFIG_DIRS), unchecked, and
        // would open them even with fallbacks off, so a FIFO there would block the start.
        settings_ = std::make_unique<QSettings>(path, QSettings::IniFormat);
        return;
    }
    if (verdict.othersRead) {
        Warn(QStringLiteral("The settings file %1 is left as it is: %2. Its other values are used for this "
                            "session, and this session's changes are not saved")
                 .arg(path, verdict.problem));
    } else {
        Warn(QStringLiteral("The settings file %1 is not read: %2. The program starts with the default settings "
                            "and leaves the file as it is")
                 .arg(path, verdict.problem));
    }
    // A place that can never be read or written: the store keeps what is written in memory.
    settings_ = std::make_unique<QSettings>(QStringLiteral("/dev/null/") + application + QStringLiteral(".ini"),
                                            QSettings::IniFormat);
    for (auto it = verdict.values.cbegin(); it != verdict.values.cend(); ++it) {
        settings_->setValue(it.key(), it.value());
    }
}

Settings::~Settings() = default;

QMap<QString, QVariant> Settings::getValues(QString const& group) {
    GroupScope scope(*settings_, group);
    QMap<QString, QVariant> values;
    for (QString const& key : settings_->childKeys()) {
        values.insert(key, settings_->value(key));
    }
    return values;
}

void Settings::setValues(QString const& group, QMap<QString, QVariant> const& values) {
    GroupScope scope(*settings_, group);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        settings_->setValue(it.key(), it.value());
    }
}

bool Settings::contains(QString const& key, QString const& group) {
    GroupScope scope(*settings_, group);
    return settings_->contains(key);
}

void Settings::remove(QString const& group, QString const& key) {
    GroupScope scope(*settings_, group);
    settings_->remove(key);
}

void Settings::remove(QString const& key) { settings_->remove(key); }

QVariant Settings::getValue(QString const& group, QString const& key) {
    GroupScope scope(*settings_, group);
    return settings_->value(key);
}

QVariant Settings::getValue(QString const& key) const { return settings_->value(key); }

void Settings::setValue(QString const& group, QString const& key, QVariant const& value) {
    GroupScope scope(*settings_, group);
    settings_->setValue(key, value);
}

void Settings::setValue(QString const& key, QVariant const& value) { settings_->setValue(key, value); }

void Settings::sync() { settings_->sync(); }
