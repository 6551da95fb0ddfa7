#include "shell/settings.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QUrl>
#include <limits>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QDir>
#include <QDataStream>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSettings>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <utilx/log/logging_journal.h>

#include "shell/application.h"
#include "settings_file_check.h"
#include "settings_ini_text.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer's runtime keeps the heap: its own count is the one to read (GCC ships no header).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#if defined(__SANITIZE_ADDRESS__)
// A child run without /proc: the leak check at its end needs /proc to find the threads, and the
// sanitizer reads its options from there too, so it is left out here.
extern "C" char const* __asan_default_options() {
    return ::access("/proc/self/task", F_OK) == 0 ? "" : "detect_leaks=0";
}
#endif

namespace {

// A child's shell script that hides /proc from the command it runs.
char const* const kHideProc = "mount -t tmpfs none /proc || exit 90\nexec \"$@\"";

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

// What a child run of this program gave.
struct ChildRun {
    // The exit code of a child that did not exit of itself.
    static constexpr int kCrashed = -1;
    bool finished = false;
    int exitCode = kCrashed;
    QString output;
    QStringList values;
    QStringList warnings;  // the text of each "warning " line of the output
};

// The lines of output that begin with start.
QStringList LinesStartingWith(QString const& output, QString const& start) {
    QStringList lines;
    for (QString const& line : output.split('\n')) {
        if (line.startsWith(start)) {
            lines << line;
        }
    }
    return lines;
}

// Starts the disabled test `child` of this program (its whole name, "DISABLED_...") as a child
// process on the configuration folder home, with environment added to this process's own;
// `wrapper` runs it inside another program, which gets the child's command line after its own
// arguments.
std::unique_ptr<QProcess> StartChild(QString const& home, char const* child,
                                     QMap<QString, QString> const& environment = {},
                                     QStringList const& wrapper = {},
                                     QProcess::ProcessChannelMode channels = QProcess::MergedChannels) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment childEnvironment = QProcessEnvironment::systemEnvironment();
    childEnvironment.insert("KELVANE_TEST_CONFIG_HOME", home);
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
        childEnvironment.insert(it.key(), it.value());
    }
    process->setProcessEnvironment(childEnvironment);
    process->setProcessChannelMode(channels);
    QStringList arguments = {QCoreApplication::applicationFilePath(), "--gtest_also_run_disabled_tests",
                             QString("--gtest_filter=SettingsTest.") + child};
    if (wrapper.isEmpty()) {
        process->start(arguments.takeFirst(), arguments);
    } else {
        process->start(wrapper.first(), wrapper.mid(1) + arguments);
    }
    return process;
}

// Waits up to timeoutMs for a started child to end, and ends it if it has not by then.
ChildRun WaitForChild(QProcess& child, int timeoutMs) {
    ChildRun run;
    run.finished = child.waitForFinished(timeoutMs);
    if (!run.finished) {
        child.kill();
        child.waitForFinished();
    }
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : ChildRun::kCrashed;
    run.output = QString::fromLocal8Bit(child.readAll());
    for (QString const& line : LinesStartingWith(run.output, "warning ")) {
        run.warnings << line.mid(8);
    }
    return run;
}

// Runs the disabled test `child` as StartChild does, and waits for it as WaitForChild does.
ChildRun RunChild(QString const& home, char const* child, int timeoutMs, QMap<QString, QString> const& environment = {},
                  QStringList const& wrapper = {}, QProcess::ProcessChannelMode channels = QProcess::MergedChannels) {
    return WaitForChild(*StartChild(home, child, environment, wrapper, channels), timeoutMs);
}

QByteArray ReadAll(QString const& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Writes text as the settings file of the configuration folder home, making its folder.
bool WriteSettingsFile(QString const& home, QByteArray const& text) {
    QDir(home).mkpath("Vyn");
    QFile file(home + "/Vyn/kelvane.ini");
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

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
    ChildRun const run = RunChild(home.path(), "DISABLED_WriterChild", 60000, {}, {}, QProcess::SeparateChannels);
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();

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
    "kept=5\n"
    "\n"
    "[escaped]\n"
    // The same damage, its '@' written as the escapes Qt's reader turns into one.
    "hex=\\x40Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n"
    "longHex=\\x10040Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n"
    "octal=\\100Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n"
    "quoted=\"@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\"\n"
    // A date and time is read as a data stream as well.
    "dateTime=@DateTime(\\0\\0\\0\\v\\0\\x7f\\xff\\xff\\xff)\n"
    "goodHex=\\x40Variant(\\0\\0\\0\\t\\0\\0\\0\\x1\\0\\0\\0\\x2\\0\\0\\0\\a)\n"
    // An escaped '@' is no escape: the reader drops the backslash and the '@' with it.
    "noStream=\\@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n";

// Run only as the child of the test below, on the damaged file: reads the groups, then saves a
// change of its own.
TEST_F(SettingsTest, DISABLED_DamagedFileChild) {
    utilx::log::LoggingJournal::Instance().FetchEntries();
    Settings& store = *Settings::instance();
    Values const cameras = store.getValues("Cameras");
    EXPECT_EQ(cameras.value("autoUpdate"), QVariant("false"));
    EXPECT_EQ(cameras.value("goodList"), QVariant(QVariantList{7}));
    EXPECT_EQ(cameras.value("literal").toString().left(9), "@Variant(");
    EXPECT_FALSE(cameras.contains("hugeList"));
    EXPECT_EQ(store.getValues("other"), (Values{{"kept", "5"}}));
    Values const escaped = store.getValues("escaped");
    EXPECT_EQ(escaped.value("goodHex"), QVariant(QVariantList{7}));
    EXPECT_EQ(escaped.value("noStream").toString().left(8), "Variant(");
    EXPECT_EQ(escaped.size(), 2);
    QStringList warned;
    for (auto const& entry : utilx::log::LoggingJournal::Instance().FetchEntries()) {
        EXPECT_EQ(entry.level, utilx::log::Level::Warning) << entry.message;
        warned << QString::fromStdString(entry.message);
    }
    ASSERT_EQ(warned.size(), 10) << warned.join('\n').toStdString();
    for (char const* key : {"Cameras/hugeList", "other/hugeInMap", "other/hugeVector", "other/inList", "other/cut",
                            "escaped/hex", "escaped/longHex", "escaped/octal", "escaped/quoted", "escaped/dateTime"}) {
        EXPECT_EQ(warned.filter(QString("setting %1 ").arg(key)).size(), 1) << key;
    }
    store.setValue("Cameras", "added", qEnvironmentVariableIntValue("KELVANE_TEST_RUN"));
    store.sync();
    EXPECT_TRUE(utilx::log::LoggingJournal::Instance().FetchEntries().empty());
}

// The Warning says that a damaged value is skipped, and so it is: the start leaves the file as it
// is, and a save writes the value back (its texts as they were, escaped as the store escapes
// them), so that the next start skips it again with the same Warning.
TEST_F(SettingsTest, DamagedValuesAreSkippedWithOneWarningEachAndTheRestIsRead) {
    QTemporaryDir home;
    ASSERT_TRUE(WriteSettingsFile(home.path(), kDamagedFile));
    for (int const start : {1, 2}) {
        ChildRun const run = RunChild(home.path(), "DISABLED_DamagedFileChild", 60000,
                                      {{"KELVANE_TEST_RUN", QString::number(start)}});
        ASSERT_TRUE(run.finished);
        EXPECT_NE(run.exitCode, ChildRun::kCrashed) << run.output.toStdString();
        EXPECT_EQ(run.exitCode, 0) << "start " << start << "\n" << run.output.toStdString();
        EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << run.output.toStdString();
        // Not through Qt's reader: the damaged values are in the file.
        EXPECT_TRUE(ReadAll(home.path() + "/Vyn/kelvane.ini").contains("\nadded=" + QByteArray::number(start) + "\n"));
    }
}

// Run only as the child of the tests below, in the conditions its parent names: as another user
// (KELVANE_TEST_RUN_AS), under a file-size limit (KELVANE_TEST_FILE_SIZE_LIMIT) or a limit on its
// memory (KELVANE_TEST_MEMORY_LIMIT, bytes of address space beyond what it has mapped). Prints every
// value of the groups named in KELVANE_TEST_GROUPS and every message the store logged.
// For a child process: becomes the user KELVANE_TEST_RUN_AS names, where it names one.
void RunAsAsked() {
    if (qEnvironmentVariableIsSet("KELVANE_TEST_RUN_AS")) {
        auto const user = static_cast<uid_t>(qEnvironmentVariableIntValue("KELVANE_TEST_RUN_AS"));
        ASSERT_EQ(::setgroups(0, nullptr), 0);
        ASSERT_EQ(::setgid(user), 0);
        ASSERT_EQ(::setuid(user), 0);
    }
}

TEST_F(SettingsTest, DISABLED_ReadingChild) {
    RunAsAsked();
    if (HasFatalFailure()) {
        return;
    }
    if (qEnvironmentVariableIsSet("KELVANE_TEST_FILE_SIZE_LIMIT")) {
        // A write past the limit then fails with EFBIG instead of ending the process.
        ::signal(SIGXFSZ, SIG_IGN);
        auto const limit = static_cast<rlim_t>(qEnvironmentVariableIntValue("KELVANE_TEST_FILE_SIZE_LIMIT"));
        rlimit const bound{limit, limit};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &bound), 0);
    }
    if (qEnvironmentVariableIsSet("KELVANE_TEST_MEMORY_LIMIT")) {
        // Beyond what is mapped already: a sanitizer reserves terabytes of address space for its
        // shadow at the start, which a limit on the whole would leave no room beside.
        unsigned long long mappedPages = 0;
        FILE* statm = std::fopen("/proc/self/statm", "r");
        ASSERT_NE(statm, nullptr);
        ASSERT_EQ(std::fscanf(statm, "%llu", &mappedPages), 1);
        std::fclose(statm);
        auto const limit = static_cast<rlim_t>(qEnvironmentVariable("KELVANE_TEST_MEMORY_LIMIT").toULongLong() +
                                               mappedPages * static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE)));
        rlimit const bound{limit, limit};
        ASSERT_EQ(::setrlimit(RLIMIT_AS, &bound), 0);
    }
    utilx::log::LoggingJournal::Instance().FetchEntries();
    Settings& store = *Settings::instance();
    // Another program writes into the file while the store is in use (KELVANE_TEST_APPEND), and
    // the store saves changes of its own (KELVANE_TEST_ADD_KEYS of them, in the group "added").
    if (qEnvironmentVariableIsSet("KELVANE_TEST_APPEND")) {
        QFile file(QString::fromLocal8Bit(qgetenv("KELVANE_TEST_CONFIG_HOME")) + "/Vyn/kelvane.ini");
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(qgetenv("KELVANE_TEST_APPEND"));
    }
    // A save of this session's, then another program replaces the file (KELVANE_TEST_REPLACE_WITH
    // names the file it puts in its place) before the next one.
    if (qEnvironmentVariableIsSet("KELVANE_TEST_REPLACE_WITH")) {
        store.setValue("first", "a", 1);
        store.sync();
        QString const path = QString::fromLocal8Bit(qgetenv("KELVANE_TEST_CONFIG_HOME")) + "/Vyn/kelvane.ini";
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QFile::copy(qEnvironmentVariable("KELVANE_TEST_REPLACE_WITH"), path));
    }
    if (qEnvironmentVariableIsSet("KELVANE_TEST_ADD_KEYS")) {
        Values added;
        for (int key = 0; key < qEnvironmentVariableIntValue("KELVANE_TEST_ADD_KEYS"); ++key) {
            added.insert(QString("key%1").arg(key, 3, 10, QChar('0')), "another value");
        }
        store.setValues("added", added);
        store.sync();
    }
    for (QString const& group : qEnvironmentVariable("KELVANE_TEST_GROUPS").split(',', Qt::SkipEmptyParts)) {
        Values const values = store.getValues(group);
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            QString text = it.value().toString();
            if (it.value().type() == QVariant::List) {
                QStringList elements;
                for (QVariant const& element : it.value().toList()) {
                    elements << element.toString();
                }
                text = '[' + elements.join(',') + ']';
            }
            std::printf("value %s/%s=%s\n", qPrintable(group), qPrintable(it.key()), qPrintable(text));
        }
    }
    for (auto const& entry : utilx::log::LoggingJournal::Instance().FetchEntries()) {
        char const* const kind = entry.level == utilx::log::Level::Warning ? "warning" : "message";
        std::printf("%s %s\n", kind, entry.message.c_str());
    }
    std::fflush(stdout);
}

