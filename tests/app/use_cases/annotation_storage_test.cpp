// Annotation files: the byte layout, files that hold no layer, failed writes that keep the old
// file, and saves still queued when the use case goes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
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

// A FIFO would block the loading task for ever, and with it the program's exit.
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

}  // namespace
