#pragma once
// The settings file is user input: it is looked at before the settings object reads it. A
// file that is not a regular file (a FIFO would block the read for ever), or one far larger than
// a settings file, is not read at all. Every key line is taken apart as Qt's reader takes it (a
// repeated key's lines as well, since the reader converts each), and a line whose stored value's
// data stream would make the reader allocate without bound (one damaged count is enough) is
// taken out of the file, so that the rest can be read. The check works on the file's bytes in
// memory and needs no folder of its own; it changes the file only through the shared writer, and
// only when the damaged lines come out and nothing else does. When the file cannot be changed
// so, it stays byte for byte as it was and the store holds its other values in memory for the
// session.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace settings_check {

// The largest settings file read at all; a save never writes a larger one.
constexpr qint64 kLargestFile = qint64{64} << 20;

struct Verdict {
    // True: the store may save into the file. False: the store must not write the file.
    bool useFile = true;
    // Why the file is not used, with the true reason; empty when it is.
    QString problem;
    // "group/key" of every stored value that cannot be read safely and is skipped.
    QStringList skipped;
    // Whether the file's other values were read from the checked bytes, and those values by
    // "group/key". Without /proc the checked bytes cannot be handed to the reader; a file the
    // store may use is then read by its path, just after the check.
    bool othersRead = false;
    QMap<QString, QVariant> values;
    // What the file holds once checked, when the store may use it and its values were read from
    // these bytes.
    QByteArray bytes;
};

// Checks the settings file at path (absent is fine) and takes its damaged values out.
Verdict CheckSettingsFile(QString const& path);

// The whole settings file at path, with the size checks above; an absent file gives no bytes.
// False, with the true reason, when it cannot be read whole.
bool ReadSettingsBytes(QString const& path, QByteArray* raw, QString* problem);

// The values of a settings file's bytes as the reader gives them, each key line checked first:
// a damaged one is left out and named in skipped. False, with the reason, when the other values
// cannot be read.
bool ReadSettingsValues(QByteArray const& raw, QMap<QString, QVariant>* values, QStringList* skipped,
                        QString* problem);

// Whether Qt's stored data stream of a value (the bytes after "@Variant(") can be read
// without an allocation beyond the bytes given.
bool IsReadableStoredVariant(QByteArray const& stream);

}  // namespace settings_check
