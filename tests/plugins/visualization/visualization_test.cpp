// The visualization data, views and docks, fed with the pipeline's JSON messages.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QImage>
#include <QJsonArray>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTranslator>
#include <QVBoxLayout>
#include <vector>

#include "histogram_dock_widget.h"
#include "line_view_dock_widget.h"
#include "shell/application.h"
#include "visualization_data.h"
#include "visualization_plugin.h"
#include "visualization_view.h"

namespace {

using Items = VisualizationData::VisualizationItems;
using torv::ipl::PixelFormatName;

// Records the commands instead of handing them to a camera.
class RecordingData : public VisualizationData {
public:
    using VisualizationData::VisualizationData;
    // In the order of sending, which the tests compare too; DockTest::SetUp() empties it before
    // each test.
    QList<QJsonObject> commands;

protected:
    void sendCommand(QJsonObject const& command) override { commands.append(command); }
};

// Builds one pipeline message with an object in channelData for each channel. For example, key
// "histogramData", member "bins" and channels {{0, 4}, {10}} give channelData [{"bins": [0, 4]},
// {"bins": [10]}]. The tests pass "values" as the member for lines and "bins" for histograms.
QJsonObject message(char const* key, PixelFormatName format, char const* member,
                    std::vector<std::vector<int>> const& channels) {
    QJsonArray channelData;
    for (auto const& values : channels) {
        QJsonArray array;
        for (int v : values) {
            array.append(v);
        }
        channelData.append(QJsonObject{{QLatin1String(member), array}});
    }
    return {{QLatin1String(key),
             QJsonObject{{"pixelFormat", static_cast<qint64>(format)}, {"channelData", channelData}}}};
}

// The corners of a curve. Qt leaves out a line to the point it already stands on, so repeated
// points are compared once.
std::vector<QPointF> corners(std::vector<QPointF> const& in) {
    std::vector<QPointF> result;
    for (QPointF const& p : in) {
        // Compared with the last kept point only, so a curve that comes back to an earlier place
        // keeps that corner: (0,0) (0,0) (1,0) (0,0) becomes (0,0) (1,0) (0,0).
        if (result.empty() || result.back() != p) {
            result.push_back(p);
        }
    }
    return result;
}

// Reads the path's elements as plain points, which fits paths made of moves and lines only. Tests
// pass their expected list through corners() as well, so both sides have lost their repeated
// points before they are compared.
std::vector<QPointF> points(QPainterPath const& path) {
    std::vector<QPointF> result;
    for (int i = 0; i < path.elementCount(); ++i) {
        result.emplace_back(path.elementAt(i).x, path.elementAt(i).y);
    }
    return corners(result);
}

class VisualizationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The folder must be in the environment before the application exists, so that settings
        // looked up through it stay out of the user's own. Everything here is static because
        // DockTest inherits this function and runs it again: the second run finds the same
        // application. QApplication also keeps a reference to argc, which therefore has to outlive
        // it.
        static QTemporaryDir configHome;
        qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
        static int argc = 1;
        static char name[] = "visualization_test";
        static char* argv[] = {name, nullptr};
        static Application application(argc, argv);
    }

    // Feeds one message and returns the items it made the data emit. The lambda runs directly
    // inside processVisualizationData(), so the list is complete when that returns. Exactly one
    // emission is expected for each message; with none, the caller gets empty items and its own
    // checks fail as well.
    Items process(QJsonObject const& json) {
        QList<Items> emitted;
        auto const connection = QObject::connect(&data_, &VisualizationData::visualizationDataChanged,
                                                 [&](Items const& items) { emitted.append(items); });
        data_.processVisualizationData(json);
        // The lambda holds a reference to the local list, while data_ lives on and emits again in
        // later calls.
        QObject::disconnect(connection);
        EXPECT_EQ(emitted.size(), 1);
        return emitted.isEmpty() ? Items{} : emitted.first();
    }

    RecordingData data_;
};

