/*
 * Composes folder paths from a standard location, the names and the major version. All three
 * public functions end in composeDirectory; standardDirectory fills in the values of the running
 * process.
 */
#include "core/application/StandardDirectories.h"

#include "core/application/ApplicationVersion.h"

namespace Tev::Core {

namespace {

QDir composeDirectory(QStandardPaths::StandardLocation location, const QString& organization,
                      const QString& application, int major)
{
    QStringList parts{QStandardPaths::writableLocation(location)};
    // The names are added for documents only, because that location is shared by all programs,
    // while Qt's AppLocalDataLocation already includes the names of the running application.
    if (location == QStandardPaths::DocumentsLocation) {
        parts.append(organization);
        parts.append(application);
    }
    // Only versions up to 6 get their own subfolder: documents end in Org/App/6 for major 6, but
    // in Org/App for 7 and later, which therefore share one folder.
    if (major <= 6)
        parts.append(QString::number(major));
    return QDir(parts.join(QLatin1Char('/')));
}

} // namespace

QDir dataDirectory(const QString& organization, const QString& application, int major)
{
    return composeDirectory(QStandardPaths::AppLocalDataLocation, organization, application, major);
}

QDir documentsDirectory(const QString& organization, const QString& application, int major)
{
    return composeDirectory(QStandardPaths::DocumentsLocation, organization, application, major);
}

QDir standardDirectory(QStandardPaths::StandardLocation location)
{
    const ApplicationVersion& version = ApplicationVersion::instance();
    return composeDirectory(location, ApplicationVersion::organizationName(), ApplicationVersion::applicationName(),
                            version.major());
}

} // namespace Tev::Core
