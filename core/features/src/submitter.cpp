#include "libkelvane/features/submitter.h"

#include <algorithm>
#include <functional>
#include <utility>

#include <QSet>
#include <QStringList>
#include <QThreadPool>

#include "libkelvane/concurrent/run_in_pool.h"
#include "libkelvane/features/feature.h"
#include "libkelvane/features/features.h"
#include "utilx/log/logging_journal.h"

namespace libkelvane {
namespace {

QString text(const std::string& value) {
    return QString::fromUtf8(value.data(), static_cast<int>(value.size()));
}

void logFailure(const CommandQueue::Command& command, const QString& name, const QString& reason) {
    utilx::log::LoggingJournal::Instance().Log(
        QString("-> [%1] Couldn't set value '%2': %3").arg(name, command.value.toString(), reason).toStdString(),
        command.feature != nullptr ? command.feature->sourceTag() : std::string(), "", "",
        utilx::log::Level::Warning, utilx::StatusCode::Success);
}

bool isCommandNode(const Feature* feature) {
    return feature != nullptr && feature->getInterfaceType() == torv::core::nodes::NodeType::Command;
}

// The batch's names in writing order. Values go in ascending name order, except that a selector
// in the batch is written before the features it selects, so their values land under the
// selector's new entry. Command nodes act at once on what the camera does (a start, a stop, a
// reset), so each keeps the order in which it was asked for and comes after the values asked
// before it: a stop asked before a start leaves the camera running, and a mode change asked
// after a stop is written once acquisition has stopped. Commands asked at once keep the name
// rule among themselves and with the values.
QStringList writingOrder(const QMap<QString, CommandQueue::Command>& commands) {
    QMap<QString, QStringList> selectorsOf;
    for (auto it = commands.cbegin(); it != commands.cend(); ++it) {
        const Feature* feature = it.value().feature;
        if (feature == nullptr || !feature->hasNode()) {
            continue;
        }
        try {
            for (const auto& selector : feature->node()->SelectingNodes()) {
                const QString selectorName = text(selector->Name());
                if (commands.contains(selectorName) && selectorName != it.key()) {
                    selectorsOf[it.key()].append(selectorName);
                }
            }
        } catch (const std::exception&) {
            // Without its selectors the name order stands.
        }
    }

    // The name rule alone, over the whole batch.
    QStringList byName;
    QSet<QString> visiting;
    std::function<void(const QString&, QStringList&)> place = [&](const QString& name, QStringList& order) {
        if (order.contains(name) || visiting.contains(name)) {
            return;
        }
        visiting.insert(name);
        for (const QString& selector : selectorsOf.value(name)) {
            place(selector, order);
        }
        visiting.remove(name);
        order.append(name);
    };
    for (auto it = commands.cbegin(); it != commands.cend(); ++it) {
        place(it.key(), byName);
    }

    QStringList commandNodes;
    for (const QString& name : byName) {
        if (isCommandNode(commands.value(name).feature)) {
            commandNodes.append(name);
        }
    }
    std::stable_sort(commandNodes.begin(), commandNodes.end(), [&](const QString& left, const QString& right) {
        return commands.value(left).order < commands.value(right).order;
    });

    QStringList order;
    for (const QString& command : commandNodes) {
        const std::uint64_t asked = commands.value(command).order;
        const int position = byName.indexOf(command);
        for (int index = 0; index < byName.size(); ++index) {
            const QString& name = byName.at(index);
            if (isCommandNode(commands.value(name).feature)) {
                continue;
            }
            const std::uint64_t valueAsked = commands.value(name).order;
            if (valueAsked < asked || (valueAsked == asked && index < position)) {
                place(name, order);
            }
        }
        place(command, order);
    }
    for (const QString& name : byName) {
        place(name, order);
    }
    return order;
}

// Splits writes in the order asked into batches. A selector asked after a waiting write of a
// feature it selects starts a new batch, so that write lands under the selector value current
// when it was asked; within a batch a newer value replaces a waiting one of the same name. A
// command is never merged: one asked again while it waits starts a new batch, for each execution
// asked for is one the camera must make, and so does a value asked again after a command that was
// asked after its waiting value, so the command runs with the values asked around it.
QList<QMap<QString, CommandQueue::Command>> batchesInAskedOrder(
    const QList<QPair<QString, CommandQueue::Command>>& asked) {
    QMap<QString, QSet<QString>> selectorsOf;
    const auto selectors = [&selectorsOf](const QString& name, const Feature* feature) -> const QSet<QString>& {
        auto found = selectorsOf.find(name);
        if (found == selectorsOf.end()) {
            QSet<QString> names;
            if (feature != nullptr && feature->hasNode()) {
                try {
                    for (const auto& selector : feature->node()->SelectingNodes()) {
                        names.insert(text(selector->Name()));
                    }
                } catch (const std::exception&) {
                    // Without its selectors the feature joins the batch it was asked in.
                }
            }
            found = selectorsOf.insert(name, names);
        }
        return found.value();
    };
    using Batch = QMap<QString, CommandQueue::Command>;
    QList<Batch> batches{Batch()};
    for (const auto& [name, command] : asked) {
        const Batch& current = batches.constLast();
        bool startsABatch = false;
        for (auto it = current.cbegin(); it != current.cend() && !startsABatch; ++it) {
            startsABatch = it.key() != name && selectors(it.key(), it.value().feature).contains(name);
        }
        const auto waiting = current.constFind(name);
        for (auto it = current.cbegin(); waiting != current.cend() && it != current.cend() && !startsABatch; ++it) {
            startsABatch = isCommandNode(it.value().feature) && it.value().order >= waiting.value().order;
        }
        if (startsABatch) {
            batches.append(Batch());
        }
        batches.last().insert(name, command);
    }
    return batches;
}

}  // namespace

void Feature::addData(const QVariant& value) {
    if (submitter_ != nullptr) {
        submitter_->submit(this, value);
    }
}

Submitter::Submitter(Features* features, AcquisitionControl* controller, CameraRemovalRequest removeCamera,
                     QObject* parent)
    : QObject(parent), features_(features), controller_(controller), removeCamera_(std::move(removeCamera)) {
    connect(&batchWatcher_, &QFutureWatcher<bool>::finished, this, &Submitter::beginAsyncSubmit);
    // The watcher always watches a task, so "has it reported finished" has an answer at once.
    batchWatcher_.setFuture(RunInPool(QThreadPool::globalInstance(), [] { return false; }));
    setupGetReadyForDeletionChain();
}

Submitter::~Submitter() {
    try {
        QFuture<bool> running = batchWatcher_.future();
        WaitForOutcome(running);
    } catch (...) {
        // The last batch's outcome does not matter any more.
    }
    deletionWatcher_.waitForFinished();
}

void Submitter::submit(Feature* feature, const QVariant& value) {
    if (feature == nullptr || shuttingDown_) {
        return;
    }
    const QString name = feature->data(Feature::NameRole).toString();
    commands_.append({name, CommandQueue::Command{feature, value, ++asked_}});
    beginAsyncSubmit();
}

void Submitter::beginAsyncSubmit() {
    if (commands_.isEmpty() || !batchWatcher_.isFinished()) {
        return;
    }
    QList<QPair<QString, CommandQueue::Command>> asked;
    asked.swap(commands_);
    batchWatcher_.setFuture(RunInPool(QThreadPool::globalInstance(), [this, asked]() {
        bool wrote = false;
        for (QMap<QString, CommandQueue::Command>& batch : batchesInAskedOrder(asked)) {
            wrote = submit(batch) || wrote;
        }
        return wrote;
    }));
}

bool Submitter::submit(QMap<QString, CommandQueue::Command>& commands) {
    if (commands.isEmpty()) {
        return false;
    }
    for (const QString& name : writingOrder(commands)) {
        if (removed_) {
            // A reset has removed the camera: what still waits would only fail against it.
            break;
        }
        const CommandQueue::Command command = commands.take(name);
        // One failing command must not cost the others their writes, nor leave the camera
        // stopped by this queue.
        try {
            handle(name, command);
        } catch (const std::exception& failure) {
            logFailure(command, name, QString::fromUtf8(failure.what()));
        } catch (...) {
            logFailure(command, name, "unknown failure");
        }
        if (pauseTicket_ != 0) {
            try {
                controller_->resumeAcquisition(std::exchange(pauseTicket_, 0));
            } catch (const std::exception& failure) {
                logFailure(command, name, QString::fromUtf8(failure.what()));
            } catch (...) {
                logFailure(command, name, "unknown failure");
            }
        }
    }
    commands.clear();
    return true;
}

bool Submitter::isRunning() const {
    return controller_ != nullptr && controller_->isAcquisitionRunning();
}

void Submitter::handle(const QString& name, const CommandQueue::Command& command) {
    if (command.feature == nullptr) {
        return;
    }
    if (name == "AcquisitionStart") {
        if (controller_ != nullptr) {
            controller_->startAcquisition();
        }
    } else if (name == "AcquisitionStop") {
        if (controller_ != nullptr) {
            controller_->stopAcquisition();
        }
    } else if (name == "AcquisitionAbort") {
        command.feature->setData(command.value);
        if (controller_ != nullptr) {
            controller_->stopAcquisition();
        }
    } else if (name == "PixelFormat") {
        changePixelFormat(command);
    } else if (name == "DeviceReset") {
        resetDevice(command);
    } else {
        writeAroundAcquisition(command);
    }
}

void Submitter::changePixelFormat(const CommandQueue::Command& command) {
    // The entry is found like any enumeration write finds it: by display or symbolic name.
    const QString wanted = command.value.toString();
    const QStringList displayNames = command.feature->data(Feature::EntryDisplayNamesRole).toStringList();
    const QStringList symbolicNames = command.feature->data(Feature::EntrySymbolicNamesRole).toStringList();
    QString symbolic;
    for (int index = 0; index < symbolicNames.size(); ++index) {
        if (symbolicNames.at(index) == wanted || (index < displayNames.size() && displayNames.at(index) == wanted)) {
            symbolic = symbolicNames.at(index);
            break;
        }
    }
    if (symbolic.isEmpty()) {
        logFailure(command, "PixelFormat", "the camera offers no such pixel format");
        return;
    }
    if (controller_ == nullptr) {
        command.feature->setData(symbolic);
        return;
    }
    if (isRunning()) {
        pauseTicket_ = controller_->pauseAcquisition();
        controller_->waitForStop();
        controller_->setInputPixelFormat(symbolic);
        controller_->resumeAcquisition(std::exchange(pauseTicket_, 0));
    } else {
        controller_->setInputPixelFormat(symbolic);
    }
}

void Submitter::resetDevice(const CommandQueue::Command& command) {
    if (controller_ == nullptr) {
        command.feature->setData(command.value);
        return;
    }
    const QString key = QString::fromStdString(controller_->deviceKey());
    controller_->stopAcquisition();
    controller_->waitForStop();
    command.feature->setData(command.value);
    if (removeCamera_) {
        removed_ = true;
        removeCamera_(key);
    }
}

void Submitter::writeAroundAcquisition(const CommandQueue::Command& command) {
    Feature* feature = command.feature;
    if (feature->isWriteableBlocking()) {
        feature->setData(command.value);
        return;
    }
    if (isRunning()) {
        // Refused while the camera acquires: pause, write, and start again with the pixel
        // format the camera has now. A stop the user asks for meanwhile stands: the pause's
        // ticket is void then, and acquisition stays stopped.
        pauseTicket_ = controller_->pauseAcquisition();
        controller_->waitForStop();
        feature->setData(command.value);
        if (Feature* pixelFormat = features_ != nullptr ? features_->getFeature("PixelFormat") : nullptr) {
            pixelFormat->update(false);
            controller_->setInputPixelFormat(pixelFormat->data(Feature::ValueRole).toString());
        }
        controller_->resumeAcquisition(std::exchange(pauseTicket_, 0));
        return;
    }
    // Not writeable now: views return to the value the cache holds.
    feature->invalidate(false);
}

void Submitter::getReadyForDeletion() {
    startGetReadyForDeletionChain();
}

void Submitter::startGetReadyForDeletionChain() {
    if (shuttingDown_) {
        return;
    }
    shuttingDown_ = true;
    commands_.clear();
    QFuture<bool> running = batchWatcher_.future();
    deletionWatcher_.setFuture(RunInPool(QThreadPool::globalInstance(), [running]() mutable {
        try {
            WaitForOutcome(running);
        } catch (...) {
            // Whatever the batch ended with, it has ended.
        }
    }));
}

void Submitter::setupGetReadyForDeletionChain() {
    connect(&deletionWatcher_, &QFutureWatcher<void>::finished, this, &Submitter::onDeletionFinished,
            Qt::UniqueConnection);
}

void Submitter::onDeletionFinished() {
    ready_ = true;
    emit readyForDeletion();
}

bool Submitter::isReadyForDeletion() const {
    return ready_;
}

}  // namespace libkelvane
