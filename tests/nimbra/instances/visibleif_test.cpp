/*
 * Tests the conditions that show or hide inputs: text is compiled against a functor that resolves
 * names, giving a postfix program that evaluate reduces to visible or not. The first tests use
 * TableFunctor, whose values the test sets itself, to pin the grammar and the shape of programs.
 * The later ones load a cooked package and use live inputs, where isVisible follows the values as
 * they change.
 */
#include "LivePackage.h"

#include "nimbra/instances/GraphInstance.h"
#include "nimbra/instances/InputInstanceNumerical.h"
#include "nimbra/instances/VisibleIf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Nimbra;

namespace {

// Resolves a, c and t among a test's own values; nothere is unknown.
class TableFunctor : public VisibleIfFunctor {
public:
    bool isValid(const char* identifier) override
    {
        return std::strcmp(identifier, "a") == 0 || std::strcmp(identifier, "c") == 0
            || std::strcmp(identifier, "t") == 0;
    }
    // Input t is handed over as a boolean, so its 3 counts as 1 in arithmetic and "input.t + 1 ==
    // 2" holds. Only c checks the component: 0 and 1 are valid, from 2 on error is set, although a
    // token is still returned.
    VisibleIf::Token operator()(const char* identifier, std::uint32_t component, bool& error) override
    {
        error = false;
        VisibleIf::Token token;
        if (std::strcmp(identifier, "a") == 0) {
            token = VisibleIf::Token::makeNumber(float(a));
        } else if (std::strcmp(identifier, "t") == 0) {
            token = VisibleIf::Token::makeBool(t != 0);
        } else {
            error = component > 1;
            token = VisibleIf::Token::makeNumber(component == 1 ? c[1] : c[0]);
        }
        token.code = VisibleIf::InputComponentBase + std::int32_t(component);
        return token;
    }

    int a = 1;
    float c[2] = {0.0f, 1.0f};
    int t = 3;
};

// evaluate empties the program it is given, so each call compiles the text again.
bool visible(const char* text, TableFunctor& functor)
{
    VisibleIf::Program program = VisibleIf::compile(text, functor);
    return VisibleIf::evaluate(program);
}

} // namespace

TEST(VisibleIf, ExpressionsEvaluateAsWritten)
{
    struct Case {
        const char* text;
        bool expected;
    };
    // Several rows are chosen to fail under a wrong reading. Grouping from the right would make "8
    // - 2 - 1" 7 and "8 / 4 / 2" 4. 0 / 0 is NaN, unequal even to itself, and 1 / 0 is infinity.
    // c.x is 0 and c has no z, so "input.c.z > 0.5" is true through the error, not the comparison.
    // Likewise "(1 == 2" would be false if the open bracket were forgiven.
    const Case cases[] = {
        {"", true},
        {"   \t ", true},
        {"input.a == 1", true},
        {"input[\"a\"] == 1", true},
        {"input.a == 2", false},
        {"input.nothere", true},
        {"!input.nothere", false},
        {"-1 < 0", true},
        {"2 - -1 == 3", true},
        {"2 * 3 + 1 == 7", true},
        {"2 * (3 + 1) == 8", true},
        {"2 * [3 + 1] == 8", true},
        {"8 - 2 - 1 == 5", true},
        {"8 / 4 / 2 == 1", true},
        {"1 / 0 > 1000", true},
        {"0 / 0 == 0 / 0", false},
        {"0 / 0 != 0 / 0", true},
        {"1.5e1 == 15", true},
        {".5 + .5 == 1", true},
        {"1 < 2 && 2 < 1", false},
        {"1 < 2 || 2 < 1", true},
        {"true && false", false},
        {"false", false},
        {"input.c.y > 0.5", true},
        {"input.c.x > 0.5", false},
        {"input.c == 0", true},
        {"input.c.z > 0.5", true},
        {"input.t", true},
        {"input.t + 1 == 2", true},
        {"-input.t == -1", true},
        {"!input.a", false},
        // Prefix operators in a row nest.
        {"!!input.a", true},
        {"!!false", false},
        {"- -1 == 1", true},
        {"!-1", false},
        {"-!0 == -1", true},
        // Malformed text counts as visible.
        {"(1 == 2", true},
        {"1 == 2)", true},
        {"1 2", true},
        {"1 <", true},
        {"truex", true},
        {"input.c.xy == 0", true},
        {"input.c .y == 0", true},
        {"1 = 2", true},
        {"1 & 0", true},
        {"0 | 0", true},
        {"1 = = 2", true},
        {"input[\"a\" == 1", true},
        {"input.nothere.x == 5", true},
        {"0x10 == 0", true},
        {"inf > 0", true},
    };
    for (const Case& c : cases) {
        TableFunctor functor;
        EXPECT_EQ(visible(c.text, functor), c.expected) << c.text;
    }

    TableFunctor functor;
    functor.a = 0;
    EXPECT_TRUE(visible("!input.a", functor));
    functor.a = 5;
    EXPECT_FALSE(visible("!input.a", functor));
    // Names of up to 127 characters (a dollar sign included) are references;
    // an unknown one is the literal true. A longer name is no token.
    EXPECT_FALSE(visible(("!input." + std::string(127, 'n')).c_str(), functor));
    // The negation tells the cases apart: 127 characters give !true, which hides, while 128 make
    // the text malformed and so visible. Without it both would be visible.
    EXPECT_TRUE(visible(("!input." + std::string(128, 'n')).c_str(), functor));
    EXPECT_FALSE(visible("!input.$unknown", functor));
}

