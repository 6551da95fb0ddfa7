// The visualization plugin in the real main window, with simulated cameras streaming through the
// real stack: the toolbar and docks follow the selection, and the plots show the images.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGraphicsPathItem>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <QToolBar>
#include <QtPlugin>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "main_window_test.h"
#include "histogram_dock_widget.h"
#include "libkelvane/acquisition/acquisition_controller.h"
#include "libkelvane/cameras/camera_manager.h"
#include "libkelvane/cameras/camera_proxy.h"
#include "libkelvane/devices/device_manager.h"
#include "libkelvane/features/feature.h"
#include "libkelvane/plugin_manager.h"
#include "line_view_dock_widget.h"
#include "shell/application.h"
#include "shell/main_window.h"
#include "shell/settings.h"
#include "torv/core/device_descriptor.h"
#include "torv/core/device_manager.h"
#include "torv/core/library.h"
#include "visualization_view.h"

// Drives the real main window with simulated cameras and compares the histogram and line plots
// with the images that reached the GUI thread. The fixture builds the window, opens cameras by
// serial number and attaches a PipelineRecord to each of them. The tests flip docks through the
// toolbar and pump the event loop until the recorded message and image counts show the expected
// change. LivePlotTest reuses the fixture to recompute the plotted values from the recorded pixels
// and to inspect the drawn curves. The import is needed because Qt does not register a statically
// linked plugin without it.
Q_IMPORT_PLUGIN(VisualizationPlugin)

