#pragma once
// The write queue of one feature tree: values set for its features wait here, one per node
// name (a newer value replaces a waiting one, unless a command was asked between them), and
// are written as one batch at a time on the global thread pool, values in name order and
// command nodes in the order they were asked for, each after the values asked before it. A
// command is never merged: each one asked is executed. Writes that act on acquisition are routed to the acquisition controller,
// and a feature the camera refuses to write while it acquires is written between a pause and a
// restart; a stop asked for elsewhere meanwhile cancels the restart.

#include <atomic>
#include <cstdint>

#include <QFutureWatcher>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariant>

#include "libkelvane/concurrent/run_in_pool.h"
#include "libkelvane/features/acquisition_control.h"

namespace libkelvane {

class Feature;
class Features;

namespace CommandQueue {
// One waiting write.
struct Command {
    Feature* feature = nullptr;
    QVariant value;
    // When it was asked for, counted per queue; a replaced value takes the newer count.
    // Commands of equal count count as asked at once.
    std::uint64_t order = 0;
};
}  // namespace CommandQueue

class Submitter : public QObject {
    Q_OBJECT
public:
    Submitter(Features* features, AcquisitionControl* controller, CameraRemovalRequest removeCamera,
              QObject* parent = nullptr);
    // Waits for the running batch, whatever its outcome.
    ~Submitter() override;

    // Queues a write and starts a batch when none runs (GUI thread).
    void submit(Feature* feature, const QVariant& value);
    // Starts a batch with every waiting command unless one runs (GUI thread).
    void beginAsyncSubmit();
    // Writes one batch on a pool thread, consuming the map; false for an empty map.
    bool submit(QMap<QString, CommandQueue::Command>& commands);

    // First phase of the two-phase deletion: waiting writes are dropped, and once the running
    // batch has ended readyForDeletion() is emitted.
    void getReadyForDeletion();
    void startGetReadyForDeletionChain();
    void setupGetReadyForDeletionChain();
    bool isReadyForDeletion() const;

signals:
    void readyForDeletion();

private:
    void handle(const QString& name, const CommandQueue::Command& command);
    void changePixelFormat(const CommandQueue::Command& command);
    void resetDevice(const CommandQueue::Command& command);
    void writeAroundAcquisition(const CommandQueue::Command& command);
    bool isRunning() const;
    void onDeletionFinished();

    Features* const features_;
    AcquisitionControl* const controller_;
    const CameraRemovalRequest removeCamera_;
    // Every write asked for and not yet taken by a batch, in the order asked (GUI thread).
    QList<QPair<QString, CommandQueue::Command>> commands_;
    TaskWatcher<bool> batchWatcher_;
    bool shuttingDown_ = false;
    std::atomic<bool> ready_{false};
    TaskWatcher<void> deletionWatcher_;
    // Held by the batch thread while the command it handles has paused acquisition; a failed
    // command leaves it for the batch to resume.
    std::uint64_t pauseTicket_ = 0;
    // Set once a reset has asked for the camera's removal; later writes are dropped.
    std::atomic<bool> removed_{false};
    // How many writes were asked for so far (GUI thread).
    std::uint64_t asked_ = 0;
};

}  // namespace libkelvane
