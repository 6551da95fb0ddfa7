#include "settings_file_check.h"

#include <sys/stat.h>

#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryFile>
#include <QVariant>

#include <new>
#include <set>
#include <utility>
#include <vector>

namespace settings_check {
namespace {

// How Qt marks a value stored as a data stream.
constexpr char kVariantPrefix[] = "@Variant(";
// What the check puts in its place in a scratch copy, so that reading the copy deserialises
// nothing; followed by the number of the occurrence.
constexpr char kCheckPrefix[] = "@KelvaneCheck";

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

}  // namespace

bool IsReadableStoredVariant(QByteArray const& stream) { return StreamWalker(stream).TopLevel(); }

Verdict CheckSettingsFile(QString const& path) {
    Verdict verdict;
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return verdict;  // absent: the first start; anything else the reader reports itself
    }
    if (!S_ISREG(info.st_mode)) {
        verdict.open = false;
        verdict.problem = QStringLiteral("it is not a regular file");
        return verdict;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return verdict;  // unreadable: every group reads as empty
    }
    QByteArray raw = file.readAll();
    file.close();

    // Every place where a value may begin as a stored data stream; one after an '@' is the
    // escaped text "@Variant(", never a stream.
    std::vector<int> offsets;
    QByteArray scratch;
    int from = 0;
    for (int found = raw.indexOf(kVariantPrefix); found >= 0; found = raw.indexOf(kVariantPrefix, found + 1)) {
        if (found > 0 && raw[found - 1] == '@') {
            continue;
        }
        scratch += raw.mid(from, found - from);
        scratch += kCheckPrefix + QByteArray::number(static_cast<int>(offsets.size())) + '(';
        from = found + static_cast<int>(sizeof kVariantPrefix) - 1;
        offsets.push_back(found);
    }
    if (offsets.empty()) {
        return verdict;
    }
    scratch += raw.mid(from);

    // Qt's own reader takes the scratch copy apart, so that the values found are exactly those
    // it would deserialise; each is checked before the real file is read.
    std::set<int> damaged;
    try {
        QTemporaryFile copy;
        if (!copy.open() || copy.write(scratch) != scratch.size() || !copy.flush()) {
            verdict.open = false;
            verdict.problem = QStringLiteral("its values cannot be checked: ") + copy.errorString();
            return verdict;
        }
        QSettings reader(copy.fileName(), QSettings::IniFormat);
        QByteArray const prefix(kCheckPrefix);
        for (QString const& key : reader.allKeys()) {
            QVariant const value = reader.value(key);
            QStringList const parts = value.type() == QVariant::String ? QStringList{value.toString()}
                                                                        : value.toStringList();
            for (QString const& part : parts) {
                if (!part.startsWith(QLatin1String(kCheckPrefix)) || !part.endsWith(QLatin1Char(')'))) {
                    continue;  // not read as a data stream
                }
                int const paren = part.indexOf(QLatin1Char('('));
                bool numbered = false;
                int const number = part.mid(prefix.size(), paren - prefix.size()).toInt(&numbered);
                if (!numbered || number < 0 || number >= static_cast<int>(offsets.size())) {
                    continue;
                }
                // As Qt reads it: the characters as Latin-1, the closing parenthesis included.
                if (!IsReadableStoredVariant(part.mid(paren + 1).toLatin1())) {
                    damaged.insert(offsets[static_cast<std::size_t>(number)]);
                    if (!verdict.skipped.contains(key)) {
                        verdict.skipped << key;
                    }
                }
            }
        }
    } catch (std::bad_alloc const&) {
        // A stream written in a form the scan does not see (escaped characters) reached Qt's
        // reader after all.
        verdict.open = false;
        verdict.problem = QStringLiteral("a value in it cannot be read");
        return verdict;
    }
    if (damaged.empty()) {
        return verdict;
    }

    // Take the lines of the damaged values out, last first, leaving every other byte as it was.
    for (auto it = damaged.rbegin(); it != damaged.rend(); ++it) {
        std::pair<int, int> const line = LineAround(raw, *it);
        raw.remove(line.first, line.second - line.first);
    }
    QSaveFile rewritten(path);
    if (!rewritten.open(QIODevice::WriteOnly) || rewritten.write(raw) != raw.size() || !rewritten.commit()) {
        verdict.open = false;
        verdict.problem = QStringLiteral("its damaged values cannot be taken out: ") + rewritten.errorString();
    }
    return verdict;
}

}  // namespace settings_check
