/*
 * Drives future chains, the operation handle and its cancel controller across the pool, the
 * dispatch thread and the main thread. The fixture registers a dispatcher before each of its
 * cases, and the chains started there run through it. Main-thread steps need the main thread's
 * events to be processed, so a case pumps them with waitUntil instead of blocking on a future.
 * Many steps capture the case's locals by reference, so the chain has to end before those locals
 * go. The plain AsyncController and ScopedCallback cases run without the fixture's dispatcher.
 */
#include "core/async/AsyncEventDispatcher.h"
#include "core/async/AsyncOperation.h"
#include "core/async/FutureChain.h"
#include "core/ScopedCallback.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <memory>
#include <stdexcept>

using namespace Tev::Async;

namespace {

// A dispatcher for the test's lifetime, as start-up creates one for the program's.
class FutureChainTest : public ::testing::Test {
protected:
    // m_dispatcher owns the object; setDispatcher is handed a plain pointer to it.
    void SetUp() override
    {
        m_dispatcher = std::make_unique<Tev::CrucBase::AsyncEventDispatcher_>();
        setDispatcher(m_dispatcher.get());
    }
    void TearDown() override
    {
        // Lets the dispatcher's posted deletions and main-thread steps run.
        waitUntil([] { return false; }, 50);
        m_dispatcher.reset();
        setDispatcher(nullptr);
    }

    // Polls the predicate and, between polls, processes the calling thread's events so that posted
    // steps can run. It returns false once the limit has passed; a predicate that never holds
    // therefore turns it into a fixed spell of event processing. A predicate that already holds
    // returns at once, with no event processed.
    template <class Predicate>
    static bool waitUntil(Predicate done, int milliseconds = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > milliseconds)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        return true;
    }

    Tev::CrucBase::AsyncEventDispatcher_& dispatcher() { return *m_dispatcher; }

private:
    std::unique_ptr<Tev::CrucBase::AsyncEventDispatcher_> m_dispatcher;
};

} // namespace

TEST_F(FutureChainTest, PoolThenMainThreadDeliversTheValue)
{
    QThread* poolThread = nullptr;
    QThread* mainThread = nullptr;
    int delivered = 0;

    QFuture<int> computed = Private::chainInThreadPool<int>(completedFuture(20), [&](int v) {
        poolThread = QThread::currentThread();
        return v + 22;
    });
    // The main-thread step gets no value, so it reads the future it was chained to. That one has
    // finished by then, so result() does not block and gives 20 + 22 = 42.
    QFuture<void> done = Private::chainOnMainThread(computed, [&] {
        mainThread = QThread::currentThread();
        delivered = computed.result();
    });

    ASSERT_TRUE(waitUntil([&] { return done.isFinished(); }));
    EXPECT_FALSE(done.isCanceled());
    EXPECT_EQ(delivered, 42);
    EXPECT_EQ(mainThread, QCoreApplication::instance()->thread());
    EXPECT_NE(poolThread, QCoreApplication::instance()->thread());
    // The pool step must run on neither the main thread nor the dispatch thread, where a long
    // computation would hold up the other chains.
    EXPECT_NE(poolThread, dispatcher().dispatchThread());
}

TEST_F(FutureChainTest, CancelledOperationNeverRunsItsNextStep)
{
    std::atomic<bool> nextStepRan{false};
    AsyncOperation<void> operation([&](std::shared_ptr<AsyncController> controller) {
        // The step cancels its own operation and then reaches a checkpoint, which throws once the
        // controller is canceled. The value is therefore never returned, `first` ends canceled and
        // the step chained to it is skipped. The controller is captured by value, so the step
        // shares its ownership.
        QFuture<int> first = Private::chainInThreadPool<int>(completedFuture(1), [controller](int v) {
            controller->cancel(); // as if the user pressed cancel during this step
            waitForResult(*controller);
            return v;
        });
        return Private::chainOnMainThread(first, [&] { nextStepRan = true; });
    });

    ASSERT_TRUE(waitUntil([&] { return operation.future().isFinished(); }));
    EXPECT_TRUE(operation.future().isCanceled());
    // Gives a step posted by mistake 50 ms to run before the flag is read; without this the check
    // could pass too early.
    waitUntil([] { return false; }, 50);
    EXPECT_FALSE(nextStepRan.load());
    EXPECT_TRUE(operation.controller()->isCanceled());
}

