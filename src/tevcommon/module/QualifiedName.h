// Text functions on qualified names of plug-ins and functions, where "::"
// separates scopes, "(" opens the arguments, "<" template arguments and "["
// array brackets.
#pragma once

#include <string>

namespace Tev::Module {

// Without one trailing "::".
std::string normalizedName(const std::string& text);
// The text before the last "(".
std::string withoutArguments(const std::string& text);
// "a::b" for "a::b::f<int>(x)"; "" for an unqualified name.
std::string nameScope(const std::string& text);
std::string normalizedScope(const std::string& text);
// "f" for "a::b::f(x)".
std::string unqualifiedName(const std::string& text);
// "f(x)" for "a::f(x)".
std::string nameWithArguments(const std::string& text);
std::string joinScope(const std::string& scope, const std::string& name);
// Appends "::" + name when the name is not empty.
void appendScope(std::string& text, const std::string& name);
std::string firstScope(const std::string& text);
std::string afterFirstScope(const std::string& text);
bool isWithinScope(const std::string& name, const std::string& scope);
bool hasSingleScope(const std::string& text);
// The number of comma-separated arguments between the last "(" and ")".
int argumentCount(const std::string& text);

} // namespace Tev::Module
