/*
 * Passes diagnostic messages to every registered listener. Listeners add themselves to one shared
 * registry on construction and leave it on destruction, and the error, warning and verbose
 * functions all go through dispatch, which calls the listeners in registration order on the
 * sender's thread.
 */
#include "image/core/DebugListener.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

namespace Tev {

namespace {

struct Registry {
    std::mutex mutex; // guards listeners; held while listeners run
    std::vector<DebugListener*> listeners;
};

// Built on first use, so listeners that are global objects can register during start-up. Their
// constructors finish after it exists, so it is also destroyed after them.
Registry& registry()
{
    static Registry instance;
    return instance;
}

// Read and written without a lock: a stale mask only delays a verbose message.
int32_t g_verboseMask = 0;

const char* levelText(uint32_t level)
{
    switch (level) {
    case DebugLevelUnknown:
        return "Unknown";
    case DebugLevelVerbose:
        return "Verbose";
    case DebugLevelWarning:
        return "Warning";
    default:
        return "Error";
    }
}

const char* orEmpty(const char* text)
{
    return text ? text : "";
}

} // namespace

DebugListener::DebugListener()
{
    registerAgain();
}

DebugListener::~DebugListener()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Removes every entry of this listener, including those added by registerAgain, so no dangling
    // pointer remains.
    r.listeners.erase(std::remove(r.listeners.begin(), r.listeners.end(), this), r.listeners.end());
}

void DebugListener::registerAgain()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Duplicates are kept: a listener listed twice gets each message twice.
    r.listeners.push_back(this);
}

DebugListenerOStream::DebugListenerOStream(std::ostream& stream)
    : m_stream(stream)
{
}

void DebugListenerOStream::message(uint32_t level, const char* text, const char* sourceFile, int32_t line)
{
    // std::endl also flushes, so the line is out before dispatch continues.
    writeDebugLine(m_stream, level, text, sourceFile, line) << std::endl;
}

void dispatch(uint32_t level, const char* text, const char* sourceFile, int32_t line)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (DebugListener* listener : r.listeners)
        listener->message(level, text, sourceFile, line);
}

void debugError(const char* text, const char* sourceFile, int32_t line)
{
    dispatch(DebugLevelError, text, sourceFile, line);
}

void debugWarning(const char* text, const char* sourceFile, int32_t line)
{
    dispatch(DebugLevelWarning, text, sourceFile, line);
}

void debugVerbose(int32_t categoryBits, const char* text, const char* sourceFile, int32_t line)
{
    // One shared bit is enough to pass. The mask starts at 0, which silences all verbose messages.
    if (categoryBits & g_verboseMask)
        dispatch(DebugLevelVerbose, text, sourceFile, line);
}

void setDebugVerboseMask(int32_t mask)
{
    g_verboseMask = mask;
}

std::ostream& writeDebugLine(std::ostream& stream, uint32_t level, const char* text, const char* sourceFile,
                             int32_t line)
{
    // std::ostream prints integers through its own locale, which is "C" unless
    // someone imbued another: keep the digits plain either way.
    char digits[16];
    // The longest value, -2147483648, takes 11 characters and a terminator, so it fits.
    const int length = std::snprintf(digits, sizeof digits, "%d", static_cast<int>(line));
    stream << levelText(level) << " :: " << orEmpty(sourceFile) << ",l";
    stream.write(digits, length);
    stream << " :: " << orEmpty(text);
    return stream;
}

} // namespace Tev
