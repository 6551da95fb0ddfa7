// Annotation files: the byte layout, files that hold no layer, failed writes that keep the old
// file, saves still queued when the use case goes, and hostile files whose decoding stops early.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <atomic>

#include <QApplication>
#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include "file_size_limit.h"
#include "annotations/annotation_overlay.h"
#include "shell/application.h"
#include "use_cases/annotation_storage_use_case.h"
#include "utilx/log/logging_journal.h"
#include "windows/image_view.h"

namespace {

// The Error entries of the journal since the last call.
QStringList journalErrors() {
    QStringList errors;
    for (auto const& entry : utilx::log::LoggingJournal::Instance().FetchEntries()) {
        if (entry.level == utilx::log::Level::Error) {
            errors << QString::fromStdString(entry.message);
        }
    }
    return errors;
}

// The CRC of a PNG chunk (ISO 3309), over its type and data.
quint32 pngCrc(QByteArray const& bytes) {
    quint32 crc = 0xffffffffu;
    for (char const byte : bytes) {
        crc ^= static_cast<quint8>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
        }
    }
    return ~crc;
}

// One PNG chunk: length, type, data, CRC.
QByteArray chunk(QByteArray const& type, QByteArray const& data) {
    QByteArray bytes(4, '\0');
    qToBigEndian(quint32(data.size()), bytes.data());
    QByteArray const body = type + data;
    bytes += body;
    QByteArray crc(4, '\0');
    qToBigEndian(quint32(crc32(0, reinterpret_cast<Bytef const*>(body.constData()), uInt(body.size()))), crc.data());
    return bytes + crc;
}

QByteArray headerChunk(quint32 width, quint32 height, bool interlaced) {
    QByteArray data(13, '\0');
    qToBigEndian(width, data.data());
    qToBigEndian(height, data.data() + 4);
    data[8] = 8;  // bits per sample
    data[9] = 6;  // RGBA
    data[12] = interlaced ? 1 : 0;
    return chunk("IHDR", data);
}

QByteArray const kSignature("\x89PNG\r\n\x1a\n", 8);
QByteArray const kMarker("\0\0\0\1", 4);

// A .kovl whose header claims `width` x `height` RGBA pixels and whose image data is a valid zlib
// stream of (`mebibytes` + 1) MiB of zeros, built from one flushed piece repeated: a small file,
// a huge amount of work for a decoder that inflates it in full.
QByteArray hostileLayer(quint32 width, quint32 height, int mebibytes) {
    z_stream stream{};
    EXPECT_EQ(deflateInit(&stream, 9), Z_OK);
    QByteArray const zeros(1024 * 1024, '\0');
    auto flushed = [&] {
        QByteArray out(64 * 1024, '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
        stream.avail_in = uInt(zeros.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = uInt(out.size());
        EXPECT_EQ(deflate(&stream, Z_FULL_FLUSH), Z_OK);
        EXPECT_EQ(stream.avail_in, 0u);
        out.resize(out.size() - int(stream.avail_out));
        return out;
    };
    QByteArray data = flushed();  // with the zlib header
    QByteArray const piece = flushed();  // stands alone after a full flush
    deflateEnd(&stream);
    data.reserve(data.size() + piece.size() * mebibytes);
    for (int i = 0; i < mebibytes; ++i) {
        data += piece;
    }
    return kMarker + kSignature + headerChunk(width, height, false) + chunk("IDAT", data) + chunk("IEND", {});
}

// An interlaced RGBA PNG of `image`, as Qt's writer never makes one: the seven passes' rows.
QByteArray interlacedPng(QImage const& image) {
    static int const startX[] = {0, 4, 0, 2, 0, 1, 0};
    static int const stepX[] = {8, 8, 4, 4, 2, 2, 1};
    static int const startY[] = {0, 0, 4, 0, 2, 0, 1};
    static int const stepY[] = {8, 8, 8, 4, 4, 2, 2};
    QByteArray raw;
    for (int pass = 0; pass < 7; ++pass) {
        if (startX[pass] >= image.width()) {
            continue;
        }
        for (int y = startY[pass]; y < image.height(); y += stepY[pass]) {
            raw += '\0';  // no filter
            for (int x = startX[pass]; x < image.width(); x += stepX[pass]) {
                QRgb const pixel = image.pixel(x, y);
                raw += char(qRed(pixel));
                raw += char(qGreen(pixel));
                raw += char(qBlue(pixel));
                raw += char(qAlpha(pixel));
            }
        }
    }
    QByteArray compressed(int(compressBound(uLong(raw.size()))), '\0');
    uLongf size = uLongf(compressed.size());
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(compressed.data()), &size,
                        reinterpret_cast<Bytef const*>(raw.constData()), uLong(raw.size()), 0),
              Z_OK);
    compressed.resize(int(size));
    return kSignature + headerChunk(quint32(image.width()), quint32(image.height()), true) +
           chunk("IDAT", compressed) + chunk("IEND", {});
}

