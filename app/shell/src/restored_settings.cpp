#include "shell/restored_settings.h"

#include <cmath>
#include <utility>

#include "settings_warning.h"
#include "shell/settings.h"

namespace {

bool isText(QVariant const& value) { return value.userType() == QMetaType::QString; }

bool isNumber(QVariant const& value) {
    switch (value.userType()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
            return true;
        default:
            return false;
    }
}

// Reads Qt's big-endian layout state field by field, never past its end.
class StateReader {
public:
    explicit StateReader(QByteArray const& bytes) : bytes_(bytes) {}

    bool number(quint32& value) {
        if (left() < 4) {
            return false;
        }
        auto const byte = [this](int i) { return static_cast<quint32>(static_cast<unsigned char>(bytes_[at_ + i])); };
        value = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
        at_ += 4;
        return true;
    }
    bool skip(quint64 count) {
        if (count > static_cast<quint64>(left())) {
            return false;
        }
        at_ += static_cast<int>(count);
        return true;
    }
    // A count followed by that many elements of `size` bytes each.
    bool elements(quint64 size) {
        quint32 count = 0;
        return number(count) && skip(count * size);
    }
    // Qt's mark of a layout state and a version its reader takes.
    bool header(quint32 newest) {
        quint32 marker = 0;
        quint32 version = 0;
        return number(marker) && marker == 0xff && number(version) && version <= newest;
    }

private:
    int left() const { return bytes_.size() - at_; }

    QByteArray const& bytes_;
    int at_ = 0;
};

}  // namespace

bool RestoredSettings::headerStateFits(QByteArray const& state) {
    StateReader reader(state);
    quint32 bits = 0;
    // Orientation, sort order and section, the sort flag; visual and logical indices; hidden
    // sections as bits; hidden sizes by section; length and count; five flags; four numbers, the
    // alignment and the resize mode; then the sections, three numbers each.
    return reader.header(0) && reader.skip(13) && reader.elements(4) && reader.elements(4) && reader.number(bits) &&
           reader.skip((quint64{bits} + 7) / 8) && reader.elements(8) && reader.skip(8 + 5 + 24) &&
           reader.elements(12);
}

bool RestoredSettings::splitterStateFits(QByteArray const& state) {
    StateReader reader(state);
    return reader.header(1) && reader.elements(4);  // the sizes
}

RestoredSettings::RestoredSettings(QString group)
    : group_(std::move(group)), values_(Settings::instance()->getValues(group_)) {}

QVariant const* RestoredSettings::find(QString const& key) const {
    auto const it = values_.constFind(key);
    return it == values_.cend() ? nullptr : &it.value();
}

void RestoredSettings::skip(QString const& key, QString const& reason) const {
    settings_warning::Warn(QStringLiteral("The setting %1/%2 is skipped: %3").arg(group_, key, reason));
}

std::optional<qlonglong> RestoredSettings::wholeNumber(QVariant const& value) {
    bool ok = false;
    qlonglong number = 0;
    if (isText(value)) {
        number = value.toString().trimmed().toLongLong(&ok);
    } else if (isNumber(value) && value.userType() != QMetaType::Double && value.userType() != QMetaType::Float) {
        number = value.toLongLong(&ok);
    }
    if (!ok) {
        return std::nullopt;
    }
    return number;
}

std::optional<bool> RestoredSettings::boolean(QString const& key) const {
    QVariant const* const stored = find(key);
    if (stored == nullptr) {
        return std::nullopt;
    }
    QVariant const& value = *stored;
    if (value.userType() == QMetaType::Bool) {
        return value.toBool();
    }
    if (isText(value)) {
        QString const text = value.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("1")) {
            return true;
        }
        if (text == QLatin1String("false") || text == QLatin1String("0")) {
            return false;
        }
    } else if (std::optional<qlonglong> const number = wholeNumber(value); number && (*number == 0 || *number == 1)) {
        return *number == 1;
    }
    skip(key, QStringLiteral("it is neither true nor false"));
    return std::nullopt;
}

std::optional<int> RestoredSettings::integer(QString const& key, int minimum, int maximum) const {
    QVariant const* const stored = find(key);
    if (stored == nullptr) {
        return std::nullopt;
    }
    std::optional<qlonglong> const number = wholeNumber(*stored);
    if (!number) {
        skip(key, QStringLiteral("it is not a whole number"));
        return std::nullopt;
    }
    if (*number < minimum || *number > maximum) {
        skip(key, QStringLiteral("%1 is not from %2 to %3").arg(*number).arg(minimum).arg(maximum));
        return std::nullopt;
    }
    return static_cast<int>(*number);
}

