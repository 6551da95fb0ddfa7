#include "png_work_bound.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QtEndian>

namespace annotation_files {

namespace {

constexpr qint64 kSignatureSize = 8;
constexpr qint64 kPiece = 64 * 1024;
// Beyond the image data a file holds its chunks' framing and small ancillary chunks (text, a
// colour profile); none of them is worth more than this, nor is what the compressed ones inflate to.
constexpr qint64 kAncillaryAllowance = 1024 * 1024;

QString const kCancelled = QStringLiteral("the load was cancelled");

struct Header {
    quint32 width = 0;
    quint32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    bool interlaced = false;
};

int channelsOf(int colourType) {
    switch (colourType) {
    case 0:
        return 1;  // grey
    case 2:
        return 3;  // RGB
    case 3:
        return 1;  // palette index
    case 4:
        return 2;  // grey and alpha
    case 6:
        return 4;  // RGBA
    default:
        return 0;
    }
}

qint64 rowsBytes(quint64 width, quint64 height, int bitsPerPixel) {
    if (width == 0 || height == 0) {
        return 0;
    }
    // Each row: one filter byte, then its pixels.
    return static_cast<qint64>(height * (1 + (width * static_cast<quint64>(bitsPerPixel) + 7) / 8));
}

// What the image data inflates to: the filtered rows, of each of the seven passes when interlaced.
// Negative for a header no decoder takes.
qint64 inflatedSize(Header const& header) {
    int const channels = channelsOf(header.colourType);
    int const depth = header.bitDepth;
    bool const smallDepth = depth == 1 || depth == 2 || depth == 4;
    bool const depthValid =
        depth == 8 || depth == 16 || ((header.colourType == 0 || header.colourType == 3) && smallDepth);
    if (channels == 0 || !depthValid || (header.colourType == 3 && depth == 16)) {
        return -1;
    }
    int const bits = channels * depth;
    if (!header.interlaced) {
        return rowsBytes(header.width, header.height, bits);
    }
    static int const kStartX[] = {0, 4, 0, 2, 0, 1, 0};
    static int const kStepX[] = {8, 8, 4, 4, 2, 2, 1};
    static int const kStartY[] = {0, 0, 4, 0, 2, 0, 1};
    static int const kStepY[] = {8, 8, 8, 4, 4, 2, 2};
    qint64 total = 0;
    for (int pass = 0; pass < 7; ++pass) {
        quint64 const width = header.width > quint32(kStartX[pass])
                                  ? (header.width - kStartX[pass] + kStepX[pass] - 1) / kStepX[pass]
                                  : 0;
        quint64 const height = header.height > quint32(kStartY[pass])
                                   ? (header.height - kStartY[pass] + kStepY[pass] - 1) / kStepY[pass]
                                   : 0;
        total += rowsBytes(width, height, bits);
    }
    return total;
}

// The largest compressed stream any encoder makes of `inflated` bytes: stored blocks cost a few
// bytes per 64 KiB, and even fixed codes cost at most 9 bits a byte.
qint64 largestStream(qint64 inflated) { return inflated + inflated / 8 + 64 * 1024; }

// Encoders cut the image data into chunks of several KiB (Qt's writer: 8 KiB). One chunk for each
// KiB of the largest stream, and a few thousand besides for small layers and ancillary chunks,
// takes any layer a writer makes; millions of empty chunks, each costing the decoder a round of
// its own, are refused.
qint64 largestChunkCount(qint64 streamLimit) { return streamLimit / 1024 + 4096; }

class Inflater {
public:
    Inflater() { ready_ = inflateInit(&stream_) == Z_OK; }
    ~Inflater() {
        if (ready_) {
            inflateEnd(&stream_);
        }
    }
    Inflater(Inflater const&) = delete;
    Inflater& operator=(Inflater const&) = delete;

    bool ready() const { return ready_; }
    bool ended() const { return ended_; }
    qint64 produced() const { return produced_; }

