// One image at a time becomes a QImage on the processing thread; images arriving meanwhile are
// dropped; a failure is logged and ends the busy state.

#include "qt_test_support.h"

#include <libkelvane/acquisition/data_collectors.h>
#include <libkelvane/acquisition/image_processing_thread.h>
#include <utilx/log/logging_journal.h>

#include <QJsonArray>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using libkelvane::HistogramDataCollector;
using libkelvane::ImageProcessingThread;
using libkelvane::LineDataCollector;
using torv::ipl::PixelFormatName;
using acquisition_test::ProcessEventsUntil;

std::shared_ptr<torv::ipl::Image> Grey(std::uint8_t value, std::uint32_t width = 64, std::uint32_t height = 48) {
    auto image = std::make_shared<torv::ipl::Image>(PixelFormatName::Mono8, width, height);
    std::memset(image->Data(), value, std::size_t{width} * height);
    return image;
}

class ProcessingThread : public ::testing::Test {
protected:
    static void SetUpTestSuite() { acquisition_test::EnsureApplication(); }
    void SetUp() override { utilx::log::LoggingJournal::Instance().FetchEntries(); }

    HistogramDataCollector histogram_;
    LineDataCollector lines_;
};

TEST_F(ProcessingThread, AnImageArrivingWhileBusyIsDropped) {
    ImageProcessingThread thread("[cam]", &histogram_, &lines_);
    QSignalSpy images(&thread, &ImageProcessingThread::imageReady);
    QSignalSpy data(&thread, &ImageProcessingThread::dataChanged);
    thread.process(Grey(10));
    thread.process(Grey(20));
    ASSERT_TRUE(ProcessEventsUntil([&] { return images.count() == 1 && data.count() == 1; }));
    EXPECT_EQ(images[0][0].value<QImage>().pixelColor(0, 0).red(), 10);
    EXPECT_FALSE(thread.isBusy());
    EXPECT_EQ(data[0][0].value<QJsonObject>(), QJsonObject()) << "nothing requested: an empty object";

    thread.process(Grey(30));
    ASSERT_TRUE(ProcessEventsUntil([&] { return images.count() == 2; }));
    EXPECT_EQ(images[1][0].value<QImage>().pixelColor(0, 0).red(), 30);
    EXPECT_EQ(images[1][0].value<QImage>().size(), QSize(64, 48));
}

TEST_F(ProcessingThread, ADisplayedImageIsNeverOverwrittenByALaterFrame) {
    ImageProcessingThread thread("[cam]", &histogram_, &lines_);
    std::vector<QImage> shown;
    QObject context;
    QObject::connect(&thread, &ImageProcessingThread::imageReady, &context, [&](QImage image) { shown.push_back(image); });
    for (std::uint8_t value : {10, 20, 30, 40, 50, 60}) {
        thread.process(Grey(value));
        ASSERT_TRUE(ProcessEventsUntil([&] { return !thread.isBusy(); }));
    }
    ASSERT_EQ(shown.size(), 6u);
    // Every image still held shows its own frame, although memory of frames no one holds is
    // filled again.
    for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i].pixelColor(5, 5).red(), 10 * int(i + 1));
    shown.clear();
    thread.process(Grey(70));
    ASSERT_TRUE(ProcessEventsUntil([&] { return shown.size() == 1; }));
    EXPECT_EQ(shown[0].pixelColor(5, 5).red(), 70);
    EXPECT_EQ(shown[0].size(), QSize(64, 48));
}

// No frame-sized copy per displayed frame: the window's image is the frame's own memory, and
// the frame lives as long as the window shows it.
TEST_F(ProcessingThread, AnEightBitFrameIsShownFromItsOwnPixels) {
    ImageProcessingThread thread("[cam]", &histogram_, &lines_);
    QSignalSpy images(&thread, &ImageProcessingThread::imageReady);
    std::shared_ptr<torv::ipl::Image> frame = Grey(40);
    const std::uint8_t* pixels = frame->Data();
    const std::weak_ptr<torv::ipl::Image> watch = frame;
    thread.process(frame);
    frame.reset();
    ASSERT_TRUE(ProcessEventsUntil([&] { return images.count() == 1 && !thread.isBusy(); }));
    QImage shown = images.takeFirst()[0].value<QImage>();
    EXPECT_EQ(shown.constBits(), pixels);
    EXPECT_FALSE(watch.expired());
    shown = QImage();
    EXPECT_TRUE(watch.expired());
}

TEST_F(ProcessingThread, DataOfTheSameImageFollowsItsQImage) {
    histogram_.setCollectHistogramData(true);
    ImageProcessingThread thread("[cam]", &histogram_, &lines_);
    QSignalSpy data(&thread, &ImageProcessingThread::dataChanged);
    thread.process(Grey(7));
    ASSERT_TRUE(ProcessEventsUntil([&] { return data.count() == 1; }));
    const QJsonObject histogram = data[0][0].value<QJsonObject>()["histogramData"].toObject();
    EXPECT_EQ(histogram["channelData"].toArray()[0].toObject()["pixelSum"].toDouble(), 7.0 * 64 * 48);
}

TEST_F(ProcessingThread, AFailedConversionIsLoggedAndTheNextImageIsTaken) {
    ImageProcessingThread thread("[cam]", &histogram_, &lines_);
    QSignalSpy images(&thread, &ImageProcessingThread::imageReady);
    QSignalSpy data(&thread, &ImageProcessingThread::dataChanged);
    // The empty image has no pixel format to display.
    thread.process(std::make_shared<torv::ipl::Image>());
    ASSERT_TRUE(ProcessEventsUntil([&] { return !thread.isBusy(); }));
    int errors = 0;
    for (const auto& entry : utilx::log::LoggingJournal::Instance().FetchEntries()) {
        if (entry.category == "[cam]" && entry.level == utilx::log::Level::Error &&
            entry.message.rfind("An error occured: ", 0) == 0) {
            ++errors;
        }
    }
    EXPECT_EQ(errors, 1);
    // Data of the failed image would have arrived before its busy state ended.
    EXPECT_EQ(data.count(), 0) << "the failed image sent no data";
    thread.process(Grey(40));
    // The image and its data come as two hand-overs: wait for both.
    ASSERT_TRUE(ProcessEventsUntil([&] { return images.count() == 1 && data.count() == 1; }));
    EXPECT_EQ(images[0][0].value<QImage>().pixelColor(0, 0).red(), 40);
    EXPECT_EQ(images.count(), 1);
}

TEST_F(ProcessingThread, ReadyForDeletionOnceTheThreadHasFinished) {
    ImageProcessingThread thread("[cam]", &histogram_, &lines_);
    QSignalSpy ready(&thread, &ImageProcessingThread::readyForDeletion);
    QSignalSpy images(&thread, &ImageProcessingThread::imageReady);
    thread.process(Grey(1, 2000, 2000));
    thread.getReadyForDeletion();
    EXPECT_FALSE(thread.isReadyForDeletion());
    ASSERT_TRUE(ProcessEventsUntil([&] { return ready.count() == 1; }));
    EXPECT_TRUE(thread.isReadyForDeletion());
    const int delivered = images.count();
    thread.process(Grey(2));
    QCoreApplication::processEvents();
    EXPECT_EQ(images.count(), delivered) << "nothing after the thread stopped";
    EXPECT_EQ(ready.count(), 1);
}

}  // namespace