QImage noise(int width, int height, QImage::Format format) {
    QImage image(width, height, QImage::Format_ARGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            line[x] = random.generate();
        }
    }
    return image.convertToFormat(format);
}

// A file as the decoder reads it: counts the bytes it takes and, once more than `cancelAfter`
// have gone, sets `cancel` as the use case's going would.
class CountingDevice : public QIODevice {
public:
    explicit CountingDevice(QString const& fileName, qint64 cancelAfter = -1, std::atomic<bool>* cancel = nullptr)
        : m_file(fileName), m_cancelAfter(cancelAfter), m_cancel(cancel) {
        EXPECT_TRUE(m_file.open(QIODevice::ReadOnly));
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    qint64 served() const { return m_served; }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_file.size(); }
    bool seek(qint64 position) override { return QIODevice::seek(position) && m_file.seek(position); }

protected:
    qint64 readData(char* data, qint64 size) override {
        qint64 const n = m_file.read(data, size);
        m_served += std::max<qint64>(n, 0);
        if (m_cancel != nullptr && m_cancelAfter >= 0 && m_served > m_cancelAfter) {
            *m_cancel = true;
        }
        return n;
    }
    qint64 writeData(char const*, qint64) override { return -1; }

private:
    QFile m_file;
    qint64 m_cancelAfter;
    std::atomic<bool>* m_cancel;
    qint64 m_served = 0;
};

int gArgc = 1;
char gName[] = "app_use_cases_annotation_storage_test";
char* gArgv[] = {gName, nullptr};

class AnnotationStorageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static QTemporaryDir configHome;
        qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
        setApplicationInformation();
        static QApplication application(gArgc, gArgv);
    }
    static QImage layer() {
        QImage image(40, 30, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.fillRect(5, 5, 10, 10, Qt::red);
        return image;
    }
    static QByteArray bytes(QString const& fileName) {
        QFile file(fileName);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    static void put(QString const& fileName, QByteArray const& data) {
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    QTemporaryDir m_dir;
};

TEST_F(AnnotationStorageTest, ALayerIsTheMarkerOneThenAPngAndReadsBackPixelForPixel) {
    QString const name = m_dir.filePath(QStringLiteral("a.kovl"));
    QString error;
    ASSERT_TRUE(AnnotationStorageUseCase::writeLayer(name, layer(), &error)) << error.toStdString();
    QByteArray const data = bytes(name);
    EXPECT_EQ(data.left(12), QByteArray("\0\0\0\1\x89PNG\r\n\x1a\n", 12));
    QImage back;
    ASSERT_TRUE(AnnotationStorageUseCase::readLayer(name, &back, &error)) << error.toStdString();
    EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32), layer());

    // An empty layer is four zero bytes and still loads.
    ASSERT_TRUE(AnnotationStorageUseCase::writeLayer(name, QImage(), &error));
    EXPECT_EQ(bytes(name), QByteArray(4, '\0'));
    back = layer();
    EXPECT_TRUE(AnnotationStorageUseCase::readLayer(name, &back, &error));
    EXPECT_TRUE(back.isNull());
}

