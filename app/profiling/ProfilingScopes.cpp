/*
 * Caches one timer token and one trace event per scope name, so the back end's create functions
 * run only on a name's first entry. Later entries go straight to the enter and start functions
 * with the stored numbers.
 */
#include "profiling/ProfilingScopes.h"

#include <QByteArray>

#include <memory>

namespace Tev::Profiling {

std::uint8_t enabled = 0;

namespace {

constexpr int cpuTimer = 0;

Backend defaultBackend()
{
    Backend made;
    // Copies of the back end share this counter, since the lambda holds a pointer to it. Counting
    // before returning makes the first token 1.
    auto next = std::make_shared<std::uint64_t>(0);
    made.createToken = [next](const char*, const char*, std::uint32_t, int) { return ++*next; };
    made.enterToken = [](std::uint64_t) {};
    return made;
}

} // namespace

Backend& backend()
{
    static Backend current = defaultBackend();
    return current;
}

void setBackend(Backend replacement)
{
    backend() = std::move(replacement);
}

void resetBackend()
{
    backend() = defaultBackend();
}

std::uint32_t scopeColour(const QString& name)
{
    std::uint32_t colour = 0;
    const QByteArray text = name.toUtf8();
    for (const char byte : text)
        colour = colour * 31u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(byte)));
    return colour;
}

ScopeRegistry& scopeRegistry()
{
    static ScopeRegistry registry;
    return registry;
}

bool enterScope(ScopeRegistry& registry, const QString& name)
{
    if (!enabled)
        return false;
    Backend& profilers = backend();
    auto token = registry.tokens.find(name);
    if (token == registry.tokens.end()) {
        const QByteArray text = name.toUtf8();
        // Without a create function 0 is stored, and the name is not tried again.
        const std::uint64_t made =
            profilers.createToken ? profilers.createToken("Task", text.constData(), scopeColour(name), cpuTimer) : 0;
        token = registry.tokens.insert(name, made);
    }
    if (profilers.enterToken)
        profilers.enterToken(token.value());

    auto event = registry.events.find(name);
    if (event == registry.events.end()) {
        const QByteArray text = name.toUtf8();
        const int made = profilers.createEvent ? profilers.createEvent(text.constData(), name.size()) : 0;
        event = registry.events.insert(name, made);
    }
    if (profilers.startEvent)
        profilers.startEvent(event.value());
    return true;
}

} // namespace Tev::Profiling
