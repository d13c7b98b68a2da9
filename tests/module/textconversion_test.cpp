/*
 * Checks the conversions between text and numbers, along with splitting at a character. Printing
 * and floating-point reading are also run under a locale that writes a decimal comma, since the C
 * library's own conversions follow the process locale and these must not. The readers take the
 * longest leading number and report success through an optional flag; on failure they return zero
 * or false.
 */
#include "module/TextConversion.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

#include <limits>

using namespace Tev::Module;

namespace {

// split appends to the vector it is given, so this wrapper starts from an empty one to make a
// single call comparable.
std::vector<std::string> splitted(const std::string& text, char delimiter, bool skipEmpty)
{
    std::vector<std::string> pieces;
    split(text, delimiter, skipEmpty, pieces);
    return pieces;
}

using Pieces = std::vector<std::string>;

} // namespace

TEST(TextConversion, SplitKeepsLeadingAndInnerEmptyPiecesButNoTrailingOne)
{
    // A delimiter at the end closes the last piece without opening another, so "a/b/" gives two
    // pieces and "/" gives one empty piece. Empty text gives none.
    EXPECT_EQ(splitted("a/b/", '/', false), (Pieces{"a", "b"}));
    EXPECT_EQ(splitted("/a", '/', false), (Pieces{"", "a"}));
    EXPECT_EQ(splitted("", '/', false), Pieces{});
    EXPECT_EQ(splitted("a//b", '/', true), (Pieces{"a", "b"}));
    EXPECT_EQ(splitted("a//b", '/', false), (Pieces{"a", "", "b"}));
    EXPECT_EQ(splitted("abc", '/', false), (Pieces{"abc"}));
    EXPECT_EQ(splitted("/", '/', false), (Pieces{""}));

    // Pieces already in the vector stay in front of the new ones.
    std::vector<std::string> appended{"x"};
    split("u?v", '?', false, appended);
    EXPECT_EQ(appended, (Pieces{"x", "u", "v"}));
}

TEST(TextConversion, NumbersPrintInGeneralNotationIndependentOfLocale)
{
    struct Case {
        std::string expected;
        std::string actual;
    };
    // A function rather than a stored table, so the conversions run again on the second pass; a
    // table would only compare strings made under the first locale.
    const auto cases = [] {
        return std::vector<Case>{
            {"0.100000001", floatToText(0.1f, -1)},
            {"3.402823466e+38", floatToText(std::numeric_limits<float>::max(), -1)},
            {"-3.402823466e+38", floatToText(-std::numeric_limits<float>::max(), -1)},
            {"0.100000000000000006", doubleToText(0.1, -1)},
            {"1", floatToText(1.0f, -1)},
            {"0.5", floatToText(0.5f, -1)},
            {"1e+10", floatToText(1e10f, -1)},
            {"9.99999975e-06", floatToText(1e-5f, -1)},
            {"1.5", doubleToText(1.5, 3)},
            {"1.23e+05", doubleToText(123456.0, 3)},
            {"0.000100000000000000005", doubleToText(0.0001, -1)},
            {"0.0001", doubleToText(0.0001, 6)},
            {"1e-05", doubleToText(0.00001, 6)},
            {"-0", floatToText(-0.0f, -1)},
            {"nan", floatToText(std::numeric_limits<float>::quiet_NaN(), -1)},
            {"inf", doubleToText(std::numeric_limits<double>::infinity(), -1)},
        };
    };
    // A precision of -1 asks for enough digits to read the number back: 0.1f prints nine and 0.1
    // prints eighteen. A positive precision counts significant digits, so 123456 with 3 becomes
    // 1.23e+05.
    for (const auto& c : cases())
        EXPECT_EQ(c.actual, c.expected);

    Tev::Test::ScopedLocale comma(Tev::Test::commaDecimalLocale());
    // Without the comma locale the second pass would repeat the first and prove nothing, so the
    // test fails instead of going on.
    ASSERT_TRUE(comma.available());
    for (const auto& c : cases())
        EXPECT_EQ(c.actual, c.expected) << "under the comma-decimal locale";
}

