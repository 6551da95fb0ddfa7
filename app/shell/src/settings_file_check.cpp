#include "settings_file_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDataStream>
#include <QFile>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "settings_ini_text.h"

namespace settings_check {
namespace {

// How Qt marks a value stored as a data stream, and a date and time stored as one.
QLatin1String const kVariantPrefix("@Variant(");
QLatin1String const kDateTimePrefix("@DateTime(");

// Walks Qt's data stream of a stored value (stream version 4.0, the one the settings format
// uses) without allocating anything. Only types whose layout is known are accepted; within
// containers every element must be present in the bytes, so the count the reader reserves
// for is bounded by the bytes given.
class StreamWalker {
public:
    explicit StreamWalker(QByteArray const& bytes)
        : data_(reinterpret_cast<unsigned char const*>(bytes.constData())), left_(static_cast<quint64>(bytes.size())) {}

    bool TopLevel() {
        quint32 type = 0;
        if (!Number(type)) {
            return false;
        }
        // A font's reader reads texts piece by piece and fields of fixed size: safe as a whole.
        constexpr quint32 kFont = 64;
        return type == kFont || Value(type, 0);
    }

private:
    static constexpr int kMaxDepth = 32;
    static constexpr quint32 kNull = 0xffffffffu;

    bool Skip(quint64 count) {
        if (count > left_) {
            return false;
        }
        data_ += count;
        left_ -= count;
        return true;
    }

    bool Number(quint32& value) {
        if (left_ < 4) {
            return false;
        }
        value = (quint32{data_[0]} << 24) | (quint32{data_[1]} << 16) | (quint32{data_[2]} << 8) | quint32{data_[3]};
        return Skip(4);
    }

    bool Bytes() {
        quint32 size = 0;
        return Number(size) && (size == kNull || Skip(size));
    }

    bool Text() {
        quint32 size = 0;
        return Number(size) && (size == kNull || (size % 2 == 0 && Skip(size)));
    }

    bool Variant(int depth) {
        quint32 type = 0;
        return Number(type) && Value(type, depth);
    }

    template <typename Element>
    bool Elements(Element const& element) {
        quint32 count = 0;
        if (!Number(count)) {
            return false;
        }
        for (quint32 i = 0; i < count; ++i) {
            if (!element()) {
                return false;
            }
        }
        return true;
    }

    bool Value(quint32 type, int depth) {
        if (depth > kMaxDepth) {
            return false;
        }
        switch (type) {
            case 0: return Text();  // an invalid value carries an empty text in this version
            case 1: return Skip(1);                   // bool
            case 2: case 3: case 14: case 15: return Skip(4);  // int, uint, date, time
            case 135: return Skip(4);                 // float, by its number of this stream version
            case 4: case 5: case 6: return Skip(8);   // 64-bit integers, double
            case 7: return Skip(2);                   // char
            case 8:                                   // map
                return Elements([&] { return Text() && Variant(depth + 1); });
            case 9: return Elements([&] { return Variant(depth + 1); });   // list
            case 10: case 18: return Text();          // text, locale
            case 17: return Bytes();                  // URL, stored as its encoded bytes
            case 11: return Elements([&] { return Text(); });              // text list
            case 12: return Bytes();
            case 13: {                                // bit array
                quint32 bits = 0;
                return Number(bits) && Skip((quint64{bits} + 7) / 8);
            }
            case 16: return Skip(9);                  // date, time and time spec
            case 19: case 23: case 30: return Skip(16);  // rect, line, uuid
            case 20: case 24: return Skip(32);        // rect and line of doubles
            case 21: case 25: return Skip(8);         // size, point
            case 22: case 26: return Skip(16);        // size and point of doubles
            case 67: return Skip(11);                 // colour
            // A type whose reader may reserve what the bytes do not hold, and a hash (28), whose
            // reader compares each key with every earlier one of the same hash value: keys can
            // be chosen so that all share one, and the program stores no hash.
            default: return false;
        }
    }

