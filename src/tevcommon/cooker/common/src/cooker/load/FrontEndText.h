// Texts shared by the front end's importers: translated messages with their
// detail lines, borrowed attribute strings and the debug-log source name.
#pragma once

#include "cooker/IntermStructs.h"
#include "data/tree/Attribute.h"

#include <QCoreApplication>
#include <QString>

#include <string>

namespace Tev::Cooker::Detail::FrontEnd {

inline constexpr char kSourceFile[] = "cookerdetailhandlefrontendimpl";

inline QString tr(const char* text)
{
    return QCoreApplication::translate("QObject", text);
}

// "\n   <label> <value>", the detail line of a message that ends with a colon.
inline QString detail(const char* label, const QString& value)
{
    return QStringLiteral("\n   ") + tr(label) + QLatin1Char(' ') + value;
}

inline Text textOf(const Tev::Data::Attribute<std::string>& attribute)
{
    return attribute.value().c_str();
}

inline Text textOrNull(const Tev::Data::Attribute<std::string>& attribute)
{
    return attribute.value().empty() ? nullptr : attribute.value().c_str();
}

} // namespace Tev::Cooker::Detail::FrontEnd