TEST(TextConversion, BoolAcceptsOnlyTheFourExactWords)
{
    // There is no trimming and no case folding. A refused text also returns false, so only the
    // flag tells it from a real "false".
    const struct {
        const char* text;
        bool value;
        bool ok;
    } cases[] = {
        {"1", true, true},      {"true", true, true},   {"0", false, true},   {"false", false, true},
        {"True", false, false}, {" true", false, false}, {"TRUE", false, false}, {"", false, false},
        {"2", false, false},    {"true ", false, false},
    };
    for (const auto& c : cases) {
        // The flag starts as the opposite of what is expected, so a reader that forgets to write
        // it fails the check.
        bool ok = !c.ok;
        EXPECT_EQ(boolFromText(c.text, &ok), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
    EXPECT_TRUE(boolFromText("true"));
}

TEST(TextConversion, IntegersReadTheLeadingNumberAndFailOutOfRange)
{
    // Leading spaces and a sign are allowed and text after the digits is ignored. A number out of
    // range is not clamped: 2147483648 is one above the maximum and gives 0 with a failed flag.
    const struct {
        const char* text;
        std::int32_t value;
        bool ok;
    } ints[] = {
        {"12abc", 12, true},
        {"abc", 0, false},
        {"99999999999", 0, false},
        {"", 0, false},
        {"  -42", -42, true},
        {"+7", 7, true},
        {"2147483647", 2147483647, true},
        {"-2147483648", std::numeric_limits<std::int32_t>::min(), true},
        {"2147483648", 0, false},
        {"-", 0, false},
    };
    for (const auto& c : ints) {
        bool ok = !c.ok;
        EXPECT_EQ(intFromText(c.text, &ok), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }

    // A minus sign wraps around modulo 2^32, as in C: -1 gives 4294967295 and -4294967295 gives 1.
    // The range check looks at the number before negation, so -4294967296 is refused.
    const struct {
        const char* text;
        std::uint32_t value;
        bool ok;
    } uints[] = {
        {"-1", 4294967295u, true},
        {"4294967295", 4294967295u, true},
        {"4294967296", 0u, false},
        {"-4294967295", 1u, true},
        {"-4294967296", 0u, false},
        {"18446744073709551615", 0u, false},
        {"x", 0u, false},
        {" 5 apples", 5u, true},
    };
    for (const auto& c : uints) {
        bool ok = !c.ok;
        EXPECT_EQ(uintFromText(c.text, &ok), c.value) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
    }
}

TEST(TextConversion, FloatingReadersFollowTheCRulesWithADotUnderAnyLocale)
{
    Tev::Test::ScopedLocale comma(Tev::Test::commaDecimalLocale());
    ASSERT_TRUE(comma.available());

    bool ok = false;
    EXPECT_EQ(doubleFromText(" 1.5", &ok), 1.5);
    EXPECT_TRUE(ok);
    // Overflow fails and gives 0, not infinity, although infinity written out as text is accepted
    // further down.
    EXPECT_EQ(doubleFromText("1e999", &ok), 0.0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(doubleFromText("", &ok), 0.0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(doubleFromText("2.25xyz", &ok), 2.25);
    EXPECT_TRUE(ok);
    // Under the process locale "1,5" would read as 1.5; here the comma ends the number.
    EXPECT_EQ(doubleFromText("1,5", &ok), 1.0);
    EXPECT_TRUE(ok);
    // Hexadecimal is accepted as in strtod, so "0x10" reads as 16 and does not stop after the 0.
    EXPECT_EQ(doubleFromText("0x10", &ok), 16.0);
    EXPECT_TRUE(ok);

    EXPECT_EQ(floatFromText("0.100000001", &ok), 0.1f);
    EXPECT_TRUE(ok);
    // 1e39 would fit a double but lies above the largest float, so the float reader has to check
    // its own range.
    EXPECT_EQ(floatFromText("1e39", &ok), 0.0f);
    EXPECT_FALSE(ok);
    // This is the text that floatToText prints for the largest float; it must read back exactly
    // and not count as overflow.
    EXPECT_EQ(floatFromText("3.402823466e+38", &ok), std::numeric_limits<float>::max());
    EXPECT_TRUE(ok);
    EXPECT_TRUE(std::isinf(floatFromText("-inf", &ok)));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(std::isnan(doubleFromText("nan", &ok)));
    EXPECT_TRUE(ok);
    // Starts like "nan" but is not a number, so it has to fail.
    EXPECT_EQ(floatFromText("none", &ok), 0.0f);
    EXPECT_FALSE(ok);
}