TEST_F(FutureChainTest, CanceledSourceCancelsEveryChainKind)
{
    // The chains are attached while the source is unfinished, so the cancel has to travel along
    // links that already exist.
    auto source = createFutureController<int>(QStringLiteral("source"));
    QFuture<int> sourceFuture = source->future();
    bool ran = false;
    QFuture<void> onMain = Private::chainOnMainThread(sourceFuture, [&] { ran = true; });
    QFuture<int> inPool = Private::chainInThreadPool<int>(sourceFuture, [&](int v) { ran = true; return v; });
    QFuture<QString> fixed = thenReturnValue(sourceFuture, QStringLiteral("never"));
    source->cancelAndFinish();

    // A canceled future must also become finished, or whoever waits for it would wait forever; the
    // two states are checked apart.
    ASSERT_TRUE(waitUntil([&] { return onMain.isFinished() && inPool.isFinished() && fixed.isFinished(); }));
    EXPECT_TRUE(onMain.isCanceled());
    EXPECT_TRUE(inPool.isCanceled());
    EXPECT_TRUE(fixed.isCanceled());
    EXPECT_FALSE(ran);
}

TEST_F(FutureChainTest, ReadyMadeAndFixedValueFutures)
{
    QFuture<int> ready = completedFuture(7);
    EXPECT_TRUE(ready.isFinished());
    EXPECT_FALSE(ready.isCanceled());
    EXPECT_EQ(ready.result(), 7);

    // Only the part up to the angle bracket is compared, so the test does not depend on how the
    // type's name is spelled.
    auto named = createFutureController<int>(
        QStringLiteral("%1<%2>").arg(QStringLiteral("Tev::Async::completedFuture"), Private::typeName<int>()));
    EXPECT_TRUE(named->objectName().startsWith(QStringLiteral("Tev::Async::completedFuture<")));
    named->cancelAndFinish();

    // The source's 1 is discarded; it only decides when the fixed text is delivered.
    QFuture<QString> fixed = thenReturnValue(completedFuture(1), QStringLiteral("value"));
    ASSERT_TRUE(waitUntil([&] { return fixed.isFinished(); }));
    EXPECT_FALSE(fixed.isCanceled());
    EXPECT_EQ(fixed.result(), QStringLiteral("value"));
}

TEST_F(FutureChainTest, ClearingTheDispatcherLetsTheChainsStillGoingEnd)
{
    // Steps that go back and forth between the pool and the dispatch thread,
    // each looking the dispatcher up when it starts, as an evaluation's steps
    // still do after it has delivered its result to a test that ends.
    QFuture<int> value = completedFuture(0);
    // Each link starts after the one before it has finished, so 20 sleeps of 2 ms keep the chain
    // going for at least 40 ms, well past the loop that builds it.
    for (int i = 0; i < 20; ++i)
        value = Private::chainInThreadPool<int>(value, [](int v) {
            QThread::msleep(2);
            return v + 1;
        });
    // No wait follows, so this call itself must not return before the chain has ended. All 20
    // increments have to be there: 0 + 20 = 20, not a canceled or partial result.
    setDispatcher(nullptr);
    EXPECT_TRUE(value.isFinished());
    EXPECT_FALSE(value.isCanceled());
    EXPECT_EQ(value.result(), 20);
}

TEST_F(FutureChainTest, AStepThatThrowsLeavesTheDispatcherRunning)
{
    std::atomic<int> thrown{0};
    Private::watchFuture<int>(
        completedFuture(1),
        [&] {
            // Counted before the throw, so the waiting test can tell that the step was reached.
            ++thrown;
            throw std::runtime_error("a step that fails");
        },
        {});
    ASSERT_TRUE(waitUntil([&] { return thrown.load() == 1; }));
    // The dispatch thread goes on with the chains after it.
    QFuture<int> next = Private::chainInThreadPool<int>(completedFuture(2), [](int v) { return v * 21; });
    ASSERT_TRUE(waitUntil([&] { return next.isFinished(); }));
    EXPECT_EQ(next.result(), 42);
}

TEST_F(FutureChainTest, DroppedHandlesEndAnUnfinishedFutureCanceled)
{
    // Declared outside the block, so the future outlives its controller. Once the last handle goes
    // without a result, nothing could finish the future any more, so it has to end as canceled.
    QFuture<int> orphan;
    {
        auto controller = createFutureController<int>(QStringLiteral("orphan"));
        orphan = controller->future();
        EXPECT_TRUE(orphan.isRunning());
    }
    EXPECT_TRUE(orphan.isFinished());
    EXPECT_TRUE(orphan.isCanceled());
}

