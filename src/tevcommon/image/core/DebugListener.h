// Process-wide diagnostics channel of the low-level image and cooker code: every
// live listener receives each message; used from any thread (one registry mutex).
#pragma once

#include <cstdint>
#include <ostream>

namespace Tev {

enum DebugLevel : uint32_t {
    DebugLevelUnknown = 0,
    DebugLevelVerbose = 1,
    DebugLevelWarning = 2,
    DebugLevelError = 3
};

// Registers itself for its whole lifetime. `message` runs with the registry
// mutex held: it must not send messages nor create or destroy listeners.
class DebugListener {
public:
    DebugListener();
    virtual ~DebugListener();
    DebugListener(const DebugListener&) = delete;
    DebugListener& operator=(const DebugListener&) = delete;

    virtual void message(uint32_t level, const char* text, const char* sourceFile, int32_t line) = 0;

protected:
    // Adds this listener once more (a listener may be listed several times).
    void registerAgain();
};

// Writes each message as one line to a stream that must outlive the listener.
class DebugListenerOStream : public DebugListener {
public:
    explicit DebugListenerOStream(std::ostream& stream);
    void message(uint32_t level, const char* text, const char* sourceFile, int32_t line) override;

private:
    std::ostream& m_stream;
};

void dispatch(uint32_t level, const char* text, const char* sourceFile, int32_t line);
void debugError(const char* text, const char* sourceFile, int32_t line);
void debugWarning(const char* text, const char* sourceFile, int32_t line);
void debugVerbose(int32_t categoryBits, const char* text, const char* sourceFile, int32_t line);
void setDebugVerboseMask(int32_t mask);
// The text of one message line without its end of line.
std::ostream& writeDebugLine(std::ostream& stream, uint32_t level, const char* text, const char* sourceFile,
                             int32_t line);

} // namespace Tev
