#include "libkelvane/acquisition/statistics_collector.h"

#include <torv_common/acquisition_engine.h>
#include <torv_common/acquisition_statistics.h>

namespace libkelvane {

namespace {

// JSON numbers are doubles: counts stay exact up to 2^53.
QJsonValue Count(std::uint64_t value) { return QJsonValue(static_cast<double>(value)); }

// How often a shown rate is reported again while no image comes.
constexpr int kRepeatMs = 250;

}  // namespace

StatisticsCollector::StatisticsCollector(std::shared_ptr<torv_common::AcquisitionEngine> engine, QObject* parent)
    : QObject(parent), engine_(std::move(engine)) {
    repeat_.setInterval(kRepeatMs);
    connect(&repeat_, &QTimer::timeout, this, &StatisticsCollector::updateStatistics);
}

void StatisticsCollector::updateStatistics() {
    const torv_common::AcquisitionStatistics statistics = engine_->GetStatistics();
    if (displayFrames_) lastDeliveredFrames_ = statistics.deliveredFrames;
    QJsonObject values;
    values.insert("acquiredFrames", Count(statistics.acquiredFrames));
    values.insert("deliveredFrames", Count(lastDeliveredFrames_));
    values.insert("underrunFrames", Count(statistics.underrunFrames));
    values.insert("incompleteFrames", Count(statistics.incompleteFrames));
    const double deliveredFps = displayFrames_ ? statistics.deliveredFps : 0.0;
    values.insert("acquiredFps", statistics.acquiredFps);
    values.insert("deliveredFps", deliveredFps);
    // Each report starts the wait anew; the last one at 0 ends it.
    if (statistics.acquiredFps > 0.0 || deliveredFps > 0.0) {
        repeat_.start();
    } else {
        repeat_.stop();
    }
    QJsonObject message;
    message.insert("statistics", values);
    emit dataChanged(message);
}

void StatisticsCollector::clearStatistics() { engine_->ClearStatistics(); }

void StatisticsCollector::setDisplayFrames(bool display) { displayFrames_ = display; }

bool StatisticsCollector::displayFrames() const { return displayFrames_; }

}  // namespace libkelvane
