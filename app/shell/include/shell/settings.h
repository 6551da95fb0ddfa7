#pragma once
// The one store of the user's settings: an INI file in the per-user configuration folder
// (<config>/Vyn/kelvane.ini), and no other: system-wide settings files are not read. A file that
// is not a regular file or cannot be read is not opened: the store then starts empty and keeps
// what is written in memory. A stored value that cannot be read safely is skipped with a
// warning and taken out of the file, and the rest is read; where the file cannot be changed,
// it stays as it is and the store holds the rest in memory. Each part of the application owns
// one group and reads or writes it as a whole map; the store knows nothing of the groups' contents.

#include <QMap>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>

class Settings : public QObject {
    Q_OBJECT
public:
    // The process's store, created on the first call; the organisation name must be set by
    // then, since it decides the file's folder.
    static Settings* instance();

    ~Settings() override;

    // Every direct key of the group (keys of its sub-groups are not included); an absent
    // group gives an empty map.
    QMap<QString, QVariant> getValues(QString const& group);
    // Writes every entry into the group; keys of the group not in the map stay as they are.
    void setValues(QString const& group, QMap<QString, QVariant> const& values);

    // Note the argument orders: contains takes the key first, remove the group first.
    bool contains(QString const& key, QString const& group);
    void remove(QString const& group, QString const& key);
    // A top-level key, or, given a group's name, the whole group.
    void remove(QString const& key);

    QVariant getValue(QString const& group, QString const& key);
    QVariant getValue(QString const& key) const;
    void setValue(QString const& group, QString const& key, QVariant const& value);
    void setValue(QString const& key, QVariant const& value);
    // Writes what has changed to the file now, as the store's end would.
    void sync();

private:
    Settings();

    // Made once the file has been looked at: a file that must not be read is never opened.
    std::unique_ptr<QSettings> settings_;
};
