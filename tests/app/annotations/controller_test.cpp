// The shared annotation tool state: its signals, and its settings, which are read when it is
// first used and written as they change and when the process ends (so child processes do the runs).

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <functional>

#include "annotations/annotation_overlay_controller.h"
#include "settings_text.h"
#include "shell/application.h"

namespace {

QByteArray const kChildHome = "KELVANE_TEST_CONFIG_HOME";
QByteArray const kChildChange = "KELVANE_TEST_CHANGE_TOOLS";

int gArgc = 1;
char gName[] = "app_annotations_controller_test";
char* gArgv[] = {gName, nullptr};

class ControllerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static QTemporaryDir configHome;
        qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
        setApplicationInformation();
        static QApplication application(gArgc, gArgv);
    }
};

// The state as one line, for the parent to read.
QString describe(AnnotationOverlayController const& c) {
    return QStringLiteral("lineWidth=%1;color=%2;family=%3;pointSize=%4;factor=%5;position=%6;crosshair=%7;"
                          "timestamp=%8;type=%9;drawing=%10;cameraEnabled=%11")
        .arg(static_cast<int>(c.getLineWidth()))
        .arg(c.getColor().isValid() ? c.getColor().name() : QStringLiteral("invalid"))
        .arg(c.getFont().family())
        .arg(c.getFont().pointSize())
        .arg(c.getMeasurementConversionFactor())
        .arg(static_cast<int>(c.getTimestampPosition()))
        .arg(c.isCrosshairActive())
        .arg(c.isTimestampActive())
        .arg(static_cast<int>(c.getAnnotationType()))
        .arg(c.isDrawingEnabled())
        .arg(c.isCurrentCameraAnnotationsEnabled());
}

// Run only as a child of the tests below: the application object ends with the test body,
// and the controller is saved after it, when the process exits.
TEST(ControllerChild, DISABLED_Run) {
    qputenv("XDG_CONFIG_HOME", qgetenv(kChildHome));
    setApplicationInformation();
    std::unique_ptr<QApplication> application = std::make_unique<QApplication>(gArgc, gArgv);
    AnnotationOverlayController* c = AnnotationOverlayController::instance();
    QTextStream(stdout) << "STATE " << describe(*c) << "\n";
    for (QString const& key : kelvane_test::SkippedSettings()) {
        QTextStream(stdout) << "SKIPPED " << key << "\n";
    }
    if (qEnvironmentVariableIsSet(kChildChange)) {
        c->setLineWidth(AnnotationLineWidth::Bold);
        c->setColor(QColor(0, 128, 0));
        QFont font(QStringLiteral("DejaVu Serif"));
        font.setPointSize(17);
        c->setFont(font);
        c->setMeasurementConversionFactor(0.25);
        c->setTimestampPosition(TimestampPosition::LowerRight);
        c->setCrosshairActive(true);
        c->setTimestampActive(true);
        c->setAnnotationType(AnnotationType::Circle);
        c->setDrawingEnabled(true);
        c->setCurrentCameraAnnotationsEnabled(true);
    }
}

struct ChildRun {
    int exitCode = -1;
    QMap<QString, QString> state;
    QStringList skipped;  // the settings keys warned about
    QString output;
};

ChildRun runChild(QString const& home, bool change, QStringList const& wrapper = {}) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildHome), home);
    if (change) {
        environment.insert(QString::fromLatin1(kChildChange), QStringLiteral("1"));
    }
    QStringList arguments = {"--gtest_also_run_disabled_tests", "--gtest_filter=ControllerChild.DISABLED_Run"};
    QString program = QCoreApplication::applicationFilePath();
    if (!wrapper.isEmpty()) {
        arguments.prepend(program);
        arguments = wrapper.mid(1) + arguments;
        program = wrapper.first();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
    child.setProcessEnvironment(environment);
    child.start(program, arguments);
    ChildRun run;
    if (!child.waitForFinished(60000)) {
        return run;
    }
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -2;
    run.output = QString::fromLocal8Bit(child.readAllStandardOutput() + child.readAllStandardError());
    for (QString const& line : run.output.split('\n')) {
        if (line.startsWith(QStringLiteral("SKIPPED "))) {
            run.skipped << line.mid(8);
        }
        if (line.startsWith(QStringLiteral("STATE "))) {
            for (QString const& pair : line.mid(6).split(';')) {
                run.state.insert(pair.section('=', 0, 0), pair.section('=', 1));
            }
        }
    }
    return run;
}

