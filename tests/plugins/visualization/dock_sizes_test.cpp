// The plot docks in the real main window with every plugin that docks beside them: on the first
// start (no saved layout) they open where their plots can be read, and afterwards the sizes the
// user left win.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QMouseEvent>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QtPlugin>

#include <memory>

#include "histogram_dock_widget.h"
#include "libkelvane/plugin_manager.h"
#include "line_view_dock_widget.h"
#include "main_window_test.h"
#include "shell/main_window.h"
#include "shell/settings.h"

Q_IMPORT_PLUGIN(VisualizationPlugin)
Q_IMPORT_PLUGIN(ModuleTreePlugin)
Q_IMPORT_PLUGIN(PropertyTreePlugin)
Q_IMPORT_PLUGIN(LoggerPlugin)

namespace {

// Below this a histogram or a line profile shows little more than its axis (the first start
// used to give the histogram 71 pixels of height and the vertical profile 71 of width).
constexpr int kReadable = 120;

class DockSizesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kelvane_test::StartKelvaneApplication("dock_sizes_test"); }
    static void TearDownTestSuite() { kelvane_test::CloseKelvaneSdk(); }

    void TearDown() override { close(); }

    // A start of the program: the plugins and the window, on a first start at the size of a
    // common screen, else at the saved geometry.
    void start(bool firstStart) {
        if (firstStart) {
            Settings::instance()->remove("mainwindow");
        }
        plugins_ = std::make_shared<libkelvane::PluginManager>();
        window_ = std::make_unique<MainWindow>(plugins_, nullptr);
        if (firstStart) {
            window_->resize(1920, 1080);
        }
        window_->show();
        QApplication::processEvents();
        histogram_ = window_->findChild<HistogramDockWidget*>("HistogramDockWidget");
        horizontal_ = window_->findChild<LineViewDockWidget*>("HorizontalLineViewDockWidget");
        vertical_ = window_->findChild<LineViewDockWidget*>("VerticalLineViewDockWidget");
        ASSERT_NE(histogram_, nullptr);
        ASSERT_NE(horizontal_, nullptr);
        ASSERT_NE(vertical_, nullptr);
    }

    // Closing saves the layout, as the user's closing does.
    void close() {
        if (window_) {
            window_->close();
            window_.reset();
        }
        plugins_.reset();
    }

    // Opens a dock through its toolbar button, as the user does.
    void open(QDockWidget* dock) {
        auto* toolBar = window_->findChild<QToolBar*>("toolBarHistogramLineView");
        ASSERT_NE(toolBar, nullptr);
        ASSERT_TRUE(toolBar->actions().contains(dock->toggleViewAction()));
        toolBar->setEnabled(true);  // enabled with a selected camera; the sizes do not depend on one
        dock->toggleViewAction()->trigger();
        QApplication::processEvents();
        ASSERT_TRUE(dock->isVisible());
    }

    std::shared_ptr<libkelvane::PluginManager> plugins_;
    std::unique_ptr<MainWindow> window_;
    HistogramDockWidget* histogram_ = nullptr;
    LineViewDockWidget* horizontal_ = nullptr;
    LineViewDockWidget* vertical_ = nullptr;
};

TEST_F(DockSizesTest, OnTheFirstStartThePlotDocksOpenWhereTheirPlotsCanBeRead) {
    start(true);
    open(histogram_);
    open(horizontal_);
    open(vertical_);
    // The histogram shares the left column with the camera list and the properties, the two
    // line profiles share the bottom row.
    EXPECT_GE(histogram_->widget()->height(), kReadable);
    EXPECT_GE(horizontal_->widget()->width(), kReadable);
    EXPECT_GE(vertical_->widget()->width(), kReadable);
    EXPECT_GE(horizontal_->widget()->height(), kReadable / 2);
    EXPECT_GE(vertical_->widget()->height(), kReadable / 2);
    // The docks beside them keep room as well.
    for (const char* name : {"ModuleDockWidget", "PropertyDockWidget"}) {
        auto* dock = window_->findChild<QDockWidget*>(name);
        ASSERT_NE(dock, nullptr) << name;
        EXPECT_GE(dock->height(), kReadable) << name;
    }
}