// A file as the program saves it: a colour in Qt's stored form, a list, plain values, and 400 more
// keys, 9 KiB in all, with one damaged value.
QByteArray FileWithOneDamagedValue() {
    QByteArray text = "[AnnotationController]\n"
                      "color=@Variant(\\0\\0\\0\\x43\\x1\\xff\\xff\\0\\0\\xff\\xff\\0\\0\\0\\0)\n"
                      "lineWidth=5\n"
                      "\n"
                      "[Cameras]\n"
                      "autoUpdate=false\n"
                      "hugeList=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n"
                      "goodList=@Variant(\\0\\0\\0\\t\\0\\0\\0\\x1\\0\\0\\0\\x2\\0\\0\\0\\a)\n"
                      "\n"
                      "[padding]\n";
    for (int key = 0; key < 400; ++key) {
        text += QByteArray("key") + QByteArray::number(key).rightJustified(3, '0') + "=a value to fill\n";
    }
    return text;
}

QStringList const kOtherValues = {"value AnnotationController/color=#00ff00", "value AnnotationController/lineWidth=5",
                                  "value Cameras/autoUpdate=false", "value Cameras/goodList=[7]"};

// For a child process: prints each message the store logged as a "warning" line for the parent.
void PrintLoggedWarnings() {
    for (auto const& entry : utilx::log::LoggingJournal::Instance().FetchEntries()) {
        std::printf("warning %s\n", entry.message.c_str());
    }
    std::fflush(stdout);
}

// Runs the reading child on the configuration folder home; `wrapper` runs it inside another
// program, which gets the child's command line after its own arguments.
ChildRun RunReadingChild(QString const& home, QMap<QString, QString> const& environment,
                         QStringList const& wrapper = {}) {
    QMap<QString, QString> childEnvironment = {{"KELVANE_TEST_GROUPS", "AnnotationController,Cameras,mainwindow"}};
    for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
        childEnvironment.insert(it.key(), it.value());
    }
    ChildRun run = RunChild(home, "DISABLED_ReadingChild", 30000, childEnvironment, wrapper);
    run.values = LinesStartingWith(run.output, "value ");
    return run;
}

// The child runs with the settings file alone on a 16 KiB file system of its own, too small for
// a second copy beside it; it prints "file unchanged" when the file still holds original.
// Exit status 90: no file system could be mounted here.
ChildRun RunOnSmallFileSystem(QString const& home, QByteArray const& original,
                              QMap<QString, QString> const& environment) {
    QTemporaryDir seed;
    QString const seedFile = seed.path() + "/kelvane.ini";
    QFile file(seedFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(original) != original.size()) {
        ADD_FAILURE() << "cannot write " << seedFile.toStdString();
        return {};
    }
    file.close();
    QString const script =
        "home=$1 seed=$2\n"
        "shift 2\n"
        "mount -t tmpfs -o size=16k kelvane_test \"$home\" || exit 90\n"
        "mkdir -p \"$home/Vyn\" && cp \"$seed\" \"$home/Vyn/kelvane.ini\" || exit 91\n"
        "\"$@\"\n"
        "status=$?\n"
        "cmp -s \"$seed\" \"$home/Vyn/kelvane.ini\" && echo 'file unchanged'\n"
        "exit $status\n";
    return RunReadingChild(home, environment, {"unshare", "-m", "sh", "-c", script, "sh", home, seedFile});
}

// Where the file cannot be changed, for a real reason each time, a start still reads every value
// but the damaged one and leaves the file byte for byte as it was. Under a file-size limit below
// the file's size the check made a copy of the file in memory that counts against the limit, and
// read no value at all.
TEST_F(SettingsTest, WhereTheFileCannotBeChangedTheStartReadsTheRest) {
    constexpr char kNobody[] = "65534";
    QByteArray const original = FileWithOneDamagedValue();
    struct Case {
        char const* what;
        QMap<QString, QString> environment;
        bool onSmallFileSystem;
    };
    std::vector<Case> const cases = {
        {"a folder the user cannot write", {{"KELVANE_TEST_RUN_AS", kNobody}}, false},
        {"a full file system", {}, true},
        {"a file-size limit", {{"KELVANE_TEST_FILE_SIZE_LIMIT", "4096"}}, false},
    };
    for (Case const& row : cases) {
        QTemporaryDir home;
        QString const path = home.path() + "/Vyn/kelvane.ini";
        ChildRun run;
        if (row.onSmallFileSystem) {
            run = RunOnSmallFileSystem(home.path(), original, row.environment);
            ASSERT_NE(run.exitCode, 90) << "no file system can be mounted here: " << run.output.toStdString();
            EXPECT_TRUE(run.output.contains("file unchanged")) << run.output.toStdString();
        } else {
            ASSERT_TRUE(WriteSettingsFile(home.path(), original));
            // Another user may look into the folders but not write in them.
            QFile::setPermissions(home.path(), QFile::permissions(home.path()) | QFile::ReadOther | QFile::ExeOther);
            run = RunReadingChild(home.path(), row.environment);
            EXPECT_EQ(ReadAll(path).toStdString(), original.toStdString()) << row.what;
        }
        EXPECT_TRUE(run.finished) << row.what;
        EXPECT_EQ(run.exitCode, 0) << row.what << "\n" << run.output.toStdString();
        EXPECT_EQ(run.values, kOtherValues) << row.what << "\n" << run.output.toStdString();
        EXPECT_EQ(run.warnings.size(), 1) << row.what << "\n" << run.output.toStdString();
        EXPECT_TRUE(run.warnings.value(0).contains("setting Cameras/hugeList ")) << row.what;
    }
}

// What the store reads, in the settings cases beside a damaged value: no usable temporary folder, a
// file the user cannot read, damaged or blocking system-wide files.
TEST_F(SettingsTest, TheStoreReadsTheUsersFileAloneAndNeedsNoTemporaryFolder) {
    QByteArray const original = FileWithOneDamagedValue();
    QByteArray healthy = original;
    healthy.replace("hugeList=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n", "");
    ASSERT_NE(healthy.size(), original.size());

    struct Case {
        char const* what;
        QByteArray file;
        QMap<QString, QString> environment;
        std::function<void(QString const& home, QString const& system)> prepare;
        QStringList values;
        QStringList warnings;   // a text each warning holds, in order
        QByteArray fileAfter;
    };
    // The configuration folder and the file belong to the other user, the temporary folder not.
    auto const ownFolder = [](QString const& home, QString const&) {
        for (QString const& path : {home + "/Vyn", home + "/Vyn/kelvane.ini"}) {
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        }
    };
    // Damaged, blocking and extra values where Qt would look for system-wide and organisation files.
    auto const systemFiles = [](QString const& home, QString const& system) {
        QDir(system).mkpath("a/Vyn");
        QDir(system).mkpath("b/Vyn");
        QFile damaged(system + "/a/Vyn/kelvane.ini");
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write("[mainwindow]\ngeometry=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\nsystemOnly=1\n");
        damaged.close();
        ASSERT_EQ(::mkfifo(QFile::encodeName(system + "/b/Vyn/kelvane.ini").constData(), 0600), 0);
        QFile organisation(home + "/Vyn.ini");
        ASSERT_TRUE(organisation.open(QIODevice::WriteOnly));
        organisation.write("[mainwindow]\nstate=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n");
    };
    std::vector<Case> const cases = {
        {"a healthy file, no usable temporary folder", healthy, {{"KELVANE_TEST_RUN_AS", "65534"}}, ownFolder,
         kOtherValues, {}, healthy},
        {"a damaged value, no usable temporary folder", original, {{"KELVANE_TEST_RUN_AS", "65534"}}, ownFolder,
         kOtherValues, {"setting Cameras/hugeList "}, original},
        {"a file the user cannot read", original, {{"KELVANE_TEST_RUN_AS", "65534"}},
         [](QString const& home, QString const&) {
             QFile::setPermissions(home + "/Vyn/kelvane.ini", QFile::ReadOwner | QFile::WriteOwner);
         },
         {}, {"Permission denied"}, original},
        {"damaged and blocking system-wide files", healthy, {}, systemFiles, kOtherValues, {}, healthy},
    };
    for (Case const& row : cases) {
        QTemporaryDir home;
        QTemporaryDir system;
        QString const path = home.path() + "/Vyn/kelvane.ini";
        ASSERT_TRUE(WriteSettingsFile(home.path(), row.file));
        QFile::setPermissions(home.path(), QFile::permissions(home.path()) | QFile::ReadOther | QFile::ExeOther);
        row.prepare(home.path(), system.path());
        QMap<QString, QString> environment = row.environment;
        environment.insert("XDG_CONFIG_DIRS", system.path() + "/a:" + system.path() + "/b");
        // A folder that only its owner may use.
        environment.insert("TMPDIR", system.path());
        ChildRun const run = RunReadingChild(home.path(), environment);
        ASSERT_TRUE(run.finished) << row.what;
        EXPECT_EQ(run.exitCode, 0) << row.what << "\n" << run.output.toStdString();
        EXPECT_EQ(run.values, row.values) << row.what << "\n" << run.output.toStdString();
        EXPECT_EQ(run.warnings.size(), row.warnings.size()) << row.what << "\n" << run.output.toStdString();
        for (int i = 0; i < std::min(row.warnings.size(), run.warnings.size()); ++i) {
            EXPECT_TRUE(run.warnings[i].contains(row.warnings[i])) << row.what << ": " << run.warnings[i].toStdString();
        }
        EXPECT_EQ(ReadAll(path).toStdString(), row.fileAfter.toStdString()) << row.what;
    }
}