TEST(VisibleIf, CompiledProgramsArePostfix)
{
    TableFunctor functor;
    VisibleIf::Program program = VisibleIf::compile("1 + 2 * 3 == 7", functor);
    std::string shape;
    for (const VisibleIf::Token& token : program)
        shape += token.kind == VisibleIf::Token_Operator ? std::to_string(token.code) + " " : "v ";
    // Operators follow their operands: 10 multiplies 2 and 3, 8 adds the 1 to give 7, and 2
    // compares that with the last value.
    EXPECT_EQ(shape, "v v v 10 8 v 2 ");

    program = VisibleIf::compile("!!input.a", functor);
    ASSERT_EQ(program.size(), 3u);
    EXPECT_EQ(program[0].kind, VisibleIf::Token_Number);
    EXPECT_EQ(program[1].code, VisibleIf::Operator_Not);
    EXPECT_EQ(program[2].code, VisibleIf::Operator_Not);

    EXPECT_TRUE(VisibleIf::compile("(1", functor).empty());
    // Evaluating uses the tokens up. Malformed text also compiles to an empty program and counts
    // as visible, so a second call on this one would no longer test the condition.
    EXPECT_TRUE(VisibleIf::evaluate(program));
    EXPECT_TRUE(program.empty());
}

// The conditions of a real cooked description, against live input values.
TEST(VisibleIf, ConditionsOfACookedDescriptionFollowTheInputs)
{
    auto package = NimbraTest::loadCookedPackage("live.xml");
    ASSERT_EQ(package->graphs.size(), 1u);
    GraphInstance instance(package->graphs[0]);
    auto input = [&](std::uint32_t uid) { return instance.inputByUid(uid); };
    auto& roughness = dynamic_cast<InputInstanceNumerical<float>&>(*input(21));
    auto& tiling = dynamic_cast<InputInstanceNumerical<Math::Vector2<int>>&>(*input(22));
    auto& useMask = dynamic_cast<InputInstanceNumerical<int>&>(*input(23));

    EXPECT_TRUE(roughness.isVisible()); // no condition
    // The defaults decide here: roughness is 0.25, so its half of the && fails, while tiling is
    // {2, 3}, which just meets y >= 3 and makes (2 + 1) * 2 equal 6.
    EXPECT_FALSE(tiling.isVisible());   // roughness > 0.5 && useMask
    EXPECT_TRUE(useMask.isVisible());   // tiling.y >= 3 || !!useMask
    EXPECT_TRUE(input(24)->isVisible()); // names a component float2 lacks
    EXPECT_TRUE(input(25)->isVisible()); // (tiling.x + 1) * 2 == 6
    EXPECT_TRUE(input(26)->isVisible()); // unknown input

    roughness.setValue(0.75f);
    // roughness now passes, but useMask is still 0 and keeps tiling hidden.
    EXPECT_FALSE(tiling.isVisible());
    useMask.setValue(1);
    EXPECT_TRUE(tiling.isVisible());

    // tiling.y drops to 1, so useMask stays visible only through its own value of 1, and (5 + 1) *
    // 2 is 12, not 6. Setting useMask to 0 afterwards makes it hide itself.
    tiling.setValue({5, 1});
    EXPECT_TRUE(useMask.isVisible());
    EXPECT_FALSE(input(25)->isVisible());
    useMask.setValue(0);
    EXPECT_FALSE(useMask.isVisible());
}

// The functor of an input instance resolves names among its own graph only.
TEST(VisibleIf, DefaultFunctorResolvesAmongTheGraphsInputs)
{
    auto package = NimbraTest::loadCookedPackage("live.xml");
    ASSERT_EQ(package->graphs.size(), 1u);
    GraphInstance instance(package->graphs[0]);
    VisibleIf::DefaultFunctor functor(instance.inputByUid(21));
    EXPECT_TRUE(functor.isValid("tiling"));
    EXPECT_FALSE(functor.isValid("Tiling"));
    EXPECT_FALSE(functor.isValid("tilin"));

    // Starts as true, and the expected results alternate from call to call, so a call that left it
    // unwritten would be caught.
    bool error = true;
    VisibleIf::Token token = functor("tiling", 1, error);
    EXPECT_FALSE(error);
    // The token points at the input itself instead of copying its value, and its code carries the
    // component: 18 for component 1.
    EXPECT_EQ(token.kind, VisibleIf::Token_Input);
    EXPECT_EQ(token.code, 18);
    EXPECT_EQ(token.value.input, instance.inputByUid(22));
    functor("tiling", 2, error);
    EXPECT_TRUE(error);
    functor("roughness", 0, error);
    EXPECT_FALSE(error);
    functor("roughness", 1, error);
    EXPECT_TRUE(error);
    functor("title", 0, error); // strings count one component
    EXPECT_FALSE(error);
}
