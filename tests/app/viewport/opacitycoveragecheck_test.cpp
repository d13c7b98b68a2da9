// The end of the opacity check while its reader waits for the OpenGL gate
// behind another thread's unit that does not end.
#include "viewport/OpacityCoverageCheck.h"

#include "update/CrucGuiLogger.h"

#include "core/async/ShutdownBudget.h"
#include "oglbase/GLGate.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

using Tev::Core::ShutdownBudget;
using Tev::OGLBase::GLGate;
using namespace std::chrono_literals;

namespace {

// Holds the gate on a thread of its own until let go (or until a bound only
// a hang reaches).
class GateHolder {
public:
    GateHolder()
        : m_thread([this] {
            const Tev::OGLBase::GLGateScope gate;
            std::unique_lock<std::mutex> lock(m_mutex);
            m_held = true;
            m_changed.notify_all();
            m_changed.wait_for(lock, 120s, [this] { return m_letGo; });
        })
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_held; });
    }
    ~GateHolder() { letGo(); }
    GateHolder(const GateHolder&) = delete;
    GateHolder& operator=(const GateHolder&) = delete;

    void letGo()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_letGo = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_letGo = false;
    std::thread m_thread;
};

bool said(const Tev::Test::LogCapture& log, const std::string& words)
{
    const std::vector<std::string> messages = log.messages();
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string& line) { return line.find(words) != std::string::npos; });
}

} // namespace

// Within the program's quit, the end of a check whose read waits for the gate
// waits only for what is left of the quit's bound, and draws it from that
// bound; the read it leaves running goes, with its thread and surface, once
// the gate lets it end.
TEST(OpacityCoverageCheck, ItsEndWithinTheQuitTakesOnlyWhatIsLeftOfTheQuitsBound)
{
    GLGate::decide(QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)"),
                   QStringLiteral("4.5 (Core Profile) Mesa 22.3.6"));
    ASSERT_TRUE(GLGate::isOn());
    Tev::Test::LogCapture log(Tev::CrucGUI::crucGuiLogger());
    GateHolder holder;
    auto check = std::make_unique<Tev::CrucGUI::OpacityCoverageCheck>();
    const auto surface = std::make_shared<Tev::RenderableBase::CrucSurface>(
        1u, 4, 4, Tev::RenderableBase::Usage(QStringLiteral("opacity"), QStringLiteral("opacity"), 0), 5, 0, false,
        GLsync(nullptr), false);
    bool answered = false;
    check->ask(surface, [&](bool) { answered = true; });
    ASSERT_TRUE(Tev::Test::waitUntil([] { return GLGate::waitingThreads() > 0; }, 120000))
        << "the check's reader never waited for the gate";

    ShutdownBudget::begin(1500ms);
    check.reset();
    {
        const ShutdownBudget::Wait next(10000ms);
        EXPECT_EQ(next.bound().count(), ShutdownBudget::Least.count())
            << "the end of the check did not draw on the quit's bound";
    }
    ShutdownBudget::end();
    EXPECT_TRUE(said(log, "the read of an opacity has not ended after 1500 ms; its thread is left running"))
        << ::testing::PrintToString(log.messages());

    holder.letGo();
    EXPECT_TRUE(Tev::Test::waitUntil(
        [&] { return said(log, "the read of an opacity left running has ended"); }, 120000))
        << "the thread left running was not reaped once the gate let its read end";
    EXPECT_FALSE(answered) << "a check that went answers nothing";
}