// Files whose damage hides from a check that looks at one value per key, at raw bytes only or
// at lines in a simpler way than the reader does: each is read as Qt's reader sees it, a damaged
// value is named only where no other line gives its key a value, and the start leaves the file
// as it is.
TEST_F(SettingsTest, EveryKeyLineIsJudgedAsTheReaderSeesItAndTheRestIsKept) {
    QByteArray const bad = "@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)";
    QByteArray const colour = "@Variant(\\0\\0\\0\\x43\\x1\\xff\\xff\\0\\0\\xff\\xff\\0\\0\\0\\0)";
    QByteArray const goodList = "goodList=@Variant(\\0\\0\\0\\t\\0\\0\\0\\x1\\0\\0\\0\\x2\\0\\0\\0\\a)\n";
    QByteArray const rest = "[AnnotationController]\ncolor=" + colour + "\nlineWidth=5\n\n[Cameras]\nautoUpdate=false\n" +
                            goodList;
    struct Case {
        char const* what;
        QByteArray file;
        QStringList values;
        QStringList warnings;  // a text each warning holds, in order
    };
    std::vector<Case> const cases = {
        {"a long value beginning as a mark would", rest + "[long]\nname=KvAt" + QByteArray(160000, 'Q') + "\n",
         kOtherValues, {}},
        {"escapes that spell a mark's text",
         rest + "[mainwindow]\nstate=@Variant(\\0\\0\\0\\t\\0\\0\\0\\x2\\0\\0\\0\\f\\0\\0\\0\\x6K\\x76\\x41t0Z\\0\\0\\0\\t"
                "\\x7f\\0\\0\\0\\x1\\0)\n",
         kOtherValues, {"setting mainwindow/state "}},
        {"damage behind repeated keys, an empty key, a key spelt otherwise and a group written twice",
         "[AnnotationController]\nlineWidth=5\ncolor=" + bad + "\n=" + bad + "\n%63olor=" + bad + "\ncolor=" + colour +
             "\n\n[Cameras]\nautoUpdate=false\n" + goodList + "\n[General]\ntop=" + bad + "\ntop=1\n\n[Cameras]\n" +
             "autoUpdate=" + bad + "\n",
         kOtherValues, {}},
        {"a comment ending in a backslash before a damaged line",
         rest + ";a note \\\nhugeList=" + bad + "\n;another\\\n", kOtherValues, {"setting Cameras/hugeList "}},
        // The reader skips only blanks, tabs and line ends before a line: after a form feed or a
        // vertical tab a bracket begins a key, whose value is read.
        {"a form feed or a vertical tab before a bracket",
         rest + "\f[X]=" + bad + "\n\v[Y]=" + bad + "\n", kOtherValues,
         {"setting Cameras/\v[Y] ", "setting Cameras/\f[X] "}},
        // A hash's reader compares each key with every earlier one of the same hash value, and
        // a file can choose keys that share one; the program stores no hash.
        {"a stored hash", rest + "hash=@Variant(\\0\\0\\0\\x1c\\0\\0\\0\\x1\\0\\0\\0\\x2\\0k\\0\\0\\0\\x1\\x1)\n",
         kOtherValues, {"setting Cameras/hash "}},
        // Values the reader takes as harmless stay: a link is stored as bytes, of any length, and
        // blanks before a backslash that ends the file stay part of the value, so it is a text.
        {"harmless values that look damaged",
         rest + "[mainwindow]\nlink=@Variant(\\0\\0\\0\\x11\\0\\0\\0\\x3\\x61\\x62\\x63)\ntext=" + bad + "  \\",
         kOtherValues + QStringList{"value mainwindow/link=abc", "value mainwindow/text=@Variant("}, {}},
        {"a damaged list element before a backslash that ends the file",
         rest + "[mainwindow]\nlist=x, " + bad + "\\", kOtherValues, {"setting mainwindow/list "}},
        {"line ends of two bytes and a value continued on the next line",
         "[Cameras]\r\nautoUpdate=false\r\nhugeList=@Variant(\\0\\0\\0\\v\\x7f\\\r\n\\xff\\xff\\xff)\r\nlineWidth=5\r\n",
         {"value Cameras/autoUpdate=false", "value Cameras/lineWidth=5"}, {"setting Cameras/hugeList "}},
    };
    for (Case const& row : cases) {
        QTemporaryDir home;
        QString const path = home.path() + "/Vyn/kelvane.ini";
        ASSERT_TRUE(WriteSettingsFile(home.path(), row.file));
        ChildRun const run = RunReadingChild(home.path(), {});
        EXPECT_TRUE(run.finished) << row.what;
        EXPECT_EQ(run.exitCode, 0) << row.what << "\n" << run.output.left(4000).toStdString();
        EXPECT_EQ(run.values, row.values) << row.what << "\n" << run.output.left(4000).toStdString();
        EXPECT_EQ(run.warnings.size(), row.warnings.size()) << row.what << "\n" << run.output.left(4000).toStdString();
        for (int i = 0; i < std::min(row.warnings.size(), run.warnings.size()); ++i) {
            EXPECT_TRUE(run.warnings[i].contains(row.warnings[i])) << row.what << ": " << run.warnings[i].toStdString();
        }
        EXPECT_EQ(ReadAll(path).toStdString(), row.file.toStdString()) << row.what;
    }
}

// The reader makes a name of every key's group and key, so a long group header before many keys
// costs their product: 300 KiB of file would take a minute and 4 GB. Such a file is not read and
// stays as it was; the program starts with the default settings.
TEST_F(SettingsTest, AFileWhoseNamesWouldBeHugeIsNotReadAndStaysAsItWas) {
    QTemporaryDir home;
    QString const path = home.path() + "/Vyn/kelvane.ini";
    QByteArray text = "[Cameras]\nautoUpdate=false\n[" + QByteArray(100000, 'G') + "]\n";
    for (int key = 0; key < 20000; ++key) {
        text += "key" + QByteArray::number(key) + "=1\n";
    }
    ASSERT_TRUE(WriteSettingsFile(home.path(), text));
    ChildRun const run = RunReadingChild(home.path(), {});
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.output.left(4000).toStdString();
    EXPECT_TRUE(run.values.isEmpty()) << run.output.left(4000).toStdString();
    ASSERT_EQ(run.warnings.size(), 1) << run.output.left(4000).toStdString();
    EXPECT_TRUE(run.warnings[0].contains("names come to more than")) << run.warnings[0].toStdString();
    EXPECT_EQ(ReadAll(path), text);
}

// A file too large to be the program's own, or larger than one read can hold, is not read and
// stays as it was; the program starts with the default settings.
TEST_F(SettingsTest, AnOversizedFileIsNotReadAndStaysAsItWas) {
    for (qint64 const size : {(qint64{1} << 20) + 1, qint64{3} << 30}) {
        QTemporaryDir home;
        QString const path = home.path() + "/Vyn/kelvane.ini";
        ASSERT_TRUE(WriteSettingsFile(home.path(), "[Cameras]\nautoUpdate=false\n"));
        QFile file(path);
        ASSERT_TRUE(file.resize(size));  // the rest a hole, so the test needs no room
        ChildRun const run = RunReadingChild(home.path(), {});
        EXPECT_TRUE(run.finished) << size;
        EXPECT_EQ(run.exitCode, 0) << size << "\n" << run.output.toStdString();
        EXPECT_TRUE(run.values.isEmpty()) << size << "\n" << run.output.toStdString();
        ASSERT_EQ(run.warnings.size(), 1) << size << "\n" << run.output.toStdString();
        EXPECT_TRUE(run.warnings[0].contains("larger than 1 MiB")) << run.warnings[0].toStdString();
        EXPECT_EQ(QFileInfo(path).size(), size);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.read(27), QByteArray("[Cameras]\nautoUpdate=false\n"));
    }
}

// Files within the old bound of 64 MiB whose parse cost seconds and gigabytes, read under a limit
// on the child's memory: at start, and by a save after another program replaced the file between
// two saves of the session. Neither is read, the file stays as it was, and the session's values
// are kept in memory with one Warning that gives the reason.
TEST_F(SettingsTest, FilesWhoseParseWouldBeCostlyAreNotReadAtStartOrBySaves) {
    // A 100,000-character group header before a few thousand short keys: every key's name is a
    // copy of the header's (a save took 31 s and 1.5 GB, or aborted).
    QByteArray longHeader = "[" + QByteArray(100000, 'G') + "]\n";
    for (int key = 0; key < 4000; ++key) {
        longHeader += "k" + QByteArray::number(key) + "=1\n";
    }
    // Lists of one-letter elements: every element a text of its own, three times over.
    QByteArray const elements = QByteArray("e,").repeated(1 << 20);
    QByteArray lists = "[Cameras]\nautoUpdate=false\n[lists]\n";
    for (int key = 0; key < 8; ++key) {
        lists += "list" + QByteArray::number(key) + "=" + elements + "e\n";
    }
    // Within the bound in bytes, beyond it in elements.
    QByteArray const manyElements = "[Cameras]\nautoUpdate=false\n[lists]\nlist=" + QByteArray("e,").repeated(400000) +
                                    "e\n";
    QByteArray const healthy = "[Cameras]\nautoUpdate=false\n";
    struct Case {
        char const* what;
        QByteArray atStart;
        QByteArray replacing;  // what another program puts in place of the file after the first save
        char const* reason;
    };
    Case const cases[] = {
        {"a long group header, replacing the file between two saves", healthy, longHeader, "names come to more than"},
        {"a long group header at start", longHeader, {}, "names come to more than"},
        {"16 MiB of lists at start", lists, {}, "larger than 1 MiB"},
        {"16 MiB of lists, replacing the file between two saves", healthy, lists, "larger than 1 MiB"},
        {"lists of 400,000 elements at start", manyElements, {}, "values come to more than"},
    };
    for (Case const& row : cases) {
        QTemporaryDir home;
        QTemporaryDir other;
        QString const path = home.path() + "/Vyn/kelvane.ini";
        ASSERT_TRUE(WriteSettingsFile(home.path(), row.atStart));
        QMap<QString, QString> environment = {{"KELVANE_TEST_MEMORY_LIMIT", "268435456"},
                                              {"KELVANE_TEST_ADD_KEYS", "1"}};
        QByteArray left = row.atStart;
        if (!row.replacing.isEmpty()) {
            QFile replacement(other.path() + "/replacement.ini");
            ASSERT_TRUE(replacement.open(QIODevice::WriteOnly));
            ASSERT_EQ(replacement.write(row.replacing), row.replacing.size());
            replacement.close();
            environment.insert("KELVANE_TEST_REPLACE_WITH", replacement.fileName());
            left = row.replacing;
        }
        ChildRun const run = RunReadingChild(home.path(), environment);
        EXPECT_TRUE(run.finished) << row.what;
        EXPECT_EQ(run.exitCode, 0) << row.what << "\n" << run.output.left(2000).toStdString();
        EXPECT_EQ(run.warnings.size(), 1) << row.what << "\n" << run.output.left(2000).toStdString();
        EXPECT_TRUE(run.warnings.value(0).contains(row.reason)) << row.what << ": " << run.warnings.value(0).toStdString();
        EXPECT_TRUE(ReadAll(path) == left) << row.what;
        if (row.replacing.isEmpty()) {
            EXPECT_TRUE(run.values.isEmpty()) << row.what;
        } else {
            // The session's values, its first save's and the file's before, stay in memory.
            EXPECT_EQ(run.values, QStringList{"value Cameras/autoUpdate=false"}) << row.what;
        }
    }
}

// A save that fails before the file is written says what happened, not only that a lock file
// could not be made: the folder is not the user's to write, or the disk is full.
TEST_F(SettingsTest, AFailedSaveSaysWhatHappened) {
    QByteArray const original = "[Cameras]\nautoUpdate=false\n";
    {
        QTemporaryDir home;
        ASSERT_TRUE(WriteSettingsFile(home.path(), original));
        QFile::setPermissions(home.path(), QFile::permissions(home.path()) | QFile::ReadOther | QFile::ExeOther);
        ChildRun const run =
            RunReadingChild(home.path(), {{"KELVANE_TEST_RUN_AS", "65534"}, {"KELVANE_TEST_ADD_KEYS", "1"}});
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        ASSERT_EQ(run.warnings.size(), 1) << run.output.toStdString();
        EXPECT_TRUE(run.warnings[0].contains("Permission denied")) << run.warnings[0].toStdString();
    }
    {
        // The file fills its file system: not even the lock's first byte has room.
        QTemporaryDir home;
        QByteArray const full = original + "[padding]\nfill=" + QByteArray(16 * 1024 - 60, 'f') + "\n";
        ChildRun const run = RunOnSmallFileSystem(home.path(), full, {{"KELVANE_TEST_ADD_KEYS", "1"}});
        ASSERT_NE(run.exitCode, 90) << "no file system can be mounted here: " << run.output.toStdString();
        EXPECT_EQ(run.exitCode, 0) << run.output.left(2000).toStdString();
        EXPECT_TRUE(run.output.contains("file unchanged")) << run.output.left(2000).toStdString();
        ASSERT_EQ(run.warnings.size(), 1) << run.output.left(2000).toStdString();
        EXPECT_TRUE(run.warnings[0].contains("No space left on device")) << run.warnings[0].toStdString();
    }
}

