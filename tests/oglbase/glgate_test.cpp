// The gate of the threads' OpenGL work: which drivers need it, and that with
// it on one thread at a time holds it, its levels nest, the waiting threads
// get it in the order they asked (those entering ahead first, and a
// thread marked so with each of its entries), a long unit
// lets them in between its steps, and a thread that waits for another leaves
// it meanwhile.
#include "oglbase/GLGate.h"

#include "oglbase/OGLBaseLogger.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Tev::OGLBase::GLGate;
using Tev::OGLBase::GLGateOpening;
using Tev::OGLBase::GLGateScope;
using Tev::OGLBase::GLGateTurn;

// Waits, within a bound that only ends a hang, until `done`.
template <typename Done>
bool waitUntil(const Done& done)
{
    for (int i = 0; i < 60000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// A thread holding the gate until it is told to let go.
class Holder {
public:
    explicit Holder(bool ahead = false)
        : m_thread([this, ahead] {
            ahead ? GLGate::enterAhead() : GLGate::enter();
            m_inside = true;
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_release; });
            GLGate::leave();
        })
    {
    }
    ~Holder()
    {
        release();
        m_thread.join();
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_release = true;
        m_changed.notify_all();
    }
    bool inside() const { return m_inside; }
    void join() { m_thread.join(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_release = false;
    std::atomic<bool> m_inside{false};
    std::thread m_thread;
};

struct DriverCase {
    const char* renderer;
    const char* version;
    bool needsGate;
};

TEST(GLGate, OnlyTheSoftwareRendererOfAMesaBefore23NeedsIt)
{
    const DriverCase cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Core Profile) Mesa 22.3.6", true},
        {"llvmpipe (LLVM 12.0.0, 256 bits)", "3.3 (Core Profile) Mesa 21.2.6", true},
        {"llvmpipe (LLVM 15.0.7, 256 bits)", "4.5 (Core Profile) Mesa 23.0.4", false},
        {"llvmpipe (LLVM 19.1.7, 256 bits)", "4.5 (Core Profile) Mesa 25.0.7-1~bpo12+1", false},
        // A version that says nothing of Mesa: taken for an affected one.
        {"llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Core Profile)", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "4.6 (Core Profile) Mesa 22.3.6", false},
        {"softpipe", "3.3 (Core Profile) Mesa 22.3.6", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", "4.6.0 NVIDIA 525.147.05", false},
        {"", "", false},
    };
    for (const DriverCase& c : cases)
        EXPECT_EQ(GLGate::needsGate(QString::fromLatin1(c.renderer), QString::fromLatin1(c.version)), c.needsGate)
            << c.renderer << " / " << c.version;
}

class GLGateOn : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        GLGate::decide(QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)"),
                       QStringLiteral("4.5 (Core Profile) Mesa 22.3.6"));
    }
    void SetUp() override { ASSERT_TRUE(GLGate::isOn()); }
};

TEST_F(GLGateOn, OneThreadAtATimeWithNestedLevels)
{
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    std::atomic<bool> nestedHeld{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                const GLGateScope outer;
                const int now = ++inside;
                int seen = mostInside.load();
                while (now > seen && !mostInside.compare_exchange_weak(seen, now)) {
                }
                {
                    const GLGateScope nested;
                    nestedHeld = nestedHeld && GLGate::levelsHeldHere() == 2;
                }
                nestedHeld = nestedHeld && GLGate::levelsHeldHere() == 1;
                std::this_thread::yield();
                --inside;
            }
            nestedHeld = nestedHeld && GLGate::levelsHeldHere() == 0;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mostInside.load(), 1);
    EXPECT_TRUE(nestedHeld.load());
}

