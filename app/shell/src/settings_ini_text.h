#pragma once
// The settings file's text as the settings store writes it: Qt's INI form, so that Qt's reader
// (and the start-up check) gives back every value written. The store builds the bytes here and
// hands them to the shared writer; nothing here touches a file.

#include <QByteArray>
#include <QStringList>
#include <QMap>
#include <QString>
#include <QVariant>

namespace settings_ini {

// The key as the settings object takes it: no slash at either end and none doubled, so that
// "/x" and "x" are one key, as they are in the file.
QString NormalizedKey(QString const& key);

// Every value by "group/key" (a key without '/' is a top-level one) as the file's bytes; kept holds
// values the file gave as texts that cannot be read safely, written back as the same texts.
QByteArray IniText(QMap<QString, QVariant> const& values, QMap<QString, QStringList> const& kept = {});

}  // namespace settings_ini
