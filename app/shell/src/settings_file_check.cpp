#include "settings_file_check.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRegularExpression>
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
            case 28:                                  // hash
                return Elements([&] { return Text() && Variant(depth + 1); });
            case 9: return Elements([&] { return Variant(depth + 1); });   // list
            case 10: case 17: case 18: return Text();  // text, URL, locale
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
            default: return false;  // a type whose reader may reserve what the bytes do not hold
        }
    }

    unsigned char const* data_;
    quint64 left_;
};

// Whether the newline just before position ends a line that a backslash continues.
bool ContinuedBefore(QByteArray const& raw, int position) {
    int backslashes = 0;
    for (int i = position - 1; i >= 0 && raw[i] == '\\'; --i) {
        ++backslashes;
    }
    return backslashes % 2 == 1;
}

// The whole line, continuation lines and line end included, that holds position.
std::pair<int, int> LineAround(QByteArray const& raw, int position) {
    int start = position;
    while (start > 0) {
        char const before = raw[start - 1];
        if (before != '\n' && before != '\r') {
            --start;
            continue;
        }
        int newline = start - 1;
        if (newline > 0 && before == '\n' && raw[newline - 1] == '\r') {
            --newline;
        }
        if (!ContinuedBefore(raw, newline)) {
            break;
        }
        start = newline - 1;
    }
    int end = position;
    while (end < raw.size() && raw[end] != '\n' && raw[end] != '\r') {
        end += raw[end] == '\\' ? 2 : 1;
    }
    end = qMin(end, raw.size());
    while (end < raw.size() && (raw[end] == '\n' || raw[end] == '\r')) {
        ++end;
    }
    return {start, end};
}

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