TEST_F(AnnotationStorageTest, FilesHoldingNoLayerAreRefusedWithAReason) {
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        layer().save(&buffer, "PNG");
    }
    struct Case {
        char const* what;
        QByteArray data;
    };
    Case const cases[] = {
        {"plain png", png},
        {"oversized header", QByteArray("\0\0\1\0", 4) + png},
        {"empty file", QByteArray()},
        {"truncated png", QByteArray("\0\0\0\1", 4) + png.left(png.size() / 2)},
    };
    for (Case const& c : cases) {
        QString const name = m_dir.filePath(QStringLiteral("bad.kovl"));
        put(name, c.data);
        QImage back;
        QString error;
        EXPECT_FALSE(AnnotationStorageUseCase::readLayer(name, &back, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}

TEST_F(AnnotationStorageTest, AFailedWriteLeavesTheExistingFileAndLaterSavesOfTheBatchStillRun) {
    QString const existing = m_dir.filePath(QStringLiteral("keep.kovl"));
    put(existing, QByteArray("old contents"));
    QString error;
    // A folder where the file should be: the write cannot replace it.
    QString const blocked = m_dir.filePath(QStringLiteral("dir.kovl"));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("dir.kovl")));
    EXPECT_FALSE(AnnotationStorageUseCase::writeLayer(blocked, layer(), &error));
    EXPECT_FALSE(AnnotationStorageUseCase::writeLayer(m_dir.filePath(QStringLiteral("missing/x.kovl")), layer(),
                                                      &error));
    EXPECT_EQ(bytes(existing), QByteArray("old contents"));

    QStringList names = {m_dir.filePath(QStringLiteral("missing/first")), m_dir.filePath(QStringLiteral("second")),
                         m_dir.filePath(QStringLiteral("third.kovl"))};
    {
        AnnotationStorageUseCase useCase(nullptr);
        int next = 0;
        useCase.setSaveFileFunction(
            [&](QWidget*, QString const& title, QString const&, QString const& filter, QString*) {
                EXPECT_EQ(title, QStringLiteral("Save Annotations"));
                EXPECT_EQ(filter, QStringLiteral("Kelvane Overlay (*.kovl)"));
                return names.at(next++);
            });
        for (int i = 0; i < names.size(); ++i) {
            useCase.saveAnnotations(layer());
        }
    }  // queued saves are written before the destructor returns
    EXPECT_TRUE(QFile::exists(m_dir.filePath(QStringLiteral("second.kovl"))));
    EXPECT_TRUE(QFile::exists(m_dir.filePath(QStringLiteral("third.kovl"))));
}

TEST_F(AnnotationStorageTest, AnAppendedSuffixAsksBeforeReplacingAnExistingFile) {
    QString const existing = m_dir.filePath(QStringLiteral("shot.kovl"));
    put(existing, QByteArray("old contents"));
    AnnotationStorageUseCase useCase(nullptr);
    useCase.setSaveFileFunction(
        [&](QWidget*, QString const&, QString const&, QString const&, QString*) { return m_dir.filePath("shot"); });
    int asked = 0;
    bool answer = false;
    useCase.setOverwriteFunction([&](QWidget*, QString const& name) {
        EXPECT_EQ(name, existing);
        ++asked;
        return answer;
    });
    useCase.saveAnnotations(layer());
    useCase.waitForIdle();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(bytes(existing), QByteArray("old contents"));
    answer = true;
    useCase.saveAnnotations(layer());
    useCase.waitForIdle();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(bytes(existing).left(4), QByteArray("\0\0\0\1", 4));
}

