/*
 * Drives surface tasks through jobs and the scheduler and checks when each one starts, is
 * cancelled or is forgotten. A gated task blocks a pool thread until it is released or sees its
 * cancel flag, so each test decides the order of events. The scheduler tests give tasks made-up
 * sizes and compare the queued and peak totals with the limit. A started task must be released, or
 * cancelled and poked, before its test ends, because the fixture then waits for the pool without a
 * time limit.
 */
#include "image/core/SurfaceJob.h"
#include "image/core/SurfaceTask.h"
#include "image/core/SurfaceTaskScheduler.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

using namespace Tev::Image::Core;

namespace {

// A task that reports when it starts and finishes only when released.
class GatedTask : public SurfaceTask {
public:
    // The size is only a number reported to the scheduler; no such memory is allocated.
    explicit GatedTask(int64_t size, bool throws = false)
        : m_size(size)
        , m_throws(throws)
    {
    }

    int64_t memorySize() const override { return m_size; }

    void run() override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_started = true;
        m_changed.notify_all();
        // The wait gives up the mutex, which lets the test call the other methods meanwhile. A
        // release or cancel that came before the run is seen by the first check, so it is not
        // lost.
        m_changed.wait(lock, [this] { return m_released || isCanceled(); });
        m_sawCancel = isCanceled();
        // This is set before the throw, so waitFinished also succeeds for a failing task. It also
        // means that run has not quite returned when waitFinished does.
        m_finished = true;
        m_changed.notify_all();
        if (m_throws)
            throw std::runtime_error("conversion failed");
    }

    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

    // Wakes a waiting run so it can see the cancel flag.
    void poke()
    {
        // The cancel flag is not guarded by this mutex. Taking the lock keeps the notification
        // from falling between the run's check of the flag and its going to sleep, where it would
        // be missed.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_changed.notify_all();
    }

    bool waitStarted(int milliseconds = 5000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // When the time runs out this returns the condition's value, so a task that does not start
        // fails the test instead of hanging it.
        return m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_started; });
    }

    bool waitFinished()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return m_finished; });
    }

    bool started()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_started;
    }

    bool sawCancel()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sawCancel;
    }

private:
    int64_t m_size;
    bool m_throws;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_started = false;
    bool m_released = false;
    bool m_finished = false;
    bool m_sawCancel = false;
};

// Lets the pool settle so that "not started" is a meaningful observation.
void settle()
{
    // With a gated task still running this takes the full 200 ms, time enough for a wrongly
    // started task to report itself. With an idle pool it returns at once.
    QThreadPool::globalInstance()->waitForDone(200);
}

class SurfaceTaskTest : public ::testing::Test {
protected:
    // Gated tasks hold their threads, so the pool needs more of them than a test has tasks.
    // Otherwise a task could wait for a thread rather than for the memory budget.
    void SetUp() override { QThreadPool::globalInstance()->setMaxThreadCount(8); }
    void TearDown() override { QThreadPool::globalInstance()->waitForDone(); }
};

TEST_F(SurfaceTaskTest, JobWithoutSchedulerStartsAtOnceAndCancelsTheOlderTask)
{
    SurfaceJob job;
    auto first = std::make_shared<GatedTask>(10);
    auto second = std::make_shared<GatedTask>(10);
    job.start(first);
    ASSERT_TRUE(first->waitStarted());
    job.start(second);
    ASSERT_TRUE(second->waitStarted());
    // Starting the second task set the first one's cancel flag, but the first is asleep on its
    // condition and has to be woken to notice.
    first->poke();
    ASSERT_TRUE(first->waitFinished());
    EXPECT_TRUE(first->sawCancel());
    EXPECT_EQ(job.currentTask(), second);
    second->release();
    ASSERT_TRUE(second->waitFinished());
    EXPECT_FALSE(second->sawCancel());
}

