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

}  // namespace

RestoredSettings::RestoredSettings(QString group)
    : group_(std::move(group)), values_(Settings::instance()->getValues(group_)) {}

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
    auto const it = values_.constFind(key);
    if (it == values_.cend()) {
        return std::nullopt;
    }
    QVariant const& value = it.value();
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
    auto const it = values_.constFind(key);
    if (it == values_.cend()) {
        return std::nullopt;
    }
    std::optional<qlonglong> const number = wholeNumber(it.value());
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

std::optional<double> RestoredSettings::real(QString const& key, double limit) const {
    auto const it = values_.constFind(key);
    if (it == values_.cend()) {
        return std::nullopt;
    }
    bool ok = false;
    double number = 0.0;
    if (isText(it.value())) {
        number = it.value().toString().trimmed().toDouble(&ok);
    } else if (isNumber(it.value())) {
        number = it.value().toDouble(&ok);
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
    auto const it = values_.constFind(key);
    if (it == values_.cend()) {
        return std::nullopt;
    }
    if (!isText(it.value())) {
        skip(key, QStringLiteral("it is not a text"));
        return std::nullopt;
    }
    return it.value().toString();
}

std::optional<QColor> RestoredSettings::color(QString const& key) const {
    auto const it = values_.constFind(key);
    if (it == values_.cend()) {
        return std::nullopt;
    }
    QColor color;
    if (it.value().userType() == QMetaType::QColor) {
        color = it.value().value<QColor>();
    } else if (isText(it.value()) && QColor::isValidColor(it.value().toString())) {
        color = QColor(it.value().toString());
    }
    if (!color.isValid()) {
        skip(key, QStringLiteral("it is not a colour"));
        return std::nullopt;
    }
    return color;
}

std::optional<QFont> RestoredSettings::font(QString const& key) const {
    auto const it = values_.constFind(key);
    if (it == values_.cend()) {
        return std::nullopt;
    }
    if (it.value().userType() == QMetaType::QFont) {
        return it.value().value<QFont>();
    }
    QFont font;
    if (!isText(it.value()) || !font.fromString(it.value().toString())) {
        skip(key, QStringLiteral("it is not a font"));
        return std::nullopt;
    }
    return font;
}

std::optional<QVariantList> RestoredSettings::list(QString const& key) const {
    auto const it = values_.constFind(key);
    if (it == values_.cend()) {
        return std::nullopt;
    }
    QVariant const& value = it.value();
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
    auto const it = values_.constFind(key);
    if (it == values_.cend()) {
        return;
    }
    int const type = it.value().userType();
    bool const bytes = type == QMetaType::QByteArray || type == QMetaType::QString;
    if (!bytes || !apply(it.value().toByteArray())) {
        skip(key, QStringLiteral("it is not a saved %1").arg(what));
    }
}