// A failed write as on a full disk: the old file stays and the failure is an Error entry naming it.
TEST_F(AnnotationStorageTest, AWritePastTheFileSizeLimitKeepsTheOldFileAndLogsAnError) {
    if (kelvane_test::inFileSizeLimitChild()) {
        QString const path = QString::fromStdString(kelvane_test::fileSizeLimitArgument());
        // Noise, so the encoded layer is far larger than the limit.
        QImage noise(300, 200, QImage::Format_ARGB32);
        QRandomGenerator random(11);
        for (int y = 0; y < noise.height(); ++y) {
            for (int x = 0; x < noise.width(); ++x) {
                noise.setPixel(x, y, random.generate());
            }
        }
        journalErrors();
        kelvane_test::limitFileSize();
        QString error;
        EXPECT_FALSE(AnnotationStorageUseCase::writeLayer(path, noise, &error));
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
        {
            AnnotationStorageUseCase useCase(nullptr);
            useCase.setSaveFileFunction(
                [&](QWidget*, QString const&, QString const&, QString const&, QString*) { return path; });
            useCase.saveAnnotations(noise);
            useCase.waitForIdle();
        }
        QStringList const errors = journalErrors();
        ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
        EXPECT_TRUE(errors.first().startsWith(QStringLiteral("Could not save annotations to %1: ").arg(path)))
            << errors.first().toStdString();
        EXPECT_TRUE(errors.first().endsWith(QStringLiteral("File too large"))) << errors.first().toStdString();
        return;
    }
    QString const path = m_dir.filePath(QStringLiteral("keep.kovl"));
    QString error;
    ASSERT_TRUE(AnnotationStorageUseCase::writeLayer(path, layer(), &error));
    QByteArray const before = bytes(path);
    EXPECT_TRUE(kelvane_test::runInFileSizeLimitChild(4096, path.toStdString()));
    EXPECT_EQ(bytes(path), before);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.kovl"});
}