TEST_F(SurfaceTaskTest, CancelWithoutTaskOnlyDetachesAndDetachKeepsTheTaskRunning)
{
    SurfaceJob job;
    job.cancel();
    EXPECT_EQ(job.currentTask(), nullptr);
    auto task = std::make_shared<GatedTask>(1);
    job.start(task);
    // The task may not have begun to run yet. Detaching must neither cancel it nor stop it from
    // running later.
    job.detachTask();
    EXPECT_EQ(job.currentTask(), nullptr);
    EXPECT_FALSE(task->isCanceled());
    task->release();
    EXPECT_TRUE(task->waitFinished());
}

TEST_F(SurfaceTaskTest, SchedulerKeepsStrictOrderWithinTheBudget)
{
    auto scheduler = std::make_shared<SurfaceTaskScheduler>();
    scheduler->setMemoryLimit(100);
    auto t80 = std::make_shared<GatedTask>(80);
    auto t30 = std::make_shared<GatedTask>(30);
    auto t10 = std::make_shared<GatedTask>(10);
    // 80 fits the limit of 100 and starts. With 30 more it would be 110, so t30 waits; t10 would
    // bring it to only 90 but stands behind t30.
    scheduler->schedule(t80);
    scheduler->schedule(t30);
    scheduler->schedule(t10);
    ASSERT_TRUE(t80->waitStarted());
    settle();
    EXPECT_FALSE(t30->started());
    EXPECT_FALSE(t10->started()); // it would fit, but does not overtake
    // Waiting tasks count as well: 80 + 30 + 10 = 120. The limit holds back starts, not queueing.
    EXPECT_EQ(scheduler->queuedMemory(), 120u);
    EXPECT_EQ(scheduler->peakMemory(), 120u);

    t80->release();
    ASSERT_TRUE(t30->waitStarted());
    settle();
    // Now 30 + 10 would fit easily, yet the end of t80 started only the next task in line.
    EXPECT_FALSE(t10->started()); // one start per completion
    t30->release();
    ASSERT_TRUE(t10->waitStarted());
    t10->release();
    ASSERT_TRUE(t10->waitFinished());
    // waitFinished returns while run is still ending. The pool must drain before the scheduler's
    // totals can be relied on.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(scheduler->queuedMemory(), 0u);
    EXPECT_EQ(scheduler->peakMemory(), 120u);
}

TEST_F(SurfaceTaskTest, ThirdTaskStartsAtTheNextSchedule)
{
    auto scheduler = std::make_shared<SurfaceTaskScheduler>();
    scheduler->setMemoryLimit(100);
    auto t80 = std::make_shared<GatedTask>(80);
    auto t30 = std::make_shared<GatedTask>(30);
    auto t10 = std::make_shared<GatedTask>(10);
    scheduler->schedule(t80);
    scheduler->schedule(t30);
    scheduler->schedule(t10);
    ASSERT_TRUE(t80->waitStarted());
    t80->release();
    ASSERT_TRUE(t30->waitStarted());
    auto t5 = std::make_shared<GatedTask>(5);
    // Scheduling also starts at most one waiting task, the oldest. It is t10 that starts here,
    // while t5 takes its place in the queue although 30 + 10 + 5 is far below the limit.
    scheduler->schedule(t5);
    ASSERT_TRUE(t10->waitStarted());
    settle();
    EXPECT_FALSE(t5->started());
    // t5 has not started yet. Its release is remembered, so it will run straight through.
    for (auto& task : {t30, t10, t5})
        task->release();
    ASSERT_TRUE(t5->waitStarted());
}

