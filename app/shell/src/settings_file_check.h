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

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace settings_check {

struct Verdict {
    // True: the store reads and writes the file itself. False: the store must neither read nor
    // write the file, and starts from `values` in memory.
    bool useFile = true;
    // Why the file is not used, with the true reason; empty when it is.
    QString problem;
    // "group/key" of every stored value that cannot be read safely and is skipped.
    QStringList skipped;
    // When the file is not used: whether its other values were read, and those values by
    // "group/key".
    bool othersRead = false;
    QMap<QString, QVariant> values;
};

// Checks the settings file at path (absent is fine) and takes its damaged values out.
Verdict CheckSettingsFile(QString const& path);

// Whether Qt's stored data stream of a value (the bytes after "@Variant(") can be read
// without an allocation beyond the bytes given.
bool IsReadableStoredVariant(QByteArray const& stream);

}  // namespace settings_check