    unsigned char const* data_;
    quint64 left_;
};

// A date and time in the form Qt stores it after "@DateTime(" (data stream version 5.6): its
// type, a null flag, the day, the time of day and the time spec, and for an offset from UTC
// the offset. A time zone's form is refused: nothing in the program stores one.
bool IsReadableStoredDateTime(QByteArray const& stream) {
    constexpr int kType = 16;
    constexpr int kPlain = 18;  // type, flag, day, time, spec
    if (stream.size() < kPlain) {
        return false;
    }
    auto const byte = [&stream](int i) { return static_cast<quint32>(static_cast<unsigned char>(stream[i])); };
    quint32 const type = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
    quint32 const spec = byte(kPlain - 1);
    int const size = spec == 0 || spec == 1 ? kPlain : spec == 2 ? kPlain + 4 : -1;
    return type == kType && size > 0 && stream.size() >= size;
}

// The reader's blanks at a line's start: a form feed or vertical tab there is part of the line.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Qt's line rule: a backslash takes the next byte (a line end too), quotes run across line
// ends, the first '=' outside quotes parts key from value, and a ';' outside quotes ends the
// line; a line that begins with ';' is a comment up to the line end, never continued.
struct LineScan {
    int start = 0;
    int end = 0;     // one past the line's last byte, before its line end
    int equals = -1;
};

bool NextLine(QByteArray const& data, int& position, LineScan& line) {
    int const size = data.size();
    line.equals = -1;
    bool quoted = false;
    int start = position;
    while (start < size && IsSpace(data[start])) {
        ++start;
    }
    int i = start;
    while (i < size) {
        char const c = data[i++];
        if (c == '=') {
            if (!quoted && line.equals < 0) {
                line.equals = i - 1;
            }
        } else if (c == '\n' || c == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!quoted) {
                --i;
                break;
            }
        } else if (c == '\\') {
            if (i < size) {
                char const next = data[i++];
                if (i < size && ((next == '\n' && data[i] == '\r') || (next == '\r' && data[i] == '\n'))) {
                    ++i;
                }
            }
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ';') {
            if (i == start + 1) {
                while (i < size && data[i] != '\n' && data[i] != '\r') {
                    ++i;
                }
                while (i < size && IsSpace(data[i])) {
                    ++i;
                }
                start = i;
            } else if (!quoted) {
                --i;
                break;
            }
        }
    }
    position = i;
    line.start = start;
    line.end = i;
    return i > start;
}

QString Decode(QByteArray const& data, int from, int to, bool utf8) {
    return utf8 ? QString::fromUtf8(data.constData() + from, to - from)
                : QString::fromLatin1(data.constData() + from, to - from);
}

// A key or group name: "%XX" and "%UXXXX" are characters, a backslash a '/'.
QString KeyName(QByteArray const& data, int from, int to) {
    QString name;
    int i = from;
    while (i < to) {
        char const c = data[i];
        if (c == '\\') {
            name += QLatin1Char('/');
            ++i;
            continue;
        }
        if (c == '%' && i + 1 < to) {
            int const digits = data[i + 1] == 'U' ? 4 : 2;
            int const first = data[i + 1] == 'U' ? i + 2 : i + 1;
            bool ok = false;
            uint const code = first + digits <= to ? data.mid(first, digits).toUInt(&ok, 16) : 0;
            if (ok) {
                name += QChar(static_cast<ushort>(code));
                i = first + digits;
                continue;
            }
        }
        name += QLatin1Char(c);
        ++i;
    }
    return name;
}

void ChopSpaces(QString& text, int limit) {
    while (text.size() > limit && (text.endsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char('\t')))) {
        text.chop(1);
    }
}

