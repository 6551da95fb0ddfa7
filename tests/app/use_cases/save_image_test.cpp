// Image saving: suffix completion, automatic names, batches held behind a gate on the pool,
// failed writes that keep the old file, and requests still queued at destruction.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <libkelvane/concurrent/run_in_pool.h>

#include "file_size_limit.h"
#include "shell/application.h"
#include "shell/settings.h"
#include "use_cases/save_image_sequence_use_case.h"
#include "use_cases/save_image_use_case.h"
#include "utilx/log/logging_journal.h"

namespace {

// Checks image saving from the choice of a name to the bytes on disk. The name comes from a
// replaced save function, from Qt's own file dialog or from SaveImageSequenceUseCase; saveImage
// then leaves the writing to the thread pool, so a test must call waitForIdle or destroy the use
// case before it looks for the file. writeImage does a single write directly and reports through
// its result and an error text. Each test has its own temporary folder, but the environment and
// the global thread pool belong to the process, so a test that changes HOME or the thread count
// puts the old value back.
int gArgc = 1;
char gName[] = "app_use_cases_save_image_test";
char* gArgv[] = {gName, nullptr};

class SaveImageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static QTemporaryDir configHome;
        // Must come before the application and the first use of Settings, so that both see the
        // temporary folder.
        qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
        setApplicationInformation();
        static QApplication application(gArgc, gArgv);
    }
    // The format has no transparency, so an image written as PNG and read back can be compared
    // pixel by pixel.
    static QImage image() {
        QImage i(8, 6, QImage::Format_RGB32);
        i.fill(Qt::green);
        return i;
    }
    // A file that cannot be opened gives an empty array, which the comparisons then report as a
    // difference.
    static QByteArray bytes(QString const& fileName) {
        QFile file(fileName);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
    QTemporaryDir m_dir;
};

// Only an exact ".png" counts as the ending: SHOT.PNG becomes SHOT.PNG.png. The empty name is a
// cancelled dialog and must stay empty; with an ending added it would become a file called ".png".
TEST_F(SaveImageTest, TheSelectedFilterCompletesTheNameCaseSensitively) {
    struct Case {
        QString typed;
        QString expected;
    };
    Case const cases[] = {{"shot", "shot.png"}, {"shot.png", "shot.png"}, {"SHOT.PNG", "SHOT.PNG.png"}, {"", ""}};
    for (Case const& c : cases) {
        SaveImageUseCase useCase(SaveImageType::ImageWithAnnotations, nullptr);
        useCase.setSaveFileFunction([&](QWidget*, QString const& title, QString const&, QString const&, QString* f) {
            EXPECT_EQ(title, QStringLiteral("Save Image With Annotations"));
            *f = QStringLiteral("png-Format (*.png)");
            return c.typed;
        });
        EXPECT_EQ(useCase.getSaveFileName(), c.expected);
    }
}

// Qt's own save dialog, on a machine whose home folder has no documents folder: it must start in a
// folder that exists and offer no name. It offered "Documents" in the home folder, and Save wrote
// ~/Documents.bmp. The user here presses Save as the dialog opens, then types a name.
TEST_F(SaveImageTest, WithoutADocumentsFolderTheDialogStartsInTheHomeFolderWithNoNameOffered) {
    QTemporaryDir home;
    QByteArray const ownHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    QString shownFolder;
    QString offered;
    // saveImage does not return while the dialog is open, so the user's part runs from a timer
    // inside the dialog's event loop. The timer must therefore start before saveImage is called.
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // fileNameEdit is the object name inside Qt's own dialog; a native dialog of the platform
        // has no such child.
        auto* name = dialog != nullptr ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        // The dialog may not be ready at the first tick; the timer keeps running and tries again
        // after 10 ms.
        if (name == nullptr || !dialog->isVisible()) {
            return;
        }
        // Stopped before the key presses, so that the slot does not run a second time while they
        // are handled.
        user.stop();
        shownFolder = dialog->directory().absolutePath();
        offered = name->text();
        QTest::keyClick(name, Qt::Key_Return);
        // With no name offered, Return leaves the dialog open and the name can be typed. Had a
        // name been offered, this first Return would have accepted it and closed the dialog.
        if (dialog->isVisible()) {
            QTest::keyClicks(name, QStringLiteral("shot"));
            QTest::keyClick(name, Qt::Key_Return);
        }
    });
    user.start(10);
    {
        SaveImageUseCase useCase(SaveImageType::Image, nullptr);
        useCase.saveImage(image());
        useCase.waitForIdle();
    }
    qputenv("HOME", ownHome);
    EXPECT_EQ(shownFolder.toStdString(), home.path().toStdString());
    EXPECT_EQ(offered.toStdString(), "");
    // Only "shot" was typed, so the ending was added by the use case. Joining the whole list also
    // shows that no second file was written.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files).join(' ').toStdString(), "shot.bmp");
}

