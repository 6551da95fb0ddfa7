#include "shell/settings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <functional>

#include <utilx/log/logging_journal.h>

#include "shell/application.h"

namespace {

// The store as the application finds it on a later start: an INI file written beforehand,
// with a sub-group key, in a configuration folder of the test's own.
char const kInitialFile[] =
    "[General]\n"
    "topLevel=7\n"
    "\n"
    "[group]\n"
    "a=0\n"
    "b=2\n"
    "sub\\inner=5\n"
    "\n"
    "[other]\n"
    "c=3\n";

QString gConfigHome;

class SettingsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static QTemporaryDir configHome;
        gConfigHome = configHome.path();
        // A child run brings its own folder.
        QByteArray const given = qgetenv("KELVANE_TEST_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", given.isEmpty() ? gConfigHome.toLocal8Bit() : given);
        if (given.isEmpty()) {
            QDir(gConfigHome).mkpath("Vyn");
            QFile file(gConfigHome + "/Vyn/kelvane.ini");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(kInitialFile);
        }
        static int argc = 1;
        static char name[] = "settings_test";
        static char* argv[] = {name, nullptr};
        setApplicationInformation();
        static QCoreApplication application(argc, argv);
    }
};

using Values = QMap<QString, QVariant>;

struct StoreCase {
    char const* what;
    std::function<void(Settings&)> action;
    QString group;
    Values expected;
};

TEST_F(SettingsTest, GroupsAreReadAndWrittenAsWholeMaps) {
    Settings& store = *Settings::instance();
    // Each row acts on the store left by the rows before it.
    std::vector<StoreCase> const cases = {
        {"direct keys only, not those of a sub-group", [](Settings&) {}, "group", {{"a", "0"}, {"b", "2"}}},
        {"an absent group is empty", [](Settings&) {}, "absent", {}},
        {"writing merges into the group",
         [](Settings& s) { s.setValues("group", {{"a", 1}}); }, "group", {{"a", 1}, {"b", "2"}}},
        {"an empty map leaves the group as it was",
         [](Settings& s) { s.setValues("group", {}); }, "group", {{"a", 1}, {"b", "2"}}},
        {"remove takes the group first, then the key",
         [](Settings& s) { s.remove("group", "b"); }, "group", {{"a", 1}}},
        {"remove with a group's name drops the whole group",
         [](Settings& s) { s.remove("other"); }, "other", {}},
        {"a new group", [](Settings& s) { s.setValue("fresh", "k", "v"); }, "fresh", {{"k", "v"}}},
    };
    for (StoreCase const& c : cases) {
        c.action(store);
        EXPECT_EQ(store.getValues(c.group), c.expected) << c.what;
    }

    EXPECT_TRUE(store.contains("a", "group"));
    EXPECT_FALSE(store.contains("group", "a"));
    EXPECT_FALSE(store.contains("inner", "group"));
    EXPECT_TRUE(store.contains("inner", "group/sub"));
    EXPECT_EQ(store.getValue("group", "a"), QVariant(1));
    EXPECT_FALSE(store.getValue("group", "missing").isValid());
    EXPECT_EQ(store.getValue("topLevel").toInt(), 7);
    store.setValue("second", 8);
    EXPECT_EQ(store.getValue("second").toInt(), 8);
    store.remove("second");
    EXPECT_FALSE(store.getValue("second").isValid());
    // No group stays open between calls: a top-level key is still top level.
    EXPECT_EQ(store.getValues("").value("topLevel").toInt(), 7);
}

// Run only as the child of the test below: writes with the store and ends, so that the file is
// written by the store's own deferred write at the end of the process.
TEST_F(SettingsTest, DISABLED_WriterChild) {
    Settings::instance()->setValues("lists", {{"one", QVariantList{7}}, {"three", QVariantList{1, 2, 3}},
                                              {"flag", true}, {"bytes", QByteArray("\x01\x00\x02", 3)}});
}