// A save that cannot be made whole (no room beside the file, a file-size limit) leaves the file
// byte for byte as it was and says why; one that can be made gives back every value, the new
// ones and those of other groups, as Qt's reader reads the file.
TEST_F(SettingsTest, ASaveThatFailsLeavesTheFileAsItWas) {
    QByteArray original = FileWithOneDamagedValue();
    original.replace("hugeList=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n", "");
    // About 4 KiB more than the file: less than a save file's buffer, more than the room left.
    QMap<QString, QString> const adding = {{"KELVANE_TEST_ADD_KEYS", "150"}};
    struct Case {
        char const* what;
        QMap<QString, QString> environment;
        bool onSmallFileSystem;
        char const* reason;  // empty: the save succeeds
    };
    std::vector<Case> const cases = {
        {"a full file system", adding, true, "No space left on device"},
        {"a file-size limit", {{"KELVANE_TEST_ADD_KEYS", "150"}, {"KELVANE_TEST_FILE_SIZE_LIMIT", "10000"}}, false,
         "File too large"},
        {"room enough", adding, false, ""},
    };
    for (Case const& row : cases) {
        QTemporaryDir home;
        QString const path = home.path() + "/Vyn/kelvane.ini";
        ChildRun run;
        if (row.onSmallFileSystem) {
            run = RunOnSmallFileSystem(home.path(), original, row.environment);
            ASSERT_NE(run.exitCode, 90) << "no file system can be mounted here: " << run.output.toStdString();
            EXPECT_TRUE(run.output.contains("file unchanged")) << run.output.toStdString();
        } else {
            ASSERT_TRUE(WriteSettingsFile(home.path(), original));
            run = RunReadingChild(home.path(), row.environment);
            QByteArray const after = ReadAll(path);
            if (*row.reason != '\0') {
                EXPECT_EQ(after.toStdString(), original.toStdString()) << row.what;
            } else {
                QSettings const saved(path, QSettings::IniFormat);
                EXPECT_EQ(saved.status(), QSettings::NoError);
                EXPECT_EQ(saved.value("added/key000").toString(), "another value");
                EXPECT_EQ(saved.value("added/key149").toString(), "another value");
                EXPECT_EQ(saved.value("padding/key399").toString(), "a value to fill");
                EXPECT_EQ(saved.value("AnnotationController/color").value<QColor>(), QColor(0, 255, 0));
                EXPECT_EQ(saved.value("Cameras/goodList"), QVariant(QVariantList{7}));
                EXPECT_EQ(saved.allKeys().size(), 400 + 150 + 4);
            }
        }
        EXPECT_TRUE(run.finished) << row.what;
        EXPECT_EQ(run.exitCode, 0) << row.what << "\n" << run.output.toStdString();
        EXPECT_EQ(run.values, kOtherValues) << row.what << "\n" << run.output.toStdString();
        if (*row.reason != '\0') {
            EXPECT_EQ(run.warnings.size(), 1) << row.what << "\n" << run.output.toStdString();
            QString const warning = run.warnings.value(0);
            EXPECT_TRUE(warning.contains(row.reason)) << row.what << ": " << warning.toStdString();
            EXPECT_TRUE(warning.contains(path)) << warning.toStdString();
        } else {
            EXPECT_TRUE(run.warnings.isEmpty()) << run.output.toStdString();
        }
    }
}

// What another program writes into the file during the session is read only through the same
// check when the store saves: a damaged value there is skipped with one Warning for the session,
// however often another program writes the file again between saves (it was warned at each
// save after such a write), and kept in the file; a good one is kept beside this session's
// changes.
TEST_F(SettingsTest, AFileChangedDuringTheSessionIsCheckedWhenTheStoreSaves) {
    QByteArray original = FileWithOneDamagedValue();
    original.replace("hugeList=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n", "");
    QTemporaryDir home;
    QString const path = home.path() + "/Vyn/kelvane.ini";
    ASSERT_TRUE(WriteSettingsFile(home.path(), original));
    QByteArray const appended = "\n[external]\nnew=1\nhuge=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n";
    // Another viewer's save between this session's two: the same values, other bytes.
    QTemporaryDir other;
    QFile replacement(other.path() + "/replacement.ini");
    ASSERT_TRUE(replacement.open(QIODevice::WriteOnly));
    ASSERT_TRUE(replacement.write(original + appended) > 0);
    replacement.close();
    ChildRun const run = RunReadingChild(home.path(), {{"KELVANE_TEST_GROUPS", "AnnotationController,Cameras,external"},
                                                       {"KELVANE_TEST_APPEND", QString::fromLatin1(appended)},
                                                       {"KELVANE_TEST_REPLACE_WITH", replacement.fileName()},
                                                       {"KELVANE_TEST_ADD_KEYS", "1"}});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_EQ(run.values, kOtherValues + QStringList{"value external/new=1"}) << run.output.toStdString();
    ASSERT_EQ(run.warnings.size(), 1) << run.output.toStdString();
    EXPECT_TRUE(run.warnings[0].contains("setting external/huge ")) << run.warnings[0].toStdString();
    QByteArray const after = ReadAll(path);
    // Not through Qt's reader: the damaged value is in the file.
    for (char const* line : {"\nhuge=@Variant(", "[external]\nhuge=", "\nnew=1\n", "[added]\nkey000=another value\n",
                             "\nkey000=a value to fill\n"}) {
        EXPECT_TRUE(after.contains(line)) << line << "\n" << after.toStdString();
    }
}

// The store writes the file itself: every kind of value the program stores comes back from it as
// Qt's reader gives it, however its text has to be escaped, and so do keys and groups of any name.
TEST_F(SettingsTest, EveryKindOfValueComesBackFromTheSavedFileAsQtReadsIt) {
    struct Case {
        QString group;
        QString key;
        QVariant value;
        QVariant expected;  // invalid: the value itself
    };
    QDateTime const when(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC);
    std::vector<Case> const cases = {
        {"texts", "separators", "a,b;c=d", {}},
        {"texts", "blanks", "  padded  ", {}},
        {"texts", "marked", "@Variant(not a stream)", {}},
        {"texts", "escapes", "tab\tquote\"back\\slash\nline\rend", {}},
        {"texts", "unicode", QString::fromUtf8("Gr\xc3\xbc\xc3\x9f" "e \xe2\x9c\x93"), {}},
        {"texts", "hexAfterEscape", QString::fromUtf8("\xc3\xa9" "1fA\x01" "9"), {}},
        {"texts", "zero", QString::fromLatin1("a\0b", 3), {}},
        {"texts", "empty", "", {}},
        {"numbers", "int", 42, "42"},
        {"numbers", "double", 0.1, "0.1"},
        {"numbers", "bool", true, "true"},
        {"bytes", "zeros", QByteArray("\0\x01\xff(a)", 6), {}},
        {"geometry", "rect", QRect(1, 2, 3, 4), {}},
        {"geometry", "size", QSize(5, 6), {}},
        {"geometry", "point", QPoint(-7, 8), {}},
        {"lists", "three", QVariantList{1, "two", 3.5}, QStringList{"1", "two", "3.5"}},
        {"lists", "texts", QStringList{"a, b", " c"}, {}},
        {"lists", "oneText", QStringList{"only"}, "only"},
        {"lists", "oneNumber", QVariantList{7}, {}},
        {"", "freshTop", "top", {}},
        {"General", "named", "x", {}},
        {"nested/sub", "inner", "5", {}},
        {QString::fromUtf8("odd n\xc3\xa4me%"), QString::fromUtf8("key \xe2\x9c\x93=;"), "v", {}},
        {"kinds", "colour", QColor(1, 2, 3), {}},
        {"kinds", "when", when, {}},
    };
    Settings& store = *Settings::instance();
    for (Case const& row : cases) {
        store.setValue(row.group, row.key, row.value);
    }
    store.setValue("lists", "empty", QVariantList{});
    store.sync();
    QSettings const saved(gConfigHome + "/Vyn/kelvane.ini", QSettings::IniFormat);
    ASSERT_EQ(saved.status(), QSettings::NoError);
    for (Case const& row : cases) {
        QString const key = row.group.isEmpty() ? row.key : row.group + '/' + row.key;
        QVariant const expected = row.expected.isValid() ? row.expected : row.value;
        QVariant const read = saved.value(key);
        EXPECT_EQ(read.userType(), expected.userType()) << key.toStdString();
        EXPECT_EQ(read, expected) << key.toStdString() << ": " << read.toString().toStdString();
    }
    EXPECT_TRUE(saved.contains("lists/empty"));
    EXPECT_TRUE(saved.value("lists/empty").toList().isEmpty());
    // The file's other values stay.
    EXPECT_EQ(saved.value("group/sub/inner").toString(), "5");

    // The next start's check takes every value as well.
    QTemporaryDir next;
    QDir(next.path()).mkpath("Vyn");
    ASSERT_TRUE(QFile::copy(gConfigHome + "/Vyn/kelvane.ini", next.path() + "/Vyn/kelvane.ini"));
    ChildRun const run = RunReadingChild(next.path(), {{"KELVANE_TEST_GROUPS", "texts,numbers,bytes,geometry,lists,kinds"}});
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.warnings.isEmpty()) << run.output.toStdString();
    EXPECT_EQ(run.values.size(), 22) << run.output.toStdString();
}


// ---- Attempts to break the store's own saving ----

// Run only as the child of the tests below: as the writer KELVANE_TEST_WRITER, sets
// KELVANE_TEST_WRITES keys of its own group one by one, each followed by a save, then prints
// every message the store logged.
TEST_F(SettingsTest, DISABLED_ConcurrentWriterChild) {
    utilx::log::LoggingJournal::Instance().FetchEntries();
    Settings& store = *Settings::instance();
    QString const writer = qEnvironmentVariable("KELVANE_TEST_WRITER");
    int const writes = qEnvironmentVariableIntValue("KELVANE_TEST_WRITES");
    for (int i = 0; i < writes; ++i) {
        store.setValue(writer, QString("key%1").arg(i, 3, 10, QChar('0')), i);
        store.sync();
        // A viewer saves at most once a pass of its event loop, never back to back: saved in a
        // bare loop, one writer would take the lock again before the other's next try, and under
        // a slow build keep it from that one for longer than a save waits.
        QThread::msleep(10);
    }
    PrintLoggedWarnings();
}