TEST_F(VisualizationTest, MonoLineIsAStaircaseScaledByTheFormatMaximum) {
    Items const items = process(message("horizontalLineData", PixelFormatName::Mono8, "values", {{0, 255}}));
    ASSERT_EQ(items.horizontalLine.size(), 1);
    EXPECT_EQ(items.horizontalLineLength, 2);
    EXPECT_TRUE(items.verticalLine.isEmpty());
    EXPECT_TRUE(items.histogram.isEmpty());
    // The path starts at (0,0), then value i runs flat from x = i to i + 1 at y = -1000 * value /
    // 255. So 0 gives (0,0) (1,0) and 255 gives (1,-1000) (2,-1000). Scene y grows downwards,
    // hence the minus sign.
    std::vector<QPointF> const expected{{0, 0}, {0, 0}, {1, 0}, {1, -1000}, {2, -1000}};
    EXPECT_EQ(points(items.horizontalLine[0].painterPath), corners(expected));
    QPen const pen = items.horizontalLine[0].curvePen;
    EXPECT_EQ(pen.color(), QColor(192, 192, 192));
    // A cosmetic pen of width 0 is drawn one pixel wide however far the view stretches the scene.
    EXPECT_TRUE(pen.isCosmetic());
    EXPECT_EQ(pen.widthF(), 0.0);
}

TEST_F(VisualizationTest, TwelveBitLineReachesTheTopAtItsOwnMaximum) {
    Items const items = process(message("verticalLineData", PixelFormatName::Mono12, "values", {{4095, 0, 2048}}));
    ASSERT_EQ(items.verticalLine.size(), 1);
    EXPECT_EQ(items.verticalLineLength, 3);
    auto const p = points(items.verticalLine[0].painterPath);
    // The start point and two points for each of three values. The odd indexes 1, 3 and 5 are
    // where the steps of 4095, 0 and 2048 begin; the last lies at about -500.1.
    ASSERT_EQ(p.size(), 7u);
    EXPECT_DOUBLE_EQ(p[1].y(), -1000.0);
    EXPECT_DOUBLE_EQ(p[3].y(), 0.0);
    EXPECT_NEAR(p[5].y(), -2048.0 / 4095.0 * 1000.0, 1e-9);
}

struct PenRow {
    PixelFormatName format;
    int channels;
    // One colour for each channel: the test indexes this list up to channels, so a shorter list
    // would be read past its end.
    std::vector<QColor> colours;
};

TEST_F(VisualizationTest, PensFollowTheFormatNameInChannelOrder) {
    QColor const grey(192, 192, 192);
    // The format picks the colours, not the number of channels: Mono8 with three channels stays
    // grey three times, and an invalid format draws in black. RGB8 and BGR8 differ only in their
    // order.
    PenRow const rows[] = {
        {PixelFormatName::RGB8, 3, {Qt::red, Qt::green, Qt::blue}},
        {PixelFormatName::BGR8, 3, {Qt::blue, Qt::green, Qt::red}},
        {PixelFormatName::RGBa8, 4, {Qt::red, Qt::green, Qt::blue, Qt::white}},
        {PixelFormatName::BayerRG8, 1, {grey}},
        {PixelFormatName::Mono8, 3, {grey, grey, grey}},
        {PixelFormatName::Invalid, 2, {Qt::black, Qt::black}},
    };
    for (PenRow const& row : rows) {
        std::vector<std::vector<int>> channels(static_cast<size_t>(row.channels), std::vector<int>{1, 2});
        Items const items = process(message("histogramData", row.format, "bins", channels));
        // Stops here on a wrong size, as the loop below indexes the histogram by channel.
        ASSERT_EQ(items.histogram.size(), row.channels);
        for (int i = 0; i < row.channels; ++i) {
            EXPECT_EQ(items.histogram[i].curvePen.color(), row.colours[static_cast<size_t>(i)])
                << torv::ipl::ToString(row.format) << " channel " << i;
        }
    }
}

TEST_F(VisualizationTest, HistogramScalesEachChannelByItsLargestBin) {
    Items const items = process(message("histogramData", PixelFormatName::RGB8, "bins", {{0, 4, 2}, {0, 0, 0}, {10}}));
    ASSERT_EQ(items.histogram.size(), 3);
    // The largest bin, 4, reaches -1000 and the bin of 2 gets half of that, -500.
    std::vector<QPointF> const first{{0, 0}, {0, 0}, {1, 0}, {1, -1000}, {2, -1000}, {2, -500}, {3, -500}};
    EXPECT_EQ(points(items.histogram[0].painterPath), corners(first));
    // With only zeros there is no largest bin to divide by, and the channel gets no path at all,
    // not even a flat line.
    EXPECT_TRUE(items.histogram[1].painterPath.isEmpty());
    // Scaled by its own 10 and not by another channel's bins, the single bin reaches the top.
    // Channels may also differ in length.
    std::vector<QPointF> const third{{0, 0}, {0, -1000}, {1, -1000}};
    EXPECT_EQ(points(items.histogram[2].painterPath), corners(third));
}

