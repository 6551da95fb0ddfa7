/*
 * Runs the log export against a temporary folder, with the file dialog, the replace question and
 * the failure message answered by callbacks instead of windows. A test fills the model, sets the
 * answers in the fixture's members and starts an export, which calls the callbacks before it
 * returns; then it compares the file's bytes and the recorded calls. The prompts belong to the
 * class LogExporter and not to one exporter, so they are set before each test and reset after it.
 */
#include "log_exporter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>

#include "file_size_limit.h"
#include "logger_test_support.h"
#include "logger_tree_model.h"
#include "shell/product_texts.h"

namespace {

// These must equal the exporter's own filter texts to the letter, since the first test compares
// the joined list and others hand one back as the user's choice.
QString const kTextFilter = QStringLiteral("Text (Tab delimited) (*.txt)");
QString const kCsvFilter = QStringLiteral("CSV (Comma delimited) (*.csv)");

// The five lines that open each export, whatever the format; the fifth is empty and parts the
// header from the rows.
QByteArray header() {
    return QByteArray("Vyn\nVYN Kelvane\nVersion 1.4.4.10\n") + product::kCopyright + "\n" + "\n";
}

QByteArray readAll(QString const& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// The content reaches the disk when the local QFile closes on return. A failed ASSERT leaves only
// this helper, not the test that called it.
void writeFile(QString const& path, QByteArray const& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

class LogExporterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startLoggerTestApplication("log_exporter_test"); }

    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The dialog's answer: the name the user typed and the filter selected.
        LogExporter::Prompts prompts;
        prompts.saveFileName = [this](QString const& caption, QString const& directory, QString const& filters,
                                      QString* selectedFilter) {
            dialogCaption_ = caption;
            dialogDirectory_ = directory;
            dialogFilters_ = filters;
            // Read before the next line overwrites it: the argument carries the preset filter in
            // and the chosen one out.
            dialogPreset_ = *selectedFilter;
            *selectedFilter = filter_;
            return typed_;
        };
        prompts.confirmReplace = [this](QString const& fileName) {
            questions_ << fileName;
            return replace_;
        };
        prompts.reportFailure = [this](QString const& fileName, QString const& reason) {
            failures_ << fileName;
            reasons_ << reason;
        };
        LogExporter::setPrompts(prompts);
    }

    // The callbacks capture this fixture, so they must not stay installed once it is destroyed.
    void TearDown() override { LogExporter::resetPrompts(); }

    // Appends one row and fills its columns: 0 is the time, 1 the type, 2 the message. The row
    // must be inserted first, as there is no valid index to write to before that.
    void addRow(QString const& time, QString const& type, QString const& message) {
        int const row = model_.rowCount();
        ASSERT_TRUE(model_.insertRows(row, 1));
        model_.setData(model_.index(row, 0), time);
        model_.setData(model_.index(row, 1), type);
        model_.setData(model_.index(row, 2), message);
    }

    // Stores the dialog's answer before the export starts, because the saveFileName callback reads
    // both members during the call.
    void exportAs(QString const& typed, QString const& filter) {
        typed_ = typed;
        filter_ = filter;
        LogExporter(&model_).showExportDialog();
    }

    QString path(QString const& name) const { return dir_.filePath(name); }

    QTemporaryDir dir_;
    LoggerTreeModel model_;
    QString typed_;
    QString filter_ = kTextFilter;
    // Replacing is refused unless a test allows it, so an unexpected question leaves the old file
    // as it was and shows up in questions_.
    bool replace_ = false;
    QString dialogCaption_, dialogDirectory_, dialogFilters_, dialogPreset_;
    QStringList questions_, failures_, reasons_;
};

TEST_F(LogExporterTest, AnEmptyLogExportsTheHeaderOnly) {
    exportAs(path("empty.txt"), kTextFilter);
    EXPECT_EQ(readAll(path("empty.txt")), header());
    EXPECT_EQ(dialogCaption_, "Export to file");
    EXPECT_EQ(dialogFilters_, kTextFilter + ";;" + kCsvFilter);
    EXPECT_EQ(dialogPreset_, kTextFilter);
}

