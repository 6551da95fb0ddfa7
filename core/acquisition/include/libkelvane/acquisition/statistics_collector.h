#pragma once
// Turns the acquisition engine's statistics into the "statistics" message, once per image that
// reaches the controller, and again four times a second while it shows a rate above 0 and no
// image comes: the rates are over time, so they fall to 0 when frames stop (a lost camera).

#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <memory>

namespace torv_common {
class AcquisitionEngine;
}

namespace libkelvane {

class StatisticsCollector : public QObject {
    Q_OBJECT
public:
    StatisticsCollector(std::shared_ptr<torv_common::AcquisitionEngine> engine, QObject* parent = nullptr);

    // Sends "statistics": while frame display is off, "deliveredFrames" keeps the value sent
    // last while it was on and "deliveredFps" is 0.
    void updateStatistics();
    // Clears the engine's statistics; the remembered delivered count stays.
    void clearStatistics();
    void setDisplayFrames(bool display);
    bool displayFrames() const;

signals:
    void dataChanged(QJsonObject json);

private:
    std::shared_ptr<torv_common::AcquisitionEngine> engine_;
    QTimer repeat_;
    bool displayFrames_ = true;
    std::uint64_t lastDeliveredFrames_ = 0;
};

}  // namespace libkelvane