TEST_F(SaveImageTest, AutomaticNamesSkipTheDialog) {
    QMap<QString, QVariant> values;
    values.insert(QStringLiteral("active"), true);
    values.insert(QStringLiteral("fileNameShortStr"), m_dir.filePath(QStringLiteral("auto")));
    values.insert(QStringLiteral("fileTypeStr"), QStringLiteral("png"));
    values.insert(QStringLiteral("counter"), 0);
    values.insert(QStringLiteral("appendixSequence"), QVariantList{2});
    // The sequence reads the group in its constructor, so the values must be stored before it is
    // built.
    Settings::instance()->setValues(QStringLiteral("SaveImageSequenceUseCase"), values);
    // Declared before the use case that gets a pointer to it, and so destroyed after it.
    SaveImageSequenceUseCase sequence(nullptr);
    SaveImageUseCase useCase(SaveImageType::Image, nullptr);
    useCase.setSaveImageSequenceUseCase(&sequence);
    // With automatic names this function must not be called; a call fails the test and returns an
    // empty name.
    useCase.setSaveFileFunction([](QWidget*, QString const&, QString const&, QString const&, QString*) {
        ADD_FAILURE() << "no dialog expected";
        return QString();
    });
    useCase.saveImage(image());
    useCase.saveImage(image());
    useCase.waitForIdle();
    EXPECT_TRUE(QFile::exists(m_dir.filePath(QStringLiteral("auto_0.png"))));
    EXPECT_TRUE(QFile::exists(m_dir.filePath(QStringLiteral("auto_1.png"))));
    Settings::instance()->remove(QStringLiteral("SaveImageSequenceUseCase"));
}