TEST_F(VisualizationTest, MessagesWithoutOurDataStillEmitEmptyItems) {
    // A key of another consumer, our key with a number in place of an object, and no key at all.
    for (QJsonObject const& json : {QJsonObject{{"statistics", QJsonObject{{"fps", 3}}}},
                                    QJsonObject{{"histogramData", 5}}, QJsonObject{}}) {
        Items const items = process(json);
        EXPECT_TRUE(items.horizontalLine.isEmpty());
        EXPECT_TRUE(items.verticalLine.isEmpty());
        EXPECT_TRUE(items.histogram.isEmpty());
        EXPECT_EQ(items.horizontalLineLength, 0);
    }
    // The type has to be known to Qt's meta-type system by this name to travel in a queued signal.
    EXPECT_TRUE(QMetaType::type("VisualizationData::VisualizationItems") != QMetaType::UnknownType);
}

TEST_F(VisualizationTest, CollectCommandsAreExact) {
    // Each call sends one command with a single key. For lines, (true, true) switches the
    // horizontal collection on and (false, false) switches the vertical one off.
    data_.collectHistogramData(true);
    data_.collectLineData(true, true);
    data_.collectLineData(false, false);
    data_.collectHistogramData(false);
    QList<QJsonObject> const expected{{{"collectHistogramData", true}},
                                      {{"collectHorizontalLineData", true}},
                                      {{"collectVerticalLineData", false}},
                                      {{"collectHistogramData", false}}};
    EXPECT_EQ(data_.commands, expected);
}

TEST_F(VisualizationTest, ViewShowsOneOrThreeCurvesAndNothingElse) {
    VisualizationView view;
    EXPECT_EQ(view.backgroundBrush().color(), QColor(32, 48, 56));
    // The mono curve and the three colour curves exist from the start; later only their visibility
    // changes.
    ASSERT_EQ(view.scene()->items().size(), 4);
    struct Row {
        int count;
        bool mono;
        bool colour;
    };
    // One view goes through all rows, so each count must also hide what the count before it
    // showed. Counts other than 1 and 3 leave nothing visible.
    for (Row const row : {Row{1, true, false}, Row{3, false, true}, Row{2, false, false}, Row{4, false, false},
                          Row{0, false, false}}) {
        view.togglePathVisibility(row.count);
        EXPECT_EQ(view.monoItem()->isVisible(), row.mono) << row.count;
        for (QGraphicsPathItem* item : view.rgbItems()) {
            EXPECT_EQ(item->isVisible(), row.colour) << row.count;
        }
    }
}

// A dock inside a shown main window, fed by the shared data.
class DockTest : public VisualizationTest {
protected:
    void SetUp() override {
        histogram_ = new HistogramDockWidget(&data_);
        horizontal_ = new LineViewDockWidget("Horizontal", &data_, true);
        vertical_ = new LineViewDockWidget("Vertical", &data_, false);
        window_.addDockWidget(Qt::LeftDockWidgetArea, histogram_);
        window_.addDockWidget(Qt::BottomDockWidgetArea, horizontal_);
        window_.addDockWidget(Qt::BottomDockWidgetArea, vertical_);
        window_.setCentralWidget(new QWidget);
        window_.resize(800, 600);
        window_.show();
        QApplication::processEvents();
        // Drops whatever adding the docks and showing the window sent, so that tests see only the
        // commands of their own steps.
        data_.commands.clear();
    }

    // Where a curve's scene point lands in a grab of the dock's view.
    static bool curvePixelNear(VisualizationView* view, QPointF scenePoint, QColor colour) {
        QImage const image = view->viewport()->grab().toImage();
        QPoint const centre = view->mapFromScene(scenePoint);
        // The mapped point is rounded to whole pixels and the pen is thin, so a match up to two
        // pixels away counts. Points on the edge of the scene can have neighbours outside the
        // image, which are skipped.
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                QPoint const p = centre + QPoint(dx, dy);
                if (image.rect().contains(p) && QColor(image.pixel(p)) == colour) {
                    return true;
                }
            }
        }
        return false;
    }

    // Adding the docks makes them children of this window. It is destroyed before data_, a member
    // of the base class, so the docks go while their data still exists.
    QMainWindow window_;
    HistogramDockWidget* histogram_ = nullptr;
    LineViewDockWidget* horizontal_ = nullptr;
    LineViewDockWidget* vertical_ = nullptr;
};