TEST_F(SettingsTest, ValuesWrittenInOneRunAreReadInTheNext) {
    QTemporaryDir home;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KELVANE_TEST_CONFIG_HOME", home.path());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=SettingsTest.DISABLED_WriterChild"});
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAll().toStdString();

    QString const path = home.path() + "/Vyn/kelvane.ini";
    ASSERT_TRUE(QFile::exists(path));
    QSettings next(path, QSettings::IniFormat);
    next.beginGroup("lists");
    // A list of one element and one of three come back in different shapes; both read as the
    // integers written.
    auto ints = [](QVariant const& value) {
        QList<int> result;
        for (QVariant const& element : value.toList()) {
            result.append(element.toInt());
        }
        return result;
    };
    EXPECT_EQ(ints(next.value("one")), QList<int>{7});
    EXPECT_EQ(ints(next.value("three")), (QList<int>{1, 2, 3}));
    EXPECT_TRUE(next.value("flag").toBool());
    EXPECT_EQ(next.value("bytes").toByteArray(), QByteArray("\x01\x00\x02", 3));
}

// A file whose stored values of Qt's data-stream form are damaged in the ways that made the
// reader allocate without bound or that the store cannot vouch for, beside good ones.
char const kDamagedFile[] =
    "[Cameras]\n"
    "autoUpdate=false\n"
    "hugeList=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n"
    "goodList=@Variant(\\0\\0\\0\\t\\0\\0\\0\\x1\\0\\0\\0\\x2\\0\\0\\0\\a)\n"
    "literal=@@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n"
    "\n"
    "[other]\n"
    "hugeInMap=@Variant(\\0\\0\\0\\b\\0\\0\\0\\x1\\0\\0\\0\\x2\\0\\x62\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n"
    "hugeVector=@Variant(\\0\\0\\0G\\x7f\\xff\\xff\\xff)\n"
    "inList=1, @Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff), 3\n"
    "cut=@Variant(\\0\\0\\0\\n\\0\\0\\0\\x10\\0\\x61)\n"
    "kept=5\n";

// Run only as the child of the test below, on the damaged file: reads both groups.
TEST_F(SettingsTest, DISABLED_DamagedFileChild) {
    utilx::log::LoggingJournal::Instance().FetchEntries();
    Settings& store = *Settings::instance();
    Values const cameras = store.getValues("Cameras");
    EXPECT_EQ(cameras.value("autoUpdate"), QVariant("false"));
    EXPECT_EQ(cameras.value("goodList"), QVariant(QVariantList{7}));
    EXPECT_EQ(cameras.value("literal").toString().left(9), "@Variant(");
    EXPECT_FALSE(cameras.contains("hugeList"));
    EXPECT_EQ(store.getValues("other"), (Values{{"kept", "5"}}));
    QStringList warned;
    for (auto const& entry : utilx::log::LoggingJournal::Instance().FetchEntries()) {
        EXPECT_EQ(entry.level, utilx::log::Level::Warning) << entry.message;
        warned << QString::fromStdString(entry.message);
    }
    ASSERT_EQ(warned.size(), 5) << warned.join('\n').toStdString();
    for (char const* key : {"Cameras/hugeList", "other/hugeInMap", "other/hugeVector", "other/inList", "other/cut"}) {
        EXPECT_EQ(warned.filter(QString("setting %1 ").arg(key)).size(), 1) << key;
    }
}

TEST_F(SettingsTest, DamagedValuesAreSkippedWithOneWarningEachAndTheRestIsRead) {
    QTemporaryDir home;
    QDir(home.path()).mkpath("Vyn");
    QFile file(home.path() + "/Vyn/kelvane.ini");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kDamagedFile);
    file.close();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KELVANE_TEST_CONFIG_HOME", home.path());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=SettingsTest.DISABLED_DamagedFileChild"});
    ASSERT_TRUE(child.waitForFinished(60000));
    QString const output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

}  // namespace
