#include "shell/settings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <functional>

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

}  // namespace
