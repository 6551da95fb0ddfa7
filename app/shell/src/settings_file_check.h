#pragma once
// The settings file is user input: it is looked at before the settings object reads it. A
// file that is not a regular file (a FIFO would block the read for ever) is not opened at all,
// and a stored value whose data stream would make the reader allocate without bound (one
// damaged count is enough) is taken out of the file, so that the rest can be read.

#include <QString>
#include <QStringList>

namespace settings_check {

struct Verdict {
    // False: the file must not be opened; the store starts from the defaults.
    bool open = true;
    // Why the file is not opened, or why a damaged value could not be taken out.
    QString problem;
    // "group/key" of every value taken out of the file.
    QStringList skipped;
};

// Checks the settings file at path (absent is fine) and takes its damaged values out.
Verdict CheckSettingsFile(QString const& path);

// Whether Qt's stored data stream of a value (the bytes after "@Variant(") can be read
// without an allocation beyond the bytes given.
bool IsReadableStoredVariant(QByteArray const& stream);

}  // namespace settings_check
