/*
 * Cuts and joins qualified names by plain text search, with no parsing of nested brackets.
 * nameScope finds where the scope ends, and the functions that return the last name, with or
 * without arguments, remove that scope through afterScope. The functions on the first scope look
 * only for the first "::", so they also see one inside arguments.
 */
#include "module/QualifiedName.h"

#include <algorithm>

namespace Tev::Module {

namespace {

const std::string kScope = "::";

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool startsWith(const std::string& text, const std::string& head)
{
    return text.compare(0, head.size(), head) == 0;
}

// What follows the scope of `text` and the "::" after it.
std::string afterScope(const std::string& text)
{
    // For "a::b::f(x)" the scope is "a::b", the rest "::f(x)", and dropping the separator leaves
    // "f(x)".
    const std::string scope = normalizedScope(text);
    std::string rest = text.substr(std::min(scope.size(), text.size()));
    if (startsWith(rest, kScope))
        rest.erase(0, kScope.size());
    return rest;
}

} // namespace

std::string normalizedName(const std::string& text)
{
    return endsWith(text, kScope) ? text.substr(0, text.size() - kScope.size()) : text;
}

std::string withoutArguments(const std::string& text)
{
    const std::size_t paren = text.rfind('(');
    return paren == std::string::npos ? text : text.substr(0, paren);
}

std::string nameScope(const std::string& text)
{
    // Arguments go first, so a "::" inside them is not taken for a scope separator.
    std::string name = withoutArguments(text);
    std::size_t cut = name.find('[');
    std::size_t angle = name.find('<');
    // A "<" right after "::" belongs to a name, not to template arguments: "a::<x>::f" is not cut
    // here and yields the scope "a::<x>".
    while (angle != std::string::npos && angle >= 2 && name.compare(angle - 2, 2, kScope) == 0)
        angle = name.find('<', angle + 1);
    // npos is the largest value, so the minimum is the nearer of the positions that were found.
    cut = std::min(cut, angle);
    if (cut != std::string::npos)
        name.resize(cut);
    const std::size_t last = name.rfind(kScope);
    return last == std::string::npos ? std::string() : name.substr(0, last);
}

std::string normalizedScope(const std::string& text)
{
    return normalizedName(nameScope(text));
}

std::string unqualifiedName(const std::string& text)
{
    std::string rest = afterScope(text);
    const std::size_t paren = rest.rfind('(');
    if (paren != std::string::npos)
        rest.resize(paren);
    return rest;
}

std::string nameWithArguments(const std::string& text)
{
    return afterScope(text);
}

std::string joinScope(const std::string& scope, const std::string& name)
{
    if (name.empty())
        return scope;
    // A name that brings its own leading "::" gets no second one; an empty scope still turns "f"
    // into "::f".
    return normalizedName(startsWith(name, kScope) ? scope + name : scope + kScope + name);
}

void appendScope(std::string& text, const std::string& name)
{
    if (!name.empty())
        text += kScope + name;
}

std::string firstScope(const std::string& text)
{
    const std::size_t found = text.find(kScope);
    return found == std::string::npos ? text : text.substr(0, found);
}

std::string afterFirstScope(const std::string& text)
{
    const std::size_t found = text.find(kScope);
    return found == std::string::npos ? text : text.substr(found + kScope.size());
}

bool isWithinScope(const std::string& name, const std::string& scope)
{
    // The added "::" keeps "ab::f" out of scope "a".
    return name == scope || startsWith(name, scope + kScope);
}

bool hasSingleScope(const std::string& text)
{
    const std::string scope = normalizedScope(text);
    return !scope.empty() && scope.find(kScope) == std::string::npos;
}

int argumentCount(const std::string& text)
{
    const std::size_t open = text.rfind('(');
    const std::size_t close = text.rfind(')');
    // Covers "f()" and missing or misplaced parentheses; otherwise "f(x,y)" has one comma and so
    // two arguments.
    if (open == std::string::npos || close == std::string::npos || close <= open + 1)
        return 0;
    return static_cast<int>(std::count(text.begin() + static_cast<std::ptrdiff_t>(open) + 1,
                                       text.begin() + static_cast<std::ptrdiff_t>(close), ','))
        + 1;
}

} // namespace Tev::Module
