// Small facts and helpers of the base library: the version text, the user's
// name, string helpers (StdUtils) and URL helpers (UrlUtils).
#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <map>
#include <string>

namespace Tev::CrucBase {

// The application version of this build as "major.minor.patch".
QString versionString();
// "USER", else "USERNAME", else empty.
QString userName();

namespace StdUtils {

std::string toString(float value);
void toLower(std::string& text);
void trim(std::string& text, const char* characters);
// Replaces each "{{name}}" by its value; unknown names vanish with their braces.
std::string replaceVariables(const std::string& text, const std::map<std::string, std::string>& values);
void logError(const std::string& message);

// The mapped value, or (logged) a default value that lives for the whole run.
template <class Map>
const typename Map::mapped_type& getValueOrDefaultAndAssert(const Map& map, const typename Map::key_type& key)
{
    auto it = map.find(key);
    if (it != map.end())
        return it.value();
    logError("Tev::CrucBase::StdUtils::getValueOrDefaultAndAssert(): Element not found in map.");
    static const typename Map::mapped_type fallback{};
    return fallback;
}

} // namespace StdUtils

namespace UrlUtils {

// The path in the local 8-bit encoding; logs when that encoding loses characters.
std::string toNativePath(const QString& path);
std::string toNativePath(const QUrl& url);
QString fileBaseName(const QUrl& url);
bool isFileName(const QString& text);
QUrl uniqueUrl(const QString& scheme);
bool urlsContainImageFile(const QStringList& paths);

} // namespace UrlUtils

} // namespace Tev::CrucBase