// A thread holding the gate lets the waiting threads in only at its steps,
// all of them, in the order they asked, and goes on with its levels.
TEST_F(GLGateOn, ALongUnitLetsTheWaitingThreadsInAtItsStepInTheirOrder)
{
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread> waiters;
    {
        const GLGateScope longUnit;
        const GLGateScope nested;
        for (int w = 0; w < 3; ++w) {
            waiters.emplace_back([&, w] {
                const GLGateScope unit;
                std::lock_guard<std::mutex> lock(mutex);
                order.push_back(w);
            });
            // The bound only ends a hang.
            for (int i = 0; i < 60000 && GLGate::waitingThreads() < w + 1; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_EQ(GLGate::waitingThreads(), w + 1);
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            EXPECT_TRUE(order.empty()) << "a thread got in while the unit held the gate";
        }
        GLGate::yieldToWaiting();
        EXPECT_EQ(GLGate::levelsHeldHere(), 2);
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    }
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(GLGate::waitingThreads(), 0);
}

// A thread the GUI thread waits for (a window's render thread in its
// synchronisation) goes before the threads that asked earlier in turn.
TEST_F(GLGateOn, AThreadEnteringAheadGoesBeforeThoseWaitingInTurn)
{
    std::mutex mutex;
    std::vector<char> order;
    std::vector<std::thread> waiters;
    {
        const GLGateScope unit;
        auto start = [&](char name, bool ahead) {
            waiters.emplace_back([&, name, ahead] {
                ahead ? GLGate::enterAhead() : GLGate::enter();
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    order.push_back(name);
                }
                GLGate::leave();
            });
            const int before = int(waiters.size());
            // The bound only ends a hang.
            for (int i = 0; i < 60000 && GLGate::waitingThreads() < before; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_EQ(GLGate::waitingThreads(), before);
        };
        start('a', false);
        start('b', false);
        start('S', true);
    }
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(order, (std::vector<char>{'S', 'a', 'b'}));
}

// A window's render thread, marked as one the GUI thread waits for whenever
// it draws, goes before the threads that asked earlier in turn with each of
// its entries: a plain unit of its frame, and the return from a wait it
// made outside the gate while another thread drew.
TEST_F(GLGateOn, AThreadMarkedAheadGoesBeforeThoseWaitingInTurnWheneverItWaits)
{
    std::mutex mutex;
    std::vector<char> order;
    auto note = [&](char name) {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(name);
    };
    auto waitForWaiting = [](int count) {
        ASSERT_TRUE(waitUntil([count] { return GLGate::waitingThreads() == count; }))
            << GLGate::waitingThreads() << " threads wait, not " << count;
    };
    enum class Entry { Unit, ReturnFromAnOpening };
    for (const Entry entry : {Entry::Unit, Entry::ReturnFromAnOpening}) {
        SCOPED_TRACE(int(entry));
        order.clear();
        std::atomic<bool> opened{false};
        std::atomic<bool> goOn{false};
        std::vector<std::thread> inTurn;
        std::unique_ptr<Holder> holder;
        std::thread window;
        if (entry == Entry::Unit) {
            holder = std::make_unique<Holder>();
            ASSERT_TRUE(waitUntil([&] { return holder->inside(); }));
            for (const char name : {'a', 'b'}) {
                inTurn.emplace_back([&, name] {
                    const GLGateScope unit;
                    note(name);
                });
                waitForWaiting(int(inTurn.size()));
            }
            window = std::thread([&] {
                GLGate::goAheadOnThisThread();
                const GLGateScope unit;
                note('W');
            });
            waitForWaiting(3);
        } else {
            window = std::thread([&] {
                GLGate::goAheadOnThisThread();
                const GLGateScope unit;
                {
                    const GLGateOpening opening;
                    opened = true;
                    // The bound only ends a hang.
                    ASSERT_TRUE(waitUntil([&] { return goOn.load(); }));
                }
                note('W');
            });
            ASSERT_TRUE(waitUntil([&] { return opened.load(); }));
            // Another thread draws while the window's waits outside the
            // gate, and two more ask their turn meanwhile.
            holder = std::make_unique<Holder>();
            ASSERT_TRUE(waitUntil([&] { return holder->inside(); }));
            for (const char name : {'a', 'b'}) {
                inTurn.emplace_back([&, name] {
                    const GLGateScope unit;
                    note(name);
                });
                waitForWaiting(int(inTurn.size()));
            }
            goOn = true;
            waitForWaiting(3);
        }
        holder.reset();
        window.join();
        for (std::thread& thread : inTurn)
            thread.join();
        EXPECT_EQ(order, (std::vector<char>{'W', 'a', 'b'}));
    }
}

std::chrono::steady_clock::rep ticksNow()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

// A place taken without waiting while another thread holds the gate is kept
// once that thread lets go, with word of it, before a thread that asked in
// turn earlier; the thread entering with it holds a level.
TEST_F(GLGateOn, APlaceTakenWithoutWaitingIsKeptWhenTheHolderLetsGo)
{
    auto holder = std::make_unique<Holder>();
    ASSERT_TRUE(waitUntil([&] { return holder->inside(); }));
    std::atomic<std::chrono::steady_clock::rep> inTurnEntered{0};
    std::thread inTurn([&] {
        const GLGateScope unit;
        inTurnEntered = ticksNow();
    });
    ASSERT_TRUE(waitUntil([] { return GLGate::waitingThreads() == 1; }));
    std::atomic<int> told{0};
    std::atomic<std::chrono::steady_clock::rep> firstKept{0};
    GLGateTurn turn([&] {
        if (told++ == 0)
            firstKept = ticksNow();
    });
    EXPECT_FALSE(turn.isKept());
    EXPECT_FALSE(turn.enterIfKept());
    holder.reset();
    // Kept again after the thread in turn should this one come late.
    ASSERT_TRUE(waitUntil([&] { return turn.enterIfKept(); }));
    EXPECT_EQ(GLGate::levelsHeldHere(), 1);
    EXPECT_FALSE(turn.isKept()) << "a place entered with is used up";
    GLGate::leave();
    inTurn.join();
    ASSERT_GE(told.load(), 1);
    EXPECT_LT(firstKept.load(), inTurnEntered.load()) << "a thread waiting in turn got in before the place";
}

// A gate kept for a place nobody enters with goes back to a thread that
// waits for it (one waiting in turn after a short while, in which nobody
// holds it), and to the place's own thread; the place waits behind that
// thread and is kept again, with word of it, once the thread lets go; one
// claimed by a thread about to enter stays kept. A place given up holds
// nobody back, kept or waiting.
TEST_F(GLGateOn, AKeptGateNobodyEntersWithGoesBackAndComesAgain)
{
    enum class Waiter { Ahead, InTurn, PlacesOwnThread };
    for (const Waiter waiter : {Waiter::Ahead, Waiter::InTurn, Waiter::PlacesOwnThread}) {
        SCOPED_TRACE(int(waiter));
        std::atomic<int> told{0};
        // Taken at a free gate (the one of the case before given up kept).
        GLGateTurn turn([&] { ++told; });
        ASSERT_TRUE(turn.isKept()) << "a place taken at a free gate is not kept at once";
        const auto asked = std::chrono::steady_clock::now();
        if (waiter == Waiter::PlacesOwnThread) {
            const GLGateScope unit;
            EXPECT_FALSE(turn.isKept());
        } else {
            Holder other(waiter == Waiter::Ahead);
            ASSERT_TRUE(waitUntil([&] { return other.inside(); }));
            if (waiter == Waiter::InTurn) {
                EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(50));
            }
            EXPECT_FALSE(turn.enterIfKept());
            EXPECT_EQ(told.load(), 0);
        }
        ASSERT_TRUE(waitUntil([&] { return told.load() == 1; })) << "the place was not kept again";
        EXPECT_TRUE(turn.isKept());
    }
    {
        // Claimed by a thread about to enter: a thread in turn waits.
        GLGateTurn claimed([] {});
        ASSERT_TRUE(claimed.claimIfKept());
        Holder inTurn;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(inTurn.inside()) << "a thread in turn took a claimed gate back";
        ASSERT_TRUE(claimed.enterIfKept());
        GLGate::leave();
        EXPECT_TRUE(waitUntil([&] { return inTurn.inside(); }));
    }
    auto holder = std::make_unique<Holder>();
    ASSERT_TRUE(waitUntil([&] { return holder->inside(); }));
    {
        const GLGateTurn givenUp([] {});
    }
    Holder inTurn;
    ASSERT_TRUE(waitUntil([] { return GLGate::waitingThreads() == 2; }));
    holder.reset();
    EXPECT_TRUE(waitUntil([&] { return inTurn.inside(); }));
}