TEST_F(SaveImageTest, FailedWritesLeaveAnExistingFileByteIdentical) {
    // No image writer knows this ending, so the write must fail, and it must do so without
    // emptying the file that is already there.
    QString const existing = m_dir.filePath(QStringLiteral("keep.unknownformat"));
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    QString error;
    EXPECT_FALSE(SaveImageUseCase::writeImage(existing, image(), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(bytes(existing), QByteArray("old"));
    // Two more failures follow, a folder that does not exist and an image without pixels, and then
    // a valid write to show that the failures have other causes than the test's own set-up.
    EXPECT_FALSE(SaveImageUseCase::writeImage(m_dir.filePath(QStringLiteral("missing/a.png")), image(), &error));
    EXPECT_FALSE(SaveImageUseCase::writeImage(m_dir.filePath(QStringLiteral("empty.png")), QImage(), &error));
    EXPECT_TRUE(SaveImageUseCase::writeImage(m_dir.filePath(QStringLiteral("ok.png")), image(), &error));
    // Reading may give another pixel format than the one written, so the image is converted before
    // the comparison.
    EXPECT_EQ(QImage(m_dir.filePath(QStringLiteral("ok.png"))).convertToFormat(QImage::Format_RGB32), image());
}

// A write that fails half-way, as on a full disk: the old file stays and the failure is an Error
// entry naming the file.
TEST_F(SaveImageTest, AWritePastTheFileSizeLimitKeepsTheOldImageAndLogsAnError) {
    // The body has two roles. The parent, further down, makes the old image and starts a child
    // with the path and the limit; the child enters this branch, writes under the limit and leaves
    // with the return at its end.
    if (kelvane_test::inFileSizeLimitChild()) {
        QString const path = QString::fromStdString(kelvane_test::fileSizeLimitArgument());
        // Noise, so the encoded image is far larger than the limit.
        QImage noise(300, 200, QImage::Format_RGB32);
        // The fixed seed gives the same pixels on each run. Noise hardly compresses: 300 x 200
        // pixels of 3 bytes are about 180000 bytes against a limit of 8192.
        QRandomGenerator random(7);
        for (int y = 0; y < noise.height(); ++y) {
            for (int x = 0; x < noise.width(); ++x) {
                noise.setPixel(x, y, random.generate());
            }
        }
        // Empties the journal, so that the errors counted below come from the writes that follow.
        utilx::log::LoggingJournal::Instance().FetchEntries();
        kelvane_test::limitFileSize();
        QString error;
        EXPECT_FALSE(SaveImageUseCase::writeImage(path, noise, &error));
        EXPECT_TRUE(error.contains(path)) << error.toStdString();

        {
            SaveImageUseCase useCase(SaveImageType::Image, nullptr);
            useCase.setSaveFileFunction([&](QWidget*, QString const&, QString const&, QString const&, QString* f) {
                *f = QStringLiteral("png-Format (*.png)");
                return path;
            });
            useCase.saveImage(noise);
            useCase.waitForIdle();
        }
        QStringList errors;
        for (auto const& entry : utilx::log::LoggingJournal::Instance().FetchEntries()) {
            if (entry.level == utilx::log::Level::Error) {
                errors << QString::fromStdString(entry.message);
            }
        }
        // Two writes have failed but one error is expected: writeImage hands its failure to the
        // caller, while the queued save can only report it in the log.
        ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
        EXPECT_TRUE(errors.first().startsWith(QStringLiteral("Could not save the image to %1: ").arg(path)))
            << errors.first().toStdString();
        // This is the system's text for EFBIG, so the entry gives the cause as well as the path.
        EXPECT_TRUE(errors.first().endsWith(QStringLiteral("File too large"))) << errors.first().toStdString();
        return;
    }
    QString const path = m_dir.filePath(QStringLiteral("shot.png"));
    QImage old(64, 48, QImage::Format_RGB32);
    old.fill(Qt::blue);
    ASSERT_TRUE(old.save(path));
    QByteArray const before = bytes(path);
    EXPECT_TRUE(kelvane_test::runInFileSizeLimitChild(8192, path.toStdString()));
    EXPECT_EQ(bytes(path), before);
    // Hidden files are listed too, so a temporary file left behind under a dotted name would also
    // be noticed.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"shot.png"});
}

TEST_F(SaveImageTest, RequestsQueueBehindARunningBatchAndAreWrittenAtDestruction) {
    QThreadPool* pool = QThreadPool::globalInstance();
    int const threads = pool->maxThreadCount();
    // With a single thread, the blocker below keeps all other work of the pool waiting. With more
    // threads the saves could run beside it and the files would appear too early.
    pool->setMaxThreadCount(1);
    // Starts with no permits, so acquire blocks the worker until release. It is declared outside
    // the block and outlives the task that refers to it.
    QSemaphore gate;
    QStringList names;
    for (int i = 0; i < 4; ++i) {
        names << m_dir.filePath(QStringLiteral("q%1.png").arg(i));
    }
    {
        SaveImageUseCase useCase(SaveImageType::Image, nullptr);
        useCase.waitForIdle();
        QFuture<void> const blocker = libkelvane::RunInPool(pool, [&gate] { gate.acquire(); });
        int next = 0;
        useCase.setSaveFileFunction([&](QWidget*, QString const&, QString const&, QString const&, QString* f) {
            *f = QStringLiteral("png-Format (*.png)");
            // Gives the requests their names in the order of the calls, q0.png to q3.png.
            return names.at(next++);
        });
        for (int i = 0; i < names.size(); ++i) {
            useCase.saveImage(image());
        }
        // The first batch waits behind the gate; the rest are queued and nothing is written yet.
        for (QString const& name : names) {
            EXPECT_FALSE(QFile::exists(name));
        }
        // Must come before the block ends: the destructor waits for the queued images, and with
        // the only thread still blocked it would wait for ever.
        gate.release();
    }
    // waitForIdle was not called after the requests, so the files are here because the destructor
    // finished the queue.
    for (QString const& name : names) {
        EXPECT_TRUE(QFile::exists(name)) << name.toStdString();
    }
    pool->setMaxThreadCount(threads);
}

}  // namespace
