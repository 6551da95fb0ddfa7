#include "settings_file_check.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSet>
#include <QSettings>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <utilx/file/user_file.h>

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

// The file's bytes as an anonymous file in memory, for Qt's reader to take apart by its path.
class InMemoryFile {
public:
    explicit InMemoryFile(QByteArray const& bytes) {
        fd_ = ::memfd_create("kelvane-settings", MFD_CLOEXEC);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        for (qint64 written = 0; written < bytes.size();) {
            ssize_t const n = ::write(fd_, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                error_ = n < 0 ? errno : EIO;
                return;
            }
            written += n;
        }
        // Qt keeps what it has read of a file by its path, size and time; a number that is
        // reused must never be mistaken for a copy read before.
        static std::atomic<long> copies{0};
        timespec const stamp{copies.fetch_add(1) + 1, 0};
        timespec const times[2] = {stamp, stamp};
        if (::futimens(fd_, times) != 0 || ::access(path().toLatin1().constData(), R_OK) != 0) {
            error_ = errno;
        }
    }
    ~InMemoryFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    InMemoryFile(InMemoryFile const&) = delete;
    InMemoryFile& operator=(InMemoryFile const&) = delete;

    // Empty when the copy is complete, otherwise why it is not.
    QString problem() const { return error_ == 0 ? QString() : QString::fromLocal8Bit(std::strerror(error_)); }
    QString path() const { return QStringLiteral("/proc/self/fd/%1").arg(fd_); }

private:
    int fd_ = -1;
    int error_ = 0;
};

// One key line of the file as Qt's reader takes it apart. Every key line is converted when its
// group is read, a repeated key's as well as the one that wins, so each is judged on its own.
struct KeyLine {
    int start = 0;          // first byte of the line
    int end = 0;            // one past its last byte, its line end included
    QByteArray header;      // the group's header line as written; empty before the first header
    QString name;           // "group/key"
    QStringList elements;   // the value's texts, escapes undone
    bool list = false;
    bool damaged = false;

    bool sameValueAs(KeyLine const& other) const {
        return name == other.name && elements == other.elements && list == other.list;
    }
};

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

// The reader names every key line by its group and key, each name a copy of its own: a long
// group's header before many keys costs their product in time and memory. A settings file of the
// program's own comes to a few thousand characters of names.
constexpr qint64 kMostNameCharacters = qint64{4} << 20;

// Every key line of the file, in order, each judged as Qt's reader would convert it. Stops, and
// sets tooLong, once the names come to more than kMostNameCharacters.
std::vector<KeyLine> KeyLines(QByteArray const& data, bool* tooLong = nullptr) {
    std::vector<KeyLine> lines;
    qint64 nameCharacters = 0;
    // A file that begins with the UTF-8 mark is read as UTF-8.
    bool const utf8 = data.startsWith("\xef\xbb\xbf");
    int position = utf8 ? 3 : 0;
    QByteArray header;
    QString group;
    LineScan line;
    while (NextLine(data, position, line)) {
        char const first = data[line.start];
        if (first == '[') {
            int const close = data.indexOf(']', line.start);
            int const nameEnd = close < 0 || close >= line.end ? line.end : close;
            header = data.mid(line.start, line.end - line.start);
            QByteArray const section = data.mid(line.start + 1, nameEnd - line.start - 1).trimmed();
            if (section.compare("general", Qt::CaseInsensitive) == 0) {
                group.clear();
            } else if (section.compare("%general", Qt::CaseInsensitive) == 0) {
                group = QString::fromLatin1(section.mid(1)) + QLatin1Char('/');
            } else {
                group = KeyName(section, 0, section.size()) + QLatin1Char('/');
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
        nameCharacters += group.size() + (keyEnd - line.start);
        if (nameCharacters > kMostNameCharacters) {
            if (tooLong != nullptr) {
                *tooLong = true;
            }
            break;
        }
        KeyLine key;
        key.start = line.start;
        key.end = line.end;
        // The line's own end goes with it; a ';' that ended it stays as the comment it begins.
        if (key.end < data.size() && (data[key.end] == '\n' || data[key.end] == '\r')) {
            char const c = data[key.end++];
            if (key.end < data.size() && (data[key.end] == '\n' || data[key.end] == '\r') && data[key.end] != c) {
                ++key.end;
            }
        }
        key.header = header;
        key.name = group + KeyName(data, line.start, keyEnd);
        key.list = ValueTexts(data, line.equals + 1, line.end, utf8, key.elements);
        key.damaged = std::any_of(key.elements.cbegin(), key.elements.cend(), IsDamaged);
        lines.push_back(std::move(key));
    }
    return lines;
}

// The bytes without the damaged key lines, every other byte as it was; in one pass, so that
// many damaged lines cost no more than the bytes around them.
QByteArray WithoutDamaged(QByteArray const& raw, std::vector<KeyLine> const& lines) {
    QByteArray kept;
    kept.reserve(raw.size());
    int from = 0;
    for (KeyLine const& line : lines) {
        if (line.damaged) {
            kept.append(raw.constData() + from, line.start - from);
            from = line.end;
        }
    }
    kept.append(raw.constData() + from, raw.size() - from);
    return kept;
}

// Whether bytes hold exactly the undamaged key lines of `lines`, in their order, and nothing damaged.
bool HoldsExactly(QByteArray const& bytes, std::vector<KeyLine> const& lines) {
    std::vector<KeyLine> const now = KeyLines(bytes);
    auto theirs = now.cbegin();
    for (KeyLine const& line : lines) {
        if (line.damaged) {
            continue;
        }
        if (theirs == now.cend() || theirs->damaged || !theirs->sameValueAs(line)) {
            return false;
        }
        ++theirs;
    }
    return theirs == now.cend();
}

// The undamaged key lines alone, under their groups' headers, byte for byte as written. A header
// is written again only where the group changes, so the copy is never much larger than the file.
QByteArray GoodLinesOnly(QByteArray const& raw, std::vector<KeyLine> const& lines) {
    QByteArray safe = raw.startsWith("\xef\xbb\xbf") ? raw.left(3) : QByteArray();
    QByteArray const* written = nullptr;
    for (KeyLine const& line : lines) {
        if (!line.damaged) {
            // Lines of one group share its header's bytes: comparing where they lie is enough.
            if (written == nullptr || written->constData() != line.header.constData()) {
                safe += (line.header.isEmpty() ? QByteArray("[General]") : line.header) + '\n';
                written = &line.header;
            }
            safe.append(raw.constData() + line.start, line.end - line.start);
            safe += '\n';
        }
    }
    return safe;
}

// Every value of safe bytes, as the store would read them.
QMap<QString, QVariant> ValuesOf(QByteArray const& safe, QString* problem) {
    QMap<QString, QVariant> values;
    InMemoryFile file(safe);
    *problem = file.problem();
    if (problem->isEmpty()) {
        QSettings reader(file.path(), QSettings::IniFormat);
        for (QString const& key : reader.allKeys()) {
            values.insert(key, reader.value(key));
        }
    }
    return values;
}

}  // namespace

bool IsReadableStoredVariant(QByteArray const& stream) { return StreamWalker(stream).TopLevel(); }

bool ReadSettingsBytes(QString const& path, QByteArray* raw, QString* problem) {
    raw->clear();
    QByteArray const name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) {
        if (errno == ENOENT) {
            return true;  // absent: the first start
        }
        *problem = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *problem = QStringLiteral("it is not a regular file");
        return false;
    }
    // A settings file of the program's own is a few KiB; one far larger is not read at all.
    constexpr qint64 kLargest = kLargestFile;
    if (info.st_size > kLargest) {
        *problem = QStringLiteral("it is larger than %1 MiB").arg(kLargest >> 20);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = file.errorString();
        return false;
    }
    *raw = file.read(kLargest + 1);
    if (file.error() != QFileDevice::NoError) {
        *problem = file.errorString();
        return false;
    }
    file.close();
    if (raw->size() != info.st_size) {
        // Changed while read, or not read whole: what was read says nothing about the file.
        *problem = QStringLiteral("it could not be read whole (%1 of %2 bytes)")
                       .arg(raw->size())
                       .arg(static_cast<qint64>(info.st_size));
        return false;
    }
    return true;
}