TEST_F(FutureChainTest, PoolRunsAtMostEightTasksAtOnce)
{
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    QList<QFuture<int>> futures;
    for (int i = 0; i < 24; ++i) {
        // Every task counts itself in, records the highest count seen and counts itself out after
        // a sleep long enough for others to overlap with it.
        futures << Private::chainInThreadPool<int>(completedFuture(i), [&](int v) {
            const int now = ++running;
            int seen = peak.load();
            // A failed exchange reloads `seen`, so the loop ends either when this count is stored
            // or when a higher one is there. With now = 5 and seen = 3 it stores 5, unless another
            // task has stored 6 meanwhile; then seen becomes 6 and the loop stops.
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            QThread::msleep(20);
            --running;
            return v;
        });
    }
    ASSERT_TRUE(waitUntil([&] {
        for (const QFuture<int>& f : futures)
            if (!f.isFinished())
                return false;
        return true;
    }));
    EXPECT_LE(peak.load(), 8);
    // Without a lower bound, a pool that ran its tasks one by one would pass as well.
    EXPECT_GE(peak.load(), 2);
}

TEST(AsyncController, CheckpointAndHold)
{
    AsyncController controller;
    EXPECT_NO_THROW(waitForResult(controller));
    // hold() answers with the state it found: false for the call that takes the hold, true for the
    // next.
    EXPECT_FALSE(controller.hold());
    EXPECT_TRUE(controller.hold()) << "already held";

    std::atomic<bool> passed{false};
    std::atomic<bool> threw{false};
    // The checkpoint blocks while the controller is held, so it runs on a thread of its own and
    // leaves the test's thread free to cancel.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            controller.waitForResult();
            passed = true;
        } catch (const AsyncOperationCanceledException&) {
            threw = true;
        }
    }));
    worker->start();
    // Time for the worker to reach its checkpoint. A slow start cannot fail the check below, since
    // `passed` is still false then.
    QThread::msleep(30);
    EXPECT_FALSE(passed.load()) << "held work waits at its checkpoint";
    // A cancel releases the held worker through the exception and not through a normal return.
    cancel(controller);
    ASSERT_TRUE(worker->wait(5000));
    EXPECT_TRUE(threw.load());
    EXPECT_TRUE(controller.hold()) << "a canceled controller answers true";
}

// The step that makes work visible and a cancel never overlap: a cancel
// asked during the step returns once the step has ended, and no step runs
// after it.
TEST(AsyncController, ACancelDuringAStepWaitsForItAndNoStepRunsAfter)
{
    AsyncController controller;
    std::atomic<bool> cancelReturned{false};
    // cancel() is expected to block until the running step ends, so it needs a thread other than
    // the one that runs the step.
    std::unique_ptr<QThread> canceller(QThread::create([&] {
        controller.cancel();
        cancelReturned = true;
    }));
    // Starts as true so that a step that never ran would fail the check.
    bool cancelEndedDuringTheStep = true;
    const bool ran = controller.runUnlessCanceled([&] {
        canceller->start();
        // QThread::wait returns false on a timeout, and that is the wanted outcome: after 200 ms
        // the cancel is still waiting for this step.
        cancelEndedDuringTheStep = canceller->wait(200);
    });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(cancelEndedDuringTheStep) << "cancel() returned while a step was running";
    ASSERT_TRUE(canceller->wait(5000));
    EXPECT_TRUE(cancelReturned.load());
    bool ranAfter = false;
    EXPECT_FALSE(controller.runUnlessCanceled([&] { ranAfter = true; }));
    EXPECT_FALSE(ranAfter);
}

TEST_F(FutureChainTest, HandleWaitingOnDestructionKeepsEventsFlowing)
{
    // Outside the block, because the step writes to it while the handle's destructor is waiting.
    bool mainStepRan = false;
    {
        AsyncOperation<void> operation([&](std::shared_ptr<AsyncController>) {
            QFuture<int> slow = Private::chainInThreadPool<int>(completedFuture(0), [](int v) {
                QThread::msleep(30);
                return v;
            });
            return Private::chainOnMainThread(slow, [&] { mainStepRan = true; });
        });
        // The destructor at the end of this block waits for the whole operation, whose last step
        // needs the main thread. If it blocked without processing events, the step could not run
        // and the wait would not end.
        operation.setWaitOnDestruction(true);
    }
    EXPECT_TRUE(mainStepRan) << "the main-thread step ran while the handle waited";
}

TEST(ScopedCallback, RunsOnceAtScopeEndAndToleratesEmpty)
{
    int calls = 0;
    {
        Tev::Core::ScopedCallback callback([&] { ++calls; });
        // Holds no function, so the end of its scope must pass without a call.
        Tev::Core::ScopedCallback empty;
        EXPECT_EQ(calls, 0);
    }
    EXPECT_EQ(calls, 1);
}
