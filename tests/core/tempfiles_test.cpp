/*
 * Checks temporary folders and the application's settings front, partly in this process and partly
 * in helper processes. The helpers get a changed environment, so they work inside throwaway
 * folders and can run side by side, which is how the tests observe cleanup at start and at exit.
 * The tests inside this process share the TempFiles and ApplicationSettings singletons, so one
 * that changes the current folder must put it back.
 */
#include "core/ApplicationSettings.h"
#include "core/TempFiles.h"

#include "TevBuildVersion.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace Tev::Core;

namespace {

QString helperPath()
{
    return QStringLiteral(CORE_PROCESS_HELPER);
}

// The id of a process that has ended, to name a folder left by a crash.
qint64 endedPid()
{
    // The shell prints its own process id through $$, and waiting for it to finish makes sure that
    // the process is gone. If the shell cannot start, the empty output converts to 0, which the
    // caller rejects.
    QProcess process;
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo $$")});
    process.waitForFinished();
    return process.readAllStandardOutput().trimmed().toLongLong();
}

// Creates the parent folders first, because opening a QFile for writing does not create them.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(TempFiles, ConcurrentProcessesKeepTheirOwnFoldersAndStaleOnesGo)
{
    QTemporaryDir tmp;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Only the environment handed to the helpers changes; this process keeps its own temporary
    // folder.
    environment.insert(QStringLiteral("TMPDIR"), tmp.path());
    const QString base = QDir(tmp.path()).filePath(QStringLiteral("SorbexTests/SorbexCrucivelTests"));

    const qint64 dead = endedPid();
    ASSERT_GT(dead, 0);
    const QString stale = QDir(base).filePath(QString::number(dead));
    // A file inside makes the stale folder non-empty, so removing it has to include its contents.
    writeFile(stale + QStringLiteral("/left.txt"), "crash");
    // The name is not a number and so cannot stand for a process; cleanup has to leave it alone.
    const QString foreign = QDir(base).filePath(QStringLiteral("notes"));
    writeFile(foreign + QStringLiteral("/keep.txt"), "mine");

    QProcess first;
    QProcess second;
    // Both helpers are started before either is waited for, so their lifetimes overlap.
    for (QProcess* p : {&first, &second}) {
        p->setProcessEnvironment(environment);
        p->start(helperPath(), {QStringLiteral("tempfiles")});
    }
    // Each helper prints its folder as its first line. Waiting for that output also means the
    // checks below do not run ahead of the helpers' setup.
    ASSERT_TRUE(first.waitForReadyRead(10000));
    ASSERT_TRUE(second.waitForReadyRead(10000));
    const QString firstFolder = QString::fromLocal8Bit(first.readLine()).trimmed();
    const QString secondFolder = QString::fromLocal8Bit(second.readLine()).trimmed();

    EXPECT_NE(firstFolder, secondFolder);
    EXPECT_EQ(QFileInfo(firstFolder).absolutePath(), base);
    // The folder is named after the process id, which is what lets a later start tell live owners
    // from dead ones.
    EXPECT_EQ(QFileInfo(firstFolder).fileName(), QString::number(first.processId()));
    EXPECT_TRUE(QFile::exists(firstFolder + QStringLiteral("/marker.txt")));
    EXPECT_TRUE(QFile::exists(secondFolder + QStringLiteral("/marker.txt")));
    EXPECT_FALSE(QFileInfo::exists(stale)) << "the folder of a dead process is removed";
    EXPECT_TRUE(QFile::exists(foreign + QStringLiteral("/keep.txt"))) << "folders that name no process stay";

    // A third start while both run must leave their files alone.
    QProcess third;
    third.setProcessEnvironment(environment);
    // This start goes through the same cleanup as the others, now with two live folders next to
    // its own.
    third.start(helperPath(), {QStringLiteral("tempfiles")});
    ASSERT_TRUE(third.waitForReadyRead(10000));
    EXPECT_TRUE(QFile::exists(firstFolder + QStringLiteral("/marker.txt")));
    EXPECT_TRUE(QFile::exists(secondFolder + QStringLiteral("/marker.txt")));

    for (QProcess* p : {&first, &second, &third}) {
        // Closing the standard input is the signal to end. The helpers must stay alive until here,
        // or their folders would be gone before the checks above.
        p->closeWriteChannel();
        ASSERT_TRUE(p->waitForFinished(10000));
        EXPECT_EQ(p->exitCode(), 0);
    }
    EXPECT_FALSE(QFileInfo::exists(firstFolder)) << "a process removes its own folder at exit";
    EXPECT_FALSE(QFileInfo::exists(secondFolder));
}

TEST(ApplicationSettings, StoreLivesUnderTheVersionGroupOfTheRealConfigFile)
{
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // On Unix, QSettings places native files below XDG_CONFIG_HOME. All these variables are
    // redirected so that the helper leaves the user's own files untouched.
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    environment.insert(QStringLiteral("TMPDIR"), home.path());

    QProcess helper;
    helper.setProcessEnvironment(environment);
    helper.start(helperPath(), {QStringLiteral("settings"), QStringLiteral("session/instancePID"),
                                QStringLiteral("4242")});
    // The file is read only after the helper has ended, so its settings have been written out by
    // then.
    ASSERT_TRUE(helper.waitForFinished(10000));
    ASSERT_EQ(helper.exitCode(), 0);

    const QString expectedFile = home.path() + QStringLiteral("/config/SorbexTests/SorbexCrucivelTests.conf");
    EXPECT_EQ(QString::fromLocal8Bit(helper.readAllStandardOutput()).trimmed(), expectedFile);
    QFile file(expectedFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    static_assert(TEV_VERSION_MAJOR <= 6, "versions above 6 keep their settings at the root");
    // With major version 6 this gives the section [6_x].
    const QString section = QStringLiteral("[%1_x]").arg(TEV_VERSION_MAJOR);
    // In the INI format the first group becomes the section and deeper groups are joined by
    // backslashes, so 6_x/session/instancePID appears as session\instancePID below [6_x].
    EXPECT_TRUE(text.contains(section + QStringLiteral("\nsession\\instancePID=4242"))) << text.toStdString();
}

TEST(TempFiles, SetTemporaryDirectoryRules)
{
    TempFiles& files = TempFiles::instance();
    const QString own = TempFiles::defaultTemporaryDirectory();
    // The steps below compare against the default folder, so the test stops here if the current
    // one already differs.
    ASSERT_EQ(files.temporaryPath(), own);
    EXPECT_TRUE(files.setTemporaryDirectory(own)) << "the current folder is accepted as is";

    QTemporaryDir dir;
    const QString aFile = QDir(dir.path()).filePath(QStringLiteral("file"));
    writeFile(aFile, "x");
    // A regular file cannot serve as a folder, so the call must refuse it and change nothing.
    EXPECT_FALSE(files.setTemporaryDirectory(aFile));
    EXPECT_EQ(files.temporaryPath(), own) << "a refused folder keeps the former one";

    // Neither a nor b exists yet; accepting the path includes creating both levels.
    const QString fresh = QDir(dir.path()).filePath(QStringLiteral("a/b"));
    EXPECT_TRUE(files.setTemporaryDirectory(fresh));
    // Asking for a subfolder also creates it, as the next check shows.
    EXPECT_EQ(files.temporaryPath(QStringLiteral("sub")), fresh + QStringLiteral("/sub"));
    EXPECT_TRUE(QFileInfo(fresh + QStringLiteral("/sub")).isDir());
    EXPECT_TRUE(QFileInfo::exists(own)) << "the former folder stays on disk";
    // Restores the shared state; other tests in this process expect paths below the default
    // folder.
    EXPECT_TRUE(files.setTemporaryDirectory(own));
}

TEST(TempFiles, TimestampReplacesTheFirstMarkerOnly)
{
    // The two clock readings enclose the call, so the stamp in the name must lie between them.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QString path = TempFiles::instance().temporaryFilePath(
        QStringLiteral("scene_%TIMESTAMP%_%TIMESTAMP%.tmp"), QStringLiteral("scenes"));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    EXPECT_EQ(QFileInfo(path).absolutePath(), TempFiles::defaultTemporaryDirectory() + QStringLiteral("/scenes"));
    // The first marker must have become lower-case hexadecimal digits, while the second must still
    // stand there literally.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^scene_([0-9a-f]+)_%TIMESTAMP%\\.tmp$")).match(QFileInfo(path).fileName());
    ASSERT_TRUE(match.hasMatch()) << path.toStdString();
    bool ok = false;
    const qint64 stamp = match.captured(1).toLongLong(&ok, 16);
    EXPECT_TRUE(ok);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
}

TEST(ApplicationSettings, NumberedTempFoldersAndFileLookup)
{
    // The front's native store must not touch the real user's configuration.
    static QTemporaryDir config;
    // Set before the first use of the front in this test. The folder is static because the
    // singleton outlives the test and may still use its store.
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    ApplicationSettings& front = ApplicationSettings::instance();
    QDir first = front.newTempDir(QString());
    QDir second = front.newTempDir(QString());
    // Both folders exist at the same time, so the second call has to move on to the next number.
    EXPECT_EQ(first.dirName(), QStringLiteral("tmp0"));
    EXPECT_EQ(second.dirName(), QStringLiteral("tmp1"));
    EXPECT_TRUE(first.exists());
    // The parent of tmp0 is the default temporary folder itself, with no level in between.
    EXPECT_EQ(QFileInfo(first.absolutePath()).absolutePath(), TempFiles::defaultTemporaryDirectory());
    first.removeRecursively();
    second.removeRecursively();

    EXPECT_EQ(front.userPreferences(), front.settings());
    EXPECT_EQ(front.searchDirs().size(), 1);
    const QString helper = front.findExecutable(QStringLiteral("core_process_helper"));
    EXPECT_EQ(helper, QFileInfo(QStringLiteral(CORE_PROCESS_HELPER)).absoluteFilePath());
    EXPECT_TRUE(front.locateFile(QStringLiteral("no_such_file")).isEmpty());
}

TEST(TempFiles, NeverUsesTheSystemTemporaryFolderItself)
{
    const QString organization = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    // With both names empty, nothing is left to build the subfolder from. The names are put back
    // before any check runs, so later tests see the usual ones.
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QString());
    const QString base = TempFiles::applicationTemporaryDirectory();
    QCoreApplication::setOrganizationName(organization);
    QCoreApplication::setApplicationName(application);

    EXPECT_NE(QDir(base), QDir::temp());
    // Even without names the folder lies exactly one level below the system's temporary folder.
    EXPECT_EQ(QFileInfo(base).absolutePath(), QDir::temp().absolutePath());
    EXPECT_EQ(TempFiles::applicationTemporaryDirectory(),
              QDir::temp().absolutePath() + QStringLiteral("/SorbexTests/SorbexCrucivelTests"));
}
