/*
 * Small independent helpers for the version text, the user name, strings, paths and URLs. They
 * keep no state of their own; the ones that report a problem write to the shared baseLogger().
 */
#include "core/BaseUtils.h"

#include "core/BaseLogger.h"
#include "core/files/FileUtils.h"

#include "TevBuildVersion.h"

#include <QFileInfo>
#include <QUuid>

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace Tev::CrucBase {

QString versionString()
{
    return QStringLiteral("%1.%2.%3").arg(TEV_VERSION_MAJOR).arg(TEV_VERSION_MINOR).arg(TEV_VERSION_PATCH);
}

// An unset and an empty USER both fall back to USERNAME, the name Windows uses; with neither, the
// result is empty.
QString userName()
{
    QByteArray name = qgetenv("USER");
    if (name.isEmpty())
        name = qgetenv("USERNAME");
    return QString::fromLocal8Bit(name);
}

namespace StdUtils {

std::string toString(float value)
{
    // "%f" writes six decimals, so 0.5 gives "0.500000". The largest float needs 47 characters
    // with its sign, which fits.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%f", static_cast<double>(value));
    std::string text(buffer);
    // The C library follows the process locale; the text must not.
    for (char& c : text) {
        if (c == ',')
            c = '.';
    }
    return text;
}

void toLower(std::string& text)
{
    // Works byte by byte; the cast to unsigned char is needed because tolower is undefined for
    // other negative values than EOF.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

void trim(std::string& text, const char* characters)
{
    const std::size_t first = text.find_first_not_of(characters);
    // Empty text, or text made only of these characters, has no first position, and substr would
    // throw on npos.
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    const std::size_t last = text.find_last_not_of(characters);
    text = text.substr(first, last - first + 1);
}

// Replaces each {{name}} in one pass: with x = 1, "a{{x}}b" becomes "a1b", and an unknown name
// gives "ab". Inserted values are not searched again, and a "{{" without "}}" is copied as it
// stands.
std::string replaceVariables(const std::string& text, const std::map<std::string, std::string>& values)
{
    if (text.size() < 2)
        return text;
    std::string output;
    std::size_t cursor = 0;
    for (;;) {
        const std::size_t open = text.find("{{", cursor);
        const std::size_t close = open == std::string::npos ? std::string::npos : text.find("}}", open);
        if (open == std::string::npos || close == std::string::npos) {
            output += text.substr(cursor);
            return output;
        }
        output += text.substr(cursor, open - cursor);
        const auto it = values.find(text.substr(open + 2, close - open - 2));
        if (it != values.end())
            output += it->second;
        cursor = close + 2;
    }
}

void logError(const std::string& message)
{
    baseLogger().error("StdUtils") << message;
}

} // namespace StdUtils

namespace UrlUtils {

std::string toNativePath(const QString& path)
{
    const QByteArray bytes = path.toLocal8Bit();
    // Converting back shows whether the local encoding can hold every character. A difference is
    // only logged, and the bytes are still returned.
    const QString decoded = QString::fromLocal8Bit(bytes);
    if (decoded != path) {
        baseLogger().error("UrlUtils") << "Tev::CrucBase::UrlUtils::toNativePath(): Trying to access file <" << path
                                       << "> which translates in local text encoding as <" << decoded << ">";
    }
    return bytes.toStdString();
}

std::string toNativePath(const QUrl& url)
{
    return toNativePath(url.toLocalFile());
}

QString fileBaseName(const QUrl& url)
{
    if (url.isEmpty())
        return QString();
    const QString name = url.fileName(QUrl::FullyDecoded);
    if (name.isEmpty())
        return QString();
    // Cuts at the first dot, not the last: "a.tar.gz" gives "a", and a name that begins with a dot
    // gives an empty string.
    return name.section(QLatin1Char('.'), 0, 0);
}

bool isFileName(const QString& text)
{
    return !text.isEmpty() && !text.contains(QLatin1Char('/'));
}

QUrl uniqueUrl(const QString& scheme)
{
    QUrl url;
    url.setScheme(scheme);
    // Each call makes a new UUID, so two URLs of the same scheme differ in their path.
    url.setPath(QUuid::createUuid().toString(QUuid::WithoutBraces), QUrl::DecodedMode);
    return url;
}

bool urlsContainImageFile(const QStringList& paths)
{
    // One image file is enough; an empty list gives false.
    for (const QString& path : paths) {
        if (FileUtils::isSupportedImageFile(FileUtils::suffix(path)))
            return true;
    }
    return false;
}

} // namespace UrlUtils

} // namespace Tev::CrucBase