// Two viewers of one user save at the same time, each keys of its own group only. Each save reads
// the file, adds its changes and replaces the file; with nothing held between the read and the
// replace, a save of one replaces the file with bytes read before the other's save and loses the
// other's keys. Every key of both must be in the file at the end, as the settings object's own
// lock around its read and write gave.
TEST_F(SettingsTest, TwoViewersSavingAtOnceLoseNoKeys) {
    QTemporaryDir home;
    QString const path = home.path() + "/Vyn/kelvane.ini";
    ASSERT_TRUE(WriteSettingsFile(home.path(), kInitialFile));
    constexpr int kWrites = 150;
    std::vector<std::unique_ptr<QProcess>> children;
    for (char const* writer : {"first", "second"}) {
        children.push_back(StartChild(home.path(), "DISABLED_ConcurrentWriterChild",
                                      {{"KELVANE_TEST_WRITER", writer},
                                       {"KELVANE_TEST_WRITES", QString::number(kWrites)}}));
    }
    QStringList warnings;
    for (auto& child : children) {
        // 300 saves take 45-95 s under ThreadSanitizer and went past 120 s beside a whole build:
        // the bound only keeps a stuck child from holding the run.
        ChildRun const run = WaitForChild(*child, 600000);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        warnings << LinesStartingWith(run.output, "warning ");
    }
    QSettings const saved(path, QSettings::IniFormat);
    ASSERT_EQ(saved.status(), QSettings::NoError);
    QStringList missing;
    for (char const* writer : {"first", "second"}) {
        for (int i = 0; i < kWrites; ++i) {
            QString const key = QString("%1/key%2").arg(writer).arg(i, 3, 10, QChar('0'));
            if (!saved.contains(key)) {
                missing << key;
            }
        }
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.size() << " keys lost, e.g. "
                                   << missing.mid(0, 5).join(' ').toStdString();
    EXPECT_EQ(saved.value("group/b").toString(), "2");
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// Values and keys of every kind, beyond those of the test above: texts that need escapes of every
// sort, bytes of every value, lists of every length, stored data streams, and keys and groups
// that need escapes or differ only in case.
std::vector<std::pair<QString, QVariant>> OddValues() {
    QByteArray every;
    for (int b = 0; b < 256; ++b) {
        every += static_cast<char>(b);
    }
    std::vector<std::pair<QString, QVariant>> values = {
        {"texts/loneSurrogate", QString(QChar(0xd800)) + "x"},
        {"texts/beyondBmp", QString::fromUtf8("\xf0\x9f\x98\x80" "1")},
        {"texts/del", QString::fromLatin1("\x7f" "a")},
        {"texts/trailingBackslash", "a\\"},
        {"texts/oneSpace", " "},
        {"texts/quoted", "\"q\""},
        {"texts/zeroAtEnd", QString::fromLatin1("ab\0", 3)},
        {"texts/at", "@"},
        {"texts/commaList", "1, 2"},
        {"texts/hexLike", "\\x41"},
        {"texts/crlf", "a\r\nb"},
        {"texts/latin1", QString::fromLatin1("\xe9\xff" "f")},
        {"bytes/empty", QByteArray()},
        {"bytes/every", every},
        {"bytes/at", QByteArray("@")},
        {"lists/emptyTexts", QStringList{}},
        {"lists/oneEmptyText", QStringList{""}},
        {"lists/twoEmptyTexts", QStringList{"", ""}},
        {"lists/emptyFirst", QStringList{"", "a"}},
        {"lists/emptyFirstOfThree", QVariantList{QString(), QString(), 3}},
        {"lists/marked", QStringList{"@x", "a\nb", " c "}},
        {"lists/mixed", QVariantList{QByteArray("\x01\x02", 2), QColor(1, 2, 3), QSize(1, 2)}},
        {"kinds/map", QVariantMap{{"a", 1}, {"b", "two"}}},
        {"kinds/sizeF", QSizeF(1.5, 2.5)},
        {"kinds/rectF", QRectF(0.5, 1, 2, 3)},
        {"kinds/pointF", QPointF(-1.5, 2)},
        {"kinds/date", QDate(2021, 3, 4)},
        {"kinds/time", QTime(5, 6, 7)},
        {"kinds/localDateTime", QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::LocalTime)},
        {"kinds/offsetDateTime", QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::OffsetFromUTC, 3600)},
        {"kinds/url", QUrl("http://example.invalid/a b")},
        {"kinds/character", QChar('x')},
        {"kinds/float", 1.5f},
        {"kinds/longMax", std::numeric_limits<qlonglong>::max()},
        {"kinds/unsignedLongMax", std::numeric_limits<qulonglong>::max()},
        {"kinds/bigDouble", 1e300},
        {"kinds/invalid", QVariant()},
        {"keys/a b", 1},
        {"keys/a%b", 2},
        {QString::fromUtf8("keys/\xc3\xa4"), 3},
        {QString::fromUtf8("keys/\xf0\x9f\x98\x80"), 4},
        {"keys/Key", 5},
        {"keys/key", 6},
        {"keys/a\\b", 7},
        {"keys/[x]", 8},
        {"keys/;c", 9},
        {"keys/#c", 10},
        {"keys/=", 11},
        {"keys/trailing ", 12},
        {"keys/a/b/c", 13},
        {"topLevelKey", 14},
        {"Top Level", 15},
    };
    return values;
}

// Run only as the child of the test below: sets the values above in an empty folder and saves.
TEST_F(SettingsTest, DISABLED_OddValuesChild) {
    for (auto const& value : OddValues()) {
        Settings::instance()->setValue(value.first, value.second);
    }
    Settings::instance()->sync();
}

// What the store saves of each value is read back by Qt as what the settings object itself would
// have saved of it is. (The bytes may differ: Qt writes some escapes in a shorter form.) A list
// whose first elements are empty texts must stay a list of all its elements.
TEST_F(SettingsTest, OddValuesAreSavedAsTheSettingsObjectSavesThem) {
    QTemporaryDir home;
    ChildRun const run = RunChild(home.path(), "DISABLED_OddValuesChild", 60000);
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    QString const ours = home.path() + "/Vyn/kelvane.ini";
    QString const qts = home.path() + "/qt.ini";
    {
        QSettings qt(qts, QSettings::IniFormat);
        for (auto const& value : OddValues()) {
            qt.setValue(value.first, value.second);
        }
    }
    // Read from a copy: the settings object keeps the values it wrote to its own path.
    ASSERT_TRUE(QFile::copy(qts, home.path() + "/qt-copy.ini"));
    QSettings const fromOurs(ours, QSettings::IniFormat);
    QSettings const fromQts(home.path() + "/qt-copy.ini", QSettings::IniFormat);
    EXPECT_EQ(fromOurs.allKeys(), fromQts.allKeys());
    for (QString const& key : fromQts.allKeys()) {
        QVariant const a = fromOurs.value(key);
        QVariant const b = fromQts.value(key);
        EXPECT_EQ(a.userType(), b.userType()) << key.toStdString();
        EXPECT_EQ(a, b) << key.toStdString() << ": " << a.toString().toStdString() << " vs "
                        << b.toString().toStdString();
    }
}

// The store takes the file's bytes apart itself: whatever Qt's settings object wrote (every kind
// of value above, escaped as Qt escapes it, in Qt's own order of groups) comes back from the bytes
// as Qt's reader gives it back, of the same kind.
TEST_F(SettingsTest, AFileQtWroteIsReadAsQtReadsIt) {
    QTemporaryDir home;
    QString const path = home.path() + "/qt.ini";
    {
        QSettings qt(path, QSettings::IniFormat);
        for (auto const& value : OddValues()) {
            qt.setValue(value.first, value.second);
        }
        qt.setValue("geometry/rect", QRect(1, -2, 3, 4));
        qt.setValue("geometry/size", QSize(5, 6));
        qt.setValue("geometry/point", QPoint(-7, 8));
        qt.setValue("texts/marked", QStringList{"@a", "b"});
        // Texts that begin with a marked form beside a marked element: each stays a text.
        qt.setValue("texts/mixed", QVariantList{QString("@Rect(1 2 3 4)"), QString("@@x"), QByteArray("b")});
    }
    // Written by hand: a ')' inside a geometry's numbers makes it a text for Qt's reader (its
    // argument splitter counts one more), however many numbers are left.
    QFile hand(home.path() + "/hand.ini");
    ASSERT_TRUE(hand.open(QIODevice::WriteOnly));
    hand.write("[g]\nr=@Rect(1 2 3 4))\nn=@Size(640 480)x)\none=@Size(1))\np=@Point(1 2)\n");
    hand.close();
    for (QString const name : {"qt.ini", "hand.ini"}) {
        QFile file(home.path() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        settings_check::Reading const ours = settings_check::ReadSettingsBytes(file.readAll());
        EXPECT_TRUE(ours.problem.isEmpty()) << ours.problem.toStdString();
        EXPECT_TRUE(ours.damaged.isEmpty());
        // Read from a copy: the settings object keeps the values it wrote to its own path.
        QString const copy = home.path() + "/copy-" + name;
        ASSERT_TRUE(QFile::copy(file.fileName(), copy));
        QSettings const qts(copy, QSettings::IniFormat);
        EXPECT_EQ(ours.values.keys(), qts.allKeys());
        for (QString const& key : qts.allKeys()) {
            QVariant const a = ours.values.value(key);
            QVariant const b = qts.value(key);
            EXPECT_EQ(a.userType(), b.userType()) << key.toStdString();
            EXPECT_EQ(a, b) << key.toStdString() << ": " << a.toString().toStdString() << " vs "
                            << b.toString().toStdString();
        }
    }
}

// Run only as the child of the test below: saves one large value, then a small one, and prints
// every message the store logged.
TEST_F(SettingsTest, DISABLED_LargeValueChild) {
    utilx::log::LoggingJournal::Instance().FetchEntries();
    Settings& store = *Settings::instance();
    // 300 KiB of bytes Qt's form writes as four characters each: a file of over 1 MiB.
    store.setValue("large", "bytes", QByteArray(300 << 10, '\xff'));
    store.sync();
    store.setValue("small", "after", 1);
    store.sync();
    PrintLoggedWarnings();
}

// A save never leaves a file the store's own check refuses whole: the next start would read none
// of its values. The file stays as it was, and the session's values are kept in memory, as for
// a file the start does not read; that is said once.
TEST_F(SettingsTest, ASaveNeverWritesAFileTheNextStartRefuses) {
    QTemporaryDir home;
    QString const path = home.path() + "/Vyn/kelvane.ini";
    ASSERT_TRUE(WriteSettingsFile(home.path(), kInitialFile));
    ChildRun const large = RunChild(home.path(), "DISABLED_LargeValueChild", 120000);
    ASSERT_TRUE(large.finished);
    EXPECT_EQ(large.exitCode, 0) << large.output.toStdString();
    EXPECT_EQ(ReadAll(path), QByteArray(kInitialFile));
    ASSERT_EQ(large.warnings.size(), 1) << large.output.toStdString();
    EXPECT_TRUE(large.warnings[0].contains("larger than 1 MiB")) << large.warnings[0].toStdString();
    EXPECT_TRUE(large.warnings[0].contains("kept for the session")) << large.warnings[0].toStdString();
}

// Run by hand only, to time saves: KELVANE_TEST_SAVES changes of one key, each saved, with the
// store and with the settings object on a copy of the same file; prints milliseconds a save.
TEST_F(SettingsTest, DISABLED_SaveTimingChild) {
    int const saves = qEnvironmentVariableIntValue("KELVANE_TEST_SAVES");
    QString const home = qEnvironmentVariable("KELVANE_TEST_CONFIG_HOME");
    QFile::remove(home + "/qt.ini");
    ASSERT_TRUE(QFile::copy(home + "/Vyn/kelvane.ini", home + "/qt.ini"));
    Settings& store = *Settings::instance();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < saves; ++i) {
        store.setValue("timing", "key", i);
        store.sync();
    }
    double const ours = static_cast<double>(timer.nsecsElapsed()) / 1e6 / saves;
    QSettings qt(home + "/qt.ini", QSettings::IniFormat);
    timer.restart();
    for (int i = 0; i < saves; ++i) {
        qt.setValue("timing/key", i);
        qt.sync();
    }
    double const qts = static_cast<double>(timer.nsecsElapsed()) / 1e6 / saves;
    std::printf("store %.3f ms a save, settings object %.3f ms a save\n", ours, qts);
}

