/*
 * Collects cook messages, echoes each one to the debug log and keeps the highest level seen until
 * it is cleared.
 */
#include "qmx/cooker/errors.h"

#include "image/core/DebugListener.h"

#include <algorithm>
#include <string>

namespace Tev::Cooker {

Errors::~Errors() = default;

void Errors::addError(const Entry& entry)
{
    m_entries.push_back(entry);
    const std::string line =
        "Cooker: " + entry.message.toStdString() + " [" + std::to_string(entry.level) + "]\n";
    Tev::debugWarning(line.c_str(), "qmx/cooker/errors", 123);
    m_maxLevel = std::max(m_maxLevel, entry.level);
    // Runs last, so a listener finds the entry and the raised maximum.
    errorAdded();
}

void Errors::clear()
{
    m_entries.clear();
    m_maxLevel = 0;
}

} // namespace Tev::Cooker
