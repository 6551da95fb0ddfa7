// The viewer beside a producer file whose GCInitLib crashes: it is refused in its trial (its
// refusal goes to the viewer's log; the SDK's own tests check its text), and the built
// executable (a copy, offscreen, with a configuration folder of its own) shows the simulated
// cameras, opens two live and ends with status 0. Beside producer files that pass their trial:
// one that crashes later, or while it is loaded, is named on standard error as the viewer dies,
// and one that handles its own faults leaves the viewer running.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

class ProducerTrialViewerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "producer_trial_viewer_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }

    // Starts the built executable (a copy, offscreen, with a configuration folder of its own)
    // with the producer file copied under name in a folder met before the simulated producers';
    // gives the copy's path.
    QString StartViewerBeside(QProcess& process, QString const& producer, QString const& name) {
        QString const copy = gentl_.filePath(name);
        EXPECT_TRUE(QFile::copy(producer, copy));
        QString const program = work_.filePath("kelvane");
        EXPECT_TRUE(QFile::copy(KELVANE_EXECUTABLE, program));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_CONFIG_HOME", configHome_.path());
        environment.insert("XDG_RUNTIME_DIR", runtimeDir_.path());
        environment.insert("GENICAM_GENTL64_PATH", gentl_.path() + ":" + KELVANE_PRODUCER_DIR);
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(work_.path());
        process.start(program, QStringList());
        return copy;
    }

    QTemporaryDir configHome_;
    QTemporaryDir runtimeDir_;
    QTemporaryDir gentl_;
    QTemporaryDir work_;
};

TEST_F(ProducerTrialViewerTest, AProducerThatCrashesInItsStartIsRefusedAndTheSimulatedCamerasAreShown) {
    QTemporaryDir folder;
    QTemporaryDir configHome;
    QTemporaryDir runtimeDir;
    QTemporaryDir gentl;
    QDir().mkpath(folder.path() + "/plugins");
    QString const program = folder.path() + "/kelvane";
    ASSERT_TRUE(QFile::copy(KELVANE_EXECUTABLE, program));
    ASSERT_TRUE(QFile::copy(KELVANE_LIVE_CAMERA_PLUGIN,
                            folder.path() + "/plugins/" + QFileInfo(KELVANE_LIVE_CAMERA_PLUGIN).fileName()));
    QString const crashing = gentl.filePath("crashes_in_init.cti");
    ASSERT_TRUE(QFile::copy(KELVANE_FOREIGN_CRASH_IN_INIT, crashing));
    QString const verdictFile = folder.path() + "/verdict.txt";

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_CONFIG_HOME", configHome.path());
    environment.insert("XDG_RUNTIME_DIR", runtimeDir.path());
    // The crashing file first, so that it is met before the good ones.
    environment.insert("GENICAM_GENTL64_PATH", gentl.path() + ":" + KELVANE_PRODUCER_DIR);
    environment.insert("KELVANE_TEST_LIVE_SERIALS", "40001001,40001002");
    environment.insert("KELVANE_TEST_LIVE_VERDICT", verdictFile);
    process.setProcessEnvironment(environment);
    process.start(program, QStringList());
    ASSERT_TRUE(process.waitForFinished(240000));
    QString const err = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << err.toStdString();

    QFile verdict(verdictFile);
    ASSERT_TRUE(verdict.open(QIODevice::ReadOnly | QIODevice::Text)) << "no verdict; " << err.toStdString();
    QStringList const lines = QString::fromUtf8(verdict.readAll()).split('\n', Qt::SkipEmptyParts);
    for (QString const serial : {"40001001", "40001002"}) {
        bool live = false;
        for (QString const& line : lines) {
            live = live || (line.startsWith("camera " + serial + " ") && line.contains(" differs=1 "));
        }
        EXPECT_TRUE(live) << serial.toStdString() << ": " << lines.join('\n').toStdString();
    }
    for (QString const& line : lines) {
        EXPECT_TRUE(line.startsWith("camera ")) << line.toStdString();
    }
}

// A producer that passes its trial and then crashes from a thread of its own takes the viewer
// down, as no trial can prevent; standard error names the file.
TEST_F(ProducerTrialViewerTest, AViewerKilledByAProducersOwnThreadNamesTheFileOnStandardError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer build keeps the sanitizer's own report of a fatal signal";
#endif
    QProcess process;
    QString const crashing = StartViewerBeside(process, KELVANE_FOREIGN_CRASH_FROM_THREAD, "crashes_later.cti");
    ASSERT_TRUE(process.waitForFinished(120000)) << "the viewer did not end";
    QString const err = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit) << err.toStdString();
    EXPECT_TRUE(err.contains("torv: SIGSEGV in the code of the producer '" + crashing + "'\n")) << err.toStdString();
}

// A producer whose start-up code crashes only beside the viewer's own libraries passes its
// trial and takes the viewer down while it is being loaded; standard error names the file.
TEST_F(ProducerTrialViewerTest, AViewerKilledWhileAProducerIsBeingLoadedNamesTheFileOnStandardError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer build keeps the sanitizer's own report of a fatal signal";
#endif
    QProcess process;
    QString const crashing =
        StartViewerBeside(process, KELVANE_FOREIGN_CRASH_IN_CONSTRUCTOR_BESIDE_SDK, "crashes_in_load.cti");
    ASSERT_TRUE(process.waitForFinished(120000)) << "the viewer did not end";
    QString const err = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit) << err.toStdString();
    EXPECT_TRUE(err.contains("torv: SIGSEGV while loading the producer '" + crashing + "'\n")) << err.toStdString();
}

// A producer that handles its own faults (it maps a page when it is first touched and returns)
// faults twice beside the simulated producers: the viewer carries on, and nothing is written.
TEST_F(ProducerTrialViewerTest, AProducerThatHandlesItsOwnFaultsLeavesTheViewerRunning) {
    QProcess process;
    StartViewerBeside(process, KELVANE_FOREIGN_MAP_ON_FAULT, "maps_on_fault.cti");
    ASSERT_TRUE(process.waitForStarted(30000));
    QString err;
    QString const carriesOn = "producer: wrote 1 and 2 on pages mapped on demand, carrying on\n";
    // Both faults are behind the producer once it says so; a viewer killed by the second ends first.
    QElapsedTimer waited;
    waited.start();
    while (!err.contains(carriesOn) && process.state() == QProcess::Running && waited.elapsed() < 120000) {
        process.waitForReadyRead(1000);
        err += QString::fromLocal8Bit(process.readAllStandardError());
    }
    EXPECT_TRUE(err.contains(carriesOn)) << err.toStdString();
    EXPECT_EQ(process.state(), QProcess::Running) << err.toStdString();
    process.kill();
    process.waitForFinished(30000);
    err += QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_FALSE(err.contains("torv: ")) << err.toStdString();
}

}  // namespace