TEST_F(DockTest, ShowingAndHidingSwitchesTheMatchingCollection) {
    EXPECT_FALSE(histogram_->isVisible());
    histogram_->show();
    histogram_->hide();
    vertical_->show();
    horizontal_->show();
    // Closing a dock must stop its collection just as hide() does.
    horizontal_->close();
    QList<QJsonObject> const expected{{{"collectHistogramData", true}},
                                      {{"collectHistogramData", false}},
                                      {{"collectVerticalLineData", true}},
                                      {{"collectHorizontalLineData", true}},
                                      {{"collectHorizontalLineData", false}}};
    EXPECT_EQ(data_.commands, expected);
}

TEST_F(DockTest, LineDockSceneSpansTheLineAndIsDrawn) {
    horizontal_->show();
    vertical_->show();
    histogram_->show();
    QApplication::processEvents();
    std::vector<int> values(1000, 0);
    // A single step at x = 500, so that the points checked below, 250 and 750, lie in the middle
    // of a flat half, far from the vertical line.
    for (int i = 500; i < 1000; ++i) {
        values[static_cast<size_t>(i)] = 255;
    }
    QJsonObject json = message("horizontalLineData", PixelFormatName::Mono8, "values", {values});
    // Both parts go into one message, so a single call has to feed two docks. Each colour peaks in
    // another bin, red in bin 2, green in bin 1 and blue in bin 0, so no curve covers another's
    // top at the centres 2.5, 1.5 and 0.5.
    json.insert("histogramData",
                message("histogramData", PixelFormatName::RGB8, "bins", {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}})["histogramData"]);
    data_.processVisualizationData(json);
    QApplication::processEvents();

    VisualizationView* view = horizontal_->view();
    // As wide as the line has values, from the zero line at the bottom up to 100 units above full
    // scale at -1000.
    EXPECT_EQ(view->sceneRect(), QRectF(0, -1100, 1000, 1100));
    EXPECT_TRUE(view->monoItem()->isVisible());
    EXPECT_TRUE(curvePixelNear(view, QPointF(250, 0), QColor(192, 192, 192)));
    EXPECT_TRUE(curvePixelNear(view, QPointF(750, -1000), QColor(192, 192, 192)));
    // The counter-check: the low half must not show the curve colour at the top.
    EXPECT_FALSE(curvePixelNear(view, QPointF(250, -1000), QColor(192, 192, 192)));

    // The vertical dock had no data in this message and stays as it was.
    EXPECT_TRUE(vertical_->view()->monoItem()->path().isEmpty());

    VisualizationView* histogramView = histogram_->view();
    EXPECT_FALSE(histogramView->monoItem()->isVisible());
    EXPECT_TRUE(curvePixelNear(histogramView, QPointF(2.5, -1000), Qt::red));
    EXPECT_TRUE(curvePixelNear(histogramView, QPointF(1.5, -1000), Qt::green));
    EXPECT_TRUE(curvePixelNear(histogramView, QPointF(0.5, -1000), Qt::blue));

    // Two channels hide every curve.
    data_.processVisualizationData(message("histogramData", PixelFormatName::RGB8, "bins", {{1}, {1}}));
    // The format still says RGB8; the number of channels alone decides what is shown.
    EXPECT_FALSE(histogramView->monoItem()->isVisible());
    for (QGraphicsPathItem* item : histogramView->rgbItems()) {
        EXPECT_FALSE(item->isVisible());
    }
}

// A translator that marks every text it translates.
class MarkingTranslator : public QTranslator {
public:
    // A translator with no file loaded counts as empty, and installing an empty one sends no
    // language change event.
    bool isEmpty() const override { return false; }
    QString translate(char const*, char const* sourceText, char const*, int) const override {
        return QStringLiteral("T:") + QString::fromUtf8(sourceText);
    }
};

