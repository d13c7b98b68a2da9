// Named profiling scopes: the registry that turns a scope name into a
// profiler timer token and a trace event, each made once, and the entry into
// a named scope. The profilers are reached through a small back end of
// function entries; without a profiler in the build the default back end
// only hands out token numbers and has no trace entries. Main thread only:
// the registry and the back end take no locks.
#pragma once

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>

namespace Tev::Profiling {

// Switches the instrumentation on (non-zero) and off; set by the OpenGL base module.
extern std::uint8_t enabled;

// The profilers' operations that scopes use. The two trace entries may be
// empty (no trace collector).
struct Backend {
    std::function<std::uint64_t(const char* group, const char* name, std::uint32_t colour, int timerKind)> createToken;
    std::function<void(std::uint64_t token)> enterToken;
    std::function<int(const char* name, int length)> createEvent;
    std::function<void(int event)> startEvent;
};

// The process's back end (the default one until replaced).
Backend& backend();
void setBackend(Backend replacement);
void resetBackend();

// The colour of a scope: colour = colour * 31 + byte over the signed bytes of
// the name's UTF-8 text, in wrapping 32-bit arithmetic.
std::uint32_t scopeColour(const QString& name);

struct ScopeRegistry {
    QHash<QString, int> events;
    QHash<QString, std::uint64_t> tokens;
};

ScopeRegistry& scopeRegistry();

// Enters the named scope, making its token and event on first use; false
// (and nothing made) while the instrumentation is off.
bool enterScope(ScopeRegistry& registry, const QString& name);

} // namespace Tev::Profiling