TEST_F(SurfaceTaskTest, OversizedTaskStartsAloneAndDroppedTasksGiveBackTheirShare)
{
    auto scheduler = std::make_shared<SurfaceTaskScheduler>();
    scheduler->setMemoryLimit(50);
    auto big = std::make_shared<GatedTask>(500);
    // 500 is ten times the limit, but nothing else is running. Holding the task back would block
    // the queue for good.
    scheduler->schedule(big);
    ASSERT_TRUE(big->waitStarted());

    auto dropped = std::make_shared<GatedTask>(40);
    auto canceled = std::make_shared<GatedTask>(20);
    auto last = std::make_shared<GatedTask>(7);
    scheduler->schedule(dropped);
    scheduler->schedule(canceled);
    scheduler->schedule(last);
    // 500 + 40 + 20 + 7 = 567.
    EXPECT_EQ(scheduler->peakMemory(), 567u);
    // This gives up the test's only reference. Were the queue to keep the task alive, it would
    // start next and, never being released, hold up the last one.
    dropped.reset();
    canceled->cancel();
    big->release();
    // The one start that follows the end of the big task must pass over both the dropped and the
    // cancelled task.
    ASSERT_TRUE(last->waitStarted());
    EXPECT_FALSE(canceled->started());
    last->release();
    ASSERT_TRUE(last->waitFinished());
    QThreadPool::globalInstance()->waitForDone();
    // The 40 and the 20 must be given back too, although neither task ever ran.
    EXPECT_EQ(scheduler->queuedMemory(), 0u);
    EXPECT_EQ(scheduler->peakMemory(), 567u);
}

TEST_F(SurfaceTaskTest, ThrowingTaskCountsAsFinishedAndTheQueueGoesOn)
{
    auto scheduler = std::make_shared<SurfaceTaskScheduler>();
    scheduler->setMemoryLimit(10);
    // A size equal to the limit fits exactly, and it keeps the next task waiting until this one
    // has ended.
    auto failing = std::make_shared<GatedTask>(10, true);
    auto next = std::make_shared<GatedTask>(10);
    SurfaceJob job(scheduler);
    job.start(failing);
    scheduler->schedule(next);
    ASSERT_TRUE(failing->waitStarted());
    failing->release();
    ASSERT_TRUE(next->waitStarted());
    next->release();
    ASSERT_TRUE(next->waitFinished());
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(scheduler->queuedMemory(), 0u);

    // Directly on the pool a throwing task is contained as well.
    SurfaceJob direct;
    auto alsoFailing = std::make_shared<GatedTask>(1, true);
    direct.start(alsoFailing);
    // The release may come before the pool has started the task, which the gate allows.
    alsoFailing->release();
    EXPECT_TRUE(alsoFailing->waitFinished());
}

TEST_F(SurfaceTaskTest, DestroyingJobOrSchedulerCancelsAndForgetsWaitingWork)
{
    auto scheduler = std::make_shared<SurfaceTaskScheduler>();
    scheduler->setMemoryLimit(1);
    auto running = std::make_shared<GatedTask>(1);
    auto waiting = std::make_shared<GatedTask>(1);
    {
        SurfaceJob job(scheduler);
        job.start(running);
        ASSERT_TRUE(running->waitStarted());
        // This goes straight to the scheduler, so the job does not own it and the job's end must
        // not cancel it.
        scheduler->schedule(waiting);
    }
    EXPECT_TRUE(running->isCanceled());
    running->poke();
    ASSERT_TRUE(running->waitFinished());
    EXPECT_TRUE(running->sawCancel());
    // A cancelled task gives its share back when it ends, which lets the waiting one start under
    // the limit of 1.
    ASSERT_TRUE(waiting->waitStarted());
    waiting->release();
    ASSERT_TRUE(waiting->waitFinished());

    auto blocker = std::make_shared<GatedTask>(1);
    auto queued = std::make_shared<GatedTask>(1);
    scheduler->schedule(blocker);
    ASSERT_TRUE(blocker->waitStarted());
    scheduler->schedule(queued);
    EXPECT_EQ(scheduler->queuedMemory(), 2u);
    // The scheduler goes while one task runs and one waits. The running one must still end
    // normally, and nothing is left to start the other.
    scheduler.reset();
    blocker->release();
    ASSERT_TRUE(blocker->waitFinished());
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_FALSE(queued->started());
}

} // namespace
