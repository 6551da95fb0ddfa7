#pragma once
// The settings file's text as the settings store writes it: Qt's INI form, so that Qt's reader
// (and the start-up check) gives back every value written. The store builds the bytes here and
// hands them to the shared writer; nothing here touches a file.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>

namespace settings_ini {

// Every value by "group/key" (a key without '/' is a top-level one) as the file's bytes.
QByteArray IniText(QMap<QString, QVariant> const& values);

}  // namespace settings_ini
