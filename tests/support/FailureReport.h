// What a test program that crashes or hangs leaves in its output: the test
// it was running and the stack of every thread, told on the standard error
// the program started with (a test capturing its own stderr does not hide
// it). A fatal signal, a HangWatch that ends the program and the program's
// own hang bound report this way; without it such an end left a bare exit
// code, or nothing, in CTest's log.
#pragma once

namespace Tev::Test {

// Made once in `main`, after GoogleTest has read its flags and before the
// tests run: reports fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT)
// of this process before their default action, and, when the environment
// gives the bound CTest ends the program at (TEV_TEST_TIMEOUT, seconds),
// every thread's stack a little before it. Does nothing in a death test's
// child, whose end is what its parent checks.
void reportCrashesAndHangs();

// Writes `why`, the test running and every thread's stack (gdb attached to
// this process; the calling thread's own frames when gdb cannot be run).
// Safe in a signal handler.
void reportEveryThreadsStack(const char* why);

} // namespace Tev::Test