// A FIFO would block the loading task for ever, and with it the program's exit. One swapped in
// after the check is refused by the open itself, which never waits (UserFileTest).
TEST_F(AnnotationStorageTest, AFifoOrAFolderIsRefusedAtOnce) {
    QString const fifo = m_dir.filePath(QStringLiteral("pipe.kovl"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QString const folder = m_dir.filePath(QStringLiteral("folder.kovl"));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder.kovl")));
    journalErrors();
    {
        AnnotationStorageUseCase useCase(nullptr);
        QStringList names{fifo, folder};
        useCase.setOpenFileFunction([&](QWidget*, QString const&, QString const&, QString const&, QString*) {
            return names.takeFirst();
        });
        useCase.loadAnnotations(nullptr);
        useCase.loadAnnotations(nullptr);
        useCase.waitForIdle();
    }
    QStringList const errors = journalErrors();
    EXPECT_EQ(errors, (QStringList{QStringLiteral("Could not load annotations from %1: Couldn't read \"%1\": it is "
                                                  "not a regular file")
                                       .arg(fifo),
                                   QStringLiteral("Could not load annotations from %1: Couldn't read \"%1\": it is "
                                                  "not a regular file")
                                       .arg(folder)}));
}

// The open-file dialog runs an event loop of its own: a camera window closed meanwhile gets
// nothing loaded, and nothing reaches for it.
TEST_F(AnnotationStorageTest, AWindowClosedUnderTheOpenDialogGetsNothing) {
    QString const name = m_dir.filePath(QStringLiteral("layer.kovl"));
    QString error;
    ASSERT_TRUE(AnnotationStorageUseCase::writeLayer(name, layer(), &error)) << error.toStdString();
    journalErrors();
    AnnotationStorageUseCase useCase(nullptr);
    // Views in a row, as camera windows come and go, so a freed one's memory is soon reused.
    for (int round = 0; round < 20; ++round) {
        auto* view = new ImageView(nullptr);
        AnnotationOverlay* overlay = view->getAnnotationOverlay();
        ASSERT_NE(overlay, nullptr);
        useCase.setOpenFileFunction([&](QWidget*, QString const&, QString const&, QString const&, QString*) {
            delete view;  // the camera window closes while the dialog is open
            auto* next = new ImageView(nullptr);
            next->deleteLater();
            return name;
        });
        useCase.loadAnnotations(overlay);
        useCase.waitForIdle();
    }
    EXPECT_TRUE(journalErrors().isEmpty());
}

// The size stands in the PNG header: a small file may claim a layer of gigabytes.
TEST_F(AnnotationStorageTest, ALayerLargerThanTheLimitIsRefusedBeforeDecoding) {
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        layer().save(&buffer, "PNG");
    }
    // The header chunk follows the eight-byte signature: length, "IHDR", width, height, ..., CRC.
    auto claim = [&png](quint32 width, quint32 height) {
        QByteArray claimed = png;
        qToBigEndian(width, claimed.data() + 16);
        qToBigEndian(height, claimed.data() + 20);
        qToBigEndian(pngCrc(claimed.mid(12, 17)), claimed.data() + 29);
        return QByteArray("\0\0\0\1", 4) + claimed;
    };
    QString const name = m_dir.filePath(QStringLiteral("huge.kovl"));
    put(name, claim(20000, 20000));
    QImage back = layer();
    QString error;
    EXPECT_FALSE(AnnotationStorageUseCase::readLayer(name, &back, &error));
    EXPECT_EQ(error, QStringLiteral("the annotation layer of 20000 x 20000 pixels is larger than 256 megapixels"));
    EXPECT_EQ(back, layer());
}

// A truthful small header before a huge compressed stream: the decoder stops long before the
// stream's end, either at once from the file's size or once the claimed pixels are full.
TEST_F(AnnotationStorageTest, AHugeCompressedStreamIsRefusedAfterTheWorkItsPixelsTake) {
    struct Case {
        char const* what;
        quint32 width;
        quint32 height;
        int mebibytes;
        QString reason;
        qint64 mostRead;
    };
    Case const cases[] = {
        {"16 GiB of image data in a 17 MB file", 16, 16, 16 * 1024 - 1,
         QStringLiteral("the annotation layer is damaged: its %1 bytes are more than a layer of 16 x 16 pixels takes"),
         1024},
        {"1 GiB of image data in a file of the size its pixels allow", 1024, 1024, 1023,
         QStringLiteral("the annotation layer is damaged: its image data is more than 1024 x 1024 pixels hold"),
         256 * 1024},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        QString const name = m_dir.filePath(QStringLiteral("hostile.kovl"));
        QByteArray const data = hostileLayer(c.width, c.height, c.mebibytes);
        put(name, data);
        QString const reason = c.reason.contains(QLatin1String("%1")) ? c.reason.arg(data.size() - 4) : c.reason;

        CountingDevice device(name);
        QImage back = layer();
        QString error;
        EXPECT_FALSE(AnnotationStorageUseCase::readLayer(device, &back, &error));
        EXPECT_EQ(error, reason);
        EXPECT_LE(device.served(), c.mostRead) << "of " << data.size();
        EXPECT_EQ(back, layer());

        error.clear();
        EXPECT_FALSE(AnnotationStorageUseCase::readLayer(name, &back, &error));
        EXPECT_EQ(error, reason);
    }
}

// The bound takes every layer a writer makes: the worst case for compression (noise), each kind
// of pixel Qt writes, and the seven passes of an interlaced file.
TEST_F(AnnotationStorageTest, LayersOfEveryKindStillLoadUnderTheBound) {
    struct Case {
        char const* what;
        QImage image;
    };
    Case const cases[] = {
        {"noise ARGB", noise(301, 203, QImage::Format_ARGB32)},
        {"noise RGB", noise(64, 3, QImage::Format_RGB32)},
        {"grey", noise(17, 9, QImage::Format_Grayscale8)},
        {"indexed", noise(33, 5, QImage::Format_ARGB32).convertToFormat(QImage::Format_Indexed8)},
        {"one bit", noise(13, 7, QImage::Format_Mono)},
        {"16 bits", noise(19, 11, QImage::Format_RGBA64)},
        {"a single pixel", noise(1, 1, QImage::Format_ARGB32)},
    };
    QString const name = m_dir.filePath(QStringLiteral("kind.kovl"));
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        ASSERT_TRUE(AnnotationStorageUseCase::writeLayer(name, c.image, &error)) << error.toStdString();
        QImage back;
        ASSERT_TRUE(AnnotationStorageUseCase::readLayer(name, &back, &error)) << error.toStdString();
        EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32), c.image.convertToFormat(QImage::Format_ARGB32));
    }
    for (QSize const size : {QSize(37, 23), QSize(3, 2), QSize(1, 9), QSize(8, 1)}) {
        SCOPED_TRACE(size.width() * 100 + size.height());
        QImage const image = noise(size.width(), size.height(), QImage::Format_ARGB32);
        put(name, kMarker + interlacedPng(image));
        QImage back;
        QString error;
        ASSERT_TRUE(AnnotationStorageUseCase::readLayer(name, &back, &error)) << error.toStdString();
        EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32), image);
    }
}

