#pragma once
// Watches the three automatic modes of a host automatic-features manager on a thread of its own
// and announces a mode that the manager changed by itself (a Once calculation that finished and
// switched its function off). Changes made through the GUI are entered here first, so they are
// not announced a second time.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>

#include <QObject>
#include <QString>
#include <QVector>

#include <host_auto/auto_features_manager.h>
#include <utilx/hand_over.h>

namespace libkelvane {

class HostAutoFeaturesPoller : public QObject {
    Q_OBJECT
public:
    // The wait between two polls runs on a monotonic clock: a wall clock set backwards must
    // neither stall the polling nor the shut-down.
    using Clock = std::chrono::steady_clock;

    // Throws std::runtime_error for a null manager, before anything starts.
    HostAutoFeaturesPoller(const AutoFeaturesManager* manager, long long intervalMs);
    // Ends the polling loop and waits for it.
    ~HostAutoFeaturesPoller() override;

    HostAutoFeaturesPoller(const HostAutoFeaturesPoller&) = delete;
    HostAutoFeaturesPoller& operator=(const HostAutoFeaturesPoller&) = delete;

    void setPublishChangesExposureAutoMode(bool publish) { publishExposure_ = publish; }
    void setPublishChangesGainAutoMode(bool publish) { publishGain_ = publish; }
    void setPublishChangesBalanceWhiteAutoMode(bool publish) { publishBalanceWhite_ = publish; }

    // The mode the GUI has just set; the loop takes it as seen.
    void setExposureAutoMode(AutoFeaturesManager::ExposureAutoMode mode) { lastExposure_ = mode; }
    void setGainAutoMode(AutoFeaturesManager::GainAutoMode mode) { lastGain_ = mode; }
    void setBalanceWhiteAutoMode(AutoFeaturesManager::BalanceWhiteAutoMode mode) { lastBalanceWhite_ = mode; }

    // Announces the value of every mode whose changes are published, in the calling thread.
    void invalidateFeatures();
    // Sets stop, wakes the loop and waits until it has ended; safe to call more than once.
    void Shutdown();
    // How many polls have ended. A poll that ends after the count has risen twice since a change
    // began after it, so the change has been seen (and announced or taken as seen).
    std::uint64_t pollCount() const { return polls_; }

    // dataChanged is emitted through this gate; a receiver in another thread passes it before it
    // reads the arguments (see utilx/hand_over.h).
    utilx::HandOverGate& handOverGate() { return gate_; }

signals:
    void dataChanged(QString name, QVector<int> roles);

private:
    void pollingThreadFunc();
    // Emits dataChanged, through the gate when called outside this object's thread.
    void announce(const QString& name, const QVector<int>& roles);

    const AutoFeaturesManager* manager_;
    std::atomic<bool> stop_{false};
    const long long intervalMs_;
    std::mutex mutex_;
    std::condition_variable wakeUp_;
    std::future<void> pollingTask_;
    std::atomic<AutoFeaturesManager::ExposureAutoMode> lastExposure_;
    std::atomic<AutoFeaturesManager::GainAutoMode> lastGain_;
    std::atomic<AutoFeaturesManager::BalanceWhiteAutoMode> lastBalanceWhite_;
    std::atomic<bool> publishExposure_{false};
    std::atomic<bool> publishGain_{false};
    std::atomic<bool> publishBalanceWhite_{false};
    std::atomic<std::uint64_t> polls_{0};
    utilx::HandOverGate gate_;
};

}  // namespace libkelvane