// A thread that waits for another GL thread while it holds the gate leaves it
// for that wait, else both wait for ever.
TEST_F(GLGateOn, AWaitOutsideTheGateLetsTheAwaitedThreadThrough)
{
    const GLGateScope unit;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread other([&] {
        const GLGateScope otherUnit;
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        done.notify_all();
    });
    {
        const GLGateOpening opening;
        EXPECT_EQ(GLGate::levelsHeldHere(), 0);
        std::unique_lock<std::mutex> lock(mutex);
        // The bound only ends a hang.
        EXPECT_TRUE(done.wait_for(lock, std::chrono::seconds(60), [&] { return finished; }));
    }
    EXPECT_EQ(GLGate::levelsHeldHere(), 1);
    other.join();
}

// A thread that waits for the gate for seconds says, once, which thread holds
// it, with how many levels and since when: the one clue to a holder that
// never lets go, whose own stack shows no GL call.
TEST_F(GLGateOn, ALongWaitNamesTheHolderOnce)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> reports;
    std::vector<std::string> taken;
    Tev::OGLBase::oglBaseLogger().setFunction([&](int severity, const std::string&, const std::string& message) {
        std::lock_guard<std::mutex> lock(mutex);
        // No warning: the window's tests on a loaded machine would take it for a fault.
        EXPECT_EQ(severity, Tev::Logger::Info) << message;
        if (message.find("for the OpenGL gate;") != std::string::npos)
            reports.push_back(message);
        else if (message.find("took the OpenGL gate") != std::string::npos)
            taken.push_back(message);
        changed.notify_all();
    });
    bool holding = false;
    bool release = false;
    std::thread holder([&] {
        pthread_setname_np(pthread_self(), "gate holder");
        const GLGateScope unit;
        const GLGateScope nested;
        std::unique_lock<std::mutex> lock(mutex);
        holding = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return holding; });
    }
    std::thread waiter([&] {
        pthread_setname_np(pthread_self(), "gate waiter");
        const GLGateScope unit;
    });
    bool reported = false;
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The bound only ends a hang.
        reported = changed.wait_for(lock, std::chrono::seconds(60), [&] { return !reports.empty(); });
        release = true;
        changed.notify_all();
    }
    holder.join();
    waiter.join();
    Tev::OGLBase::oglBaseLogger().setFunction(nullptr);
    ASSERT_TRUE(reported);
    ASSERT_EQ(reports.size(), 1u);
    const std::string& line = reports.front();
    EXPECT_NE(line.find("Thread gate waiter ("), std::string::npos) << line;
    EXPECT_NE(line.find("thread gate holder ("), std::string::npos) << line;
    EXPECT_NE(line.find("with 2 levels since "), std::string::npos) << line;
    // And how long the wait was in all, once it ends.
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken.front().find("Thread gate waiter ("), 0u) << taken.front();
}

} // namespace
