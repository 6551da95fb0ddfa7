#pragma once
// The histogram and line-profile data of displayed images, written into the JSON message that
// the image processing thread sends for each image.

#include <torv/ipl/histogram.h>
#include <torv/ipl/image.h>
#include <torv/ipl/pixel_line.h>

#include <QJsonObject>
#include <QObject>
#include <QPoint>

#include <atomic>
#include <memory>
#include <mutex>

namespace libkelvane {

// Writes "histogramData" while collection is switched on. The switch is set in the GUI thread
// and read on the processing thread.
class HistogramDataCollector : public QObject {
    Q_OBJECT
public:
    explicit HistogramDataCollector(QObject* parent = nullptr);

    void setCollectHistogramData(bool collect);
    bool isCollectingHistogramData() const;

    // Adds "histogramData" to message while the switch is on; image-library errors propagate.
    void collectHistogramData(const std::shared_ptr<torv::ipl::Image>& image, QJsonObject& message);
    // The value object of "histogramData".
    QJsonObject histogramToJson(const torv::ipl::Histogram& histogram) const;

private:
    std::atomic<bool> collect_{false};
};

// Writes "horizontalLineData" and "verticalLineData" for the row and column of the point the
// mouse points at, while the matching switch is on. The point (0, 0) means no point.
class LineDataCollector : public QObject {
    Q_OBJECT
public:
    explicit LineDataCollector(QObject* parent = nullptr);

    // Each sends the echo {"collect...LineData": on}; switching on also sends the last
    // collected object, so a view that just opened shows the last line at once.
    void setCollectHorizontalLineData(bool collect);
    void setCollectVerticalLineData(bool collect);
    QPoint lineDataPoint() const;

    void collectLineData(const std::shared_ptr<torv::ipl::Image>& image, QJsonObject& message);
    QJsonObject collectLineToJson(const torv::ipl::PixelLine& line) const;

public slots:
    void setLineDataPoint(QPoint point);

signals:
    void dataChanged(QJsonObject json);

private:
    void sendSwitch(const char* key, bool collect);

    std::atomic<bool> horizontal_{false};
    std::atomic<bool> vertical_{false};
    mutable std::mutex mutex_;
    QJsonObject lastCollected_;  // guarded by mutex_
    std::atomic<std::uint64_t> point_{0};  // x in the high, y in the low 32 bits: one unit
};

}  // namespace libkelvane
