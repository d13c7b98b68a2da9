#include "support/FailureReport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace Tev::Test {

namespace {

// Everything the report uses is made before anything goes wrong: a signal
// handler may neither allocate nor take a lock another thread holds.
int g_stderr = -1;
pid_t g_program = 0;
char g_pid[24] = {};
char g_gdb[PATH_MAX] = {};
// The test running, written by the listener between tests; a report read
// at the moment it changes shows a garbled name, never reads past it.
char g_test[512] = "(before the first test)";
std::atomic<bool> g_reporting{false};

// gdb reads the symbols of the whole program, which beside a crowded
// machine's work has taken tens of seconds; past this, the report ends
// with what it has.
constexpr int kGdbBoundSeconds = 180;

void say(const char* text)
{
    if (g_stderr < 0)
        return;
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(g_stderr, text, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        left -= size_t(written);
    }
}

void sayNumber(long value)
{
    char digits[24];
    char* at = digits + sizeof digits;
    *--at = '\0';
    const bool negative = value < 0;
    unsigned long rest = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        *--at = char('0' + rest % 10);
        rest /= 10;
    } while (rest > 0);
    if (negative)
        *--at = '-';
    say(at);
}

void sleepMilliseconds(long milliseconds)
{
    timespec span{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (::nanosleep(&span, &span) != 0 && errno == EINTR) {
    }
}

// The frames of the calling thread alone, from the program's own unwinder.
void sayOwnFrames()
{
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    say("The calling thread's frames:\n");
    if (g_stderr >= 0)
        ::backtrace_symbols_fd(frames, count, g_stderr);
}

// True when gdb wrote the stacks.
bool sayStacksFromGdb()
{
    if (g_gdb[0] == '\0')
        return false;
    // The arguments exist before the fork: the child only execs.
    static char batch[] = "-batch";
    static char noInit[] = "-nx";
    static char early[] = "-iex";
    static char offline[] = "set debuginfod enabled off";
    static char command[] = "-ex";
    static char stacks[] = "thread apply all bt 40";
    static char attach[] = "-p";
    char* arguments[] = {g_gdb, batch, noInit, early, offline, attach, g_pid, command, stacks, nullptr};
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0)
            ::dup2(devNull, 0);
        ::dup2(g_stderr, 1);
        ::dup2(g_stderr, 2);
        ::execv(g_gdb, arguments);
        ::_exit(127);
    }
    int status = 0;
    for (int waited = 0; waited < kGdbBoundSeconds * 20; ++waited) {
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (ended < 0 && errno != EINTR)
            return false;
        sleepMilliseconds(50);
    }
    say("gdb did not write the stacks within ");
    sayNumber(kGdbBoundSeconds);
    say(" s\n");
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return false;
}

void onFatalSignal(int number, siginfo_t*, void*)
{
    const int savedErrno = errno;
    // A child forked by a test (without exec) that crashes is that test's
    // to judge.
    if (::getpid() == g_program) {
        char why[96] = "Fatal signal ";
        const char* name = sigdescr_np(number);
        std::strncat(why, name ? name : "?", sizeof why - std::strlen(why) - 1);
        reportEveryThreadsStack(why);
    }
    errno = savedErrno;
    // SA_RESETHAND put the default action back: the signal, blocked while
    // this handler runs, ends the program once it returns (a fault comes
    // again from the faulting instruction).
    ::raise(number);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer's own report of a fault tells more.
constexpr bool kReportFaults = false;
#else
constexpr bool kReportFaults = true;
#endif

void installFatalSignalHandlers()
{
    if (!kReportFaults)
        return;
    // A fault from a stack overflow needs a stack to run its handler on (the
    // main thread's; other threads' overflows go unreported).
    static char alternate[256 * 1024];
    stack_t stack{};
    stack.ss_sp = alternate;
    stack.ss_size = sizeof alternate;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        ::sigaction(number, &action, nullptr);
}

class CurrentTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& test) override { remember(test, ""); }
    void OnTestEnd(const ::testing::TestInfo& test) override { remember(test, "after "); }
    static void remember(const ::testing::TestInfo& test, const char* prefix)
    {
        std::string name = std::string(prefix) + test.test_suite_name() + "." + test.name();
        name.resize(std::min(name.size(), sizeof g_test - 1));
        std::memcpy(g_test, name.c_str(), name.size() + 1);
    }
};

bool findGdb()
{
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/gdb";
        if (end > start && candidate.size() < sizeof g_gdb && ::access(candidate.c_str(), X_OK) == 0) {
            std::memcpy(g_gdb, candidate.c_str(), candidate.size() + 1);
            return true;
        }
        start = end + 1;
    }
    return false;
}

// A little before CTest ends the program, which its log shows only as a
// time-out after the last line written.
void startHangBound()
{
    const char* given = std::getenv("TEV_TEST_TIMEOUT");
    const long timeout = given ? std::strtol(given, nullptr, 10) : 0;
    if (timeout <= 0)
        return;
    const long margin = std::max(120L, timeout / 10);
    const long at = timeout > 2 * margin ? timeout - margin : timeout / 2;
    std::thread([at, timeout] {
        std::this_thread::sleep_for(std::chrono::seconds(at));
        const std::string why = "Hang bound: the program is still running after " + std::to_string(at) +
                                " s of the " + std::to_string(timeout) + " s CTest gives it";
        reportEveryThreadsStack(why.c_str());
    }).detach();
}

} // namespace

void reportEveryThreadsStack(const char* why)
{
    // One report at a time; another thread's waits for it.
    while (g_reporting.exchange(true))
        sleepMilliseconds(20);
    say("\n==== ");
    say(why);
    say(" (test: ");
    say(g_test);
    say(", process ");
    say(g_pid);
    say(")\n");
    if (!sayStacksFromGdb())
        sayOwnFrames();
    say("==== end of the report\n");
    g_reporting = false;
}

void reportCrashesAndHangs()
{
    if (g_program != 0 || ::testing::internal::InDeathTestChild())
        return;
    g_program = ::getpid();
    std::strncpy(g_pid, std::to_string(g_program).c_str(), sizeof g_pid - 1);
    g_stderr = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    findGdb();
    // Where the machine lets only a process's ancestors trace it (Yama's
    // ptrace scope 1), gdb, a child, may attach all the same.
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    // Loads the unwinder now, which would allocate in a signal handler.
    void* frame[1];
    ::backtrace(frame, 1);
    ::testing::UnitTest::GetInstance()->listeners().Append(new CurrentTest);
    installFatalSignalHandlers();
    startHangBound();
}

} // namespace Tev::Test