// Where Qt's reader makes an '@' of the file's bytes: the character itself, or a hexadecimal or
// octal escape whose value, cut to 16 bits as the reader cuts it, is 0x40. A backslash takes the
// character after it everywhere, so "\@" and "\\" are never the start of one.
std::vector<std::pair<int, int>> AtSigns(QByteArray const& raw) {
    std::vector<std::pair<int, int>> found;
    int const size = raw.size();
    int i = 0;
    while (i < size) {
        char const c = raw[i];
        if (c == '@') {
            found.emplace_back(i, i + 1);
            ++i;
            continue;
        }
        if (c != '\\' || i + 1 == size) {
            ++i;
            continue;
        }
        char const escaped = raw[i + 1];
        int end = i + 2;
        quint16 value = 0;
        bool numeric = false;
        if (escaped == 'x') {
            for (; end < size && std::isxdigit(static_cast<unsigned char>(raw[end])); ++end) {
                char const digit = static_cast<char>(std::tolower(static_cast<unsigned char>(raw[end])));
                value = static_cast<quint16>((value << 4) + (digit <= '9' ? digit - '0' : digit - 'a' + 10));
                numeric = true;
            }
        } else if (escaped >= '0' && escaped <= '7') {
            end = i + 1;
            for (; end < size && raw[end] >= '0' && raw[end] <= '7'; ++end) {
                value = static_cast<quint16>((value << 3) + (raw[end] - '0'));
            }
            numeric = true;
        }
        if (numeric && value == '@') {
            found.emplace_back(i, end);
        }
        i = end;
    }
    return found;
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

// What Qt's reader makes of a settings file, with no stored value read as a data stream.
struct Reading {
    QString problem;  // why the file's values cannot be told; empty when they can
    // Every value as text or texts, the '@' restored, by "group/key".
    QMap<QString, QVariant> texts;
    QStringList damaged;            // "group/key" of each value that cannot be read safely
    std::vector<int> damagedAt;     // where in the bytes each damaged value's stream begins
};

// Whether one element of a value, as Qt's reader has it, is a stored form that is unsafe to read.
bool IsDamaged(QString const& element) {
    if (!element.endsWith(QLatin1Char(')'))) {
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

// Qt's reader takes apart a copy in which every '@' is a mark of its own, so that it reads no
// value as a stored form and the values found are exactly those it would read; each is then
// looked at with its '@' back in place.
Reading Read(QByteArray const& raw) {
    Reading reading;
    std::vector<std::pair<int, int>> const signs = AtSigns(raw);
    QByteArray mark = "KvAt";
    while (raw.contains(mark)) {
        mark += 'Q';
    }
    QByteArray copy;
    int from = 0;
    for (std::size_t n = 0; n < signs.size(); ++n) {
        copy += raw.mid(from, signs[n].first - from);
        copy += mark + QByteArray::number(static_cast<qulonglong>(n)) + 'Z';
        from = signs[n].second;
    }
    copy += raw.mid(from);

    InMemoryFile file(copy);
    reading.problem = file.problem();
    if (!reading.problem.isEmpty()) {
        return reading;
    }
    QRegularExpression const marks(QRegularExpression::escape(QString::fromLatin1(mark)) + QStringLiteral("(\\d+)Z"));
    auto const restored = [&marks](QString text) { return text.replace(marks, QStringLiteral("@")); };
    QSettings reader(file.path(), QSettings::IniFormat);
    for (QString const& key : reader.allKeys()) {
        QVariant const value = reader.value(key);
        QStringList const elements =
            value.type() == QVariant::StringList ? value.toStringList() : QStringList{value.toString()};
        QStringList readable;
        bool damaged = false;
        for (QString const& element : elements) {
            QString const text = restored(element);
            readable << text;
            if (!damaged && IsDamaged(text)) {
                damaged = true;
                // The mark that begins the element tells where its line is.
                QRegularExpressionMatch const first = marks.match(element);
                std::size_t const n = first.hasMatch() ? first.captured(1).toULongLong() : signs.size();
                if (n < signs.size()) {
                    reading.damagedAt.push_back(signs[n].first);
                }
            }
        }
        QString const name = restored(key);
        if (damaged) {
            reading.damaged << name;
        }
        reading.texts.insert(name, value.type() == QVariant::StringList ? QVariant(readable)
                                                                        : QVariant(readable.value(0)));
    }
    if (reader.status() == QSettings::AccessError) {
        reading.problem = QStringLiteral("its copy in memory cannot be read");
    }
    return reading;
}

// The bytes without the lines of the damaged values, every other byte as it was.
QByteArray WithoutLines(QByteArray raw, std::vector<int> const& positions) {
    std::vector<std::pair<int, int>> lines;
    for (int position : positions) {
        lines.push_back(LineAround(raw, position));
    }
    std::sort(lines.begin(), lines.end());
    // Last first, and a line that holds two damaged values only once.
    int cut = raw.size();
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        int const end = std::min(it->second, cut);
        if (it->first < end) {
            raw.remove(it->first, end - it->first);
        }
        cut = std::min(cut, it->first);
    }
    return raw;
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

Verdict CheckSettingsFile(QString const& path) {
    Verdict verdict;
    QByteArray const name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) {
        if (errno != ENOENT) {
            verdict.useFile = false;
            verdict.problem = QString::fromLocal8Bit(std::strerror(errno));
        }
        return verdict;  // absent: the first start
    }
    if (!S_ISREG(info.st_mode)) {
        verdict.useFile = false;
        verdict.problem = QStringLiteral("it is not a regular file");
        return verdict;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        verdict.useFile = false;
        verdict.problem = file.errorString();
        return verdict;
    }
    QByteArray raw = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        verdict.useFile = false;
        verdict.problem = file.errorString();
        return verdict;
    }
    file.close();

    Reading const reading = Read(raw);
    if (!reading.problem.isEmpty()) {
        verdict.useFile = false;
        verdict.problem = QStringLiteral("its values cannot be checked: ") + reading.problem;
        return verdict;
    }
    if (reading.damaged.isEmpty()) {
        return verdict;
    }
    verdict.skipped = reading.damaged;

    // The lines come out only when the rest reads exactly as before, with nothing damaged left.
    QByteArray const cleaned = WithoutLines(raw, reading.damagedAt);
    Reading const check = Read(cleaned);
    QMap<QString, QVariant> expected = reading.texts;
    for (QString const& key : reading.damaged) {
        expected.remove(key);
    }
    if (!check.problem.isEmpty() || !check.damaged.isEmpty() || check.texts != expected) {
        verdict.useFile = false;
        verdict.problem = check.problem.isEmpty()
                              ? QStringLiteral("its damaged values cannot be taken out without changing others")
                              : QStringLiteral("its values cannot be checked: ") + check.problem;
        return verdict;
    }
    try {
        utilx::file::writeReplacing(name.toStdString(), cleaned.constData(), static_cast<std::size_t>(cleaned.size()));
        return verdict;
    } catch (utilx::file::UserFileError const& error) {
        verdict.useFile = false;
        verdict.problem = QStringLiteral("its damaged values cannot be taken out (%1)")
                              .arg(QString::fromLocal8Bit(error.what()));
    }
    QString problem;
    verdict.values = ValuesOf(cleaned, &problem);
    verdict.othersRead = problem.isEmpty();
    if (!verdict.othersRead) {
        verdict.problem += QStringLiteral("; its other values cannot be read either: ") + problem;
    }
    return verdict;
}

}  // namespace settings_check