void writeGroup(QString const& home, QString const& group) {
    QDir(home).mkpath(QStringLiteral("Vyn"));
    QFile file(home + QStringLiteral("/Vyn/kelvane.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(group.toUtf8());
}

TEST_F(ControllerTest, EverySetterEmitsAlsoForAnUnchangedValue) {
    AnnotationOverlayController* c = AnnotationOverlayController::instance();
    struct Case {
        char const* what;
        char const* signal;
        std::function<void()> set;
    };
    std::vector<Case> const cases = {
        {"width", SIGNAL(lineWidthChanged(AnnotationLineWidth)), [c] { c->setLineWidth(AnnotationLineWidth::Thin); }},
        {"colour", SIGNAL(colorChanged(QColor)), [c] { c->setColor(Qt::blue); }},
        {"font", SIGNAL(fontChanged(QFont)), [c] { c->setFont(QFont()); }},
        {"corner", SIGNAL(timestampPositionChanged(TimestampPosition)),
         [c] { c->setTimestampPosition(TimestampPosition::LowerLeft); }},
        {"crosshair", SIGNAL(crosshairToggled(bool)), [c] { c->setCrosshairActive(true); }},
        {"timestamp", SIGNAL(timestampToggled(bool)), [c] { c->setTimestampActive(true); }},
        {"drawing", SIGNAL(drawingEnabled(bool)), [c] { c->setDrawingEnabled(true); }},
        {"camera", SIGNAL(currentCameraAnnotationsEnabled(bool)), [c] { c->setCurrentCameraAnnotationsEnabled(true); }},
    };
    for (Case const& row : cases) {
        QSignalSpy spy(c, row.signal);
        row.set();
        row.set();
        EXPECT_EQ(spy.count(), 2) << row.what;
    }
    // The tool's type is not a registered meta type (direct connections only).
    int typeSignals = 0;
    auto typeLink = QObject::connect(c, &AnnotationOverlayController::annotationTypeChanged,
                                     [&](AnnotationType type) { typeSignals += type == AnnotationType::Line; });
    c->setAnnotationType(AnnotationType::Line);
    c->setAnnotationType(AnnotationType::Line);
    QObject::disconnect(typeLink);
    EXPECT_EQ(typeSignals, 2);
    EXPECT_EQ(c->getAnnotationType(), AnnotationType::Line);
    EXPECT_EQ(c->getLineWidth(), AnnotationLineWidth::Thin);
    EXPECT_EQ(c->getColor(), QColor(Qt::blue));
    EXPECT_EQ(c->getTimestampPosition(), TimestampPosition::LowerLeft);

    // The factor has no signal: measurements keep the factor they were drawn with.
    c->setMeasurementConversionFactor(2.5);
    EXPECT_EQ(c->getMeasurementConversionFactor(), 2.5);

    // The two enumerations carried by queued signals are known to Qt by these names.
    EXPECT_EQ(QMetaType::type("TimestampPosition"), qMetaTypeId<TimestampPosition>());
    EXPECT_EQ(QMetaType::type("AnnotationLineWidth"), qMetaTypeId<AnnotationLineWidth>());
}

TEST_F(ControllerTest, DeleteAnnotationsDisarmsFirstAndChangesNothingElse) {
    AnnotationOverlayController* c = AnnotationOverlayController::instance();
    c->setAnnotationType(AnnotationType::Rectangle);
    c->setDrawingEnabled(true);
    QStringList order;
    auto a = QObject::connect(c, &AnnotationOverlayController::drawingEnabled,
                              [&](bool enabled) { order << QStringLiteral("drawing %1").arg(enabled); });
    auto b = QObject::connect(c, &AnnotationOverlayController::deleteAnnotationsTriggered,
                              [&] { order << QStringLiteral("delete"); });
    c->deleteAnnotations();
    QObject::disconnect(a);
    QObject::disconnect(b);
    EXPECT_EQ(order, (QStringList{"drawing 0", "delete"}));
    EXPECT_FALSE(c->isDrawingEnabled());
    EXPECT_EQ(c->getAnnotationType(), AnnotationType::Rectangle);
}

TEST_F(ControllerTest, RestoresHandWrittenGroups) {
    QString const defaultFamily = QFont().family();
    QString const defaultSize = QString::number(QFont().pointSize());
    struct Case {
        char const* what;
        QString file;
        QMap<QString, QString> expected;
    };
    QMap<QString, QString> const defaults = {
        {"lineWidth", "3"},   {"color", "#ff0000"}, {"family", defaultFamily}, {"pointSize", defaultSize},
        {"factor", "1"},      {"position", "0"},    {"crosshair", "0"},        {"timestamp", "0"},
        {"type", "0"},        {"drawing", "0"},     {"cameraEnabled", "0"}};
    auto with = [&](QMap<QString, QString> changes) {
        QMap<QString, QString> result = defaults;
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
            result[it.key()] = it.value();
        }
        return result;
    };
    std::vector<Case> const cases = {
        {"no group", "[other]\nlineWidth=5\n", defaults},
        {"a width the menu offers", "[AnnotationController]\nlineWidth=1\n", with({{"lineWidth", "1"}})},
        {"a factor of 0", "[AnnotationController]\nconversionFactor=0\n", with({{"factor", "0"}})},
        {"a negative factor", "[AnnotationController]\nconversionFactor=-2.5\n", with({{"factor", "-2.5"}})},
        {"a colour name, a corner and the flags",
         "[AnnotationController]\ncolor=blue\ntimestampPosition=3\ncrosshairActive=true\ntimestampActive=true\n",
         with({{"color", "#0000ff"}, {"position", "3"}, {"crosshair", "1"}, {"timestamp", "1"}})},
        {"a font's description text", "[AnnotationController]\nfont=\"DejaVu Serif,17,-1,5,50,0,0,0,0,0\"\n",
         with({{"family", "DejaVu Serif"}, {"pointSize", "17"}})},
    };
    for (Case const& row : cases) {
        QTemporaryDir home;
        writeGroup(home.path(), row.file);
        ChildRun const run = runChild(home.path(), false);
        ASSERT_EQ(run.exitCode, 0) << row.what << "\n" << run.output.toStdString();
        EXPECT_EQ(run.state, row.expected) << row.what;
        EXPECT_EQ(run.skipped, QStringList()) << row.what;
    }
}

// Each row damages one value beside a valid one (the crosshair shown, or for the crosshair's own
// row the timestamp): the damaged value is skipped with one warning and keeps its default.
TEST_F(ControllerTest, ADamagedValueKeepsItsDefaultWithOneWarningAndItsNeighbourIsRestored) {
    QString const defaultFamily = QFont().family();
    QString const defaultSize = QString::number(QFont().pointSize());
    struct Case {
        char const* line;
        char const* key;
    };
    std::vector<Case> const cases = {
        {"lineWidth=abc", "lineWidth"},
        {"lineWidth=-1", "lineWidth"},
        // Widths the menu does not offer: one as wide as the image paints it over in one stroke.
        {"lineWidth=2", "lineWidth"},
        {"lineWidth=7", "lineWidth"},
        {"lineWidth=2147483647", "lineWidth"},
        {"lineWidth=@Size(1 2)", "lineWidth"},
        {"color=nonsense", "color"},
        {"color=@Variant(\\0\\0\\0\\x43\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0)", "color"},
        {"font=\"a,b,c\"", "font"},
        {"font=12, 13", "font"},
        {"conversionFactor=abc", "conversionFactor"},
        {"conversionFactor=inf", "conversionFactor"},
        {"conversionFactor=nan", "conversionFactor"},
        {"conversionFactor=1e300", "conversionFactor"},
        {"timestampPosition=4", "timestampPosition"},
        {"timestampPosition=-1", "timestampPosition"},
        {"timestampPosition=LowerRight", "timestampPosition"},
        {"crosshairActive=perhaps", "crosshairActive"},
        {"timestampActive=2", "timestampActive"},
    };
    for (Case const& row : cases) {
        QString const line = QString::fromLatin1(row.line);
        bool const crosshairRow = line.startsWith("crosshairActive");
        QString const neighbour = crosshairRow ? "timestampActive=true" : "crosshairActive=true";
        QTemporaryDir home;
        writeGroup(home.path(), "[AnnotationController]\n" + line + '\n' + neighbour + '\n');
        ChildRun const run = runChild(home.path(), false);
        ASSERT_EQ(run.exitCode, 0) << row.line << "\n" << run.output.toStdString();
        QMap<QString, QString> const expected = {
            {"lineWidth", "3"}, {"color", "#ff0000"},
            {"family", defaultFamily}, {"pointSize", defaultSize},
            {"factor", "1"},    {"position", "0"},
            {"crosshair", crosshairRow ? "0" : "1"}, {"timestamp", crosshairRow ? "1" : "0"},
            {"type", "0"},      {"drawing", "0"}, {"cameraEnabled", "0"}};
        EXPECT_EQ(run.state, expected) << row.line;
        EXPECT_EQ(run.skipped, QStringList{QStringLiteral("AnnotationController/") + row.key}) << row.line;
    }
}

TEST_F(ControllerTest, ToolStateSurvivesANormalRestartWithoutTheArmedTool) {
    QTemporaryDir home;
    ChildRun const first = runChild(home.path(), true);
    ASSERT_EQ(first.exitCode, 0) << first.output.toStdString();

    QFile file(home.path() + QStringLiteral("/Vyn/kelvane.ini"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString const written = QString::fromUtf8(file.readAll());
    // Widths and corners are stored as their plain numbers.
    EXPECT_TRUE(written.contains(QStringLiteral("lineWidth=5"))) << written.toStdString();
    EXPECT_TRUE(written.contains(QStringLiteral("timestampPosition=3"))) << written.toStdString();

    ChildRun const second = runChild(home.path(), false);
    ASSERT_EQ(second.exitCode, 0) << second.output.toStdString();
    QMap<QString, QString> const expected = {
        {"lineWidth", "5"}, {"color", "#008000"}, {"family", "DejaVu Serif"}, {"pointSize", "17"},
        {"factor", "0.25"}, {"position", "3"},    {"crosshair", "1"},         {"timestamp", "1"},
        {"type", "0"},      {"drawing", "0"},     {"cameraEnabled", "0"}};
    EXPECT_EQ(second.state, expected);
}

// The save at exit runs after the application object is gone; under a real X server as well.
TEST_F(ControllerTest, SavingAtExitUnderAnXServerDoesNotCrash) {
    QString const xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfbRun.isEmpty()) {
        GTEST_SKIP() << "xvfb-run is not installed";
    }
    QTemporaryDir home;
    ChildRun const run = runChild(home.path(), true, {xvfbRun, QStringLiteral("-a")});
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_EQ(run.state.value("type"), QStringLiteral("0"));
    QFile file(home.path() + QStringLiteral("/Vyn/kelvane.ini"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(QStringLiteral("crosshairActive=true")));
}

}  // namespace