// Run only as the child of the test below: changes two keys in turn, one save each, and after
// each save prints the values the file holds (read from its bytes, not through Qt's cache).
TEST_F(SettingsTest, DISABLED_QuickSavesChild) {
    Settings& store = *Settings::instance();
    QString const path = qEnvironmentVariable("KELVANE_TEST_CONFIG_HOME") + "/Vyn/kelvane.ini";
    int a = 0;
    int b = 0;
    int wrong = 0;
    for (int i = 1; i <= 300; ++i) {
        // Values of one digit: every file the same size.
        (i % 2 == 0 ? a : b) = i % 10;
        store.setValue("quick", i % 2 == 0 ? "a" : "b", i % 10);
        store.sync();
        if (qEnvironmentVariableIsSet("KELVANE_TEST_HOLD_TIME")) {
            // Every save within one tick of the file system's clock, as on one whose times are
            // coarse (whole seconds on some), or on a busy machine within a few milliseconds.
            timespec const held[2] = {{1000000000, 0}, {1000000000, 0}};
            ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), held, 0);
        }
        QByteArray const expected = QString("[quick]\na=%1\nb=%2\n").arg(a).arg(b).toLatin1();
        QFile file(path);
        QByteArray const held = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (held != expected) {
            if (++wrong <= 3) {
                std::printf("save %d: the file holds %s instead of %s\n", i, held.toHex(' ').constData(),
                            expected.toHex(' ').constData());
            }
        }
    }
    std::printf("wrong %d\n", wrong);
    std::fflush(stdout);
}

// Without /proc a save reads the file by its path with the settings object, which keeps what it
// read of a path and trusts it while the size and time stay: a file rewritten with the same size
// within one tick of the file system's clock is taken for the one read before, and the save brings
// back the old values, undoing this session's earlier save. (Seen without the held time too, on a
// loaded machine: 10 of 300 saves.)
TEST_F(SettingsTest, WithoutProcQuickSavesKeepEachOthersChanges) {
    QTemporaryDir home;
    ASSERT_TRUE(WriteSettingsFile(home.path(), "[quick]\na=0\nb=0\n"));
    // 300 saves, as for the concurrent writers: 600 s only keeps a stuck child from holding the run.
    ChildRun const run = RunChild(home.path(), "DISABLED_QuickSavesChild", 600000, {{"KELVANE_TEST_HOLD_TIME", "1"}},
                                  {"unshare", "-m", "sh", "-c", kHideProc, "sh"});
    ASSERT_TRUE(run.finished);
    ASSERT_NE(run.exitCode, 90) << "/proc cannot be hidden here: " << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("wrong 0\n")) << run.output.toStdString();
}

// Run only as the child of the tests below: holds the store's lock file until killed. With
// KELVANE_TEST_EMPTY_LOCK, as a program stopped between making the lock file and writing itself
// into it: the file made and locked as the lock does, and left empty.
TEST_F(SettingsTest, DISABLED_LockHolderChild) {
    QString const path = qEnvironmentVariable("KELVANE_TEST_CONFIG_HOME") + "/Vyn/kelvane.ini.lock";
    QLockFile lock(path);
    if (qEnvironmentVariableIsSet("KELVANE_TEST_EMPTY_LOCK")) {
        int const fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    } else {
        ASSERT_TRUE(lock.tryLock(1000));
    }
    std::printf("locked\n");
    std::fflush(stdout);
    QThread::sleep(60);
}

// Run only as the child of the tests below: KELVANE_TEST_SAVES saves of one change each, then
// the store's end; prints every message logged, the end's included.
TEST_F(SettingsTest, DISABLED_SavesChild) {
    utilx::log::LoggingJournal::Instance().FetchEntries();
    // Registered before the store is made, so it runs after the store's end (the journal is
    // never destroyed).
    std::atexit(PrintLoggedWarnings);
    Settings& store = *Settings::instance();
    int const saves = qEnvironmentVariableIntValue("KELVANE_TEST_SAVES");
    for (int i = 0; i < saves; ++i) {
        store.setValue("saves", QString("s%1").arg(i), i);
        store.sync();
    }
}

// The output of a DISABLED_SavesChild run in the configuration folder home.
QString RunSaves(QString const& home, int saves) {
    ChildRun const run = RunChild(home, "DISABLED_SavesChild", 120000, {{"KELVANE_TEST_SAVES", QString::number(saves)}});
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    return run.output;
}

// Another program holding the store's lock file, until the returned process is killed.
std::unique_ptr<QProcess> StartLockHolder(QString const& home, bool empty = false) {
    QMap<QString, QString> environment;
    if (empty) {
        environment.insert("KELVANE_TEST_EMPTY_LOCK", "1");
    }
    auto holder = StartChild(home, "DISABLED_LockHolderChild", environment, {}, QProcess::SeparateChannels);
    QByteArray said;
    while (!said.contains("locked") && holder->waitForReadyRead(10000)) {
        said += holder->readAll();
    }
    EXPECT_TRUE(said.contains("locked")) << said.toStdString();
    return holder;
}

// The save at the program's end is the last chance for the session's changes: its failure is
// reported even when an earlier save already gave the same reason.
TEST_F(SettingsTest, AFailedLastSaveIsReportedAsLost) {
    QTemporaryDir home;
    QDir(home.path()).mkpath("Vyn");
    auto holder = StartLockHolder(home.path());
    QString const output = RunSaves(home.path(), 1);
    holder->kill();
    holder->waitForFinished();
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/Vyn/kelvane.ini"));
    EXPECT_EQ(output.count("another program kept the file locked"), 2) << output.toStdString();
    EXPECT_EQ(output.count(" lost"), 1) << output.toStdString();
}

// Lock files another program left: one that names no owner, which its maker would have written
// into it right after making it, no longer blocks the saves once it is well older than that;
// one its maker still holds, and one that names a program on another host, do, and stay.
TEST_F(SettingsTest, ALockFileLeftEmptyIsRemovedAndOthersAreKept) {
    struct LockCase {
        char const* what;
        QByteArray contents;
        bool heldByItsMaker;
        qint64 ageSeconds;
        bool saved;
    };
    std::vector<LockCase> const cases = {
        // Younger than the lock's own 30 s after which it takes any lock file for stale.
        {"empty, made 20 s ago", "", false, 20, true},
        // Its maker may still be about to lock it and write itself into it.
        {"empty, just made", "", false, 0, false},
        {"empty, its maker still holding it", "", true, 20, false},
        {"naming a program on another host", "4242\nkelvane\nelsewhere.example\n", false, 0, false},
    };
    for (LockCase const& c : cases) {
        QTemporaryDir home;
        QDir(home.path()).mkpath("Vyn");
        QString const lockPath = home.path() + "/Vyn/kelvane.ini.lock";
        std::unique_ptr<QProcess> holder;
        if (c.heldByItsMaker) {
            holder = StartLockHolder(home.path(), true);
        } else {
            QFile lock(lockPath);
            ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
            lock.write(c.contents);
        }
        if (c.ageSeconds != 0) {
            timespec const made = {::time(nullptr) - c.ageSeconds, 0};
            timespec const times[2] = {made, made};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(lockPath).constData(), times, 0), 0);
        }
        QString const output = RunSaves(home.path(), 1);
        if (holder) {
            holder->kill();
            holder->waitForFinished();
        }
        QSettings const saved(home.path() + "/Vyn/kelvane.ini", QSettings::IniFormat);
        EXPECT_EQ(saved.contains("saves/s0"), c.saved) << c.what << ": " << output.toStdString();
        if (c.saved) {
            EXPECT_FALSE(output.contains("warning")) << c.what << ": " << output.toStdString();
            EXPECT_FALSE(QFileInfo::exists(lockPath)) << c.what;
        } else {
            EXPECT_TRUE(output.contains("another program kept the file locked")) << c.what << ": "
                                                                                 << output.toStdString();
            EXPECT_EQ(ReadAll(lockPath), c.contents) << c.what;
        }
    }
}

// A lock path that is a folder fails every save; the Warning names it, instead of sending the
// user looking for a program that holds the lock.
TEST_F(SettingsTest, ALockPathThatIsAFolderIsNamedAsSuch) {
    QTemporaryDir home;
    QDir(home.path()).mkpath("Vyn/kelvane.ini.lock");
    QString const output = RunSaves(home.path(), 2);
    EXPECT_FALSE(output.contains("another program")) << output.toStdString();
    EXPECT_TRUE(output.contains("kelvane.ini.lock is not a file")) << output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/Vyn/kelvane.ini"));
}

// Run only as the child of the test below: makes the store's lock file as the lock does (made
// new, then locked, then its owner written), but is stopped for three seconds between making the
// file and locking it, as a program on a loaded machine can be; once it holds the lock, says
// whether the lock file is still the one it made, and holds it for ten seconds.
TEST_F(SettingsTest, DISABLED_StoppedLockMakerChild) {
    QByteArray const path = QFile::encodeName(qEnvironmentVariable("KELVANE_TEST_CONFIG_HOME") + "/Vyn/kelvane.ini.lock");
    int const fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    std::printf("made\n");
    std::fflush(stdout);
    QThread::sleep(3);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    QByteArray const owner = QByteArray::number(static_cast<qint64>(::getpid())) + "\nsettings_test\n" +
                             QSysInfo::machineHostName().toLocal8Bit() + "\n";
    ASSERT_EQ(::write(fd, owner.constData(), static_cast<std::size_t>(owner.size())), owner.size());
    struct stat held {};
    struct stat named {};
    ::fstat(fd, &held);
    bool const same = ::stat(path.constData(), &named) == 0 && named.st_ino == held.st_ino;
    std::printf("holding, %s\n", same ? "its own lock file" : "a lock file no longer at the path");
    std::fflush(stdout);
    QThread::sleep(10);
}

// A program that made the lock file and was stopped before locking it still owns the lock: the
// store must not take a lock file younger than the lock's own stale time from it. Taken after two
// seconds, both hold the lock at once: the store saves while the other program believes it holds
// the file for a read and a write of its own.
TEST_F(SettingsTest, ALockMakerStoppedForThreeSecondsKeepsTheLock) {
    QTemporaryDir home;
    QDir(home.path()).mkpath("Vyn");
    std::unique_ptr<QProcess> const maker = StartChild(home.path(), "DISABLED_StoppedLockMakerChild");
    QByteArray said;
    while (!said.contains("made") && maker->waitForReadyRead(10000)) {
        said += maker->readAll();
    }
    ASSERT_TRUE(said.contains("made")) << said.toStdString();
    QString const first = RunSaves(home.path(), 1);
    while (!said.contains("holding") && maker->waitForReadyRead(10000)) {
        said += maker->readAll();
    }
    // The maker now holds the lock: a save of the store meanwhile must wait for it, and fail.
    QString const second = RunSaves(home.path(), 1);
    maker->kill();
    maker->waitForFinished();
    EXPECT_TRUE(said.contains("holding, its own lock file")) << said.toStdString();
    EXPECT_TRUE(second.contains("another program kept the file locked")) << "first save:\n"
                                                                         << first.toStdString() << "\nsecond save:\n"
                                                                         << second.toStdString();
}

// Run only as the child of the test below: sets "x" and "/x" (a key the settings object takes for
// "x") and saves.
TEST_F(SettingsTest, DISABLED_LeadingSlashChild) {
    Settings& store = *Settings::instance();
    store.setValue("x", 1);
    store.setValue("/x", 2);
    store.sync();
    std::printf("saved\n");
    std::fflush(stdout);
}

// "x" and "/x" are one key to the settings object: the save writes one line for them.
TEST_F(SettingsTest, ALeadingSlashKeyBesideItsPlainFormIsSaved) {
    QTemporaryDir home;
    ChildRun const run = RunChild(home.path(), "DISABLED_LeadingSlashChild", 60000);
    ASSERT_TRUE(run.finished);
    EXPECT_NE(run.exitCode, ChildRun::kCrashed) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("saved\n")) << run.output.toStdString();
    EXPECT_EQ(ReadAll(home.path() + "/Vyn/kelvane.ini"), QByteArray("[General]\nx=2\n"));
}

}  // namespace

// ---- The save's key rules ----