TEST_F(DockSizesTest, AfterwardsTheSizesTheUserLeftWin) {
    start(true);
    open(histogram_);
    open(vertical_);
    open(horizontal_);
    // The user makes the histogram taller and the vertical profile narrower than they opened.
    window_->resizeDocks({histogram_}, {histogram_->height() + 60}, Qt::Vertical);
    window_->resizeDocks({vertical_}, {vertical_->width() - 60}, Qt::Horizontal);
    QApplication::processEvents();
    const int histogramHeight = histogram_->height();
    const int verticalWidth = vertical_->width();
    close();

    start(false);
    QApplication::processEvents();
    EXPECT_TRUE(histogram_->isVisible());
    EXPECT_TRUE(vertical_->isVisible());
    EXPECT_EQ(histogram_->height(), histogramHeight);
    EXPECT_EQ(vertical_->width(), verticalWidth);
}

// The sizes the plot docks opened at on the first start are the sizes of every start after it:
// the line profiles' row kept 213 pixels until the first restart, then came back at 93.
TEST_F(DockSizesTest, TheSizesOfTheFirstStartAreKeptAcrossRestarts) {
    start(true);
    open(histogram_);
    open(horizontal_);
    open(vertical_);
    QApplication::processEvents();
    const QSize histogram = histogram_->size();
    const QSize horizontal = horizontal_->size();
    const QSize vertical = vertical_->size();
    close();
    for (int restart = 1; restart <= 2; ++restart) {
        start(false);
        QApplication::processEvents();
        EXPECT_EQ(histogram_->size(), histogram) << "restart " << restart;
        EXPECT_EQ(horizontal_->size(), horizontal) << "restart " << restart;
        EXPECT_EQ(vertical_->size(), vertical) << "restart " << restart;
        close();
    }
}

// The saved layout is laid out again at each size the window passes through at start (a window
// manager may maximise it late), but never over what the user did: a dock closed by its button
// and a dock made taller by dragging its edge, each before the window's last resize, stay so, in
// the window and in the file. Both came back as saved when laid out again for a fixed second.
TEST_F(DockSizesTest, WhatTheUserDidBeforeTheWindowsLastResizeStays) {
    start(true);
    open(histogram_);
    open(horizontal_);
    close();

    start(false);
    auto* toolBar = window_->findChild<QToolBar*>("toolBarHistogramLineView");
    ASSERT_NE(toolBar, nullptr);
    toolBar->setEnabled(true);
    auto* button = qobject_cast<QToolButton*>(toolBar->widgetForAction(horizontal_->toggleViewAction()));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_FALSE(horizontal_->isVisible());
    // The edge between the histogram and the dock above it, dragged 60 pixels up.
    const int before = histogram_->height();
    const QPoint edge(histogram_->x() + histogram_->width() / 2, histogram_->y() - 2);
    QTest::mousePress(window_.get(), Qt::LeftButton, Qt::NoModifier, edge);
    for (const int up : {30, 60}) {
        // A move with the button held (QTest's moves carry no button).
        const QPoint to = edge - QPoint(0, up);
        QMouseEvent move(QEvent::MouseMove, to, window_->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(window_.get(), &move);
    }
    QTest::mouseRelease(window_.get(), Qt::LeftButton, Qt::NoModifier, edge - QPoint(0, 60));
    QApplication::processEvents();
    const int after = histogram_->height();
    ASSERT_GT(after, before + 30);
    // Narrower only: the left column keeps its heights unless laid out again.
    window_->resize(window_->width() - 40, window_->height());
    QApplication::processEvents();
    EXPECT_FALSE(horizontal_->isVisible());
    EXPECT_EQ(histogram_->height(), after);
    // Ended without its close, as when the X server goes away: the store has it all.
    window_.reset();
    plugins_.reset();
    Settings::instance()->sync();

    start(false);
    QApplication::processEvents();
    EXPECT_FALSE(horizontal_->isVisible());
    EXPECT_EQ(histogram_->height(), after);
}

}  // namespace