std::optional<int> RestoredSettings::choice(QString const& key, QList<int> const& allowed) const {
    QVariant const* const stored = find(key);
    if (stored == nullptr) {
        return std::nullopt;
    }
    std::optional<qlonglong> const number = wholeNumber(*stored);
    if (!number) {
        skip(key, QStringLiteral("it is not a whole number"));
        return std::nullopt;
    }
    for (int const value : allowed) {
        if (*number == value) {
            return value;
        }
    }
    QStringList choices;
    for (int const value : allowed) {
        choices << QString::number(value);
    }
    skip(key, QStringLiteral("%1 is not one of %2").arg(*number).arg(choices.join(QStringLiteral(", "))));
    return std::nullopt;
}

std::optional<double> RestoredSettings::real(QString const& key, double limit) const {
    QVariant const* const stored = find(key);
    if (stored == nullptr) {
        return std::nullopt;
    }
    bool ok = false;
    double number = 0.0;
    if (isText(*stored)) {
        number = stored->toString().trimmed().toDouble(&ok);
    } else if (isNumber(*stored)) {
        number = stored->toDouble(&ok);
    }
    if (!ok) {
        skip(key, QStringLiteral("it is not a number"));
        return std::nullopt;
    }
    // Written so that a NaN fails as well.
    if (!(std::fabs(number) <= limit)) {
        skip(key, QStringLiteral("%1 is not from %2 to %3").arg(number).arg(-limit, 0, 'g', 17).arg(limit, 0, 'g', 17));
        return std::nullopt;
    }
    return number;
}

std::optional<QString> RestoredSettings::text(QString const& key) const {
    QVariant const* const stored = find(key);
    if (stored == nullptr) {
        return std::nullopt;
    }
    if (!isText(*stored)) {
        skip(key, QStringLiteral("it is not a text"));
        return std::nullopt;
    }
    return stored->toString();
}

std::optional<QColor> RestoredSettings::color(QString const& key) const {
    QVariant const* const stored = find(key);
    if (stored == nullptr) {
        return std::nullopt;
    }
    QColor color;
    if (stored->userType() == QMetaType::QColor) {
        color = stored->value<QColor>();
    } else if (isText(*stored) && QColor::isValidColor(stored->toString())) {
        color = QColor(stored->toString());
    }
    if (!color.isValid()) {
        skip(key, QStringLiteral("it is not a colour"));
        return std::nullopt;
    }
    return color;
}

std::optional<QFont> RestoredSettings::font(QString const& key) const {
    QVariant const* const stored = find(key);
    if (stored == nullptr) {
        return std::nullopt;
    }
    if (stored->userType() == QMetaType::QFont) {
        return stored->value<QFont>();
    }
    QFont font;
    if (!isText(*stored) || !font.fromString(stored->toString())) {
        skip(key, QStringLiteral("it is not a font"));
        return std::nullopt;
    }
    return font;
}

std::optional<QVariantList> RestoredSettings::list(QString const& key) const {
    QVariant const* const stored = find(key);
    if (stored == nullptr) {
        return std::nullopt;
    }
    QVariant const& value = *stored;
    switch (value.userType()) {
        case QMetaType::QVariantList:
        case QMetaType::QStringList:
            return value.toList();
        case QMetaType::UnknownType:
            return QVariantList();
        case QMetaType::QString:
            return value.toString().isEmpty() ? QVariantList() : QVariantList{value};
        default:
            if (isNumber(value)) {
                return QVariantList{value};
            }
            skip(key, QStringLiteral("it is not a list"));
            return std::nullopt;
    }
}

void RestoredSettings::restore(QString const& key, QString const& what,
                               std::function<bool(QByteArray const&)> const& apply) const {
    QVariant const* const stored = find(key);
    if (stored == nullptr) {
        return;
    }
    int const type = stored->userType();
    bool const bytes = type == QMetaType::QByteArray || type == QMetaType::QString;
    if (!bytes || !apply(stored->toByteArray())) {
        skip(key, QStringLiteral("it is not a saved %1").arg(what));
    }
}