// A value's texts as Qt's reader undoes its escapes, quotes and commas; true when it is a list.
bool ValueTexts(QByteArray const& data, int from, int to, bool utf8, QStringList& elements) {
    static char const kSimple[] = "a\ab\bf\fn\nr\rt\tv\v\"\"?\?''\\\\";
    bool list = false;
    bool inQuotes = false;
    bool quoted = false;
    bool endsInBackslash = false;
    QString text;
    int i = from;
    auto const skipSpaces = [&] {
        while (i < to && (data[i] == ' ' || data[i] == '\t')) {
            ++i;
        }
    };
    skipSpaces();
    int chopLimit = 0;
    while (i < to) {
        char const c = data[i];
        if (c == '\\') {
            if (++i >= to) {
                endsInBackslash = true;
                break;
            }
            char const e = data[i++];
            char const* simple = nullptr;
            for (char const* p = kSimple; *p != '\0'; p += 2) {
                if (*p == e) {
                    simple = p;
                    break;
                }
            }
            if (simple != nullptr) {
                text += QLatin1Char(simple[1]);
            } else if (e == 'x' || (e >= '0' && e <= '7')) {
                bool const hex = e == 'x';
                uint value = hex ? 0u : static_cast<uint>(e - '0');
                bool any = !hex;
                while (i < to) {
                    char const d = static_cast<char>(std::tolower(static_cast<unsigned char>(data[i])));
                    if (hex && std::isxdigit(static_cast<unsigned char>(d))) {
                        value = (value << 4) + static_cast<uint>(d <= '9' ? d - '0' : d - 'a' + 10);
                    } else if (!hex && d >= '0' && d <= '7') {
                        value = (value << 3) + static_cast<uint>(d - '0');
                    } else {
                        break;
                    }
                    any = true;
                    ++i;
                }
                if (any) {
                    text += QChar(static_cast<ushort>(value));
                }
            } else if (e == '\n' || e == '\r') {
                if (i < to && (data[i] == '\n' || data[i] == '\r') && data[i] != e) {
                    ++i;
                }
            }
            chopLimit = text.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipSpaces();
                chopLimit = text.size();
            }
        } else if (c == ',' && !inQuotes) {
            if (!quoted) {
                ChopSpaces(text, chopLimit);
            }
            list = true;
            elements << text;
            text.clear();
            quoted = false;
            ++i;
            skipSpaces();
            chopLimit = 0;
        } else {
            int j = i + 1;
            while (j < to && data[j] != '\\' && data[j] != '"' && data[j] != ',') {
                ++j;
            }
            text += Decode(data, i, j, utf8);
            i = j;
        }
    }
    // A backslash that ends the value ends the reader's pass before it chops blanks.
    if (!quoted && !endsInBackslash) {
        ChopSpaces(text, chopLimit);
    }
    elements << text;
    return list;
}

// Whether one text of a value is a stored form that is unsafe to read.
bool IsDamaged(QString const& element) {
    if (!element.startsWith(QLatin1Char('@')) || !element.endsWith(QLatin1Char(')'))) {
        return false;  // read as the text it is
    }
    if (element.startsWith(kVariantPrefix)) {
        return !IsReadableStoredVariant(element.mid(kVariantPrefix.size()).toLatin1());
    }
    if (element.startsWith(kDateTimePrefix)) {
        return !IsReadableStoredDateTime(element.mid(kDateTimePrefix.size()).toLatin1());
    }
    return false;
}

// One key line as Qt's reader converts it.
struct KeyLine {
    QString section;        // the group's name with its '/', empty before the first header
    QString name;           // "group/key"
    QStringList elements;   // the value's texts, escapes undone
    bool list = false;
};