// Run only as the child of the tests below: the case KELVANE_TEST_PROBE on an empty folder.
// Prints "get <key>=<value>" lines as the session reads them and every message logged.
TEST_F(SettingsTest, DISABLED_KeyCaseChild) {
    utilx::log::LoggingJournal::Instance().FetchEntries();
    Settings& store = *Settings::instance();
    QString const probe = qEnvironmentVariable("KELVANE_TEST_PROBE");
    // A key set through the store's two ways of naming one: "key" or "group|key".
    QString const given = qEnvironmentVariable("KELVANE_TEST_KEY");
    QString const group = given.section('|', 0, 0);
    QString const key = given.contains('|') ? given.section('|', 1) : QString();
    auto const getGiven = [&] {
        QVariant const value = given.contains('|') ? store.getValue(group, key) : store.getValue(given);
        std::printf("get %s=%s\n", qPrintable(given), value.isValid() ? qPrintable(value.toString()) : "(none)");
    };
    if (probe == "setKey") {
        if (given.contains('|')) {
            store.setValue(group, key, "v");
        } else {
            store.setValue(given, "v");
        }
        getGiven();
        store.sync();
        getGiven();
    } else if (probe == "readKey") {
        getGiven();
    }
    std::fflush(stdout);
    PrintLoggedWarnings();
}

ChildRun RunKeyCase(QString const& home, QString const& probe) {
    QDir(home).mkpath("Vyn");
    ChildRun run = RunChild(home, "DISABLED_KeyCaseChild", 120000, {{"KELVANE_TEST_PROBE", probe}});
    run.values = LinesStartingWith(run.output, "get ");
    return run;
}

// Keys that name no setting (an empty one, "/", and an empty key in a group, which would join to
// the group's name): the session holds no value for them, and the save writes no line for them,
// neither "=v" that no start can read nor a top-level "g=v" the session never set.
TEST_F(SettingsTest, AKeyTheSessionRefusesIsNotWrittenToTheFile) {
    for (char const* given : {"/", "", "g|"}) {
        QTemporaryDir home;
        qputenv("KELVANE_TEST_KEY", given);
        ChildRun const run = RunKeyCase(home.path(), "setKey");
        qunsetenv("KELVANE_TEST_KEY");
        ASSERT_EQ(run.exitCode, 0) << run.output.left(2000).toStdString();
        QByteArray const file = ReadAll(home.path() + "/Vyn/kelvane.ini");
        // What the session reads once saved is what the file holds.
        EXPECT_TRUE(run.values.contains(QString("get %1=(none)").arg(given))) << given;
        EXPECT_FALSE(file.contains("=v\n")) << "key [" << given << "]: the file holds\n" << file.constData();
    }
}


namespace {

// The file's identity: every save puts a new file in its place.
ino_t FileIdentity(QString const& path) {
    struct stat status {};
    return ::stat(path.toLocal8Bit().constData(), &status) == 0 ? status.st_ino : 0;
}

}  // namespace

// A window resized, a dock or a splitter dragged hands its geometry and layout to the store at
// every pass of the event loop: the file is written at most once a second (it was written, with
// two fsyncs, at every pass), and the last save still takes the newest.
TEST_F(SettingsTest, ASettingChangedAtEveryPassIsWrittenAtMostOnceASecond) {
    Settings& store = *Settings::instance();
    QString const path = gConfigHome + "/Vyn/kelvane.ini";
    for (QString const group : {"mainwindow", "Properties"}) {
        SCOPED_TRACE(group.toStdString());
        // A quiet second first: the first change after it is written at the next pass.
        QThread::msleep(1100);
        store.setValue("other", "first", group);
        QCoreApplication::processEvents();
        EXPECT_EQ(QSettings(path, QSettings::IniFormat).value("other/first").toString(), group);
        QSet<ino_t> files = {FileIdentity(path)};
        QElapsedTimer clock;
        clock.start();
        for (int step = 0; step < 20; ++step) {
            store.setValue(group, "geometry", QByteArray::number(step));
            QCoreApplication::processEvents();
            QThread::msleep(10);
            files.insert(FileIdentity(path));
        }
        if (clock.elapsed() < 1000) {
            EXPECT_EQ(files.size(), 1);
        }
        store.saveLast();
        EXPECT_EQ(QSettings(path, QSettings::IniFormat).value(group + "/geometry").toByteArray(), "19");
    }
}

namespace {

// When the file was last put in place, to the nanosecond, with its identity.
std::pair<ino_t, qint64> FileStamp(QString const& path) {
    struct stat status {};
    if (::stat(path.toLocal8Bit().constData(), &status) != 0) {
        return {0, 0};
    }
    return {status.st_ino, qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

}  // namespace

// A setting changed at every pass (a splitter dragged) is written no sooner than a second after
// the write before, however the event loop rounds its timers (it moves a timer's end to a
// round fraction of a second, earlier or later): here the first save comes just after a whole
// second of the monotonic clock. Each gap is measured from the start of the pass that held one
// save to the end of the pass that held the next, which is never shorter than the gap between
// the two saves.
TEST_F(SettingsTest, TwoSavesAreNeverLessThanASecondApart) {
    Settings& store = *Settings::instance();
    QString const path = gConfigHome + "/Vyn/kelvane.ini";
    store.saveLast();
    for (int trial = 0; trial < 3; ++trial) {
        QThread::msleep(1100);
        for (QElapsedTimer now; now.start(), now.msecsSinceReference() % 1000 != 20;) {
            QThread::usleep(200);
        }
        std::pair<ino_t, qint64> last = FileStamp(path);
        QElapsedTimer clock;
        clock.start();
        qint64 firstStart = -1;
        qint64 gap = -1;
        for (int step = 0; gap < 0 && clock.elapsed() < 3000; ++step) {
            store.setValue("Properties", "splitter", QString("%1 %2").arg(trial).arg(step));
            qint64 const passStart = clock.elapsed();
            QCoreApplication::processEvents();
            qint64 const passEnd = clock.elapsed();
            std::pair<ino_t, qint64> const now = FileStamp(path);
            if (now != last) {
                last = now;
                if (firstStart < 0) {
                    firstStart = passStart;
                } else {
                    gap = passEnd - firstStart;
                }
            }
            QThread::msleep(2);
        }
        store.saveLast();
        ASSERT_GE(gap, 0) << "no second save";
        EXPECT_GE(gap, 1000) << "two saves less than a second apart";
    }
}

// ---- Viewers sharing the file, held locks, failing saves and large files ----

namespace {

// For a child process: bytes the heap holds for the program now.
qint64 HeapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return static_cast<qint64>(__sanitizer_get_current_allocated_bytes());
#else
    struct mallinfo2 const info = ::mallinfo2();
    return static_cast<qint64>(info.uordblks + info.hblkhd);
#endif
}

// A child's lines that answer the commands it was given, up to the one that begins with `until`.
QByteArray ReadUntil(QProcess& child, QByteArray const& until) {
    QByteArray said;
    while (!said.contains(until) && child.waitForReadyRead(60000)) {
        said += child.readAll();
    }
    return said;
}

}  // namespace

// Run only as the child of the test below: a viewer whose camera dock holds "Auto update" as it
// read it, and hands all its values to the store whenever the window moves or is resized, as the
// docks do. Commands come on its standard input, one a line: "switch" turns the box off, "resize"
// resizes the window, "exit" ends the viewer; each is answered with "done <command>", once its
// save is made.
TEST_F(SettingsTest, DISABLED_ViewerChild) {
    Settings& store = *Settings::instance();
    bool autoUpdate = store.getValue("Cameras", "autoUpdate").toBool();
    int width = 640;
    auto const handOver = [&] {
        store.setValues("Cameras", {{"autoUpdate", autoUpdate}});
        store.setValues("mainwindow", {{"width", width}});
        store.sync();
    };
    std::printf("ready\n");
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        QByteArray const command = QByteArray(line).trimmed();
        if (command == "switch") {
            autoUpdate = !autoUpdate;
        } else if (command == "resize") {
            width += 10;
        }
        handOver();
        std::printf("done %s\n", command.constData());
        std::fflush(stdout);
        if (command == "exit") {
            break;
        }
    }
}

// Two viewers on one settings file, both started with "Auto update" on. A switches it off; B,
// whose box is still on, resizes its window twice and ends; A ends last. Each key must be as the
// viewer that changed it last left it: B never changed the box, so the file says false; A never
// resized, so the width is B's. (B's save took in A's false, and its next hand-over of its own
// true then counted as a change and was written.)
TEST_F(SettingsTest, TwoViewersOnOneFileEachWriteOnlyWhatTheyChanged) {
    QTemporaryDir home;
    QString const path = home.path() + "/Vyn/kelvane.ini";
    ASSERT_TRUE(WriteSettingsFile(home.path(), "[Cameras]\nautoUpdate=true\n\n[mainwindow]\nwidth=640\n"));
    std::unique_ptr<QProcess> const a = StartChild(home.path(), "DISABLED_ViewerChild", {}, {}, QProcess::SeparateChannels);
    std::unique_ptr<QProcess> const b = StartChild(home.path(), "DISABLED_ViewerChild", {}, {}, QProcess::SeparateChannels);
    ASSERT_TRUE(ReadUntil(*a, "ready").contains("ready"));
    ASSERT_TRUE(ReadUntil(*b, "ready").contains("ready"));
    auto const command = [](QProcess& viewer, QByteArray const& what, char const* who) {
        viewer.write(what + "\n");
        QByteArray const said = ReadUntil(viewer, "done " + what);
        EXPECT_TRUE(said.contains("done " + what)) << who << " " << what.constData() << ": " << said.constData();
    };
    command(*a, "switch", "A");
    EXPECT_EQ(QSettings(path, QSettings::IniFormat).value("Cameras/autoUpdate").toString(), "false");
    command(*b, "resize", "B");
    command(*b, "resize", "B");
    command(*b, "exit", "B");
    ASSERT_TRUE(b->waitForFinished(60000));
    EXPECT_EQ(b->exitCode(), 0) << b->readAllStandardError().constData();
    command(*a, "exit", "A");
    ASSERT_TRUE(a->waitForFinished(60000));
    EXPECT_EQ(a->exitCode(), 0) << a->readAllStandardError().constData();
    QSettings const saved(path, QSettings::IniFormat);
    EXPECT_EQ(saved.value("Cameras/autoUpdate").toString(), "false") << ReadAll(path).constData();
    EXPECT_EQ(saved.value("mainwindow/width").toString(), "660") << ReadAll(path).constData();
}

