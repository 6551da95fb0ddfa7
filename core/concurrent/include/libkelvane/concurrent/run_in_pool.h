#pragma once
// Runs a function on a thread pool and gives its outcome through a QFuture, as
// QtConcurrent::run does: the function is skipped when the future was cancelled before it
// started, a QException it throws is reported as itself and any other exception as
// QUnhandledException, and a waiter may run a task that has not started yet itself. Unlike
// QtConcurrent::run, the task and what it captured are marked as handed over to the pool
// thread, and what the task did as handed back once it has finished (see utilx/hand_over.h), so
// ThreadSanitizer still checks what the function itself touches. A thread that learns of the
// end through a TaskWatcher, or waits with WaitForOutcome, takes that outcome over.

#include <QException>
#include <QFuture>
#include <QFutureInterface>
#include <QFutureWatcher>
#include <QRunnable>
#include <QThreadPool>

#include <mutex>
#include <type_traits>
#include <utility>

#include "utilx/hand_over.h"

namespace libkelvane {
namespace concurrent_detail {

// Passed by a waiter that hands a finished task's outcome back as it lets go, and by the task's
// thread from its taking over to its letting go of the outcome. Whichever thread lets go last
// destroys the result, and Qt counts the handles where ThreadSanitizer cannot see it: the task's
// thread must not take over before a waiter's hand-back and then be the last to let go.
inline std::mutex& OutcomeGate() {
    static std::mutex* gate = new std::mutex();  // never destroyed: pool tasks may end at exit
    return *gate;
}

// Shared by every copy of one future: the mark of a task's end.
inline const void* OutcomeKey(const QFutureInterfaceBase& shared) { return &shared.resultStoreBase(); }

template <typename Result>
const void* OutcomeKey(const QFuture<Result>& future) {
    return OutcomeKey(future.d);
}

inline const void* OutcomeKey(const QFuture<void>& future) {
#if defined(KELVANE_MARK_HAND_OVERS)
    // QFuture<void> keeps the handle of its shared state, its only member, private.
    static_assert(sizeof(QFuture<void>) == sizeof(QFutureInterfaceBase), "QFuture<void> holds only its state");
    return OutcomeKey(*reinterpret_cast<const QFutureInterfaceBase*>(&future));
#else
    (void)future;
    return nullptr;
#endif
}

template <typename Result, typename Function>
class PoolTask : public QRunnable {
public:
    explicit PoolTask(Function function) : function_(std::move(function)) {}

    QFuture<Result> start(QThreadPool* pool) {
        promise_.setThreadPool(pool);
        promise_.setRunnable(this);
        promise_.reportStarted();
        QFuture<Result> future = promise_.future();
        utilx::MarkHandedOver(this);
        pool->start(this);  // deletes the task after it has run
        return future;
    }

    ~PoolTask() override {
        // The result is destroyed with the future's state by whichever thread lets go of it
        // last, counted inside Qt where ThreadSanitizer cannot see it. A waiter hands the
        // outcome back as it lets go (TaskWatcher), so should this thread be the last, its
        // destruction of the result comes after the waiter's reads of it: taken over and let go
        // in one pass of the gate, so that no hand-back falls between the two.
        const std::lock_guard<std::mutex> lock(OutcomeGate());
        utilx::MarkTakenOver(OutcomeKey(promise_));
        promise_ = QFutureInterface<Result>();
    }

    void run() override {
        utilx::MarkTakenOver(this);
        if (!promise_.isCanceled()) {
            try {
                if constexpr (std::is_void_v<Result>) {
                    function_();
                } else {
                    const Result result = function_();
                    promise_.reportResult(result);
                }
            } catch (QException& failure) {
                promise_.reportException(failure);
            } catch (...) {
                promise_.reportException(QUnhandledException());
            }
        }
        utilx::MarkHandedOver(OutcomeKey(promise_));
        promise_.reportFinished();
    }

private:
    Function function_;
    QFutureInterface<Result> promise_;
};

}  // namespace concurrent_detail

template <typename Function>
auto RunInPool(QThreadPool* pool, Function&& function) -> QFuture<std::invoke_result_t<std::decay_t<Function>&>> {
    using Result = std::invoke_result_t<std::decay_t<Function>&>;
    auto* task = new concurrent_detail::PoolTask<Result, std::decay_t<Function>>(std::forward<Function>(function));
    return task->start(pool);
}

// Once future has finished: what its task did is seen by this thread.
template <typename Result>
void TakeOverOutcome(const QFuture<Result>& future) {
    utilx::MarkTakenOver(concurrent_detail::OutcomeKey(future));
}

// QFuture::waitForFinished, then TakeOverOutcome; an exception the task reported is thrown
// as there.
template <typename Result>
void WaitForOutcome(QFuture<Result> future) {
    struct TakeOverAtEnd {
        const QFuture<Result>& future;
        ~TakeOverAtEnd() { TakeOverOutcome(future); }
    } takeOver{future};
    future.waitForFinished();
}

// A QFutureWatcher whose finished signal, and waitForFinished, take the task's outcome over
// before anything else sees it. A finished task it lets go of (setFuture, its end) is taken
// over, since this thread may then be the one that destroys the result, and handed back, since
// the task's thread may be.
template <typename Result>
class TaskWatcher : public QFutureWatcher<Result> {
public:
    explicit TaskWatcher(QObject* parent = nullptr) : QFutureWatcher<Result>(parent) {
        // Connected first, so it runs before every other slot of finished.
        QObject::connect(this, &QFutureWatcherBase::finished, this, [this] { TakeOverOutcome(this->future()); });
    }

    ~TaskWatcher() override { letGo(); }

    void setFuture(const QFuture<Result>& future) {
        letGo();
        QFutureWatcher<Result>::setFuture(future);
    }

    void waitForFinished() { WaitForOutcome(this->future()); }

private:
    void letGo() {
        const QFuture<Result> watched = this->future();
        // A task still running keeps its state until after its end, and destroys it last.
        if (!watched.isFinished()) return;
        const std::lock_guard<std::mutex> lock(concurrent_detail::OutcomeGate());
        TakeOverOutcome(watched);
        utilx::MarkHandedOver(concurrent_detail::OutcomeKey(watched));
    }
};

}  // namespace libkelvane
