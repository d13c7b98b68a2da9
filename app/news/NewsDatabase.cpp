/*
 * Converts record types to and from feed names through a table indexed by the enum.
 */
#include "news/NewsDatabase.h"

namespace Tevqt::News {

namespace {
const char* const typeNames[] = {"", "info", "warning", "error"};
} // namespace

NewsDatabaseRecord::Type NewsDatabaseRecord::typeFromName(const std::string& name)
{
    // Starts at None, whose name is empty, so empty text matches at once.
    for (int type = None; type <= Error; ++type) {
        if (name == typeNames[type])
            return static_cast<Type>(type);
    }
    return None;
}

const char* NewsDatabaseRecord::typeName(int type)
{
    return type > None && type <= Error ? typeNames[type] : "";
}

} // namespace Tevqt::News