// Run only as the child of the test below: while another process holds the store's lock, a
// window is resized at every pass of the event loop for three seconds, each step handing its
// geometry to the store. The event loop's own latency tells how long the GUI thread was held:
// a timer due every 5 ms notes how late each of its ends came. Then the lock is let go, and the
// event loop runs until the file holds the last geometry (at most ten seconds).
TEST_F(SettingsTest, DISABLED_HeldLockChild) {
    QString const home = qEnvironmentVariable("KELVANE_TEST_CONFIG_HOME");
    Settings& store = *Settings::instance();
    std::unique_ptr<QProcess> holder = StartLockHolder(home);
    constexpr int kTick = 5;
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 blocked = 0;
    qint64 longest = 0;
    int passes = 0;
    int step = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        qint64 const now = clock.elapsed();
        qint64 const late = now - lastTick - kTick;
        lastTick = now;
        blocked += std::max<qint64>(0, late);
        longest = std::max(longest, late);
        ++passes;
        store.setValue("mainwindow", "geometry", QByteArray::number(++step));
    });
    tick.start(kTick);
    while (clock.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    tick.stop();
    // A pass still held when the time ran out counts as well.
    qint64 const late = clock.elapsed() - lastTick - kTick;
    blocked += std::max<qint64>(0, late);
    longest = std::max(longest, late);
    holder->kill();
    holder->waitForFinished();
    QString const path = home + "/Vyn/kelvane.ini";
    QElapsedTimer after;
    after.start();
    while (QSettings(path, QSettings::IniFormat).value("mainwindow/geometry").toInt() != step &&
           after.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    std::printf("held lock: %d passes, %d values handed over, GUI thread held %lld ms of 3000 (longest %lld ms)\n",
                passes, step, static_cast<long long>(blocked), static_cast<long long>(longest));
    std::printf("saved after the lock was let go: %s\n",
                QSettings(path, QSettings::IniFormat).value("mainwindow/geometry").toInt() == step ? "yes" : "no");
    std::fflush(stdout);
    PrintLoggedWarnings();
}

// A lock another process holds (a viewer stopped mid-save, a lock on a network home) never holds
// the GUI thread: the saves asked for at every step of a drag leave the event loop running, and
// once the lock is let go the last value is saved without another change. (Each save waited up
// to 3 s for the lock: the event loop made a pass or two in three seconds.) The time the GUI
// thread was held is printed, not judged.
TEST_F(SettingsTest, ALockHeldByAnotherProcessNeverHoldsTheEventLoop) {
    QTemporaryDir home;
    ASSERT_TRUE(WriteSettingsFile(home.path(), kInitialFile));
    ChildRun const run = RunChild(home.path(), "DISABLED_HeldLockChild", 120000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    QStringList const figures = LinesStartingWith(run.output, "held lock: ");
    ASSERT_EQ(figures.size(), 1) << run.output.toStdString();
    std::printf("%s\n", qPrintable(figures[0]));
    // Three seconds at 5 ms a pass: 600 passes; a tenth of them is a loop that kept running.
    int const passes = figures[0].section(' ', 2, 2).toInt();
    EXPECT_GT(passes, 60) << figures[0].toStdString();
    EXPECT_TRUE(run.output.contains("saved after the lock was let go: yes")) << run.output.toStdString();
    // Held for three seconds: said once at most.
    EXPECT_LE(run.warnings.size(), 1) << run.output.toStdString();
}

// Run only as the child of the test below, as a user who cannot write the settings folder: one
// value of 2 KiB changes 2,000 times, each change followed by a save that fails. Prints how much
// more the heap holds after the changes than before them.
TEST_F(SettingsTest, DISABLED_FailingSavesChild) {
    RunAsAsked();
    if (HasFatalFailure()) {
        return;
    }
    Settings& store = *Settings::instance();
    QString const value(2048, QChar('v'));
    store.setValue("mainwindow", "state", value);
    store.sync();
    qint64 const before = HeapInUse();
    for (int change = 0; change < 2000; ++change) {
        store.setValue("mainwindow", "state", QString::number(change) + value);
        store.sync();
    }
    std::printf("heap growth after 2000 failing saves: %lld bytes\n", static_cast<long long>(HeapInUse() - before));
    std::fflush(stdout);
    PrintLoggedWarnings();
}

// While saves fail (here a settings folder the user cannot write), the changes wait one per key:
// a value changed 2,000 times costs what one change does. (Every change was kept: 2 KiB of text,
// 4 KiB in memory, each time.) The growth is printed; the bound is a quarter of what keeping
// every change takes.
TEST_F(SettingsTest, FailingSavesKeepOneChangePerKey) {
    QTemporaryDir home;
    ASSERT_TRUE(WriteSettingsFile(home.path(), kInitialFile));
    QFile::setPermissions(home.path(), QFile::permissions(home.path()) | QFile::ReadOther | QFile::ExeOther);
    ChildRun const run = RunChild(home.path(), "DISABLED_FailingSavesChild", 120000, {{"KELVANE_TEST_RUN_AS", "65534"}});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.output.left(2000).toStdString();
    QStringList const figures = LinesStartingWith(run.output, "heap growth");
    ASSERT_EQ(figures.size(), 1) << run.output.left(2000).toStdString();
    std::printf("%s\n", qPrintable(figures[0]));
    qint64 const growth = figures[0].section(' ', -2, -2).toLongLong();
    EXPECT_LT(growth, 2000 * 4096 / 4) << figures[0].toStdString();
    EXPECT_EQ(ReadAll(home.path() + "/Vyn/kelvane.ini"), QByteArray(kInitialFile));
    // The reason said once.
    EXPECT_EQ(run.warnings.size(), 1) << run.output.left(2000).toStdString();
}

namespace {

// A stored list of `count` booleans, as Qt's settings object writes a list that holds no texts:
// one data stream, each byte escaped, zeros in their short form.
QByteArray StoredBooleans(int count) {
    QByteArray stream;
    {
        QDataStream out(&stream, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_0);
        QVariantList list;
        for (int i = 0; i < count; ++i) {
            list << true;
        }
        out << QVariant(list);
    }
    QByteArray text = "@Variant(";
    for (char const byte : stream) {
        text += byte == 0 ? QByteArray("\\0") : "\\x" + QByteArray::number(static_cast<uchar>(byte), 16);
    }
    return text + ")";
}


}  // namespace

// One bound decides what is read and what is written: a file the start reads can be saved again
// with a change, and one whose values the store would write beyond the bound is not read at all,
// and says so once. A list of 65,536 texts was read, and then every save was refused; so was a
// stored list of 74,896 booleans, which the store writes element by element.
TEST_F(SettingsTest, AFileTheStartReadsCanBeSavedAgain) {
    QByteArray const texts = "[lists]\nlist=" + QByteArray("e,").repeated(65535) + "e\n";
    QByteArray const booleans = "[lists]\nflags=" + StoredBooleans(74896) + "\n";
    ASSERT_LE(booleans.size(), qint64{1} << 20);
    struct Case {
        char const* what;
        QByteArray file;
        bool read;
    };
    Case const cases[] = {
        {"a list of 65,536 texts", texts, true},
        {"a stored list of 74,896 booleans", booleans, false},
    };
    for (Case const& row : cases) {
        QTemporaryDir home;
        QString const path = home.path() + "/Vyn/kelvane.ini";
        ASSERT_TRUE(WriteSettingsFile(home.path(), row.file));
        ChildRun const run = RunReadingChild(home.path(), {{"KELVANE_TEST_GROUPS", "lists"}, {"KELVANE_TEST_ADD_KEYS", "1"}});
        ASSERT_TRUE(run.finished) << row.what;
        EXPECT_EQ(run.exitCode, 0) << row.what << "\n" << run.output.left(2000).toStdString();
        if (row.read) {
            EXPECT_TRUE(run.warnings.isEmpty()) << row.what << "\n" << run.output.left(2000).toStdString();
            QSettings const saved(path, QSettings::IniFormat);
            EXPECT_EQ(saved.value("added/key000").toString(), "another value") << row.what;
            EXPECT_EQ(saved.value("lists/list").toStringList().size(), 65536) << row.what;
        } else {
            EXPECT_TRUE(run.values.isEmpty()) << row.what;
            ASSERT_EQ(run.warnings.size(), 1) << row.what << "\n" << run.output.left(2000).toStdString();
            EXPECT_TRUE(run.warnings[0].contains("is not read")) << row.what << ": " << run.warnings[0].toStdString();
            EXPECT_EQ(ReadAll(path), row.file) << row.what;
        }
    }
}

// Run only as the child of the test below, on a file of 65,000 keys: KELVANE_TEST_SAVES saves of
// one change each, timed; then another program puts a changed copy of the file in its place and
// one save more. Prints milliseconds a save.
TEST_F(SettingsTest, DISABLED_LargeFileSavesChild) {
    QString const path = qEnvironmentVariable("KELVANE_TEST_CONFIG_HOME") + "/Vyn/kelvane.ini";
    Settings& store = *Settings::instance();
    int const saves = qEnvironmentVariableIntValue("KELVANE_TEST_SAVES");
    // Time on the clock and time the thread itself ran (the rest is waiting for the disk).
    auto const threadTime = [] {
        timespec now {};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    };
    QElapsedTimer timer;
    timer.start();
    double ran = threadTime();
    for (int i = 0; i < saves; ++i) {
        store.setValue("changing", "key", i);
        store.sync();
    }
    double const own = static_cast<double>(timer.nsecsElapsed()) / 1e6 / saves;
    double const ownRan = (threadTime() - ran) / saves;
    QByteArray text = ReadAll(path);
    text.replace("k00007=abcdefgh", "k00007=changed!");
    {
        QFile other(path + ".other");
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        ASSERT_EQ(other.write(text), text.size());
    }
    ASSERT_EQ(::rename(QFile::encodeName(path + ".other").constData(), QFile::encodeName(path).constData()), 0);
    timer.restart();
    ran = threadTime();
    store.setValue("changing", "key", saves);
    store.sync();
    double const afterOther = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    double const afterOtherRan = threadTime() - ran;
    std::printf("a save beside %lld bytes: %.3f ms (%.3f ms running); after another program's save: %.3f ms "
                "(%.3f ms running)\n",
                static_cast<long long>(text.size()), own, ownRan, afterOther, afterOtherRan);
    std::fflush(stdout);
    PrintLoggedWarnings();
}

// A save beside a file near the bound (65,000 keys, 1 MB) reads the file again only when another
// program changed it: then what that program wrote is kept beside the session's change. The cost
// of a save on the calling thread is printed, not judged (it was about half a second).
TEST_F(SettingsTest, ASaveBesideALargeFileKeepsWhatAnotherProgramWrote) {
    QByteArray text = "[keys]\n";
    for (int key = 0; key < 65000; ++key) {
        text += "k" + QByteArray::number(key).rightJustified(5, '0') + "=abcdefgh\n";
    }
    QTemporaryDir home;
    QString const path = home.path() + "/Vyn/kelvane.ini";
    ASSERT_TRUE(WriteSettingsFile(home.path(), text));
    ChildRun const run = RunChild(home.path(), "DISABLED_LargeFileSavesChild", 300000, {{"KELVANE_TEST_SAVES", "20"}});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.output.left(2000).toStdString();
    EXPECT_TRUE(run.warnings.isEmpty()) << run.output.left(2000).toStdString();
    QStringList const figures = LinesStartingWith(run.output, "a save beside");
    ASSERT_EQ(figures.size(), 1) << run.output.left(2000).toStdString();
    std::printf("%s\n", qPrintable(figures[0]));
    QSettings const saved(path, QSettings::IniFormat);
    EXPECT_EQ(saved.value("keys/k00007").toString(), "changed!");
    EXPECT_EQ(saved.value("changing/key").toInt(), 20);
    EXPECT_EQ(saved.value("keys/k64999").toString(), "abcdefgh");
}

// Run only as the child of the test below: a change, then the program's end as the viewer makes
// it (its last save, then the return from main, which ends the store). At the very end, every
// message logged is printed.
TEST_F(SettingsTest, DISABLED_EndWithTheLockHeldChild) {
    utilx::log::LoggingJournal::Instance().FetchEntries();
    std::atexit(PrintLoggedWarnings);
    Settings& store = *Settings::instance();
    store.setValue("end", "key", 1);
    store.saveLast();
}

// With the lock held by another process at the program's end, the loss is said once: the store's
// own end after the viewer's last save neither waits for the lock again nor says it again.
TEST_F(SettingsTest, AnEndWithTheLockHeldSaysTheLossOnce) {
    QTemporaryDir home;
    ASSERT_TRUE(WriteSettingsFile(home.path(), kInitialFile));
    auto holder = StartLockHolder(home.path());
    ChildRun const run = RunChild(home.path(), "DISABLED_EndWithTheLockHeldChild", 60000);
    holder->kill();
    holder->waitForFinished();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.output.count(" lost"), 1) << run.output.toStdString();
    EXPECT_EQ(ReadAll(QDir(home.path()).filePath("Vyn/kelvane.ini")), QByteArray(kInitialFile));
}
