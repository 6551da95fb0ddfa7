#include "libkelvane/acquisition/statistics_collector.h"

#include <torv_common/acquisition_engine.h>
#include <torv_common/acquisition_statistics.h>

namespace libkelvane {

namespace {

// JSON numbers are doubles: counts stay exact up to 2^53.
QJsonValue Count(std::uint64_t value) { return QJsonValue(static_cast<double>(value)); }

}  // namespace

StatisticsCollector::StatisticsCollector(std::shared_ptr<torv_common::AcquisitionEngine> engine, QObject* parent)
    : QObject(parent), engine_(std::move(engine)) {}

void StatisticsCollector::updateStatistics() {
    const torv_common::AcquisitionStatistics statistics = engine_->GetStatistics();
    if (displayFrames_) lastDeliveredFrames_ = statistics.deliveredFrames;
    QJsonObject values;
    values.insert("acquiredFrames", Count(statistics.acquiredFrames));
    values.insert("deliveredFrames", Count(lastDeliveredFrames_));
    values.insert("underrunFrames", Count(statistics.underrunFrames));
    values.insert("incompleteFrames", Count(statistics.incompleteFrames));
    values.insert("acquiredFps", statistics.acquiredFps);
    values.insert("deliveredFps", displayFrames_ ? statistics.deliveredFps : 0.0);
    QJsonObject message;
    message.insert("statistics", values);
    emit dataChanged(message);
}

void StatisticsCollector::clearStatistics() { engine_->ClearStatistics(); }

void StatisticsCollector::setDisplayFrames(bool display) { displayFrames_ = display; }

bool StatisticsCollector::displayFrames() const { return displayFrames_; }

}  // namespace libkelvane
