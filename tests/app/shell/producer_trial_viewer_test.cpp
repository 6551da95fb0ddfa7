// The viewer beside a producer file whose GCInitLib crashes: it is refused in its trial (its
// refusal goes to the viewer's log; the SDK's own tests check its text), and the built
// executable (a copy, offscreen, with a configuration folder of its own) shows the simulated
// cameras, opens two live and ends with status 0.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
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
    QTemporaryDir configHome;
    QTemporaryDir runtimeDir;
    QTemporaryDir gentl;
    QTemporaryDir work;
    QString const crashing = gentl.filePath("crashes_later.cti");
    ASSERT_TRUE(QFile::copy(KELVANE_FOREIGN_CRASH_FROM_THREAD, crashing));
    QString const program = work.filePath("kelvane");
    ASSERT_TRUE(QFile::copy(KELVANE_EXECUTABLE, program));

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_CONFIG_HOME", configHome.path());
    environment.insert("XDG_RUNTIME_DIR", runtimeDir.path());
    environment.insert("GENICAM_GENTL64_PATH", gentl.path() + ":" + KELVANE_PRODUCER_DIR);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(work.path());
    process.start(program, QStringList());
    ASSERT_TRUE(process.waitForFinished(120000)) << "the viewer did not end";
    QString const err = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit) << err.toStdString();
    EXPECT_TRUE(err.contains("torv: SIGSEGV in the code of the producer '" + crashing + "'\n")) << err.toStdString();
}

}  // namespace