// Qt's marked forms of a value's text: "@ByteArray(...)", a data stream, geometry, "@@" for a
// text that begins with '@'; anything else is the text itself.
QVariant StoredValue(QString const& text) {
    if (!text.startsWith(QLatin1Char('@'))) {
        return text;
    }
    if (text.endsWith(QLatin1Char(')'))) {
        auto const inner = [&text](int open) { return text.mid(open + 1, text.size() - open - 2); };
        auto const numbers = [&](int open, int count, int* out) {
            // As Qt's reader splits them: every ')' ends a number as a space does, without
            // starting the next one afresh.
            QStringList parts;
            QString part;
            for (QChar const c : inner(open) + QLatin1Char(')')) {
                if (c == QLatin1Char(')')) {
                    parts << part;
                } else if (c == QLatin1Char(' ')) {
                    parts << part;
                    part.clear();
                } else {
                    part += c;
                }
            }
            for (int i = 0; i < parts.size() && parts.size() == count; ++i) {
                out[i] = parts[i].toInt();
            }
            return parts.size() == count;
        };
        int n[4] = {};
        if (text.startsWith(QLatin1String("@ByteArray("))) {
            return inner(10).toLatin1();
        }
        if (text.startsWith(QLatin1String("@String("))) {
            return inner(7);
        }
        bool const dateTime = text.startsWith(kDateTimePrefix);
        if (dateTime || text.startsWith(kVariantPrefix)) {
            // Checked by IsDamaged before: the reader stays within these bytes.
            QByteArray stream = text.mid(dateTime ? kDateTimePrefix.size() : kVariantPrefix.size()).toLatin1();
            QDataStream in(&stream, QIODevice::ReadOnly);
            in.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            QVariant value;
            in >> value;
            return value;
        }
        if (text.startsWith(QLatin1String("@Rect(")) && numbers(5, 4, n)) {
            return QRect(n[0], n[1], n[2], n[3]);
        }
        if (text.startsWith(QLatin1String("@Size(")) && numbers(5, 2, n)) {
            return QSize(n[0], n[1]);
        }
        if (text.startsWith(QLatin1String("@Point(")) && numbers(6, 2, n)) {
            return QPoint(n[0], n[1]);
        }
        if (text == QLatin1String("@Invalid()")) {
            return {};
        }
    }
    return text.startsWith(QLatin1String("@@")) ? QVariant(text.mid(1)) : QVariant(text);
}

// A list's value: texts, unless one element is marked, when every element is converted.
// The elements are converted from their texts as written, not as unescaped so far.
QVariant ListValue(QStringList const& elements) {
    QStringList texts = elements;
    for (QString& text : texts) {
        if (text.startsWith(QLatin1String("@@"))) {
            text.remove(0, 1);
        } else if (text.startsWith(QLatin1Char('@'))) {
            QVariantList values;
            for (QString const& each : elements) {
                values << StoredValue(each);
            }
            return values;
        }
    }
    return texts;
}

}  // namespace

bool IsReadableStoredVariant(QByteArray const& stream) { return StreamWalker(stream).TopLevel(); }

QString Beyond(qint64 bytes, qint64 nameCharacters, qint64 listElements) {
    if (bytes > kLargestFile) {
        return QStringLiteral("it is larger than %1 MiB").arg(kLargestFile >> 20);
    }
    if (nameCharacters > kMostNameCharacters) {
        return QStringLiteral("its keys' names come to more than %1 characters").arg(kMostNameCharacters);
    }
    if (listElements > kMostListElements) {
        return QStringLiteral("its values come to more than %1 texts").arg(kMostListElements);
    }
    return {};
}

