// The small expression language of visible-if conditions: a text that
// compares the current values of a graph's inputs and tells a user interface
// whether to show a control. It has no side effects and reports no errors:
// text it cannot make sense of counts as true, so a control is shown rather
// than hidden.
#pragma once

#include "nimbra/Memory.h"

#include <cstddef>
#include <cstdint>
#include <deque>

namespace Nimbra {

class InputInstanceBase;

namespace VisibleIf {

enum TokenKind : std::int32_t {
    Token_Bool = 0,
    Token_Number = 1,
    Token_Input = 2,
    Token_Operator = 3,
};

enum OperatorCode : std::int32_t {
    Operator_Or = 0,
    Operator_And = 1,
    Operator_Equal = 2,
    Operator_NotEqual = 3,
    Operator_Greater = 4,
    Operator_GreaterEqual = 5,
    Operator_Less = 6,
    Operator_LessEqual = 7,
    Operator_Add = 8,
    Operator_Subtract = 9,
    Operator_Multiply = 10,
    Operator_Divide = 11,
    Operator_Negate = 12,
    Operator_Plus = 13,
    Operator_Not = 14,
    Operator_Open = 15,
    Operator_Close = 16,
};

// `code` of an input token: this plus the component index.
constexpr std::int32_t InputComponentBase = 17;

struct Token {
    std::int32_t kind = Token_Bool;
    // The operator code, or InputComponentBase plus the component of an input.
    std::int32_t code = 0;
    union Value {
        std::uint8_t boolean;
        float number;
        const InputInstanceBase* input; // not owned
        std::uint64_t bits;
    } value{};

    static Token makeBool(bool value);
    static Token makeNumber(float value);
    static Token makeInput(const InputInstanceBase* input, std::uint32_t component);
    static Token makeOperator(std::int32_t code);
};

// Postfix order, consumed from the front. Input tokens point at live input
// instances, so a program is evaluated at once and never kept.
using Program = std::deque<Token, aligned_allocator<Token>>;

} // namespace VisibleIf

// Resolves the input references of an expression.
class VisibleIfFunctor {
public:
    virtual ~VisibleIfFunctor();
    virtual bool isValid(const char* identifier) = 0;
    // Called only after isValid answered true for the identifier. Clears
    // `error` first and sets it when the reference cannot be used; returns an
    // input token or a literal holding the current value, with `code`
    // InputComponentBase plus the component either way.
    virtual VisibleIf::Token operator()(const char* identifier, std::uint32_t component, bool& error) = 0;
};

namespace VisibleIf {

enum ReadResult {
    Read_Token,
    Read_End,
    Read_Error,
};

// One token from `text`; `consumed` counts the white space before it too.
ReadResult readToken(const char* text, std::size_t& consumed, Token& token, VisibleIfFunctor& functor);

// Empty when the text is malformed; the functor is used only during the call.
Program compile(const char* text, VisibleIfFunctor& functor);
// Consumes the program; an empty one, too few operands or leftover values
// give true.
bool evaluate(Program& program);

// Resolves identifiers among the inputs of one input instance's graph
// instance, first match in input order, exact and case-sensitive.
class DefaultFunctor : public VisibleIfFunctor {
public:
    explicit DefaultFunctor(const InputInstanceBase* instance);

    bool isValid(const char* identifier) override;
    Token operator()(const char* identifier, std::uint32_t component, bool& error) override;

private:
    const InputInstanceBase* find(const char* identifier) const;

    const InputInstanceBase* m_instance;
};

} // namespace VisibleIf

} // namespace Nimbra