// A chunk's length that runs past the file's end is refused before the decoder sees it: a decoder
// would allocate (and zero) what the length claims, 2 GiB for a file of 60 bytes.
TEST_F(AnnotationStorageTest, AChunkLongerThanTheFileIsRefusedBeforeDecoding) {
    auto lying = [](QByteArray const& type) {
        return QByteArray("\x7f\xff\xff\xff", 4) + type + QByteArray("abc");
    };
    QByteArray const image = chunk("IDAT", QByteArray::fromHex("789c636000020000050001"));
    struct Case {
        char const* what;
        QByteArray file;
    };
    Case const cases[] = {
        {"text before the image data", kMarker + kSignature + headerChunk(10, 10, false) + lying("tEXt")},
        {"private chunk after it", kMarker + kSignature + headerChunk(1, 1, false) + image + lying("prIv")},
        {"image data", kMarker + kSignature + headerChunk(10, 10, false) + lying("IDAT")},
        {"one byte too long", kMarker + kSignature + headerChunk(1, 1, false) + image +
                                  chunk("tEXt", "a\0b").replace(3, 1, "\x04") + chunk("IEND", {})},
    };
    QString const name = m_dir.filePath(QStringLiteral("lying.kovl"));
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        put(name, c.file);
        QImage back = layer();
        QString error;
        EXPECT_FALSE(AnnotationStorageUseCase::readLayer(name, &back, &error));
        EXPECT_EQ(error, QStringLiteral("the annotation layer is damaged"));
        EXPECT_EQ(back, layer());
    }
}

// Compressed texts and colour profiles are inflated in full by the decoder, so they share a small
// allowance; the texts and profiles Qt's own writer puts in a layer stay well within it.
TEST_F(AnnotationStorageTest, CompressedTextsBeyondTheirAllowanceAreRefusedAndOwnLayersStillLoad) {
    QByteArray const zeros(8 * 1024 * 1024, '\0');
    QByteArray const bomb = qCompress(zeros, 9).mid(4);  // a zlib stream: qCompress puts the size first
    QByteArray const image = chunk("IDAT", QByteArray::fromHex("789c636000020000050001"));
    QByteArray const head = kMarker + kSignature + headerChunk(1, 1, false);
    QByteArray const end = chunk("IEND", {});
    QByteArray const small = qCompress(QByteArray(100 * 1024, 'a')).mid(4);
    QByteArray manySmall;
    for (int i = 0; i < 11; ++i) {
        manySmall += chunk("zTXt", QByteArray("Comment") + '\0' + '\0' + small);
    }
    struct Case {
        char const* what;
        QByteArray file;
    };
    Case const cases[] = {
        {"compressed text", head + chunk("zTXt", QByteArray("Comment") + '\0' + '\0' + bomb) + image + end},
        {"international text", head + image + chunk("iTXt", QByteArray("Comment") + '\0' + '\1' + '\0' + "en" +
                                                                  '\0' + "Kommentar" + '\0' + bomb) + end},
        {"colour profile", head + chunk("iCCP", QByteArray("icc") + '\0' + '\0' + bomb) + image + end},
        {"eleven texts of 100 KiB", head + manySmall + image + end},
    };
    QString const name = m_dir.filePath(QStringLiteral("texts.kovl"));
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        put(name, c.file);
        QImage back = layer();
        QString error;
        EXPECT_FALSE(AnnotationStorageUseCase::readLayer(name, &back, &error));
        EXPECT_EQ(error, QStringLiteral("the annotation layer is damaged: its texts or colour profile inflate to "
                                        "more than 1048576 bytes"));
        EXPECT_EQ(back, layer());
    }

    // What Qt writes for a layer that carries texts (long ones compressed, others international)
    // and a colour profile of its own.
    QImage own = noise(23, 11, QImage::Format_ARGB32);
    own.setText(QStringLiteral("Description"), QString(5000, QLatin1Char('x')));
    own.setText(QStringLiteral("Title"), QStringLiteral("\u00fcber \u2192 Schicht"));
    own.setColorSpace(QColorSpace::DisplayP3);
    QString error;
    ASSERT_TRUE(AnnotationStorageUseCase::writeLayer(name, own, &error)) << error.toStdString();
    QByteArray const written = bytes(name);
    ASSERT_TRUE(written.contains("zTXt") && written.contains("iTXt") && written.contains("iCCP"));
    QImage back;
    ASSERT_TRUE(AnnotationStorageUseCase::readLayer(name, &back, &error)) << error.toStdString();
    EXPECT_EQ(back.text(QStringLiteral("Description")), own.text(QStringLiteral("Description")));
    EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32), own);
}

