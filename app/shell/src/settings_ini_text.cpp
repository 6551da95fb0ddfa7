#include "settings_ini_text.h"

#include <QDataStream>
#include <QDateTime>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>

#include <iterator>
#include <utility>

namespace settings_ini {
namespace {

bool IsHexDigit(ushort c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A key or group name: letters, digits, '_', '-' and '.' stay, '/' is a backslash, anything
// else "%XX" or "%UXXXX".
QByteArray KeyText(QString const& key) {
    QByteArray text;
    text.reserve(key.size());
    for (QChar const character : key) {
        ushort const c = character.unicode();
        if (c == '/') {
            text += '\\';
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                   c == '-' || c == '.') {
            text += static_cast<char>(c);
        } else if (c <= 0xff) {
            text += '%' + QByteArray::number(c, 16).toUpper().rightJustified(2, '0');
        } else {
            text += "%U" + QByteArray::number(c, 16).toUpper().rightJustified(4, '0');
        }
    }
    return text;
}

// A value's text with the reader's escapes: only printable ASCII stays as it is. A numeric
// escape runs on while hex digits follow, so a digit after one is escaped as well. Quotes keep
// the separators and the blanks at either end; true when the text needs them.
bool Escape(QString const& text, QByteArray& sink) {
    static char const kHex[] = "0123456789abcdef";
    // "\x" and the code in lower-case hex without leading zeros.
    auto const numeric = [&sink](ushort c) {
        int const digits = c < 0x10 ? 1 : c < 0x100 ? 2 : c < 0x1000 ? 3 : 4;
        char code[6] = {'\\', 'x'};
        for (int i = digits - 1, value = c; i >= 0; --i, value >>= 4) {
            code[2 + i] = kHex[value & 0xf];
        }
        sink.append(code, 2 + digits);
    };
    bool quote = text.startsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char(' '));
    bool afterNumeric = false;
    for (QChar const character : text) {
        ushort const c = character.unicode();
        if (afterNumeric && IsHexDigit(c)) {
            numeric(c);
            continue;
        }
        afterNumeric = false;
        switch (c) {
            case '\\': sink.append("\\\\", 2); break;
            case '"': sink.append("\\\"", 2); break;
            case '\n': sink.append("\\n", 2); break;
            case '\r': sink.append("\\r", 2); break;
            case '\t': sink.append("\\t", 2); break;
            default:
                if (c < 0x20 || c >= 0x7f) {
                    numeric(c);
                    afterNumeric = true;
                } else {
                    quote = quote || c == ';' || c == ',' || c == '=';
                    sink.append(static_cast<char>(c));
                }
        }
    }
    return quote;
}

QByteArray EscapedText(QString const& text) {
    QByteArray escaped;
    escaped.reserve(text.size());
    bool const quote = Escape(text, escaped);
    return quote ? '"' + escaped + '"' : escaped;
}

// Every byte as one character, zero bytes included.
QString Latin1(QByteArray const& bytes) { return QString::fromLatin1(bytes.constData(), bytes.size()); }

// The bytes of a data stream as the text the reader takes them from, one character a byte.
QString StreamText(char const* mark, QVariant const& value, QDataStream::Version version) {
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(version);
        stream << value;
    }
    return QLatin1String(mark) + Latin1(bytes) + QLatin1Char(')');
}

// One value in the reader's marked forms: plain texts and numbers as they are, a text that
// begins with '@' with one more, bytes, geometry and anything else marked by their kind.
QString ValueText(QVariant const& value) {
    switch (value.userType()) {
        case QMetaType::UnknownType:
            return QStringLiteral("@Invalid()");
        case QMetaType::QByteArray:
            return QStringLiteral("@ByteArray(") + Latin1(value.toByteArray()) + QLatin1Char(')');
        case QMetaType::QString:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Bool:
        case QMetaType::Double: {
            QString const text = value.toString();
            if (text.contains(QChar(0))) {
                return QStringLiteral("@String(") + text + QLatin1Char(')');
            }
            return text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text;
        }
        case QMetaType::QRect: {
            QRect const r = value.toRect();
            return QStringLiteral("@Rect(%1 %2 %3 %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        }
        case QMetaType::QSize: {
            QSize const s = value.toSize();
            return QStringLiteral("@Size(%1 %2)").arg(s.width()).arg(s.height());
        }
        case QMetaType::QPoint: {
            QPoint const p = value.toPoint();
            return QStringLiteral("@Point(%1 %2)").arg(p.x()).arg(p.y());
        }
        case QMetaType::QDateTime:
            return StreamText("@DateTime(", value, QDataStream::Qt_5_6);
        default:
            return StreamText("@Variant(", value, QDataStream::Qt_4_0);
    }
}

// A value's right-hand side, and the number of its texts. A list other than one of a single
// element is written element by element (an empty one as no value); the reader gives such a list
// back as a list of texts.
QByteArray ValueLine(QVariant const& value, int& texts) {
    bool const list = value.userType() == QMetaType::QStringList ||
                      (value.userType() == QMetaType::QVariantList && value.toList().size() != 1);
    texts = 1;
    if (!list) {
        return EscapedText(ValueText(value));
    }
    QVariantList const elements = value.toList();
    if (elements.isEmpty()) {
        return "@Invalid()";
    }
    texts = elements.size();
    QByteArray line;
    for (int i = 0; i < elements.size(); ++i) {
        // A separator before every element but the first, even after empty ones ("", "" is ", ").
        if (i != 0) {
            line += ", ";
        }
        line += EscapedText(ValueText(elements.at(i)));
    }
    return line;
}

}  // namespace

QString NormalizedKey(QString const& key) {
    if (!key.startsWith(QLatin1Char('/')) && !key.endsWith(QLatin1Char('/')) && !key.contains(QLatin1String("//"))) {
        return key;
    }
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

namespace {

// A key's group (empty for a top-level key) and its name within the group.
std::pair<QString, QString> Split(QString const& key) {
    int const slash = key.indexOf(QLatin1Char('/'));
    return slash < 0 ? std::make_pair(QString(), key) : std::make_pair(key.left(slash), key.mid(slash + 1));
}

QByteArray Header(QString const& group) {
    if (group.isEmpty()) {
        return "[General]\n";
    }
    if (group.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0) {
        return "[%General]\n";  // the reader's name for a group called so
    }
    return '[' + KeyText(group) + "]\n";
}

}  // namespace

IniLines::IniLines(QMap<QString, QVariant> const& values, QMap<QString, QStringList> const& kept) {
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        set(it.key(), it.value());
    }
    // A kept value's texts as they were, each escaped as a text: read back, they are the same texts.
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        QByteArray line;
        for (int i = 0; i < it.value().size(); ++i) {
            line += (i == 0 ? "" : ", ") + EscapedText(it.value().at(i));
        }
        put(it.key(), line, it.value().size());
    }
}

void IniLines::set(QString const& key, QVariant const& value) {
    int texts = 0;
    QByteArray const line = ValueLine(value, texts);
    put(key, line, texts);
}

void IniLines::put(QString const& key, QByteArray const& value, int texts) {
    std::pair<QString, QString> const parts = Split(NormalizedKey(key));
    QByteArray line = KeyText(parts.second);
    int const name = line.size();
    line.reserve(name + 1 + value.size());
    line.append('=').append(value);
    // As the reader counts them: a line of one text is no list.
    groups_[parts.first].insert(parts.second, Line{line, name, texts > 1 ? texts : 0});
}

void IniLines::remove(QString const& key) {
    QString const normal = NormalizedKey(key);
    if (normal.isEmpty()) {
        groups_.clear();
        return;
    }
    std::pair<QString, QString> const parts = Split(normal);
    if (parts.first.isEmpty()) {
        // A top-level key, and the group of its name.
        groups_[QString()].remove(parts.second);
        groups_.remove(parts.second);
        return;
    }
    auto group = groups_.find(parts.first);
    if (group == groups_.end()) {
        return;
    }
    QString const below = parts.second + QLatin1Char('/');
    for (auto it = group->lowerBound(parts.second); it != group->end() && it.key().startsWith(parts.second);) {
        it = it.key() == parts.second || it.key().startsWith(below) ? group->erase(it) : std::next(it);
    }
}

bool IniLines::holds(QString const& key, QVariant const& value) const {
    std::pair<QString, QString> const parts = Split(NormalizedKey(key));
    auto const group = groups_.constFind(parts.first);
    if (group == groups_.cend()) {
        return false;
    }
    auto const line = group->constFind(parts.second);
    int texts = 0;
    return line != group->cend() && line->bytes.mid(line->nameBytes + 1) == ValueLine(value, texts);
}

Text IniLines::text() const {
    Text text;
    for (auto group = groups_.cbegin(); group != groups_.cend(); ++group) {
        if (group.value().isEmpty()) {
            continue;
        }
        if (!text.bytes.isEmpty()) {
            text.bytes += '\n';
        }
        text.bytes += Header(group.key());
        // The reader names each key by its group with a '/' and the key as the file spells it.
        int const section = group.key().isEmpty() ? 0 : group.key().size() + 1;
        for (auto it = group.value().cbegin(); it != group.value().cend(); ++it) {
            text.bytes += it.value().bytes;
            text.bytes += '\n';
            text.nameCharacters += section + it.value().nameBytes;
            text.listElements += it.value().listElements;
        }
    }
    return text;
}

}  // namespace settings_ini
