#pragma once
// The settings file's text as the settings store writes it: Qt's INI form, so that Qt's reader
// (and the start-up check) gives back every value written. The store builds the bytes here and
// hands them to the shared writer; nothing here touches a file.

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QVariant>

namespace settings_ini {

// The key as the settings object takes it: no slash at either end and none doubled, so that
// "/x" and "x" are one key, as they are in the file.
QString NormalizedKey(QString const& key);

// Every value by "group/key" (a key without '/' is a top-level one) as the file's bytes.
QByteArray IniText(QMap<QString, QVariant> const& values);

// Values with the size of their IniText, kept as they change: a change's effect on the size comes
// from its own line, so that a save near the bound never renders the whole file once per change.
class SizedValues {
public:
    SizedValues() = default;
    // One pass over the values' text, of which only the sizes are kept.
    explicit SizedValues(QMap<QString, QVariant> values);

    QMap<QString, QVariant> const& values() const { return values_; }
    qint64 size() const { return size_; }

    // The size of key's line with value, for sizeWith and set.
    static qint64 LineSize(QString const& key, QVariant const& value);
    // The size once key holds a value whose line is lineSize long.
    qint64 sizeWith(QString const& key, qint64 lineSize) const;
    void set(QString const& key, QVariant const& value, qint64 lineSize);
    // Takes the key and everything under it; an empty key takes all.
    void remove(QString const& key);

private:
    QMap<QString, QVariant> values_;
    QHash<QString, qint64> lineSizes_;   // by "group/key"
    QHash<QString, int> groupKeys_;      // how many keys each group holds
    qint64 size_ = 0;
};

}  // namespace settings_ini