// The dialog starts in the documents folder where it exists, otherwise in the home folder: given
// the missing folder, it offered the folder's name, and the export wrote ~/Documents.txt.
TEST_F(LogExporterTest, TheDialogStartsInAFolderThatExists) {
    QTemporaryDir home;
    // HOME belongs to the whole process, so it is saved here and put back at the end; later tests
    // would otherwise look into a folder that is gone.
    QByteArray const ownHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    exportAs(path("first.txt"), kTextFilter);
    EXPECT_EQ(dialogDirectory_.toStdString(), home.path().toStdString());
    // Making the folder between two exports changes the answer, so the start folder has to be
    // looked up anew for each export.
    ASSERT_TRUE(QDir(home.path()).mkdir("Documents"));
    exportAs(path("second.txt"), kTextFilter);
    EXPECT_EQ(dialogDirectory_.toStdString(), home.filePath("Documents").toStdString());
    qputenv("HOME", ownHome);
}

TEST_F(LogExporterTest, RowsAreJoinedByTheFiltersDelimiterWithLineFeedsOnly) {
    // The messages hold a comma, a tab and nothing at all. Delimiters inside a message are not
    // escaped, and an empty message still leaves the delimiter before it, as in "Debug\t\n".
    addRow("09:05:03:007", "Error", "[SN1] failed, retrying");
    addRow("09:05:03:010", "Info", "tab\there");
    addRow("09:05:04:000", "Debug", "");

    exportAs(path("log.txt"), kTextFilter);
    EXPECT_EQ(readAll(path("log.txt")), header() +
                                            "09:05:03:007\tError\t[SN1] failed, retrying\n"
                                            "09:05:03:010\tInfo\ttab\there\n"
                                            "09:05:04:000\tDebug\t\n");

    // Unquoted: the comma inside the message is written as shown.
    exportAs(path("log.csv"), kCsvFilter);
    EXPECT_EQ(readAll(path("log.csv")), header() +
                                            "09:05:03:007,Error,[SN1] failed, retrying\n"
                                            "09:05:03:010,Info,tab\there\n"
                                            "09:05:04:000,Debug,\n");
    EXPECT_TRUE(failures_.isEmpty());
    EXPECT_TRUE(questions_.isEmpty());
}

TEST_F(LogExporterTest, TheSelectedFilterDecidesTheFormatAndTheName) {
    struct Case {
        char const* typed;
        QString filter;
        char const* written;
    };
    // A name whose last suffix doesn't fit the filter loses all after its first dot: log.2024.csv
    // becomes log.txt as text but stays whole as CSV. "notes." has no suffix to replace, so a full
    // ".txt" is added and gives two dots. The comparison heeds case, so LOG.TXT becomes LOG.txt.
    Case const cases[] = {
        {"report", kTextFilter, "report.txt"},
        {"report.txt", kTextFilter, "report.txt"},
        {"log.2024.csv", kTextFilter, "log.txt"},
        {"notes.", kTextFilter, "notes..txt"},
        {"LOG.TXT", kTextFilter, "LOG.txt"},
        {"report", kCsvFilter, "report.csv"},
        {"report.txt", kCsvFilter, "report.csv"},
        {"log.2024.csv", kCsvFilter, "log.2024.csv"},
        {"notes.", kCsvFilter, "notes..csv"},
        {"LOG.TXT", kCsvFilter, "LOG.csv"},
    };
    addRow("10:00:00:000", "Info", "a");
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " / " + c.filter.toStdString());
        // Each case gets a fresh folder. The listing can then prove that exactly one file was
        // written, and a report.txt left by an earlier case cannot raise the replace question.
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        typed_ = folder.filePath(c.typed);
        filter_ = c.filter;
        LogExporter(&model_).showExportDialog();
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{c.written});
        char const delimiter = c.filter == kCsvFilter ? ',' : '\t';
        EXPECT_EQ(readAll(folder.filePath(c.written)),
                  header() + "10:00:00:000" + delimiter + "Info" + delimiter + "a\n");

        // The correction alone, on the same name.
        QString name = folder.filePath(c.typed);
        // Changes the name in place and takes the extension without its dot.
        LogExporter::correctFileNameExtension(name, c.filter == kCsvFilter ? "csv" : "txt");
        EXPECT_EQ(name, folder.filePath(c.written));
    }
}

TEST_F(LogExporterTest, ACancelledDialogWritesNothing) {
    // A null name is what a cancelled file dialog returns.
    exportAs(QString(), kCsvFilter);
    EXPECT_TRUE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(failures_.isEmpty());
}