TEST_F(DockTest, EachDockIsItsFormAroundOneBorderlessViewAndKeepsItsTitleOnALanguageChange) {
    struct Case {
        QDockWidget* dock;
        VisualizationView* view;
        char const* objectName;
        char const* title;
    };
    // The docks share two classes, so the object names are what tells the two line docks apart.
    Case const cases[] = {{histogram_, histogram_->view(), "HistogramDockWidget", "Histogram"},
                          {horizontal_, horizontal_->view(), "HorizontalLineViewDockWidget", "Horizontal"},
                          {vertical_, vertical_->view(), "VerticalLineViewDockWidget", "Vertical"}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.objectName);
        EXPECT_EQ(c.dock->objectName(), c.objectName);
        QWidget* contents = c.dock->widget();
        ASSERT_NE(contents, nullptr);
        EXPECT_EQ(contents->objectName(), "dockWidgetContents");
        auto* layout = qobject_cast<QVBoxLayout*>(contents->layout());
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->objectName(), "verticalLayout");
        EXPECT_EQ(layout->spacing(), 6);
        EXPECT_EQ(layout->contentsMargins(), QMargins(0, 0, 0, 0));
        ASSERT_EQ(layout->count(), 1);
        EXPECT_EQ(layout->itemAt(0)->widget(), c.view);
        EXPECT_EQ(c.view->objectName(), "graphicsView");
        EXPECT_EQ(c.view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(c.view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }
    MarkingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // The application posts the language change to its top-level windows, so it arrives only once
    // events are processed.
    QApplication::processEvents();
    for (Case const& c : cases) {
        // A title translated again would now read "T:Histogram".
        EXPECT_EQ(c.dock->windowTitle(), c.title);
        EXPECT_EQ(c.dock->objectName(), c.objectName);
    }
    // The application outlives this test, and the marks must not reach the texts of later ones.
    QCoreApplication::removeTranslator(&translator);
}

TEST_F(DockTest, SavedStateKeepsEachLineDocksOwnPlacement) {
    EXPECT_EQ(histogram_->objectName(), "HistogramDockWidget");
    // saveState() and restoreState() find a dock by its object name; with one name for both, they
    // could not be told apart.
    EXPECT_NE(horizontal_->objectName(), vertical_->objectName());
    horizontal_->show();
    vertical_->hide();
    window_.addDockWidget(Qt::TopDockWidgetArea, horizontal_);
    QByteArray const state = window_.saveState();

    // Moves the horizontal dock back and swaps which of the two is visible, so that the checks
    // pass only if restoreState() really changes the layout.
    window_.addDockWidget(Qt::BottomDockWidgetArea, horizontal_);
    horizontal_->hide();
    vertical_->show();
    ASSERT_TRUE(window_.restoreState(state));
    QApplication::processEvents();
    EXPECT_TRUE(horizontal_->isVisible());
    EXPECT_FALSE(vertical_->isVisible());
    EXPECT_EQ(window_.dockWidgetArea(horizontal_), Qt::TopDockWidgetArea);
    EXPECT_EQ(window_.dockWidgetArea(vertical_), Qt::BottomDockWidgetArea);
}

TEST_F(VisualizationTest, PluginStartsWithHiddenDocksAndADisabledToolBar) {
    VisualizationPlugin plugin;
    QToolBar* toolBar = plugin.getToolBar();
    EXPECT_EQ(toolBar->objectName(), "toolBarHistogramLineView");
    EXPECT_FALSE(toolBar->isEnabled());
    EXPECT_FALSE(toolBar->isMovable());
    EXPECT_EQ(toolBar->iconSize(), QSize(32, 32));
    QStringList texts;
    for (QAction* action : toolBar->actions()) {
        texts << action->text();
        EXPECT_FALSE(action->icon().isNull());
    }
    // Compared as a list, so the order of the buttons counts as well.
    EXPECT_EQ(texts, QStringList({"Histogram", "Horizontal intensity line profile", "Vertical intensity line profile"}));
    auto const docks = plugin.getDockWidgets();
    ASSERT_EQ(docks.size(), 3);
    for (auto it = docks.cbegin(); it != docks.cend(); ++it) {
        EXPECT_FALSE(it.key()->isVisible());
        // The histogram goes to the left and both line docks to the bottom.
        EXPECT_EQ(it.value(), it.key()->objectName() == "HistogramDockWidget" ? Qt::LeftDockWidgetArea
                                                                              : Qt::BottomDockWidgetArea);
    }
    // No main window has taken these widgets over, so the test deletes them itself, while the
    // plugin that made them still exists.
    qDeleteAll(docks.keys());
    delete toolBar;
}

}  // namespace
