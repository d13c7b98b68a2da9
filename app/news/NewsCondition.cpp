/*
 * Builds display conditions and translates their operators between enum values and feed names.
 * Each name table is indexed by the matching enum, so an operator's value is its position there,
 * and a name not found yields the table's length, which is the enum's Invalid. The factory
 * functions assemble common comparisons whose left side names a dictionary variable in the text
 * form made by variableReference().
 */
#include "news/NewsCondition.h"

#include <iterator>

namespace Tevqt::News {

namespace {

// The order must follow ExprCondition::Operator: "date_sup" stands at index 12, the value of
// DateSup. An inserted name shifts those behind it and moves the length away from Invalid (15).
const char* const expressionNames[] = {"equal",       "inf",        "inf_or_equal",      "sup",      "sup_or_equal",
                                       "starts_with", "ends_with",  "contains",          "version_match",
                                       "date_equal",  "date_inf",   "date_inf_or_equal", "date_sup",
                                       "date_sup_or_equal", "exist"};
const char* const joinNames[] = {"and", "or"};

template <std::size_t N>
int indexOf(const char* const (&table)[N], const std::string& name)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (name == table[i])
            return static_cast<int>(i);
    }
    return static_cast<int>(N);
}

} // namespace

// For "os" and "name" the result is "os[name]".
std::string variableReference(const std::string& dictionaryName, const std::string& variableName)
{
    return dictionaryName + "[" + variableName + "]";
}

Condition::Condition() = default;
Condition::~Condition() = default;

ExprCondition::ExprCondition(std::string left, Operator op, std::string right)
    : left(std::move(left))
    , op(op)
    , right(std::move(right))
{
}

const char* ExprCondition::operatorName(int op)
{
    // The range check comes first, so Invalid (15) never indexes the table; it reads as "equal"
    // and does not convert back to Invalid.
    return op >= 0 && op < static_cast<int>(std::size(expressionNames)) ? expressionNames[op] : expressionNames[Equal];
}

ExprCondition::Operator ExprCondition::operatorFromName(const std::string& name)
{
    return static_cast<Operator>(indexOf(expressionNames, name));
}

std::shared_ptr<ExprCondition> ExprCondition::applicationVersionStartsWith(const std::string& text)
{
    return std::make_shared<ExprCondition>(variableReference(AppInfoDict::dictionaryName(), "version"), StartsWith, text);
}

std::shared_ptr<ExprCondition> ExprCondition::driverManufacturerIs(const std::string& text)
{
    return std::make_shared<ExprCondition>(variableReference("driver", "manufacturer"), Equal, text);
}

std::shared_ptr<ExprCondition> ExprCondition::driverVersionIs(const std::string& text)
{
    return std::make_shared<ExprCondition>(variableReference("driver", "version"), Equal, text);
}

std::shared_ptr<ExprCondition> ExprCondition::operatingSystemIs(OSDict::System system)
{
    // systemName() also supplies the value OSDict stores under "name", so both sides use the same
    // spelling, such as "linux".
    return std::make_shared<ExprCondition>(variableReference(OSDict::dictionaryName(), "name"), Equal,
                                           OSDict::systemName(system));
}

JoinCondition::JoinCondition(Operator op, ConditionList conditions)
    : op(op)
    , conditions(std::move(conditions))
{
}

const char* JoinCondition::operatorName(int op)
{
    return op == Or ? joinNames[Or] : joinNames[And];
}

JoinCondition::Operator JoinCondition::operatorFromName(const std::string& name)
{
    return static_cast<Operator>(indexOf(joinNames, name));
}

std::shared_ptr<JoinCondition> JoinCondition::allOf(const ConditionList& conditions)
{
    // The list is copied but its conditions are shared, so a later change to one shows in the join
    // too.
    return std::make_shared<JoinCondition>(And, conditions);
}

std::shared_ptr<JoinCondition> JoinCondition::bothOf(const std::shared_ptr<Condition>& first,
                                                     const std::shared_ptr<Condition>& second)
{
    return std::make_shared<JoinCondition>(And, ConditionList{first, second});
}

} // namespace Tevqt::News
