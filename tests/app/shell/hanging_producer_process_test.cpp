// The built executable beside a producer that hangs: the simulated GigE Vision producer's list
// updates never return while the viewer runs. The other producer's cameras are listed, and
// closing the window ends the process without waiting for the hanging call.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

class HangingProducerProcessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "hanging_producer_process_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }
};

TEST_F(HangingProducerProcessTest, TheOtherProducersCamerasAreListedAndClosingEndsTheProcess) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Its own camera, so that a listed GigE Vision camera could only come from this producer.
    QString const config = folder.filePath("hanging_gev.ini");
    {
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[producer]\nupdate_stall_ms = 600000\n[interface]\nname = eth0\naddress = 192.168.10.1\n"
                   "netmask = 255.255.255.0\n[camera]\nvendor = Vyn\nmodel = VG-1280M\nserial = 40009001\n"
                   "width = 640\nheight = 480\npixel_format = Mono8\n"
                   "address = 192.168.10.11\nfeatures = basic\n");
    }
    QDir().mkpath(folder.filePath("viewer/plugins"));
    QString const program = folder.filePath("viewer/kelvane");
    ASSERT_TRUE(QFile::copy(KELVANE_EXECUTABLE, program));
    ASSERT_TRUE(QFile::copy(KELVANE_CLOSER_PLUGIN,
                            folder.filePath("viewer/plugins/" + QFileInfo(KELVANE_CLOSER_PLUGIN).fileName())));
    QTemporaryDir configHome;
    QTemporaryDir runtimeDir;

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_CONFIG_HOME", configHome.path());
    environment.insert("XDG_RUNTIME_DIR", runtimeDir.path());
    environment.insert("GENICAM_GENTL64_PATH", KELVANE_PRODUCER_DIR);
    environment.insert("KELVANE_SIM_GEV_CONFIG", config);
    // Long enough for the first discoveries, which wait a few seconds for the hanging producer.
    environment.insert("KELVANE_TEST_CLOSE_AFTER_MS", "8000");
    environment.insert("KELVANE_TEST_REPORT_VIEWS", "1");
    process.setProcessEnvironment(environment);
    process.start(program, QStringList());
    // The stall lasts ten minutes: a process that waited for it would not end within this.
    ASSERT_TRUE(process.waitForFinished(60000)) << "the viewer did not end";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QString const out = QString::fromLocal8Bit(process.readAllStandardOutput());
    EXPECT_TRUE(out.contains("view: 50002001")) << out.toStdString();
    EXPECT_TRUE(out.contains("view: HO0042")) << out.toStdString();
    EXPECT_FALSE(out.contains("40009001")) << out.toStdString();
}

}  // namespace
