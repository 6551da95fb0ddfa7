#pragma once

// Settings as the settings file gives them, for the tests of the parts that restore them: an INI
// text is written to a file of its own and read back by Qt's INI reader, and each of its values
// is put into the group of that name in the process's store (other keys of the group stay).
// Every value thus reaches the restorer with the kind the file gives it (a text, a list, a byte
// array, ...).

#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <shell/settings.h>
#include <utilx/log/logging_journal.h>

namespace kelvane_test {

inline void PutSettingsText(QByteArray const& text) {
    QTemporaryDir folder;
    QString const path = folder.filePath(QStringLiteral("given.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(text);
    file.close();
    QSettings given(path, QSettings::IniFormat);
    for (QString const& group : given.childGroups()) {
        given.beginGroup(group);
        QMap<QString, QVariant> values;
        for (QString const& key : given.childKeys()) {
            values.insert(key, given.value(key));
        }
        given.endGroup();
        Settings::instance()->setValues(group, values);
    }
}

// "group/key" of each Warning about a settings value since the last call, whether the store
// skipped the value or the part restoring it did; any other Warning of the store comes whole.
// The journal's other entries are dropped.
inline QStringList SkippedSettings() {
    QString const prefix = QStringLiteral("The setting ");
    QStringList keys;
    for (utilx::log::JournalEntry const& entry : utilx::log::LoggingJournal::Instance().FetchEntries()) {
        if (entry.category != "Settings" || entry.level != utilx::log::Level::Warning) {
            continue;
        }
        QString const message = QString::fromStdString(entry.message);
        int const restorer = message.indexOf(QStringLiteral(" is skipped: "));
        int const store = message.indexOf(QStringLiteral(" in "));
        int const end = restorer >= 0 ? restorer : store;
        keys << (message.startsWith(prefix) && end > 0 ? message.mid(prefix.size(), end - prefix.size()) : message);
    }
    return keys;
}

}  // namespace kelvane_test
