#pragma once
// The settings file is user input, and this is the one way its bytes become values: at start and
// at a save after another program changed the file. A file that is not a regular file (a FIFO would block
// the read for ever) or is larger than a settings file of the program's own could ever be, or one
// whose key names or list elements come to more than such a file holds, is not read at all. Within
// those bounds no parse is costly. Every key line is taken apart as Qt's reader takes it apart (a
// repeated key's lines as well), and a stored value whose data stream would make Qt's reader
// allocate without bound (one damaged count is enough) is not read: it is kept aside, so that
// a save can write it back as it was. Nothing here writes a file, and no copy of the bytes is made
// in a file of any kind.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "settings_ini_text.h"

namespace settings_check {

// The largest settings file read or written: two hundred times what the program writes. The
// names of its keys (each key's group and key, as the reader joins them) and the elements of its
// lists are bounded the same way. A file is read only when the store's own text of its values
// is within the bounds as well, so that what is read can be saved again.
constexpr qint64 kLargestFile = qint64{1} << 20;
constexpr qint64 kMostNameCharacters = kLargestFile;
constexpr qint64 kMostListElements = kLargestFile / 16;

struct Reading {
    // Why the file is not read, with the true reason; empty when it was read or is absent.
    QString problem;
    // Whether it is not read for what it is (no regular file, or beyond the bounds), not for a
    // failure of the system that may pass.
    bool refused = false;
    // The file's bytes as read.
    QByteArray bytes;
    // The store's own lines of the values read.
    settings_ini::IniLines lines;
    // Every readable value by "group/key".
    QMap<QString, QVariant> values;
    // The values that cannot be read safely, by "group/key": their texts, escapes undone, so that
    // a save writes them back. A key with a readable value has none here.
    QMap<QString, QStringList> damaged;
};

// Why a text of these measures is beyond the bounds; empty when it is within them.
QString Beyond(qint64 bytes, qint64 nameCharacters, qint64 listElements);

// The settings file at path; an absent file gives no values.
Reading ReadSettingsFile(QString const& path);

// The values of a settings file's bytes; the same as ReadSettingsFile without the file.
Reading ReadSettingsBytes(QByteArray const& bytes);

// Whether Qt's stored data stream of a value (the bytes after "@Variant(") can be read
// without an allocation beyond the bytes given.
bool IsReadableStoredVariant(QByteArray const& stream);

}  // namespace settings_check