Reading ReadSettingsBytes(QByteArray const& data) {
    Reading reading;
    reading.bytes = data;
    auto const refuse = [&reading](QString const& problem) {
        reading.problem = problem;
        reading.refused = !problem.isEmpty();
        return reading.refused;
    };
    if (refuse(Beyond(data.size(), 0, 0))) {
        return reading;
    }
    std::vector<KeyLine> lines;
    qint64 nameCharacters = 0;
    qint64 elements = 0;
    // A file that begins with the UTF-8 mark is read as UTF-8.
    bool const utf8 = data.startsWith("\xef\xbb\xbf");
    int position = utf8 ? 3 : 0;
    QString section;
    LineScan line;
    while (NextLine(data, position, line)) {
        if (data[line.start] == '[') {
            int const close = data.indexOf(']', line.start);
            int const nameEnd = close < 0 || close >= line.end ? line.end : close;
            QByteArray const header = data.mid(line.start + 1, nameEnd - line.start - 1).trimmed();
            if (header.compare("general", Qt::CaseInsensitive) == 0) {
                section.clear();
            } else if (header.compare("%general", Qt::CaseInsensitive) == 0) {
                section = QString::fromLatin1(header.mid(1)) + QLatin1Char('/');
            } else {
                section = KeyName(header, 0, header.size()) + QLatin1Char('/');
            }
            continue;
        }
        if (line.equals < 0) {
            continue;
        }
        int keyEnd = line.equals;
        while (keyEnd > line.start && (data[keyEnd - 1] == ' ' || data[keyEnd - 1] == '\t')) {
            --keyEnd;
        }
        // The reader names every key line by its group and key, each name a copy of its own: a
        // long group's header before many keys would cost their product.
        nameCharacters += section.size() + (keyEnd - line.start);
        KeyLine key;
        key.section = section;
        key.name = section + KeyName(data, line.start, keyEnd);
        key.list = ValueTexts(data, line.equals + 1, line.end, utf8, key.elements);
        // A value of one text is bounded by its key's name and the bytes.
        elements += key.list ? key.elements.size() : 0;
        if (refuse(Beyond(0, nameCharacters, elements))) {
            return reading;
        }
        lines.push_back(std::move(key));
    }
    // The reader gathers the lines of each group, repeated headers included, and converts the
    // groups in the order of their names; of a key's lines the last one wins.
    std::stable_sort(lines.begin(), lines.end(),
                     [](KeyLine const& a, KeyLine const& b) { return a.section < b.section; });
    for (KeyLine const& key : lines) {
        // A name the settings object would look up otherwise ("g/" for an empty key) gives no value.
        QString const& name = key.name;
        if (name.isEmpty() || settings_ini::NormalizedKey(name) != name) {
            continue;
        }
        if (std::any_of(key.elements.cbegin(), key.elements.cend(), IsDamaged)) {
            if (!reading.values.contains(name)) {
                reading.damaged.insert(name, key.list ? key.elements : QStringList{key.elements.first()});
            }
            continue;
        }
        reading.values.insert(name, key.list ? ListValue(key.elements) : StoredValue(key.elements.first()));
        reading.damaged.remove(name);
    }
    // A stored list is written element by element, and other values in other forms than the
    // file's: what is read must be within the bounds as the store writes it.
    reading.lines = settings_ini::IniLines(reading.values, reading.damaged);
    settings_ini::Text const text = reading.lines.text();
    QString const beyond = Beyond(text.bytes.size(), text.nameCharacters, text.listElements);
    if (refuse(beyond.isEmpty() ? beyond : QStringLiteral("as this program writes it, ") + beyond)) {
        reading.values.clear();
        reading.damaged.clear();
    }
    return reading;
}

Reading ReadSettingsFile(QString const& path) {
    Reading reading;
    QByteArray const name = QFile::encodeName(path);
    // A device or a FIFO is not even opened; one put in the file's place between this look and
    // the opening is opened without waiting, and judged by what was opened.
    struct stat first {};
    if (::stat(name.constData(), &first) == 0 && !S_ISREG(first.st_mode)) {
        reading.problem = QStringLiteral("it is not a regular file");
        reading.refused = true;
        return reading;
    }
    int const fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) {
            reading.problem = QString::fromLocal8Bit(std::strerror(errno));
        }
        return reading;  // absent: the first start
    }
    struct stat info {};
    QByteArray bytes;
    if (::fstat(fd, &info) != 0) {
        reading.problem = QString::fromLocal8Bit(std::strerror(errno));
    } else if (!S_ISREG(info.st_mode)) {
        reading.problem = QStringLiteral("it is not a regular file");
        reading.refused = true;
    } else if (!(reading.problem = Beyond(info.st_size, 0, 0)).isEmpty()) {
        reading.refused = true;
    } else {
        // One byte more than the bound tells a file that grew while it was read.
        bytes.resize(static_cast<int>(kLargestFile + 1));
        qint64 got = 0;
        while (got < bytes.size()) {
            ssize_t const n = ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                reading.problem = QString::fromLocal8Bit(std::strerror(errno));
                break;
            }
            if (n == 0) {
                break;
            }
            got += n;
        }
        bytes.resize(static_cast<int>(got));
    }
    ::close(fd);
    if (!reading.problem.isEmpty()) {
        return reading;
    }
    return ReadSettingsBytes(bytes);
}

}  // namespace settings_check
