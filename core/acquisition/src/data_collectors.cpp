#include "libkelvane/acquisition/data_collectors.h"

#include <QJsonArray>

namespace libkelvane {

namespace {

// JSON numbers are doubles: 64-bit counts are exact up to 2^53, far beyond any image.
QJsonValue Count(std::uint64_t value) { return QJsonValue(static_cast<double>(value)); }

std::uint64_t PackPoint(QPoint point) {
    return (std::uint64_t{static_cast<std::uint32_t>(point.x())} << 32) | static_cast<std::uint32_t>(point.y());
}

QPoint UnpackPoint(std::uint64_t packed) {
    return QPoint(static_cast<std::int32_t>(static_cast<std::uint32_t>(packed >> 32)),
                  static_cast<std::int32_t>(static_cast<std::uint32_t>(packed)));
}

}  // namespace

HistogramDataCollector::HistogramDataCollector(QObject* parent) : QObject(parent) {}

void HistogramDataCollector::setCollectHistogramData(bool collect) { collect_ = collect; }

bool HistogramDataCollector::isCollectingHistogramData() const { return collect_; }

void HistogramDataCollector::collectHistogramData(const std::shared_ptr<torv::ipl::Image>& image,
                                                  QJsonObject& message) {
    if (!collect_ || !image) return;
    const torv::ipl::Histogram histogram(*image);
    message.insert("histogramData", histogramToJson(histogram));
}

QJsonObject HistogramDataCollector::histogramToJson(const torv::ipl::Histogram& histogram) const {
    QJsonArray channels;
    for (const auto& channel : histogram.Channels()) {
        QJsonArray bins;
        for (const std::uint64_t bin : channel.bins) bins.append(Count(bin));
        QJsonObject entry;
        entry.insert("pixelSum", Count(channel.pixelSum));
        entry.insert("pixelCount", Count(channel.pixelCount));
        entry.insert("bins", bins);
        channels.append(entry);
    }
    QJsonObject value;
    value.insert("pixelFormat", static_cast<std::int32_t>(histogram.PixelFormat()));
    value.insert("channelData", channels);
    return value;
}

LineDataCollector::LineDataCollector(QObject* parent) : QObject(parent) {}

void LineDataCollector::setCollectHorizontalLineData(bool collect) {
    horizontal_ = collect;
    sendSwitch("collectHorizontalLineData", collect);
}

void LineDataCollector::setCollectVerticalLineData(bool collect) {
    vertical_ = collect;
    sendSwitch("collectVerticalLineData", collect);
}

void LineDataCollector::sendSwitch(const char* key, bool collect) {
    QJsonObject echo;
    echo.insert(key, collect);
    emit dataChanged(echo);
    if (collect) {
        QJsonObject last;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            last = lastCollected_;
        }
        emit dataChanged(last);
    }
}

void LineDataCollector::setLineDataPoint(QPoint point) { point_ = PackPoint(point); }

QPoint LineDataCollector::lineDataPoint() const { return UnpackPoint(point_); }

void LineDataCollector::collectLineData(const std::shared_ptr<torv::ipl::Image>& image, QJsonObject& message) {
    const QPoint point = lineDataPoint();
    if (point.isNull() || !image) return;
    if (horizontal_) {
        const std::int64_t row = std::min<std::int64_t>(point.y(), std::int64_t{image->Height()} - 1);
        if (row >= 0) {
            const torv::ipl::PixelLine line(*image, torv::ipl::Horizontal, static_cast<std::uint32_t>(row));
            message.insert("horizontalLineData", collectLineToJson(line));
        }
    }
    if (vertical_) {
        const std::int64_t column = std::min<std::int64_t>(point.x(), std::int64_t{image->Width()} - 1);
        if (column >= 0) {
            const torv::ipl::PixelLine line(*image, torv::ipl::Vertical, static_cast<std::uint32_t>(column));
            message.insert("verticalLineData", collectLineToJson(line));
        }
    }
    if (!message.isEmpty()) {
        std::lock_guard<std::mutex> lock(mutex_);
        lastCollected_ = message;
    }
}

QJsonObject LineDataCollector::collectLineToJson(const torv::ipl::PixelLine& line) const {
    QJsonArray channels;
    for (const auto& channel : line.Channels()) {
        QJsonArray values;
        for (const std::uint32_t value : channel.values) values.append(static_cast<std::int32_t>(value));
        QJsonObject entry;
        entry.insert("values", values);
        channels.append(entry);
    }
    QJsonObject value;
    value.insert("pixelFormat", static_cast<std::int32_t>(line.PixelFormatName()));
    value.insert("pixelCoordinate", static_cast<std::int32_t>(line.Offset()));
    value.insert("horizontal", line.Orientation() == torv::ipl::Horizontal);
    value.insert("channelData", channels);
    return value;
}

}  // namespace libkelvane
