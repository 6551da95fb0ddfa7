#include <libkelvane/concurrent/run_in_pool.h>

#include <gtest/gtest.h>

#include <QException>
#include <QFuture>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <future>
#include <stdexcept>

namespace {

class Refusal : public QException {
public:
    void raise() const override { throw *this; }
    Refusal* clone() const override { return new Refusal(*this); }
};

TEST(RunInPool, TheResultComesBackAndTheFunctionRunsOnAPoolThread) {
    QThreadPool pool;
    const QThread* caller = QThread::currentThread();
    QFuture<int> future = libkelvane::RunInPool(&pool, [caller] { return QThread::currentThread() != caller ? 7 : -1; });
    // A waiter may run a task that has not started itself: the pool is let finish it first.
    pool.waitForDone();
    EXPECT_TRUE(future.isFinished());
    libkelvane::TakeOverOutcome(future);
    EXPECT_EQ(future.result(), 7);

    std::atomic<int> runs{0};
    QFuture<void> done = libkelvane::RunInPool(&pool, [&runs] { ++runs; });
    done.waitForFinished();
    EXPECT_EQ(runs.load(), 1);
}

// A waiter learns how the function failed, as with QtConcurrent::run.
TEST(RunInPool, AnExceptionReachesTheWaiterAsQtReportsIt) {
    QThreadPool pool;
    QFuture<int> ownException = libkelvane::RunInPool(&pool, []() -> int { throw Refusal(); });
    // Thrown as a copy of the task's own: taken over before it is copied.
    pool.waitForDone();
    libkelvane::TakeOverOutcome(ownException);
    EXPECT_THROW(ownException.waitForFinished(), Refusal);
    EXPECT_TRUE(ownException.isFinished());

    QFuture<bool> otherException = libkelvane::RunInPool(&pool, []() -> bool { throw std::runtime_error("lost"); });
    EXPECT_THROW(otherException.result(), QUnhandledException);
}

// With the only pool thread busy, a future cancelled before its task starts never runs the
// function, yet still reports finished; a waiter on a task that has not started runs it itself.
TEST(RunInPool, ACancelledTaskIsSkippedAndAWaiterMayRunAQueuedTask) {
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    QFuture<void> blocker = libkelvane::RunInPool(&pool, [released] { released.wait(); });

    std::atomic<int> runs{0};
    QFuture<void> cancelled = libkelvane::RunInPool(&pool, [&runs] { ++runs; });
    cancelled.cancel();
    const QThread* waiter = QThread::currentThread();
    std::atomic<bool> ranInWaiter{false};
    QFuture<void> queued = libkelvane::RunInPool(&pool, [&ranInWaiter, waiter] {
        ranInWaiter = QThread::currentThread() == waiter;
    });
    queued.waitForFinished();
    EXPECT_TRUE(ranInWaiter.load());

    release.set_value();
    blocker.waitForFinished();
    pool.waitForDone();
    EXPECT_TRUE(cancelled.isFinished());
    EXPECT_EQ(runs.load(), 0);
}

}  // namespace
