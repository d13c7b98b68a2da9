/*
 * Checks the process-wide version object, its date, HTML and log texts, and the folders built from
 * an organisation, an application and a major version. The version is a singleton shared by the
 * whole test process, so the logging case saves it in a guard, overwrites it and reads the
 * resulting lines through a delegate pushed for that scope. The first case compares the singleton
 * with the build's macros, so a case that changes the version has to restore it.
 */
#include "core/application/ApplicationVersion.h"
#include "core/logging/Log.h"
#include "core/application/StandardDirectories.h"

#include "TevBuildVersion.h"

#include <gtest/gtest.h>

using namespace Tev::Core;

namespace {

// Keeps just the lines tagged "ApplicationVersion", so that a message logged from elsewhere cannot
// upset the exact list comparison in LogLine.
class RecordingDelegate : public Log::AbstractDelegate {
public:
    void log(int, const QString& tag, const QString& text) override
    {
        if (tag == QLatin1String("ApplicationVersion"))
            lines << text;
    }
    QStringList lines;
};

// Restores the process's version after a test changed it.
class VersionGuard {
public:
    // m_v is declared before m_saved and m_commit, so the reference is bound by the time their
    // initialisers read through it; the field order matters.
    VersionGuard() : m_v(ApplicationVersion::instance()), m_saved{m_v.major(), m_v.minor(), m_v.patch(), m_v.build()}, m_commit(m_v.commit()) {}
    ~VersionGuard() { m_v.setVersion(m_saved[0], m_saved[1], m_saved[2], m_saved[3], m_commit); }

private:
    ApplicationVersion& m_v;
    int m_saved[4];
    QString m_commit;
};

} // namespace

TEST(ApplicationVersion, StartsWithTheBuildVersion)
{
    const ApplicationVersion& version = ApplicationVersion::instance();
    EXPECT_EQ(version.major(), TEV_VERSION_MAJOR);
    EXPECT_EQ(version.minor(), TEV_VERSION_MINOR);
    EXPECT_EQ(version.patch(), TEV_VERSION_PATCH);
    // One non-zero number or a non-empty commit is enough to count as set; 0.0.0 with build 0 and
    // no commit is not.
    EXPECT_EQ(version.isSet(), TEV_VERSION_MAJOR != 0 || TEV_VERSION_MINOR != 0 || TEV_VERSION_PATCH != 0 ||
                                   TEV_VERSION_BUILD != 0 || QString::fromLatin1(TEV_VERSION_COMMIT).size() != 0);
    EXPECT_TRUE(version.buildDate().isValid());
}

TEST(ApplicationVersion, BuildDateAndHtmlTexts)
{
    // A one-digit day is padded with a blank, as in the standard __DATE__ macro, hence the two
    // blanks before the 2.
    EXPECT_EQ(ApplicationVersion::parseBuildDate(QStringLiteral("Mar  2 2020")), QDate(2020, 3, 2));
    EXPECT_EQ(ApplicationVersion::parseBuildDate(QStringLiteral("Dec 17 2026")), QDate(2026, 12, 17));
    EXPECT_FALSE(ApplicationVersion::parseBuildDate(QStringLiteral("17.12.2026")).isValid());

    // Build 0, an empty commit and an empty date each drop their own part of the text.
    EXPECT_EQ(ApplicationVersion::toHtml(1, 2, 3, "beta", 0, QString(), QString()),
              QStringLiteral("<strong>1.2.3</strong><strong>-beta</strong>"));
    EXPECT_EQ(ApplicationVersion::toHtml(1, 2, 3, "", 45, QStringLiteral("abc"), QStringLiteral("Mar  2 2020")),
              QStringLiteral("<strong>1.2.3</strong> build 45 commit 0xabc (2020-03-02)"));
    // A date that is given but cannot be parsed still gets its parentheses, with nothing inside; a
    // null suffix counts like an empty one.
    EXPECT_EQ(ApplicationVersion::toHtml(1, 2, 3, nullptr, 0, QString(), QStringLiteral("garbage")),
              QStringLiteral("<strong>1.2.3</strong> ()"));
}

TEST(ApplicationVersion, LogLine)
{
    // Declared first and so destroyed last, after the delegate's scope has ended.
    VersionGuard guard;
    auto recorder = QSharedPointer<RecordingDelegate>::create();
    Log::ScopedPushLogDelegate scope(recorder);
    ApplicationVersion& version = ApplicationVersion::instance();
    // setVersion takes no date, so both expected lines end with the one the singleton already has.
    const QString date = QStringLiteral(" (%1)").arg(version.buildDate().toString(QStringLiteral("yyyy-MM-dd")));

    version.setVersion(1, 2, 3, 45, QStringLiteral("abc"));
    version.logVersion();
    version.setVersion(1, 2, 3, 0, QString());
    version.logVersion();
    EXPECT_EQ(recorder->lines, (QStringList{QStringLiteral("Version 1.2.3 build 45 commit 0xabc") + date,
                                            QStringLiteral("Version 1.2.3") + date}));
}

TEST(StandardDirectories, MajorVersionFolder)
{
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Major version 6 gets a folder of its own below the application's, while 7 uses the
    // application's folder itself.
    EXPECT_EQ(documentsDirectory(QStringLiteral("Org"), QStringLiteral("App"), 6).path(),
              QDir(docs + QStringLiteral("/Org/App/6")).path());
    EXPECT_EQ(documentsDirectory(QStringLiteral("Org"), QStringLiteral("App"), 7).path(),
              QDir(docs + QStringLiteral("/Org/App")).path());
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // The data folder appends the number even when it is 0, and empty names add no path parts.
    EXPECT_EQ(dataDirectory(QString(), QString(), 0).path(), QDir(data + QStringLiteral("/0")).path());
    EXPECT_EQ(standardDirectory(QStandardPaths::AppLocalDataLocation).path(),
              dataDirectory(QString(), QString(), ApplicationVersion::instance().major()).path());
}
