// Histogram and line-profile data as the views receive them, against a direct computation on
// the same image.

#include "qt_test_support.h"

#include <libkelvane/acquisition/data_collectors.h>

#include <QJsonArray>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using libkelvane::HistogramDataCollector;
using libkelvane::LineDataCollector;
using torv::ipl::PixelFormatName;

// A Mono8 image whose pixel (x, y) is x + 10 y.
std::shared_ptr<torv::ipl::Image> Ramp(std::uint32_t width = 8, std::uint32_t height = 6) {
    auto image = std::make_shared<torv::ipl::Image>(PixelFormatName::Mono8, width, height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) image->Data()[y * width + x] = static_cast<std::uint8_t>(x + 10 * y);
    }
    return image;
}

class Collectors : public ::testing::Test {
protected:
    static void SetUpTestSuite() { acquisition_test::EnsureApplication(); }
};

TEST_F(Collectors, HistogramOnlyWhileSwitchedOnAndEqualToTheLibrarys) {
    HistogramDataCollector collector;
    const auto image = Ramp();
    QJsonObject message;
    collector.collectHistogramData(image, message);
    EXPECT_TRUE(message.isEmpty());

    collector.setCollectHistogramData(true);
    collector.collectHistogramData(image, message);
    ASSERT_TRUE(message.contains("histogramData"));
    const QJsonObject data = message["histogramData"].toObject();
    const torv::ipl::Histogram direct(*image);
    EXPECT_EQ(data["pixelFormat"].toInt(), static_cast<int>(direct.PixelFormat()));
    const QJsonArray channels = data["channelData"].toArray();
    const auto expected = direct.Channels();
    ASSERT_EQ(channels.size(), static_cast<int>(expected.size()));
    for (int c = 0; c < channels.size(); ++c) {
        const QJsonObject channel = channels[c].toObject();
        EXPECT_EQ(channel["pixelSum"].toDouble(), static_cast<double>(expected[c].pixelSum));
        EXPECT_EQ(channel["pixelCount"].toDouble(), 48.0);
        const QJsonArray bins = channel["bins"].toArray();
        ASSERT_EQ(bins.size(), static_cast<int>(expected[c].bins.size()));
        for (int b = 0; b < bins.size(); ++b) EXPECT_EQ(bins[b].toDouble(), static_cast<double>(expected[c].bins[b]));
    }
}

TEST_F(Collectors, PixelSumsBeyond32BitsKeepTheirFullValue) {
    // 1920 x 1200 pixels of 4095: a sum of 9 434 880 000.
    auto image = std::make_shared<torv::ipl::Image>(PixelFormatName::Mono12, 1920, 1200);
    auto* pixels = reinterpret_cast<std::uint16_t*>(image->Data());
    for (std::size_t i = 0; i < 1920u * 1200u; ++i) pixels[i] = 4095;
    HistogramDataCollector collector;
    collector.setCollectHistogramData(true);
    QJsonObject message;
    collector.collectHistogramData(image, message);
    const QJsonObject channel = message["histogramData"].toObject()["channelData"].toArray()[0].toObject();
    EXPECT_EQ(channel["pixelSum"].toDouble(), 9434880000.0);
}

TEST_F(Collectors, LinesOfThePointsRowAndColumn) {
    LineDataCollector collector;
    collector.setCollectHorizontalLineData(true);
    collector.setCollectVerticalLineData(true);
    const auto image = Ramp();
    QJsonObject message;
    collector.collectLineData(image, message);
    EXPECT_TRUE(message.isEmpty()) << "(0, 0) is no point";

    struct Case {
        QPoint point;
        int row;     // -1: no horizontal line
        int column;  // -1: no vertical line
    };
    const Case cases[] = {
        {QPoint(3, 2), 2, 3},
        {QPoint(100, 100), 5, 7},  // beyond the image: the last row and column
        {QPoint(2, -4), -1, 2},
        {QPoint(-1, 4), 4, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point.x());
        collector.setLineDataPoint(c.point);
        QJsonObject json;
        collector.collectLineData(image, json);
        ASSERT_EQ(json.contains("horizontalLineData"), c.row >= 0);
        ASSERT_EQ(json.contains("verticalLineData"), c.column >= 0);
        if (c.row >= 0) {
            const QJsonObject line = json["horizontalLineData"].toObject();
            EXPECT_EQ(line["pixelFormat"].toInt(), static_cast<int>(PixelFormatName::Mono8));
            EXPECT_EQ(line["pixelCoordinate"].toInt(), c.row);
            EXPECT_TRUE(line["horizontal"].toBool());
            const QJsonArray values = line["channelData"].toArray()[0].toObject()["values"].toArray();
            ASSERT_EQ(values.size(), 8);
            for (int x = 0; x < 8; ++x) EXPECT_EQ(values[x].toInt(), x + 10 * c.row);
        }
        if (c.column >= 0) {
            const QJsonObject line = json["verticalLineData"].toObject();
            EXPECT_EQ(line["pixelCoordinate"].toInt(), c.column);
            EXPECT_FALSE(line["horizontal"].toBool());
            const QJsonArray values = line["channelData"].toArray()[0].toObject()["values"].toArray();
            ASSERT_EQ(values.size(), 6);
            for (int y = 0; y < 6; ++y) EXPECT_EQ(values[y].toInt(), c.column + 10 * y);
        }
    }
}

TEST_F(Collectors, SwitchingOnEchoesAndRepeatsTheLastLines) {
    LineDataCollector collector;
    QSignalSpy spy(&collector, &LineDataCollector::dataChanged);
    collector.setCollectVerticalLineData(true);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[0][0].value<QJsonObject>(), QJsonObject({{"collectVerticalLineData", true}}));
    EXPECT_EQ(spy[1][0].value<QJsonObject>(), QJsonObject()) << "nothing was collected yet";

    collector.setLineDataPoint(QPoint(1, 1));
    QJsonObject json;
    json.insert("histogramData", QJsonObject());  // the histogram collector wrote first
    collector.collectLineData(Ramp(), json);
    spy.clear();
    collector.setCollectHorizontalLineData(false);
    ASSERT_EQ(spy.count(), 1) << "switching off sends only the echo";
    EXPECT_EQ(spy[0][0].value<QJsonObject>(), QJsonObject({{"collectHorizontalLineData", false}}));
    collector.setCollectHorizontalLineData(true);
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy[2][0].value<QJsonObject>(), json);
    EXPECT_TRUE(spy[2][0].value<QJsonObject>().contains("histogramData"));
}

}  // namespace