bool ReadSettingsValues(QByteArray const& raw, QMap<QString, QVariant>* values, QStringList* skipped,
                        QString* problem) {
    std::vector<KeyLine> const lines = KeyLines(raw);
    for (KeyLine const& line : lines) {
        if (line.damaged && !skipped->contains(line.name)) {
            *skipped << line.name;
        }
    }
    QByteArray const safe = skipped->isEmpty() ? raw : GoodLinesOnly(raw, lines);
    if (!skipped->isEmpty() && !HoldsExactly(safe, lines)) {
        *problem = QStringLiteral("its other values cannot be told apart from the damaged ones");
        return false;
    }
    *values = ValuesOf(safe, problem);
    return problem->isEmpty();
}

Verdict CheckSettingsFile(QString const& path) {
    Verdict verdict;
    QByteArray const name = QFile::encodeName(path);
    QByteArray raw;
    if (!ReadSettingsBytes(path, &raw, &verdict.problem)) {
        verdict.useFile = false;
        return verdict;
    }

    bool tooLong = false;
    std::vector<KeyLine> const lines = KeyLines(raw, &tooLong);
    if (tooLong) {
        verdict.useFile = false;
        verdict.problem = QStringLiteral("its keys' names come to more than %1 characters").arg(kMostNameCharacters);
        return verdict;
    }
    QSet<QString> named;
    for (KeyLine const& line : lines) {
        if (line.damaged && !named.contains(line.name)) {
            named.insert(line.name);
            verdict.skipped << line.name;
        }
    }
    if (verdict.skipped.isEmpty()) {
        QString problem;
        verdict.values = ValuesOf(raw, &problem);
        verdict.othersRead = problem.isEmpty();
        verdict.bytes = raw;
        return verdict;
    }

    // The lines come out only when the rest reads exactly as before, with nothing damaged left.
    QByteArray const cleaned = WithoutDamaged(raw, lines);
    if (!HoldsExactly(cleaned, lines)) {
        verdict.useFile = false;
        verdict.problem = QStringLiteral("its damaged values cannot be taken out without changing others");
    } else {
        try {
            utilx::file::writeReplacing(name.toStdString(), cleaned.constData(),
                                        static_cast<std::size_t>(cleaned.size()));
            QString problem;
            verdict.values = ValuesOf(cleaned, &problem);
            verdict.othersRead = problem.isEmpty();
            verdict.bytes = cleaned;
            return verdict;
        } catch (utilx::file::UserFileError const& error) {
            verdict.useFile = false;
            verdict.problem = QStringLiteral("its damaged values cannot be taken out (%1)")
                                  .arg(QString::fromLocal8Bit(error.what()));
        }
    }
    // The file stays as it is; its readable values, and only those, are read from a copy.
    QByteArray const safe = GoodLinesOnly(raw, lines);
    QString problem;
    if (HoldsExactly(safe, lines)) {
        verdict.values = ValuesOf(safe, &problem);
    } else {
        problem = QStringLiteral("they cannot be told apart from the damaged ones");
    }
    verdict.othersRead = problem.isEmpty();
    if (!verdict.othersRead) {
        verdict.problem += QStringLiteral("; its other values cannot be read either: ") + problem;
    }
    return verdict;
}

}  // namespace settings_check
