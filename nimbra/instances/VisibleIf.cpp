/*
 * Decides whether an input is shown by compiling its condition text to postfix order and running
 * that on a stack. compile pulls tokens from readToken, which asks the functor to turn names into
 * input tokens, and reorders operators by precedence. Those tokens hold a pointer to the input,
 * and evaluate fetches the value through it, so the graph instance must outlive the program.
 * Errors lean towards showing: a text that does not compile gives an empty program, and evaluate
 * answers true for an empty or malformed one.
 */
#include "nimbra/instances/VisibleIf.h"

#include "nimbra/instances/GraphInstance.h"
#include "nimbra/instances/InputInstance.h"
#include "nimbra/instances/InputInstanceNumerical.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace Nimbra {

VisibleIfFunctor::~VisibleIfFunctor() = default;

namespace VisibleIf {

namespace {

// A longer name is a read error, which makes the whole condition compile to an empty program.
constexpr std::size_t kMaxNameLength = 127;

struct OperatorInfo {
    int operands;
    // A higher number binds tighter; compile compares these to decide which waiting operators go
    // out first.
    int precedence;
};

// Indexed by operator code.
constexpr OperatorInfo kOperators[] = {
    {2, 0}, {2, 1}, {2, 2}, {2, 2}, {2, 3}, {2, 3}, {2, 3}, {2, 3}, {2, 4},
    {2, 4}, {2, 5}, {2, 5}, {1, 6}, {1, 6}, {1, 6}, {0, 7}, {0, 7},
};

bool isBlank(char c)
{
    // Plain comparisons keep the result independent of the locale and well defined for negative
    // char values, which the C library's character tests do not accept.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_' || c == '$';
}

// Length of the unsigned decimal literal at `text`, 0 when there is none.
// Hexadecimal forms and the words for infinity and NaN are no numbers here.
std::size_t numberLength(const char* text)
{
    std::size_t at = 0;
    std::size_t digits = 0;
    while (isDigit(text[at]))
        ++at, ++digits;
    if (text[at] == '.') {
        ++at;
        while (isDigit(text[at]))
            ++at, ++digits;
    }
    // A lone "." has no digits and is no number, while ".5" and "5." both are.
    if (digits == 0)
        return 0;
    if (text[at] == 'e' || text[at] == 'E') {
        std::size_t exponent = at + 1;
        if (text[exponent] == '+' || text[exponent] == '-')
            ++exponent;
        // The exponent counts only when it has a digit. "2e3" has length 3, but "2e" has length 1
        // and its "e" is left for the next read, which fails.
        if (isDigit(text[exponent])) {
            while (isDigit(text[exponent]))
                ++exponent;
            at = exponent;
        }
    }
    return at;
}

// The nearest float of a literal that from_chars finds out of range: zero
// for a vanishing magnitude, infinity for an overflowing one.
float literalBeyondRange(const char* text, std::size_t length)
{
    bool nonZeroBeforePoint = false;
    for (std::size_t index = 0; index < length; ++index) {
        const char c = text[index];
        if (c == 'e' || c == 'E')
            return text[index + 1] == '-' ? 0.0f : INFINITY;
        if (c == '.')
            break;
        nonZeroBeforePoint = nonZeroBeforePoint || c != '0';
    }
    for (std::size_t index = 0; index < length; ++index) {
        if (text[index] == 'e' || text[index] == 'E')
            return text[index + 1] == '-' ? 0.0f : INFINITY;
    }
    // With no exponent, only a long run of digits can overflow and only a long run of zeros after
    // the point can vanish, so a non-zero digit before the point tells them apart.
    return nonZeroBeforePoint ? INFINITY : 0.0f;
}

bool isPrefix(std::int32_t code)
{
    // Relies on the prefix operator codes being neighbours.
    return code >= Operator_Negate && code <= Operator_Not;
}

float numericValue(const Token& token)
{
    switch (token.kind) {
    case Token_Bool:
        // Lets a bool take part in arithmetic and comparisons, so true == 1 holds and true + true
        // is 2.
        return token.value.boolean ? 1.0f : 0.0f;
    case Token_Number:
        return token.value.number;
    default:
        return 1.0f;
    }
}

bool truthValue(const Token& token)
{
    switch (token.kind) {
    case Token_Bool:
        return token.value.boolean != 0;
    case Token_Number:
        return token.value.number != 0.0f; // a NaN is true
    default:
        return true;
    }
}

// The current value of the input a token points at.
Token readInput(const Token& token)
{
    const InputInstanceBase* input = token.value.input;
    // An input that cannot be read as a number, such as an image or a text, counts as 0 and so as
    // false.
    if (!input)
        return Token::makeNumber(0.0f);
    const InputDescBase& desc = *input->desc();
    const auto* numeric = dynamic_cast<const InputInstanceNumericalBase*>(input);
    if (!numeric)
        return Token::makeNumber(0.0f);
    const std::uint32_t components = Details::componentCountOfType(desc.type);
    // Undoes the offset added by makeInput. A code below the base wraps to a huge unsigned number
    // and is rejected by the range test that follows.
    const std::uint32_t component = std::uint32_t(token.code - InputComponentBase);
    if (components == 0 || component >= components || numeric->getRawSize() < components * 4)
        return Token::makeNumber(0.0f);
    // Each component takes four bytes, so component 2 (z) starts at byte 8.
    const auto* bytes = static_cast<const unsigned char*>(numeric->getRawData()) + component * 4;
    switch (desc.type) {
    case InputType_Integer:
    case InputType_Integer2:
    case InputType_Integer3:
    case InputType_Integer4: {
        std::int32_t value;
        // Copied out because reading the bytes through a cast pointer could break alignment and
        // aliasing rules.
        std::memcpy(&value, bytes, 4);
        // A toggle button gives a bool, so any non-zero value compares equal to true; as a number,
        // 2 would not.
        if (desc.type == InputType_Integer && desc.guiWidget == Widget_Togglebutton)
            return Token::makeBool(value != 0);
        // Integers above 16777216 may round here, since a float holds 24 significant bits.
        return Token::makeNumber(float(value));
    }
    default: {
        float value;
        std::memcpy(&value, bytes, 4);
        return Token::makeNumber(value);
    }
    }
}

Token applyBinary(std::int32_t code, const Token& left, const Token& right)
{
    const float a = numericValue(left);
    const float b = numericValue(right);
    switch (code) {
    case Operator_Or:
        return Token::makeBool(truthValue(left) || truthValue(right));
    case Operator_And:
        return Token::makeBool(truthValue(left) && truthValue(right));
    case Operator_Equal:
        return Token::makeBool(a == b);
    case Operator_NotEqual:
        return Token::makeBool(a != b);
    case Operator_Greater:
        return Token::makeBool(a > b);
    case Operator_GreaterEqual:
        return Token::makeBool(a >= b);
    case Operator_Less:
        return Token::makeBool(a < b);
    case Operator_LessEqual:
        return Token::makeBool(a <= b);
    case Operator_Add:
        return Token::makeNumber(a + b);
    case Operator_Subtract:
        return Token::makeNumber(a - b);
    case Operator_Multiply:
        return Token::makeNumber(a * b);
    default:
        // Division by zero is not trapped: under IEEE rules 1 / 0 gives infinity and 0 / 0 gives
        // NaN, and both count as true.
        return Token::makeNumber(a / b);
    }
}

} // namespace

Token Token::makeBool(bool value)
{
    Token token;
    token.kind = Token_Bool;
    token.value.bits = 0;
    token.value.boolean = value ? 1 : 0;
    return token;
}

Token Token::makeNumber(float value)
{
    Token token;
    token.kind = Token_Number;
    token.value.bits = 0;
    token.value.number = value;
    return token;
}

Token Token::makeInput(const InputInstanceBase* input, std::uint32_t component)
{
    Token token;
    token.kind = Token_Input;
    // The component travels inside the code as an offset from InputComponentBase, and readInput
    // subtracts it again.
    token.code = InputComponentBase + std::int32_t(component);
    token.value.input = input;
    return token;
}

Token Token::makeOperator(std::int32_t code)
{
    Token token;
    token.kind = Token_Operator;
    token.code = code;
    return token;
}

ReadResult readToken(const char* text, std::size_t& consumed, Token& token, VisibleIfFunctor& functor)
{
    std::size_t at = 0;
    while (isBlank(text[at]))
        ++at;
    const char* start = text + at;
    auto produce = [&](const Token& made, std::size_t length) {
        token = made;
        // Counts the skipped blanks too, so the caller can advance by `consumed` alone: "  &&"
        // consumes 4.
        consumed = at + length;
        return Read_Token;
    };

    // Signs are split off before numbers are tried, so in "a -1" the minus reaches compile as an
    // operator and not as part of a literal.
    if (*start == '+' || *start == '-')
        return produce(Token::makeOperator(*start == '+' ? Operator_Add : Operator_Subtract), 1);

    if (const std::size_t length = numberLength(start)) {
        float value = 0.0f;
        const auto parsed = std::from_chars(start, start + length, value, std::chars_format::general);
        // from_chars leaves `value` untouched when the literal is out of range, so the 0 it
        // started with has to be replaced.
        if (parsed.ec == std::errc::result_out_of_range)
            value = literalBeyondRange(start, length);
        return produce(Token::makeNumber(value), length);
    }

    static const struct {
        char text[3];
        std::int32_t code;
    } kPairs[] = {{"||", Operator_Or},           {"&&", Operator_And},      {"==", Operator_Equal},
                  {"!=", Operator_NotEqual},     {">=", Operator_GreaterEqual}, {"<=", Operator_LessEqual}};
    // Tried before the single characters; otherwise ">=" would be read as ">" and the "=" left
    // over would be an error.
    for (const auto& pair : kPairs) {
        if (start[0] == pair.text[0] && start[1] == pair.text[1])
            return produce(Token::makeOperator(pair.code), 2);
    }

    switch (*start) {
    case '>':
        return produce(Token::makeOperator(Operator_Greater), 1);
    case '<':
        return produce(Token::makeOperator(Operator_Less), 1);
    case '*':
        return produce(Token::makeOperator(Operator_Multiply), 1);
    case '/':
        return produce(Token::makeOperator(Operator_Divide), 1);
    case '!':
        return produce(Token::makeOperator(Operator_Not), 1);
    case '(':
    // Square and round brackets produce the same codes, so compile does not tell them apart.
    case '[':
        return produce(Token::makeOperator(Operator_Open), 1);
    case ')':
    case ']':
        return produce(Token::makeOperator(Operator_Close), 1);
    default:
        break;
    }

    // The tests run left to right and stop at the first mismatch, so nothing beyond the
    // terminating null is read.
    if (std::strncmp(start, "input", 5) == 0 && (start[5] == '.' || (start[5] == '[' && start[6] == '"'))) {
        const bool bracketForm = start[5] == '[';
        const std::size_t nameStart = bracketForm ? 7 : 6;
        std::size_t nameEnd = nameStart;
        while (isNameCharacter(start[nameEnd]))
            ++nameEnd;
        const std::size_t nameLength = nameEnd - nameStart;
        if (nameLength == 0 || nameLength > kMaxNameLength)
            return Read_Error;
        std::size_t end = nameEnd;
        if (bracketForm) {
            if (start[end] != '"' || start[end + 1] != ']')
                return Read_Error;
            end += 2;
        }
        char name[kMaxNameLength + 1];
        std::memcpy(name, start + nameStart, nameLength);
        name[nameLength] = '\0';
        // A name the functor does not know stands for true instead of failing the whole condition.
        if (!functor.isValid(name))
            return produce(Token::makeBool(true), end);
        std::uint32_t component = 0;
        // Without a suffix the first component is used. For ".z" the component becomes 2 and `end`
        // moves past both characters.
        if (start[end] == '.') {
            const char* const letters = "xyzw";
            for (std::uint32_t index = 0; index < 4; ++index) {
                if (start[end + 1] == letters[index]) {
                    component = index;
                    end += 2;
                    break;
                }
            }
        }
        bool error = false;
        const Token resolved = functor(name, component, error);
        if (error)
            return Read_Error;
        return produce(resolved, end);
    }

    if (std::strncmp(start, "true", 4) == 0)
        return produce(Token::makeBool(true), 4);
    if (std::strncmp(start, "false", 5) == 0)
        return produce(Token::makeBool(false), 5);

    if (*start == '\0') {
        consumed = at;
        return Read_End;
    }
    return Read_Error;
}

// Reorders the text with an operator stack: values go straight to the program, operators wait
// until a weaker one, a closing bracket or the end releases them. "1 + 2 * 3 == 7" becomes 1 2 3 *
// + 7 ==, since == releases first * and then +.
Program compile(const char* text, VisibleIfFunctor& functor)
{
    Program program;
    if (!text)
        return program;
    std::vector<std::int32_t> stack;
    // Acts as if a bracket had just opened, so a sign at the very start is taken as a prefix.
    Token previous = Token::makeOperator(Operator_Open);
    const char* at = text;
    for (;;) {
        Token token;
        std::size_t consumed = 0;
        const ReadResult result = readToken(at, consumed, token, functor);
        if (result == Read_Error)
            return Program();
        if (result == Read_End)
            break;
        at += consumed;

        if (token.kind != Token_Operator) {
            program.push_back(token);
            previous = token;
            continue;
        }
        // A sign after an operator other than a closing bracket has no left operand. In "3 - -2"
        // the first minus follows a number and subtracts, the second negates, giving 3 2 Negate
        // Subtract, which is 5.
        if ((token.code == Operator_Add || token.code == Operator_Subtract) && previous.kind == Token_Operator
            && previous.code <= Operator_Open)
            token.code = token.code == Operator_Add ? Operator_Plus : Operator_Negate;

        if (token.code == Operator_Open) {
            stack.push_back(Operator_Open);
        } else if (token.code == Operator_Close) {
            for (;;) {
                // A closing bracket without an opening one makes the whole text invalid.
                if (stack.empty())
                    return Program();
                const std::int32_t top = stack.back();
                stack.pop_back();
                if (top == Operator_Open)
                    break;
                program.push_back(Token::makeOperator(top));
            }
        } else {
            // A prefix operator has no left operand, so nothing on the stack
            // can be complete yet: two of them in a row nest.
            if (!isPrefix(token.code)) {
                const int precedence = kOperators[token.code].precedence;
                // Equal precedence is released too, which makes operators group from the left: 8 /
                // 4 / 2 is 1, not 4. The test for an open bracket keeps operators outside it
                // waiting.
                while (!stack.empty() && stack.back() != Operator_Open
                       && kOperators[stack.back()].precedence >= precedence) {
                    program.push_back(Token::makeOperator(stack.back()));
                    stack.pop_back();
                }
            }
            stack.push_back(token.code);
        }
        previous = token;
    }
    while (!stack.empty()) {
        // A bracket still on the stack at the end was never closed.
        if (stack.back() == Operator_Open)
            return Program();
        program.push_back(Token::makeOperator(stack.back()));
        stack.pop_back();
    }
    return program;
}

bool evaluate(Program& program)
{
    if (program.empty())
        return true;
    std::vector<Token> stack;
    while (!program.empty()) {
        const Token token = program.front();
        // Running the program uses it up, so a second evaluate on the same object finds it empty
        // and returns true.
        program.pop_front();
        if (token.kind == Token_Input) {
            stack.push_back(readInput(token));
        } else if (token.kind == Token_Operator && token.code >= 0 && token.code <= Operator_Divide) {
            // compile does not count operands, so "1 +" gets this far and is caught here.
            if (stack.size() < 2)
                return true;
            // The right operand was pushed last and comes off first; swapping the two would turn 8
            // / 4 into 4 / 8.
            const Token right = stack.back();
            stack.pop_back();
            const Token left = stack.back();
            stack.pop_back();
            stack.push_back(applyBinary(token.code, left, right));
        } else if (token.kind == Token_Operator && isPrefix(token.code)) {
            if (stack.empty())
                return true;
            const Token operand = stack.back();
            stack.pop_back();
            if (token.code == Operator_Negate)
                stack.push_back(Token::makeNumber(-numericValue(operand)));
            else if (token.code == Operator_Plus)
                stack.push_back(Token::makeNumber(numericValue(operand)));
            else
                stack.push_back(Token::makeBool(!truthValue(operand)));
        } else {
            stack.push_back(token);
        }
    }
    // Two values without an operator, as in "1 2", leave two entries here, and the input is shown.
    if (stack.size() != 1)
        return true;
    return truthValue(stack.front());
}

DefaultFunctor::DefaultFunctor(const InputInstanceBase* instance)
    : m_instance(instance)
{
}

const InputInstanceBase* DefaultFunctor::find(const char* identifier) const
{
    if (!m_instance || !m_instance->graphInstance())
        return nullptr;
    const std::size_t length = std::strlen(identifier);
    for (const auto& input : m_instance->graphInstance()->inputs()) {
        const String& candidate = input->desc()->identifier;
        // The length is compared first, so a name that is only a prefix of an identifier does not
        // match. If two inputs share an identifier, the first in the list wins.
        if (candidate.size() == length && std::memcmp(candidate.data(), identifier, length) == 0)
            return input.get();
    }
    return nullptr;
}

bool DefaultFunctor::isValid(const char* identifier)
{
    return find(identifier) != nullptr;
}

Token DefaultFunctor::operator()(const char* identifier, std::uint32_t component, bool& error)
{
    error = false;
    const InputInstanceBase* input = find(identifier);
    if (!input) {
        // readToken asks isValid first, so this covers callers that use the functor directly.
        error = true;
        return Token::makeBool(true);
    }
    // Stays 1 for scalars and for kinds without numeric components; the latter pass here and read
    // as 0 in evaluate.
    std::uint32_t components = 1;
    switch (input->desc()->type) {
    case InputType_Float2:
    case InputType_Integer2:
        components = 2;
        break;
    case InputType_Float3:
    case InputType_Integer3:
        components = 3;
        break;
    case InputType_Float4:
    case InputType_Integer4:
        components = 4;
        break;
    default:
        break;
    }
    // Asking for .z of a two-component input sets the error; readToken then discards the returned
    // token and the condition does not compile.
    if (component >= components)
        error = true;
    return Token::makeInput(input, component);
}

} // namespace VisibleIf

} // namespace Nimbra
