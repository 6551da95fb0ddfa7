#include <libkelvane/host_auto/host_auto_features_poller.h>

#include <QThread>

#include <stdexcept>

namespace libkelvane {

namespace {

const AutoFeaturesManager* RequireManager(const AutoFeaturesManager* manager) {
    if (manager == nullptr) {
        throw std::runtime_error("autoFeaturesManager == nullptr");
    }
    return manager;
}

}  // namespace

HostAutoFeaturesPoller::HostAutoFeaturesPoller(const AutoFeaturesManager* manager, long long intervalMs)
    : manager_(RequireManager(manager)),
      intervalMs_(intervalMs),
      lastExposure_(manager->GetExposureAutoMode()),
      lastGain_(manager->GetGainAutoMode()),
      lastBalanceWhite_(manager->GetBalanceWhiteAutoMode()) {
    pollingTask_ = std::async(std::launch::async, [this] { pollingThreadFunc(); });
}

HostAutoFeaturesPoller::~HostAutoFeaturesPoller() {
    Shutdown();
}

void HostAutoFeaturesPoller::Shutdown() {
    {
        // Under the mutex, so the loop cannot miss the wake-up between its check and its wait.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wakeUp_.notify_all();
    if (pollingTask_.valid()) {
        pollingTask_.wait();
    }
}

void HostAutoFeaturesPoller::invalidateFeatures() {
    const QVector<int> roles{269};
    if (publishExposure_) {
        announce(QStringLiteral("ExposureAuto"), roles);
    }
    if (publishGain_) {
        announce(QStringLiteral("GainAuto"), roles);
    }
    if (publishBalanceWhite_) {
        announce(QStringLiteral("BalanceWhiteAuto"), roles);
    }
}

void HostAutoFeaturesPoller::announce(const QString& name, const QVector<int>& roles) {
    gate_.send(QThread::currentThread() != thread(), [&] { emit dataChanged(name, roles); });
}

void HostAutoFeaturesPoller::pollingThreadFunc() {
    const QVector<int> roles{269};
    const auto interval = std::chrono::milliseconds(intervalMs_);
    while (!stop_) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wakeUp_.wait_until(lock, Clock::now() + interval, [this] { return stop_.load(); });
        }
        if (stop_) {
            return;
        }
        const auto exposure = manager_->GetExposureAutoMode();
        if (lastExposure_.exchange(exposure) != exposure && publishExposure_) {
            announce(QStringLiteral("ExposureAuto"), roles);
        }
        const auto gain = manager_->GetGainAutoMode();
        if (lastGain_.exchange(gain) != gain && publishGain_) {
            announce(QStringLiteral("GainAuto"), roles);
        }
        const auto balanceWhite = manager_->GetBalanceWhiteAutoMode();
        if (lastBalanceWhite_.exchange(balanceWhite) != balanceWhite && publishBalanceWhite_) {
            announce(QStringLiteral("BalanceWhiteAuto"), roles);
        }
        ++polls_;
    }
}

}  // namespace libkelvane