// Empty chunks carry no data to inflate, yet each costs a round of the check and of the decoder:
// a layer holds no more of them than its pixels need, and a load cancelled among them stops at
// the next one (60 MB of them once took 24 s to check, deaf to the cancel).
TEST_F(AnnotationStorageTest, ALayerOfEmptyChunksIsRefusedAndItsCancelledLoadStopsAtOnce) {
    QString const name = m_dir.filePath(QStringLiteral("empty_chunks.kovl"));
    put(name, kMarker + kSignature + headerChunk(4096, 4096, false) + chunk("IDAT", {}).repeated(100 * 1000) +
                  chunk("IEND", {}));
    {
        CountingDevice device(name);
        QImage back = layer();
        QString error;
        EXPECT_FALSE(AnnotationStorageUseCase::readLayer(device, &back, &error));
        EXPECT_EQ(error, QStringLiteral("the annotation layer is damaged: it has more than 77892 chunks for a layer "
                                        "of 4096 x 4096 pixels"));
        EXPECT_EQ(back, layer());
    }
    for (qint64 const cancelAfter : {qint64(0), qint64(100 * 1024)}) {
        SCOPED_TRACE(cancelAfter);
        std::atomic<bool> cancel{false};
        CountingDevice device(name, cancelAfter, &cancel);
        QImage back = layer();
        QString error;
        EXPECT_FALSE(AnnotationStorageUseCase::readLayer(device, &back, &error, &cancel));
        EXPECT_EQ(error, QStringLiteral("the load was cancelled"));
        EXPECT_LE(device.served(), cancelAfter + 1024) << "of " << QFileInfo(name).size();
        EXPECT_EQ(back, layer());
    }
}

// The use case's going cancels a load: whether in the check or in the decoder, reading stops at
// once, and the decoder is never left to run to the end of the file.
TEST_F(AnnotationStorageTest, ACancelledLoadStopsReadingAtOnce) {
    QString const name = m_dir.filePath(QStringLiteral("large.kovl"));
    QString error;
    ASSERT_TRUE(AnnotationStorageUseCase::writeLayer(name, noise(1024, 1024, QImage::Format_ARGB32), &error));
    qint64 const size = QFileInfo(name).size();
    for (qint64 const cancelAfter : {qint64(0), qint64(100 * 1024), size + 100 * 1024}) {
        SCOPED_TRACE(cancelAfter);
        std::atomic<bool> cancel{false};
        CountingDevice device(name, cancelAfter, &cancel);
        QImage back = layer();
        error.clear();
        EXPECT_FALSE(AnnotationStorageUseCase::readLayer(device, &back, &error, &cancel));
        EXPECT_EQ(error, QStringLiteral("the load was cancelled"));
        EXPECT_LE(device.served(), cancelAfter + 128 * 1024) << "of " << size;
        EXPECT_EQ(back, layer());
    }
    // Not cancelled, it loads.
    std::atomic<bool> cancel{false};
    QImage back;
    EXPECT_TRUE(AnnotationStorageUseCase::readLayer(name, &back, &error, &cancel)) << error.toStdString();
    EXPECT_EQ(back.size(), QSize(1024, 1024));
}

}  // namespace
