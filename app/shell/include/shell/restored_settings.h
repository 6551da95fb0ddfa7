#pragma once
// One settings group read back as user input: the file may have been edited by hand or damaged,
// so a value is used only when it has the kind its reader needs and lies in its range. A missing
// key gives nothing, silently, and the reader keeps what it has; a value that is there but
// unusable gives nothing as well, with one Warning in the log that names the group, the key and
// the reason. The other values of the group are read as usual.

#include <QColor>
#include <QFont>
#include <QMap>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class RestoredSettings {
public:
    // Reads the whole group from the settings store (Settings::getValues).
    explicit RestoredSettings(QString group);

    QString const& group() const { return group_; }
    bool contains(QString const& key) const { return values_.contains(key); }

    // true or false: a stored boolean, or the texts true, false, 1 and 0 in any case.
    std::optional<bool> boolean(QString const& key) const;
    // A whole number from minimum to maximum.
    std::optional<int> integer(QString const& key, int minimum, int maximum) const;
    // A whole number that is one of those allowed (the choices a menu offers).
    std::optional<int> choice(QString const& key, QList<int> const& allowed) const;
    // A finite number from -limit to limit.
    std::optional<double> real(QString const& key, double limit) const;
    std::optional<QString> text(QString const& key) const;
    // A valid colour: a stored colour or a colour name.
    std::optional<QColor> color(QString const& key) const;
    // A stored font or a font's description text.
    std::optional<QFont> font(QString const& key) const;
    // The elements of a list. The settings file gives a list of one element back as the plain
    // element and an empty list as an invalid or empty value; both count as lists here. The
    // reader checks the elements itself (wholeNumber) and reports a bad one with skip.
    std::optional<QVariantList> list(QString const& key) const;

    // A saved state that only its receiver can judge (a window's geometry or layout, a header's
    // or a splitter's state): apply gets the stored bytes and says whether it took them; a
    // refusal is one warning naming what the bytes should have been.
    void restore(QString const& key, QString const& what, std::function<bool(QByteArray const&)> const& apply) const;

    // The one warning for a value, or a part of one, that the reader does not use.
    void skip(QString const& key, QString const& reason) const;

    // A whole number in a variant, whether stored as a number or as its text.
    static std::optional<qlonglong> wholeNumber(QVariant const& value);

    // Whether a header's or a splitter's saved state (in Qt's layout) holds every element
    // its counts claim: Qt's reader reserves room for a count before it reads the elements, so a
    // damaged count would allocate without bound. Guards for restore's apply.
    static bool headerStateFits(QByteArray const& state);
    static bool splitterStateFits(QByteArray const& state);
    // The same for a main window's layout (its docks, floating tab groups and tool bars, every
    // area a number Qt indexes with, every count held by the bytes) and a window's geometry (the
    // size of its version, corners within reach of a screen).
    static bool mainWindowStateFits(QByteArray const& state);
    static bool geometryFits(QByteArray const& geometry);

private:
    // The stored value of key; null when the group has none.
    QVariant const* find(QString const& key) const;

    QString group_;
    QMap<QString, QVariant> values_;
};
