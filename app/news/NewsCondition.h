// Display conditions of news records: comparisons of an operand with a value
// and "and"/"or" joins of conditions. Data only: nothing in the program
// evaluates them. Handled through std::shared_ptr; a condition may be shared
// by several records.
#pragma once

#include "news/NewsDictionary.h"

#include <memory>
#include <string>
#include <vector>

namespace Tevqt::News {

// The operand text naming a dictionary variable: "dictionary[variable]".
std::string variableReference(const std::string& dictionaryName, const std::string& variableName);

class Condition {
public:
    Condition();
    virtual ~Condition();

    bool negated = false;
};

class ExprCondition : public Condition {
public:
    enum Operator {
        Equal = 0,
        Inf = 1,
        InfOrEqual = 2,
        Sup = 3,
        SupOrEqual = 4,
        StartsWith = 5,
        EndsWith = 6,
        Contains = 7,
        VersionMatch = 8,
        DateEqual = 9,
        DateInf = 10,
        DateInfOrEqual = 11,
        DateSup = 12,
        DateSupOrEqual = 13,
        Exist = 14,
        Invalid = 15,
    };

    ExprCondition(std::string left, Operator op, std::string right);

    // Outside 0 to 14 the name is "equal".
    static const char* operatorName(int op);
    // Exact, case-sensitive; Invalid for any other text.
    static Operator operatorFromName(const std::string& name);

    static std::shared_ptr<ExprCondition> applicationVersionStartsWith(const std::string& text);
    static std::shared_ptr<ExprCondition> driverManufacturerIs(const std::string& text);
    static std::shared_ptr<ExprCondition> driverVersionIs(const std::string& text);
    static std::shared_ptr<ExprCondition> operatingSystemIs(OSDict::System system);

    std::string left;
    Operator op;
    std::string right;
};

class JoinCondition : public Condition {
public:
    enum Operator { And = 0, Or = 1, Invalid = 2 };
    using ConditionList = std::vector<std::shared_ptr<Condition>>;

    JoinCondition(Operator op, ConditionList conditions);

    // Outside 0 and 1 the name is "and".
    static const char* operatorName(int op);
    static Operator operatorFromName(const std::string& name);

    static std::shared_ptr<JoinCondition> allOf(const ConditionList& conditions);
    static std::shared_ptr<JoinCondition> bothOf(const std::shared_ptr<Condition>& first,
                                                 const std::shared_ptr<Condition>& second);

    Operator op;
    ConditionList conditions;
};

} // namespace Tevqt::News
