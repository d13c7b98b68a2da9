#include "link/LinkPlatform.h"

#include <ctime>

namespace SorbexLink {

int createThread(Thread* thread, ThreadMain main, void* argument)
{
    thread->running = pthread_create(&thread->handle, nullptr, main, argument) == 0;
    return thread->running ? 0 : 1;
}

void joinThread(Thread* thread)
{
    if (!thread->running)
        return;
    pthread_join(thread->handle, nullptr);
    thread->running = false;
    thread->handle = pthread_t{};
}

void sleepMilliseconds(int milliseconds)
{
    timespec duration{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&duration, &duration) != 0) {
    }
}

std::int64_t monotonicMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace SorbexLink