TEST_F(LogExporterTest, AFileThatCannotBeWrittenIsReportedWithItsNameAndReason) {
    QString const target = path("missing/folder/log.txt");
    exportAs(target, kTextFilter);
    ASSERT_EQ(failures_, QStringList{target});
    EXPECT_FALSE(reasons_.front().isEmpty());
    // The export must not create the folders that the name lacks.
    EXPECT_FALSE(QDir(path("missing")).exists());
}

TEST_F(LogExporterTest, AnotherFileUnderTheCorrectedNameIsReplacedOnlyAfterAsking) {
    writeFile(path("report.txt"), "unrelated");
    addRow("10:00:00:000", "Info", "a");

    // The user typed report.csv with the text filter; report.txt is not what the dialog asked about.
    replace_ = false;
    exportAs(path("report.csv"), kTextFilter);
    // The question names the corrected file and not the typed one, since report.txt is the file
    // that would be lost.
    EXPECT_EQ(questions_, QStringList{path("report.txt")});
    EXPECT_EQ(readAll(path("report.txt")), "unrelated");
    EXPECT_FALSE(QFile::exists(path("report.csv")));

    replace_ = true;
    exportAs(path("report.csv"), kTextFilter);
    // One question from the refused export and one from this one; the count must stay at 2 after
    // the last export below.
    EXPECT_EQ(questions_.size(), 2);
    EXPECT_EQ(readAll(path("report.txt")), header() + "10:00:00:000\tInfo\ta\n");

    // The dialog itself asked about the name it returned: no second question.
    exportAs(path("report.txt"), kTextFilter);
    EXPECT_EQ(questions_.size(), 2);
    EXPECT_TRUE(failures_.isEmpty());
}

TEST_F(LogExporterTest, AWriteThatFailsHalfwayKeepsThePreviousFile) {
    // A row takes 12 characters of time, 4 of type, 101 to 103 of message, two tabs and a line
    // feed: 120 to 122 bytes. 400 rows come to more than 48,000 bytes, far over the 4096 allowed
    // below, so the write is sure to break off.
    for (int i = 0; i < 400; ++i) {
        addRow("10:00:00:000", "Info", QString(100, QChar('x')) + QString::number(i));
    }
    // This test body also runs in a child process, which takes this branch and returns early.
    // Keeping the limit in the child leaves the parent free to write the whole file at the end.
    if (kelvane_test::inFileSizeLimitChild()) {
        // A file-size limit makes the write fail after the file was opened; root is bound by it too.
        QString const target = QString::fromStdString(kelvane_test::fileSizeLimitArgument());
        kelvane_test::limitFileSize();
        exportAs(target, kTextFilter);
        ASSERT_EQ(failures_, QStringList{target});
        EXPECT_EQ(reasons_.front(), QStringLiteral("Couldn't write \"%1\": File too large").arg(target));
        return;
    }
    writeFile(path("big.txt"), "previous export");
    EXPECT_TRUE(kelvane_test::runInFileSizeLimitChild(4096, path("big.txt").toStdString()));
    EXPECT_EQ(readAll(path("big.txt")), "previous export");
    // The listing includes hidden files, so a partly written temporary file left in the folder
    // would fail here.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"big.txt"});

    // Without the limit the same export replaces the file whole.
    exportAs(path("big.txt"), kTextFilter);
    EXPECT_TRUE(failures_.isEmpty());
    EXPECT_TRUE(readAll(path("big.txt")).endsWith("x399\n"));
}

TEST_F(LogExporterTest, TextIsWrittenInTheLocalesEncoding) {
    addRow("10:00:00:000", "Info", QString::fromUtf8("Belichtung \xc3\xbc"));
    exportAs(path("enc.txt"), kTextFilter);
    // The expected bytes come from the locale's codec and are not spelled out, so the test holds
    // under UTF-8 as well as under a single-byte encoding.
    QByteArray const encoded = QTextCodec::codecForLocale()->fromUnicode(QString::fromUtf8("Belichtung \xc3\xbc"));
    QByteArray const expected = header() + "10:00:00:000\tInfo\t" + encoded + "\n";
    EXPECT_EQ(readAll(path("enc.txt")), expected);
}

}  // namespace
