/*
 * Holds the version of the running program and renders it as plain text, as a log line and as
 * HTML. The single instance starts with the numbers compiled into the build, and setVersion can
 * replace them. toHtml stands apart: it formats only its arguments and never reads the instance.
 * The folder functions take the major version and the names from here.
 */
#include "core/application/ApplicationVersion.h"

#include "core/logging/Log.h"

#include "TevBuildVersion.h"

#include <QCoreApplication>
#include <QLocale>

namespace Tev::Core {

ApplicationVersion::ApplicationVersion()
    : m_major(TEV_VERSION_MAJOR),
      m_minor(TEV_VERSION_MINOR),
      m_patch(TEV_VERSION_PATCH),
      m_build(TEV_VERSION_BUILD),
      m_commit(QStringLiteral(TEV_VERSION_COMMIT)),
      m_buildDate(parseBuildDate(QStringLiteral(__DATE__)))
{
}

ApplicationVersion& ApplicationVersion::instance()
{
    static ApplicationVersion version;
    return version;
}

// Replaces everything but the build date, which stays that of the compiled build. There is no
// lock, so call it before other threads read the version.
void ApplicationVersion::setVersion(int major, int minor, int patch, int build, const QString& commit)
{
    m_major = major;
    m_minor = minor;
    m_patch = patch;
    m_build = build;
    m_commit = commit;
}

bool ApplicationVersion::isSet() const
{
    // Four zeros and an empty commit count as not set; any single value is enough, so 0.0.1 is
    // set.
    return m_major != 0 || m_minor != 0 || m_patch != 0 || m_build != 0 || !m_commit.isEmpty();
}

QString ApplicationVersion::versionString() const
{
    return QStringLiteral("%1.%2.%3").arg(m_major).arg(m_minor).arg(m_patch);
}

void ApplicationVersion::logVersion() const
{
    // Parts without a value are left out: 7.1.3 with build 42 and no commit starts as "Version
    // 7.1.3 build 42".
    QString text = QStringLiteral("Version %1").arg(versionString());
    if (m_build != 0)
        text += QStringLiteral(" build %1").arg(m_build);
    if (!m_commit.isEmpty())
        text += QStringLiteral(" commit 0x%1").arg(m_commit);
    if (m_buildDate.isValid())
        text += QStringLiteral(" (%1)").arg(m_buildDate.toString(QStringLiteral("yyyy-MM-dd")));
    Log::info(QStringLiteral("ApplicationVersion"), text);
}

QString ApplicationVersion::toHtml(unsigned int major, unsigned int minor, unsigned int patch, const char* preRelease,
                                   unsigned int build, const QString& commit, const QString& buildDateText)
{
    QString text = QStringLiteral("<strong>%1.%2.%3</strong>").arg(major).arg(minor).arg(patch);
    // The pointer is tested before its first character, so null and an empty text both mean no
    // suffix.
    if (preRelease && *preRelease)
        text += QStringLiteral("<strong>-%1</strong>").arg(QString::fromUtf8(preRelease));
    if (build != 0)
        text += QStringLiteral(" build %1").arg(build);
    if (!commit.isEmpty())
        text += QStringLiteral(" commit 0x%1").arg(commit);
    if (!buildDateText.isEmpty())
        text += QStringLiteral(" (%1)").arg(parseBuildDate(buildDateText).toString(Qt::ISODate));
    return text;
}

QDate ApplicationVersion::parseBuildDate(const QString& text)
{
    // The compiler pads one-digit days with a second space ("Mar  5"), which simplified()
    // collapses to fit the single space of the format. The C locale keeps the English month names
    // readable whatever the user's language is.
    return QLocale(QLocale::C, QLocale::AnyCountry).toDate(text.simplified(), QStringLiteral("MMM d yyyy"));
}

QString ApplicationVersion::applicationName()
{
    return QCoreApplication::applicationName();
}

QString ApplicationVersion::organizationName()
{
    return QCoreApplication::organizationName();
}

} // namespace Tev::Core