    // Inflates `input`, stopping as soon as more than `limit` bytes have come out. False for a
    // damaged stream.
    bool feed(QByteArray const& input, qint64 limit) {
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
        stream_.avail_in = static_cast<uInt>(input.size());
        while (stream_.avail_in > 0 && !ended_ && produced_ <= limit) {
            stream_.next_out = output_;
            stream_.avail_out = sizeof(output_);
            uInt const before = stream_.avail_in;
            int const result = inflate(&stream_, Z_NO_FLUSH);
            produced_ += static_cast<qint64>(sizeof(output_) - stream_.avail_out);
            if (result == Z_STREAM_END) {
                ended_ = true;  // what follows the stream is no image data; decoders skip it
            } else if (result != Z_OK && result != Z_BUF_ERROR) {
                return false;
            } else if (stream_.avail_in == before && stream_.avail_out == sizeof(output_)) {
                break;
            }
        }
        return true;
    }

private:
    z_stream stream_{};
    Bytef output_[kPiece];
    bool ready_ = false;
    bool ended_ = false;
    qint64 produced_ = 0;
};

bool readExactly(QIODevice& device, qint64 size, QByteArray* bytes) {
    *bytes = device.read(size);
    return bytes->size() == size;
}

// Passes over what only the decoder reads. A short stretch is read from the device's buffer: a
// seek would drop the buffer, and the next chunk's header would cost a read of the file.
bool skip(QIODevice& device, qint64 size) {
    char scrap[512];
    if (size > qint64(sizeof(scrap))) {
        return device.seek(device.pos() + size);
    }
    return device.read(scrap, size) == size;
}

// The fields before a compressed text or colour profile: 'z' one ending in NUL, 'b' one byte,
// 'c' the flag byte of an international text (zero: its text is not compressed).
char const* compressedFieldsOf(QByteArray const& type) {
    if (type == "zTXt" || type == "iCCP") {
        return "zb";
    }
    if (type == "iTXt") {
        return "zcbzz";
    }
    return nullptr;
}

// Texts and a colour profile may be compressed too, and the decoder inflates them in full: what
// they inflate to, over all such chunks of a file, shares one small allowance.
class AncillaryBudget {
public:
    // Feeds one piece of a chunk's data; false once the file's compressed ancillary chunks have
    // inflated beyond the allowance.
    bool feed(QByteArray const& piece) {
        int at = 0;
        while (*fields_ != '\0' && at < piece.size()) {
            char const byte = piece[at++];
            if (*fields_ == 'z') {
                fields_ += byte == '\0' ? 1 : 0;
            } else if (*fields_ == 'c' && byte == 0) {
                fields_ = "";
                inflater_.reset();
            } else {
                ++fields_;
            }
        }
        if (inflater_ == nullptr || inflater_->ended() || at == piece.size()) {
            return true;
        }
        if (!inflater_->ready()) {
            return false;
        }
        qint64 const before = inflater_->produced();
        bool const intact = inflater_->feed(at == 0 ? piece : piece.mid(at), before + left_);
        left_ -= inflater_->produced() - before;
        if (!intact) {
            inflater_.reset();  // a damaged stream is the decoder's to judge; it costs no more work
        }
        return left_ >= 0;
    }

    void startChunk(char const* fields) {
        fields_ = fields;
        inflater_ = std::make_unique<Inflater>();
    }

