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
    bool byte(quint8& value) {
        if (left() < 1) {
            return false;
        }
        value = static_cast<quint8>(bytes_[at_++]);
        return true;
    }
    // A text: its size in bytes (even, or all ones for none), then the text.
    bool text() {
        quint32 size = 0;
        return number(size) && (size == 0xffffffffu || (size % 2 == 0 && skip(size)));
    }
    bool atEnd() const { return left() == 0; }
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

// The markers of a main window's layout state and of its parts.
constexpr quint8 kDockAreas = 0xfd;
constexpr quint8 kFloatingTabs = 0xf9;
constexpr quint8 kToolBars = 0xfe;
constexpr quint8 kToolBarsWithGeometry = 0xfc;
constexpr quint8 kSequence = 0xfc;
constexpr quint8 kTabs = 0xfa;
constexpr quint8 kDock = 0xfb;
constexpr quint32 kDockAreaCount = 4;  // left, right, top, bottom: Qt indexes its areas by this number

// One dock area's items, nested sequences of docks or tabs of docks. A nesting far deeper than
// any window has is refused, as an unbounded one would exhaust the reader's stack.
bool dockItemsFit(StateReader& reader, int depth) {
    quint8 marker = 0;
    quint8 orientation = 0;
    quint32 count = 0;
    if (depth > 32 || !reader.byte(marker) || (marker != kSequence && marker != kTabs) ||
        (marker == kTabs && !reader.skip(4)) || !reader.byte(orientation) || !reader.number(count)) {
        return false;
    }
    for (quint32 i = 0; i < count; ++i) {
        quint8 item = 0;
        if (!reader.byte(item)) {
            return false;
        }
        if (item == kDock) {
            // Name, flags, and four numbers (a floating one's place and size, or a docked one's).
            if (!reader.text() || !reader.skip(1 + 16)) {
                return false;
            }
        } else if (item != kSequence || !reader.skip(16) || !dockItemsFit(reader, depth + 1)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool RestoredSettings::mainWindowStateFits(QByteArray const& state) {
    StateReader reader(state);
    quint32 marker = 0;
    quint32 version = 0;
    if (!reader.number(marker) || marker != 0xff || !reader.number(version)) {
        return false;
    }
    while (!reader.atEnd()) {
        quint8 part = 0;
        reader.byte(part);
        switch (part) {
            case kDockAreas: {
                // The areas by their number, each with its size; the central size; the four corners.
                quint32 areas = 0;
                if (!reader.number(areas)) {
                    return false;
                }
                for (quint32 i = 0; i < areas; ++i) {
                    quint32 area = 0;
                    if (!reader.number(area) || area >= kDockAreaCount || !reader.skip(8) ||
                        !dockItemsFit(reader, 0)) {
                        return false;
                    }
                }
                if (!reader.skip(8 + 16)) {
                    return false;
                }
                break;
            }
            case kFloatingTabs:
                // The floating window's place and size, then its tabs.
                if (!reader.skip(16) || !dockItemsFit(reader, 0)) {
                    return false;
                }
                break;
            case kToolBars:
            case kToolBarsWithGeometry: {
                // Lines of tool bars, each in an area by its number: name, shown, place and size,
                // and in the newer form the bar's own geometry.
                quint32 lines = 0;
                if (!reader.number(lines)) {
                    return false;
                }
                for (quint32 i = 0; i < lines; ++i) {
                    quint32 area = 0;
                    quint32 bars = 0;
                    if (!reader.number(area) || area >= kDockAreaCount || !reader.number(bars)) {
                        return false;
                    }
                    for (quint32 j = 0; j < bars; ++j) {
                        if (!reader.text() || !reader.skip(1 + 8 + (part == kToolBarsWithGeometry ? 8 : 0))) {
                            return false;
                        }
                    }
                }
                break;
            }
            default:
                return false;
        }
    }
    return true;
}

bool RestoredSettings::geometryFits(QByteArray const& geometry) {
    StateReader reader(geometry);
    quint32 magic = 0;
    quint32 versions = 0;
    if (!reader.number(magic) || magic != 0x1D9D0CB || !reader.number(versions)) {
        return false;
    }
    // Frame and normal rectangles, screen, maximised and full-screen flags; from version 2 the
    // screen's width, from version 3 the window's own rectangle.
    quint32 const major = versions >> 16;
    int const size = major == 1 ? 46 : major == 2 ? 50 : major == 3 ? 66 : -1;
    if (geometry.size() != size) {
        return false;
    }
    // Every corner within a range no screen leaves, so that no size Qt works out overflows.
    constexpr qint32 kFarthest = 1 << 20;
    auto const corners = [&reader](int count) {
        for (int i = 0; i < count; ++i) {
            quint32 value = 0;
            reader.number(value);
            qint32 const coordinate = static_cast<qint32>(value);
            if (coordinate < -kFarthest || coordinate > kFarthest) {
                return false;
            }
        }
        return true;
    };
    quint32 screen = 0;
    quint8 maximised = 0;
    quint8 fullScreen = 0;
    // Qt stores the window state's own bit in each flag (2 maximised, 4 full screen), and reads
    // any value other than 0 as set; 1 is taken as well, as before.
    return corners(8) && reader.number(screen) && reader.byte(maximised) &&
           (maximised == 0 || maximised == 1 || maximised == Qt::WindowMaximized) && reader.byte(fullScreen) &&
           (fullScreen == 0 || fullScreen == 1 || fullScreen == Qt::WindowFullScreen) &&
           (major < 2 || reader.skip(4)) && corners(major < 3 ? 0 : 4);
}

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
