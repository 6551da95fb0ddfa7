#include "shell/settings.h"

#include <QCoreApplication>

#include "shell/product_texts.h"

namespace {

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

Settings::Settings()
    : settings_(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                QString::fromLatin1(product::kSettingsApplicationName)) {}

Settings::~Settings() = default;

QMap<QString, QVariant> Settings::getValues(QString const& group) {
    GroupScope scope(settings_, group);
    QMap<QString, QVariant> values;
    for (QString const& key : settings_.childKeys()) {
        values.insert(key, settings_.value(key));
    }
    return values;
}

void Settings::setValues(QString const& group, QMap<QString, QVariant> const& values) {
    GroupScope scope(settings_, group);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        settings_.setValue(it.key(), it.value());
    }
}

bool Settings::contains(QString const& key, QString const& group) {
    GroupScope scope(settings_, group);
    return settings_.contains(key);
}

void Settings::remove(QString const& group, QString const& key) {
    GroupScope scope(settings_, group);
    settings_.remove(key);
}

void Settings::remove(QString const& key) { settings_.remove(key); }

QVariant Settings::getValue(QString const& group, QString const& key) {
    GroupScope scope(settings_, group);
    return settings_.value(key);
}

QVariant Settings::getValue(QString const& key) const { return settings_.value(key); }

void Settings::setValue(QString const& group, QString const& key, QVariant const& value) {
    GroupScope scope(settings_, group);
    settings_.setValue(key, value);
}

void Settings::setValue(QString const& key, QVariant const& value) { settings_.setValue(key, value); }