    void endChunk() { inflater_.reset(); }

private:
    char const* fields_ = "";
    std::unique_ptr<Inflater> inflater_;
    qint64 left_ = kAncillaryAllowance;
};

bool walkChunks(QIODevice& device, Header const& header, qint64 inflated, std::atomic<bool> const* cancelled,
                QString* error) {
    QString const damaged = QStringLiteral("the annotation layer is damaged");
    QString const tooMuch = QStringLiteral("the annotation layer is damaged: its image data is more than %1 x %2 "
                                           "pixels hold")
                                .arg(header.width)
                                .arg(header.height);
    auto inflater = std::make_unique<Inflater>();
    if (!inflater->ready()) {
        *error = QStringLiteral("the annotation layer could not be checked");
        return false;
    }
    AncillaryBudget ancillary;
    qint64 const streamLimit = largestStream(inflated);
    qint64 const chunkLimit = largestChunkCount(streamLimit);
    qint64 streamSize = 0;
    qint64 chunks = 0;
    QByteArray chunkHeader;
    while (readExactly(device, 8, &chunkHeader)) {
        // Tested at every chunk: an empty one costs no read of data, where the test below sits.
        if (cancelled != nullptr && cancelled->load()) {
            *error = kCancelled;
            return false;
        }
        if (++chunks > chunkLimit) {
            *error = QStringLiteral("the annotation layer is damaged: it has more than %1 chunks for a layer of "
                                    "%2 x %3 pixels")
                         .arg(chunkLimit)
                         .arg(header.width)
                         .arg(header.height);
            return false;
        }
        quint32 const length = qFromBigEndian<quint32>(chunkHeader.constData());
        QByteArray const type = chunkHeader.mid(4, 4);
        // A length past the file's end would have the decoder allocate (and wait for) all of it.
        if (length > 0x7fffffffu || qint64(length) + 4 > device.size() - device.pos()) {
            *error = damaged;
            return false;
        }
        if (type == "IEND") {
            return true;
        }
        bool const imageData = type == "IDAT";
        char const* const fields = compressedFieldsOf(type);
        if (!imageData && fields == nullptr) {
            if (!skip(device, qint64(length) + 4)) {
                *error = damaged;
                return false;
            }
            continue;
        }
        if (imageData) {
            streamSize += length;
            if (streamSize > streamLimit) {
                *error = tooMuch;
                return false;
            }
        } else {
            ancillary.startChunk(fields);
        }
        for (qint64 left = length; left > 0;) {
            if (cancelled != nullptr && cancelled->load()) {
                *error = kCancelled;
                return false;
            }
            QByteArray piece;
            if (!readExactly(device, std::min(left, kPiece), &piece)) {
                *error = damaged;
                return false;
            }
            left -= piece.size();
            if (!imageData) {
                if (!ancillary.feed(piece)) {
                    *error = QStringLiteral("the annotation layer is damaged: its texts or colour profile "
                                            "inflate to more than %1 bytes")
                                 .arg(kAncillaryAllowance);
                    return false;
                }
                continue;
            }
            if (inflater->ended()) {
                continue;
            }
            if (!inflater->feed(piece, inflated)) {
                *error = damaged;
                return false;
            }
            if (inflater->produced() > inflated) {
                *error = tooMuch;
                return false;
            }
        }
        ancillary.endChunk();
        if (!skip(device, 4)) {  // the CRC, which the decoder checks
            *error = damaged;
            return false;
        }
    }
    // A file cut short between chunks: the decoder says what it makes of it.
    return true;
}

}  // namespace

bool pngWorkIsBounded(QIODevice& device, std::atomic<bool> const* cancelled, QString* error) {
    qint64 const start = device.pos();
    QByteArray const head = device.peek(kSignatureSize + 8 + 13);
    if (head.size() < kSignatureSize + 8 + 13 || head.mid(kSignatureSize + 4, 4) != "IHDR") {
        *error = QStringLiteral("the annotation layer is damaged");
        return false;
    }
    char const* fields = head.constData() + kSignatureSize + 8;
    Header header;
    header.width = qFromBigEndian<quint32>(fields);
    header.height = qFromBigEndian<quint32>(fields + 4);
    header.bitDepth = static_cast<quint8>(fields[8]);
    header.colourType = static_cast<quint8>(fields[9]);
    header.interlaced = fields[12] != 0;
    qint64 const inflated = inflatedSize(header);
    if (inflated < 0) {
        *error = QStringLiteral("the annotation layer is damaged");
        return false;
    }
    // Checked before a byte is inflated: the file can hold no more than its image data, framed.
    qint64 const largestFile = largestStream(inflated) + kAncillaryAllowance;
    if (device.size() - start > largestFile) {
        *error = QStringLiteral("the annotation layer is damaged: its %1 bytes are more than a layer of %2 x %3 "
                                "pixels takes")
                     .arg(device.size() - start)
                     .arg(header.width)
                     .arg(header.height);
        return false;
    }
    if (!device.seek(start + kSignatureSize)) {
        *error = QStringLiteral("the annotation layer is damaged");
        return false;
    }
    bool const bounded = walkChunks(device, header, inflated, cancelled, error);
    if (!device.seek(start) && bounded) {
        *error = QStringLiteral("the annotation layer could not be read again");
        return false;
    }
    return bounded;
}

}  // namespace annotation_files
