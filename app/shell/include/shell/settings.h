#pragma once
// The one store of the user's settings: an INI file in the per-user configuration folder
// (<config>/Vyn/kelvane.ini), and no other: system-wide settings files are not read. A file that
// is not a regular file, cannot be read or is far larger than the program's own is not read:
// the store then starts empty, keeps what is written in memory for the session and says so once.
// A stored value that cannot be read safely is skipped with a warning and stays in the file as
// it is; the rest is read. Each part of the application owns one group and reads or writes it as
// a whole map; the store knows nothing of the groups' contents.
//
// The store holds the values in memory for the session and never reads the file behind the
// program's back. It writes the keys this session changed, and only those: a value handed over
// that the file would hold as this session read or last wrote it is no change, whatever another
// program wrote since. A save (at the next pass of the event loop after a change, but at most once
// a second, and at the store's end) reads the file again through the same check when another
// program changed it, keeps what that program wrote, applies this session's changes and writes
// the whole file only through the shared writer. A save of the event loop's never waits for the
// lock: it is tried again soon. On any failure the file stays byte for byte as it was, with a
// Warning that gives the reason, and the changes wait for the next save, one per key; at the
// last save they are lost, with a Warning that says so.

#include <QByteArray>
#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <memory>
#include <optional>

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
    // Writes what has changed to the file now, waiting a few seconds at most for a lock another
    // program holds: not for the event loop's use.
    void sync();
    // The last save, as the store's end makes it, for a program that ends without it: a failure
    // says that the session's changes are lost.
    void saveLast();

private:
    Settings();

    // Notes a change of key (a set, or with no value a removal of the key and everything under
    // it) for the next save, and asks for one.
    void changed(QString const& key, std::optional<QVariant> const& value);
    // A save of the event loop's takes the lock only at once; sync and the last wait for it a
    // while, and the last reports any failure, as its changes are then lost.
    enum class Save { Soon, Now, Last };
    void save(Save kind);

    // The session's values by full key: the file's as last read, with this session's changes.
    QMap<QString, QVariant> values_;
    QString path_;
    // False when the file must stay as it is for the session.
    bool saveToFile_ = false;
    // The next save, and the time since the last one: a setting that changes at every step of
    // a drag (a window's geometry, a splitter) is written at most once a second.
    QTimer nextSave_;
    QElapsedTimer sinceSave_;
    // Since when another program has held the lock, for the saves that found it held.
    QElapsedTimer lockedSince_;
    // This session's changes not saved yet, by key: the last value, or none for a removal.
    QMap<QString, std::optional<QVariant>> pending_;
    // The file's lines as this session read or wrote them (what a value handed over is compared
    // with), and as the file was last read or written, with its bytes, identity and times then.
    struct Lines;
    std::unique_ptr<Lines> lines_;
    // The damaged values already named this session.
    QSet<QString> warnedDamaged_;
    // The reason of the last failed save, so that one reason is reported once.
    QString lastFailure_;
};
