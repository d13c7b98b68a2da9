// Named scopes through a recording back end: nothing while off, one token
// and one event per name, the colour of a name.
#include "profiling/ProfilingScopes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tev::Profiling;

namespace {

// Takes the place of a profiler and notes each call it receives. The functions it hands out
// capture this object, so it must outlive their use as the back end; the fixture's TearDown()
// resets the back end before its members are destroyed.
struct Recorder {
    struct Token {
        std::string group;
        std::string name;
        std::uint32_t colour;
        int timerKind;
    };
    std::vector<Token> tokens;
    std::vector<std::uint64_t> entered;
    std::vector<std::pair<std::string, int>> events;
    std::vector<int> started;

    Backend backend(bool withTraceEntries)
    {
        Backend made;
        made.createToken = [this](const char* group, const char* name, std::uint32_t colour, int kind) {
            tokens.push_back({group, name, colour, kind});
            // Tokens start at 1001 and events at 1, so a mix-up of the two kinds of number would
            // show in the expectations.
            return static_cast<std::uint64_t>(1000 + tokens.size());
        };
        made.enterToken = [this](std::uint64_t token) { entered.push_back(token); };
        // Left unset, the two event functions stand for a back end without a trace collector.
        if (withTraceEntries) {
            made.createEvent = [this](const char* name, int length) {
                events.emplace_back(name, length);
                return static_cast<int>(events.size());
            };
            made.startEvent = [this](int event) { started.push_back(event); };
        }
        return made;
    }
};

class ProfilingScopesTest : public ::testing::Test {
protected:
    // The switch and the back end are global, so both are put back here, or the next test would
    // start with profiling on and call into a destroyed recorder.
    void TearDown() override
    {
        enabled = 0;
        resetBackend();
    }
    ScopeRegistry registry;
    Recorder recorder;
};

} // namespace

TEST_F(ProfilingScopesTest, TheColourIsThe31PolynomialOverTheSignedBytes)
{
    // Each step multiplies by 31 and adds the next byte: 84, 2701, 83846, 2599333, 80579372 for
    // "Task1".
    EXPECT_EQ(scopeColour(QStringLiteral("Task1")), 80579372u);
    EXPECT_EQ(scopeColour(QString()), 0u);
    EXPECT_EQ(scopeColour(QStringLiteral("A")), 65u);
    // "é" is the bytes 0xC3 0xA9, signed -61 and -87.
    EXPECT_EQ(scopeColour(QStringLiteral("é")), static_cast<std::uint32_t>(-61 * 31 - 87));
}

// The back end is complete, so the switch alone is what keeps the registry and the recorder empty.
TEST_F(ProfilingScopesTest, WhileOffNothingIsMade)
{
    setBackend(recorder.backend(true));
    EXPECT_FALSE(enterScope(registry, QStringLiteral("Task1")));
    EXPECT_TRUE(registry.tokens.isEmpty());
    EXPECT_TRUE(registry.events.isEmpty());
    EXPECT_TRUE(recorder.tokens.empty());
    EXPECT_TRUE(recorder.entered.empty());
}

TEST_F(ProfilingScopesTest, EachNameGetsOneTokenAndOneEventEnteredEachTime)
{
    enabled = 1;
    setBackend(recorder.backend(true));
    EXPECT_TRUE(enterScope(registry, QStringLiteral("Task1")));
    EXPECT_TRUE(enterScope(registry, QStringLiteral("Task1")));
    EXPECT_TRUE(enterScope(registry, QStringLiteral("Évaluation")));

    ASSERT_EQ(recorder.tokens.size(), 2u);
    EXPECT_EQ(recorder.tokens[0].group, "Task");
    EXPECT_EQ(recorder.tokens[0].name, "Task1");
    EXPECT_EQ(recorder.tokens[0].colour, 80579372u);
    EXPECT_EQ(recorder.tokens[0].timerKind, 0);
    // The second entry of "Task1" finds its token in the registry and enters 1001 again without
    // creating another.
    EXPECT_EQ(recorder.entered, (std::vector<std::uint64_t>{1001, 1001, 1002}));
    // "Évaluation" has 10 UTF-16 units but 11 bytes in UTF-8, so a length taken from the encoded
    // text would fail below.
    ASSERT_EQ(recorder.events.size(), 2u);
    // The length counts UTF-16 code units, the text is UTF-8.
    EXPECT_EQ(recorder.events[1], std::make_pair(std::string("Évaluation"), 10));
    EXPECT_EQ(recorder.started, (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(registry.tokens.value(QStringLiteral("Task1")), 1001u);
    EXPECT_EQ(registry.events.value(QStringLiteral("Évaluation")), 2);
}

TEST_F(ProfilingScopesTest, WithoutATraceCollectorEventsAreZero)
{
    enabled = 1;
    setBackend(recorder.backend(false));
    EXPECT_TRUE(enterScope(registry, QStringLiteral("Task1")));
    // The default of -1 tells a stored zero from a name that was never registered.
    EXPECT_EQ(registry.events.value(QStringLiteral("Task1"), -1), 0);
    EXPECT_EQ(recorder.tokens.size(), 1u);

    // The default back end, without any profiler, still numbers the tokens.
    resetBackend();
    // Starts empty, so both tokens must come from the default back end. Resetting the back end
    // leaves profiling switched on.
    ScopeRegistry fresh;
    EXPECT_TRUE(enterScope(fresh, QStringLiteral("A")));
    EXPECT_TRUE(enterScope(fresh, QStringLiteral("B")));
    EXPECT_NE(fresh.tokens.value(QStringLiteral("A")), fresh.tokens.value(QStringLiteral("B")));
    // Repeated calls must return the same registry object.
    EXPECT_EQ(&scopeRegistry(), &scopeRegistry());
}