namespace {

using libkelvane::AcquisitionController;

// Pumps the event loop in slices until done() holds, and returns false after 60 seconds. Signals
// queued from other threads are delivered only while events are processed, so a plain sleep could
// not replace this. The condition is tested before the deadline, so one that already holds returns
// at once without processing an event.
bool ProcessEventsUntil(std::function<bool()> const& done) {
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents() leaves DeferredDelete events queued when no event loop is running, so
        // objects released with deleteLater() would pile up during a long wait. The null receiver
        // means the events of all objects.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// A camera's pipeline output, in the order the GUI thread receives it: every message with the
// image shown just before it.
class PipelineRecord : public QObject {
public:
    // Passing this as the context object ties both connections to the record's lifetime and runs
    // the lambdas in the record's thread. Without it, a signal after the record's destruction
    // would write into freed members.
    explicit PipelineRecord(AcquisitionController* controller) {
        connect(controller, &AcquisitionController::imageReady, this, [this](QImage const& image) {
            image_ = image;
            ++images_;
        });
        connect(controller, &AcquisitionController::dataChanged, this, [this](QJsonObject const& json) {
            // A message with two top-level keys is stored and counted under both of them, but adds
            // only one to messages_.
            for (QString const& key : json.keys()) {
                last_[key] = json;
                imageOf_[key] = image_;
                ++count_[key];
            }
            ++messages_;
        });
    }

    // Looks the key up before at(), which would throw for a missing one. A member that has not
    // arrived yet therefore counts as 0, and the const map gains no entry.
    int count(QString const& key) const { return count_.count(key) != 0 ? count_.at(key) : 0; }
    int messages() const { return messages_; }
    int images() const { return images_; }
    QJsonObject last(QString const& key) const { return last_.count(key) != 0 ? last_.at(key) : QJsonObject{}; }
    // Gives a null image when no message with this key has arrived, or when it came before the
    // first image.
    QImage imageOf(QString const& key) const { return imageOf_.count(key) != 0 ? imageOf_.at(key) : QImage{}; }

private:
    // The newest image so far, paired with each message that follows it until the next image
    // replaces it.
    QImage image_;
    std::map<QString, QJsonObject> last_;
    std::map<QString, QImage> imageOf_;
    std::map<QString, int> count_;
    int messages_ = 0;
    int images_ = 0;
};

// Returns one channel of a pixel as 0 to 255, so the result can index a 256-bin histogram
// directly. The single-channel path reads the raw byte at x and thus needs a format with one byte
// per pixel; the other path goes through pixel(), which copes with any colour layout.
int channelValue(QImage const& image, int x, int y, int channel, int channels) {
    if (channels == 1) {
        return image.constScanLine(y)[x];
    }
    QRgb const rgb = image.pixel(x, y);
    return channel == 0 ? qRed(rgb) : channel == 1 ? qGreen(rgb) : qBlue(rgb);
}

// JSON numbers are doubles, hence the cast back to int. A missing member gives an empty vector,
// which the callers notice when they compare sizes or contents.
std::vector<int> valuesOf(QJsonObject const& channel, char const* member) {
    std::vector<int> values;
    for (QJsonValue const& v : channel.value(QLatin1String(member)).toArray()) {
        values.push_back(static_cast<int>(v.toDouble()));
    }
    return values;
}

// The height of the curve's step over [x, x + 1), taken from the path's horizontal unit segments.
std::map<int, double> stepHeights(QPainterPath const& path) {
    std::map<int, double> steps;
    for (int i = 1; i < path.elementCount(); ++i) {
        QPointF const a(path.elementAt(i - 1).x, path.elementAt(i - 1).y);
        QPointF const b(path.elementAt(i).x, path.elementAt(i).y);
        // A path (0,-500), (1,-500), (1,-200), (2,-200) yields {0: -500, 1: -200}; the vertical
        // move between them has no width and is skipped. A segment wider than one unit is skipped
        // too, so a curve that merged equal neighbours would have missing steps, and expectCurve
        // counts those as mismatches.
        if (a.y() == b.y() && b.x() - a.x() == 1.0) {
            steps[static_cast<int>(a.x())] = a.y();
        }
    }
    return steps;
}

// Whether a grab of the view shows the curve's colour: the plot is drawn, not only computed.
bool drawn(VisualizationView* view, QGraphicsPathItem* item) {
    QImage const grab = view->viewport()->grab().toImage();
    QRgb const colour = item->pen().color().rgb();
    int pixels = 0;
    for (int y = 0; y < grab.height(); ++y) {
        for (int x = 0; x < grab.width(); ++x) {
            // The mask drops the alpha byte, so only red, green and blue are compared. Pixels
            // blended with the background at a smoothed edge do not match and are not counted.
            pixels += (grab.pixel(x, y) & 0xffffff) == (colour & 0xffffff) ? 1 : 0;
        }
    }
    return pixels >= 10;
}

// The curve shows every value scaled to -1000 by scale.
void expectCurve(QGraphicsPathItem* item, std::vector<int> const& values, double scale, char const* what) {
    // A fatal assertion in a helper leaves only the helper; the calling test carries on.
    ASSERT_TRUE(item->isVisible()) << what;
    std::map<int, double> const steps = stepHeights(item->path());
    int mismatches = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        auto const step = steps.find(static_cast<int>(i));
        // Scene y grows downwards, so larger values lie at more negative y. With scale 255 a value
        // of 51 is expected at -200, and a value equal to the scale at -1000.
        double const expected = -1000.0 * values[i] / scale;
        // A missing step counts like a wrong one. Mismatches are summed up so that a bad curve
        // gives one failure and not hundreds.
        if (step == steps.end() || std::abs(step->second - expected) > 1e-6) {
            ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0) << what << ": of " << values.size() << " values";
}

class VisualizationWindowTest : public ::testing::Test {
protected:
    // Runs once per suite. LivePlotTest inherits it and forms a suite of its own, so in a full run
    // the start has to work again after an earlier close in the same process.
    static void SetUpTestSuite() { kelvane_test::StartKelvaneApplication("visualization_window_test"); }

    static void TearDownTestSuite() { kelvane_test::CloseKelvaneSdk(); }

    void SetUp() override {
        // Closing the window stores its layout under this key. Without the removal, docks left
        // open by an earlier test or run could be visible from the start and break the tests'
        // assumption that they begin hidden.
        Settings::instance()->remove("mainwindow");
        plugins_ = std::make_shared<libkelvane::PluginManager>();
        window_ = std::make_unique<MainWindow>(plugins_, nullptr);
        window_->show();
        manager_ = window_->cameraManager();
        proxy_ = window_->cameraProxy();
        // Refreshes the device list that keyOf() searches later.
        manager_->deviceManager()->forceUpdate(false, 300);
        // The two line docks share one class, so only the object name tells them apart.
        // findChild() gives null for an unknown name, and the assertions below then keep the test
        // body from running.
        histogram_ = window_->findChild<HistogramDockWidget*>("HistogramDockWidget");
        horizontal_ = window_->findChild<LineViewDockWidget*>("HorizontalLineViewDockWidget");
        vertical_ = window_->findChild<LineViewDockWidget*>("VerticalLineViewDockWidget");
        toolBar_ = window_->findChild<QToolBar*>("toolBarHistogramLineView");
        ASSERT_NE(histogram_, nullptr);
        ASSERT_NE(horizontal_, nullptr);
        ASSERT_NE(vertical_, nullptr);
        ASSERT_NE(toolBar_, nullptr);
    }

    // Releases things in the reverse of the order SetUp() and open() obtained them: the records
    // listening to the controllers first, then the window, then the shared manager and plugins.
    void TearDown() override {
        records_.clear();
        window_.reset();
        manager_.reset();
        plugins_.reset();
    }

    // Translates a serial number into the key by which the manager and the records know the
    // camera. An unknown serial is reported as a non-fatal failure and gives an empty key.
    QString keyOf(std::string const& serial) {
        for (auto const& descriptor : manager_->deviceManager()->getVisibleModules().deviceDescriptors) {
            if (descriptor->SerialNumber() == serial) {
                return QString::fromStdString(descriptor->Key());
            }
        }
        ADD_FAILURE() << "no simulated camera " << serial;
        return {};
    }

    // Opens and selects a camera as the module tree does, and records its pipeline.
    QString open(std::string const& serial) {
        QString const key = keyOf(serial);
        EXPECT_TRUE(manager_->addCamera(key));
        proxy_->selectCamera(key);
        // Fetched after selectCamera(), because the record stored under this key has to listen to
        // the camera just selected. It is connected before the tests start acquisition, so the
        // counts begin with the first frame.
        AcquisitionController* controller = proxy_->getAcquisitionController();
        EXPECT_NE(controller, nullptr);
        records_[key] = std::make_unique<PipelineRecord>(controller);
        // The tests wait for a run of frames, which needs a camera that keeps delivering them.
        EXPECT_TRUE(proxy_->setData("AcquisitionMode", "Continuous", libkelvane::Feature::ValueRole));
        return key;
    }

    // Goes through the manager by key and not through the proxy, so it also reaches a camera that
    // is open but no longer selected.
    AcquisitionController* controllerOf(QString const& key) {
        return manager_->getCamera(key)->getAcquisitionController();
    }
    PipelineRecord& record(QString const& key) { return *records_.at(key); }

    // Toggles a dock through its toolbar action, as the user does.
    void toggle(QDockWidget* dock) {
        for (QAction* action : toolBar_->actions()) {
            // Compares action pointers, so the test also proves that the toolbar holds the dock's
            // own toggle action and not a copy.
            if (action == dock->toggleViewAction()) {
                action->trigger();
                QApplication::processEvents();
                return;
            }
        }
        ADD_FAILURE() << dock->objectName().toStdString() << " has no toolbar action";
    }

    // Stops the camera and lets every frame on its way arrive.
    void stopAndDrain(QString const& key) {
        controllerOf(key)->stopAcquisition();
        for (int i = 0; i < 30; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    // Messages of a camera with and without the given member, from now on.
    bool keepsSending(QString const& camera, QString const& member) {
        // Asks for three further messages, such as from 5 to 8, so a single one still on its way
        // from before is not enough.
        int const before = record(camera).count(member);
        return ProcessEventsUntil([&] { return record(camera).count(member) > before + 2; });
    }
    bool stopsSending(QString const& camera, QString const& member) {
        // One frame may have been in the processing thread when it was switched off; that
        // thread sends each frame's image before its message, and takes the next frame only
        // once the image has arrived, so two images later that message is in. Messages of the
        // pipeline's other senders come in between in any order.
        int const images = record(camera).images();
        if (!ProcessEventsUntil([&] { return record(camera).images() >= images + 2; })) {
            return false;
        }
        // The baseline is taken only after two more images. If 10 images had arrived at the start,
        // it is read at 12, and the count must be unchanged once 16 are in. A timeout in either
        // wait also gives false, so a camera that has stopped streaming does not pass as one that
        // merely stopped sending this member.
        int const with = record(camera).count(member);
        int const later = record(camera).images();
        if (!ProcessEventsUntil([&] { return record(camera).images() > later + 3; })) {
            return false;
        }
        return record(camera).count(member) == with;
    }

    std::shared_ptr<libkelvane::PluginManager> plugins_;
    std::unique_ptr<MainWindow> window_;
    std::shared_ptr<libkelvane::CameraManager> manager_;
    libkelvane::CameraProxy* proxy_ = nullptr;
    // Borrowed pointers to the window's children, valid until window_ is reset.
    HistogramDockWidget* histogram_ = nullptr;
    LineViewDockWidget* horizontal_ = nullptr;
    LineViewDockWidget* vertical_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    // Keyed like the manager's cameras. The records are held by pointer because a QObject can be
    // neither copied nor moved.
    std::map<QString, std::unique_ptr<PipelineRecord>> records_;
};

TEST_F(VisualizationWindowTest, TheToolBarFollowsTheSelectionAndTheDocksSwitchTheSelectedCamerasMessages) {
    EXPECT_FALSE(toolBar_->isEnabled());
    QString const camera = open("40001002");
    EXPECT_TRUE(toolBar_->isEnabled());
    controllerOf(camera)->startAcquisition();
    // Gives the line profiles a point, column 10 and row 20, before their docks are opened.
    proxy_->onDataChanged({{"mousePos", QJsonObject{{"x", 10}, {"y", 20}}}});

    struct Row {
        QDockWidget* dock;
        char const* member;
    };
    for (Row const& row : {Row{histogram_, "histogramData"}, Row{horizontal_, "horizontalLineData"},
                           Row{vertical_, "verticalLineData"}}) {
        // Checked before the dock is opened: the member must be absent while its dock is closed.
        // For the later rows this also shows that opening the earlier docks did not switch it on.
        EXPECT_EQ(record(camera).count(row.member), 0) << row.member;
        toggle(row.dock);
        EXPECT_TRUE(row.dock->isVisible()) << row.member;
        EXPECT_TRUE(keepsSending(camera, row.member)) << row.member;
        toggle(row.dock);
        EXPECT_FALSE(row.dock->isVisible()) << row.member;
        EXPECT_TRUE(stopsSending(camera, row.member)) << row.member;
    }

    stopAndDrain(camera);
    manager_->removeCamera(camera);
    EXPECT_FALSE(toolBar_->isEnabled());
}

TEST_F(VisualizationWindowTest, SwitchingCamerasClearsTheDocksAndRepeatsTheirStateToTheNewCamera) {
    QString const first = open("40001002");
    controllerOf(first)->startAcquisition();
    toggle(histogram_);
    VisualizationView* view = histogram_->view();
    // Waits for a real curve first; otherwise the check for an empty path after the switch would
    // prove nothing.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !view->monoItem()->path().isEmpty(); }));

    // The second camera is selected before it streams: the old curve goes at once.
    QString const second = open("HO0042");
    EXPECT_TRUE(view->monoItem()->path().isEmpty());
    controllerOf(second)->startAcquisition();
    // The dock is not toggled again for the second camera, so its messages can only come from the
    // open dock's state being passed on at selection.
    EXPECT_TRUE(keepsSending(second, "histogramData"));
    EXPECT_TRUE(ProcessEventsUntil([&] { return !view->monoItem()->path().isEmpty(); }));

    // Back to the first: cleared again, and it still sends.
    proxy_->selectCamera(first);
    // The test processes no events between the selection and this check, so the clearing must not
    // be left to a later event.
    EXPECT_TRUE(view->monoItem()->path().isEmpty());
    EXPECT_TRUE(keepsSending(first, "histogramData"));
    EXPECT_TRUE(toolBar_->isEnabled());

    stopAndDrain(first);
    stopAndDrain(second);
}

TEST_F(VisualizationWindowTest, TheSavedLayoutKeepsEachLineDocksOwnVisibilityAndArea) {
    // Gives the two line docks different states, one open at the top and one closed, so that a
    // layout mixing them up would show.
    toggle(horizontal_);
    window_->addDockWidget(Qt::TopDockWidgetArea, horizontal_);
    EXPECT_FALSE(vertical_->isVisible());
    window_->close();  // saves the layout
    QByteArray const saved = Settings::instance()->getValues("mainwindow").value("state").toByteArray();
    ASSERT_FALSE(saved.isEmpty());

    // The linked-in plugin exists once per process, so the next start's restore is played on
    // this window after the docks have moved.
    window_->show();
    // Turns each saved property round, area and visibility of one dock and visibility of the
    // other, so that a restore without effect fails the checks below.
    window_->addDockWidget(Qt::BottomDockWidgetArea, horizontal_);
    horizontal_->hide();
    vertical_->show();
    // restoreState() refuses data whose version differs from the one given when saving, so the 0
    // has to match the window's own saving code.
    ASSERT_TRUE(window_->restoreState(saved, 0));
    QApplication::processEvents();
    EXPECT_TRUE(horizontal_->isVisible());
    EXPECT_EQ(window_->dockWidgetArea(horizontal_), Qt::TopDockWidgetArea);
    EXPECT_FALSE(vertical_->isVisible());
    // The test never moves this dock, so the bottom is the area it had from the start.
    EXPECT_EQ(window_->dockWidgetArea(vertical_), Qt::BottomDockWidgetArea);
}

// Histogram and both line profiles of a streaming camera against the image shown with them.
struct LivePlotCase {
    char const* serial;
    char const* outputFormat;  // empty: the camera's own
    // Expected number of channels; it also decides whether the single curve or the three colour
    // curves are examined.
    int channels;
};

// Found by GoogleTest through the namespace of LivePlotCase, so it has to stay beside the struct.
// Without it a failing case is printed as raw bytes.
void PrintTo(LivePlotCase const& c, std::ostream* os) { *os << c.serial << ' ' << c.outputFormat; }

class LivePlotTest : public VisualizationWindowTest, public ::testing::WithParamInterface<LivePlotCase> {};

TEST_P(LivePlotTest, PlotsShowTheHistogramAndLinesOfTheDisplayedImage) {
    LivePlotCase const param = GetParam();
    QString const camera = open(param.serial);
    AcquisitionController* controller = controllerOf(camera);
    if (*param.outputFormat != '\0') {
        controller->setOutputPixelFormat(param.outputFormat);
        // Compares only the end, so a prefix in front of the format name is accepted.
        ASSERT_TRUE(controller->getCurrentOutputPixelFormat().endsWith(param.outputFormat));
    }
    int const row = 200;
    int const column = 300;
    // x carries the column and y the row; both have to lie inside the image of each tested camera.
    proxy_->onDataChanged({{"mousePos", QJsonObject{{"x", column}, {"y", row}}}});
    toggle(histogram_);
    toggle(horizontal_);
    toggle(vertical_);
    controller->startAcquisition();
    ASSERT_TRUE(ProcessEventsUntil([&] {
        return record(camera).count("histogramData") > 2 && record(camera).count("horizontalLineData") > 2 &&
               record(camera).count("verticalLineData") > 2;
    }));
    // Stopped before anything is read, so that the recorded messages and the curves in the docks
    // are not replaced by newer frames between the comparisons.
    stopAndDrain(camera);

    // The histogram's bins are the displayed image's.
    QJsonObject const histogram = record(camera).last("histogramData").value("histogramData").toObject();
    QImage const image = record(camera).imageOf("histogramData");
    ASSERT_FALSE(image.isNull());
    QJsonArray const channels = histogram.value("channelData").toArray();
    ASSERT_EQ(channels.size(), param.channels);
    for (int c = 0; c < param.channels; ++c) {
        std::vector<int> const bins = valuesOf(channels.at(c).toObject(), "bins");
        ASSERT_EQ(bins.size(), 256u);
        // Counts the pixels independently of the pipeline. channelValue() stays within 0 to 255,
        // so the index fits the 256 entries.
        std::vector<int> counted(256, 0);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                ++counted[static_cast<size_t>(channelValue(image, x, y, c, param.channels))];
            }
        }
        EXPECT_EQ(bins, counted) << "channel " << c;
        // Drawn scaled by the largest bin of the channel.
        QGraphicsPathItem* curve =
            param.channels == 1 ? histogram_->view()->monoItem() : histogram_->view()->rgbItems().at(c);
        // The largest bin reaches -1000; with a largest bin of 200, a bin of 50 is expected at
        // -250. The size check above guarantees that max_element() has an element to point to.
        expectCurve(curve, bins, *std::max_element(bins.begin(), bins.end()), "histogram");
        EXPECT_TRUE(drawn(histogram_->view(), curve)) << "histogram channel " << c;
    }

    // The line profiles are the displayed image's row and column, scaled by the format's maximum.
    struct Line {
        LineViewDockWidget* dock;
        char const* member;
        bool horizontal;
    };
    for (Line const& line : {Line{horizontal_, "horizontalLineData", true}, Line{vertical_, "verticalLineData", false}}) {
        QJsonObject const data = record(camera).last(line.member).value(line.member).toObject();
        // Each member has its own image, since the last message of one kind may belong to a
        // different frame than the last of another.
        QImage const shown = record(camera).imageOf(line.member);
        QJsonArray const lineChannels = data.value("channelData").toArray();
        // Where the line lies: the camera window may move the point as well.
        int const at = data.value("pixelCoordinate").toInt(-1);
        ASSERT_GE(at, 0) << line.member;
        ASSERT_EQ(lineChannels.size(), param.channels) << line.member;
        for (int c = 0; c < param.channels; ++c) {
            std::vector<int> const values = valuesOf(lineChannels.at(c).toObject(), "values");
            std::vector<int> pixels;
            int const length = line.horizontal ? shown.width() : shown.height();
            for (int i = 0; i < length; ++i) {
                // A horizontal profile walks x at the fixed row, a vertical one walks y at the
                // fixed column.
                pixels.push_back(line.horizontal ? channelValue(shown, i, at, c, param.channels)
                                                 : channelValue(shown, at, i, c, param.channels));
            }
            EXPECT_EQ(values, pixels) << line.member << " channel " << c;
            QGraphicsPathItem* curve =
                param.channels == 1 ? line.dock->view()->monoItem() : line.dock->view()->rgbItems().at(c);
            // The scale is fixed here and does not follow the largest value as in the histogram: a
            // pixel of 102 is expected at -400 however bright the rest of the line is.
            expectCurve(curve, values, 255.0, line.member);
            EXPECT_TRUE(drawn(line.dock->view(), curve)) << line.member << " channel " << c;
        }
        // One scene unit per pixel along the line. The height leaves 100 units above the highest
        // possible curve point at -1000.
        EXPECT_EQ(line.dock->view()->sceneRect(), QRectF(0, -1100, line.horizontal ? shown.width() : shown.height(), 1100));
    }
}

INSTANTIATE_TEST_SUITE_P(SimulatedCameras, LivePlotTest,
                         ::testing::Values(LivePlotCase{"40001002", "", 1}, LivePlotCase{"40001001", "RGB8", 3}),
                         [](::testing::TestParamInfo<LivePlotCase> const& info) {
                             // GoogleTest needs a unique name for each case. The name depends on
                             // the channel count alone, so a further case with one or three
                             // channels would clash.
                             return info.param.channels == 1 ? std::string("Mono8") : std::string("BayerAsRgb8");
                         });

}  // namespace
