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

// A file's text and what the start-up check measures of it: the names of its keys (each key's
// group and key, as the reader joins them) and the elements of its lists.
struct Text {
    QByteArray bytes;
    qint64 nameCharacters = 0;
    qint64 listElements = 0;
};

// The file's lines by group and key, each made once: a save changes the lines of the keys it
// changed and joins the rest as they were.
class IniLines {
public:
    // Every value by "group/key" (a key without '/' is a top-level one); kept holds values the
    // file gave as texts that cannot be read safely, written back as the same texts.
    IniLines(QMap<QString, QVariant> const& values = {}, QMap<QString, QStringList> const& kept = {});
    void set(QString const& key, QVariant const& value);
    // The key and everything under it; an empty key takes all.
    void remove(QString const& key);
    // Whether the key's line holds value as the file gives it: a text "true" and a boolean true
    // are one value there.
    bool holds(QString const& key, QVariant const& value) const;
    Text text() const;

private:
    struct Line {
        QByteArray bytes;  // "key=value"
        int nameBytes = 0;
        int listElements = 0;
    };
    void put(QString const& key, QByteArray const& value, int texts);
    // By group (empty for the top-level keys), then key within the group.
    QMap<QString, QMap<QString, Line>> groups_;
};

}  // namespace settings_ini
