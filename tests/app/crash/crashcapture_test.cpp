// The crash capture in a real child process ended by a real signal, and the
// crash database's view of its folder.
#include "crash/CrashReportDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using Tev::CrashCapture::CrashReportDatabase;

// A file that cannot be opened gives an empty array, the same as an empty file. The caller then
// fails in its checks on the content, not here.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The assertion ends only this helper. A test that calls it runs on after a failed open, with the
// failure recorded. The QFile closes as it leaves scope, so the bytes are on the file before the
// caller lists or reads the folder.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Report names carry the UUID without braces. The listing test adds a braced name on purpose to
// show that it is passed over.
QString uuidText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

TEST(CrashCaptureTest, AFatalSignalLeavesOneCompletedReportAndStillEndsTheChild)
{
    struct Case {
        const char* mode;
        int signalNumber;
    };
    // Each mode is the second argument of the child and is paired with the signal that must end
    // it. A fresh folder per round keeps the file of the first case out of the count of the
    // second.
    for (const Case& c : {Case{"segv", SIGSEGV}, Case{"abort", SIGABRT}}) {
        SCOPED_TRACE(c.mode);
        QTemporaryDir folder;
        QProcess child;
        child.start(QStringLiteral(CRASH_CHILD_PATH), {folder.path(), QString::fromLatin1(c.mode)});
        ASSERT_TRUE(child.waitForFinished(20000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
        // For a child killed by a signal, QProcess on Unix gives the signal number as the exit
        // code. This shows that the capture lets the original signal end the process instead of
        // turning the crash into an ordinary exit.
        EXPECT_EQ(child.exitCode(), c.signalNumber);

        const QStringList files = QDir(folder.path()).entryList(QDir::Files);
        // The listing takes files of any suffix, so a partial file left beside the finished report
        // would make the count two and fail here.
        ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
        EXPECT_TRUE(files.front().endsWith(".dmp"));

        const std::unique_ptr<CrashReportDatabase> database = CrashReportDatabase::initialize(folder.path());
        ASSERT_NE(database, nullptr);
        std::vector<CrashReportDatabase::Report> reports;
        ASSERT_EQ(database->getCompletedReports(reports), 0);
        ASSERT_EQ(reports.size(), 1u);
        // The UUID that the database reads must lead back to the very file name on disk, since it
        // is also the key for deleting the report.
        EXPECT_EQ(reports.front().uuid.toString(QUuid::WithoutBraces) + ".dmp", files.front());

        const QByteArray report = readAll(reports.front().filePath);
        // The line breaks on both sides tie the match to a whole line. Without the closing one, a
        // search for signal 1 would also be met by signal 11.
        EXPECT_TRUE(report.contains("\nsignal: " + QByteArray::number(c.signalNumber) + "\n")) << report.toStdString();
        EXPECT_TRUE(report.contains("uuid: " + reports.front().uuid.toString(QUuid::WithoutBraces).toLatin1()));
        EXPECT_TRUE(report.contains("\naddress: 0x"));
        EXPECT_TRUE(report.contains("\nbuild id: 2.1.0-test\n"));
        EXPECT_TRUE(report.contains("\nplatform=linux\n"));
        EXPECT_TRUE(report.contains("\nproductName=Sorbex Crucivel\n"));
        // A line break in a value cannot forge another annotation.
        EXPECT_TRUE(report.contains("\nversion=2.1.0-test forged=1\n"));
        // The child passes a version with a line break before "forged=1". The break has to come
        // out as a space, so the text stays inside the version line and never starts a line of its
        // own.
        EXPECT_FALSE(report.contains("\nforged=1"));
        const int backtrace = report.indexOf("\nbacktrace:\n");
        ASSERT_GE(backtrace, 0);
        // The header with its two line breaks is 12 bytes long. A size above the offset plus 13
        // therefore means at least two bytes after the header, so a lone line break does not pass
        // as a frame.
        EXPECT_GT(report.size(), backtrace + 13) << "no frames";
    }
}

// The child installs the handler in this mode too, so an empty folder shows that installing alone
// leaves no file. Exit code 0 also rules out the codes 2 and 3, with which the child reports too
// few arguments or a failed installation.
TEST(CrashCaptureTest, ANormalEndLeavesNoReport)
{
    QTemporaryDir folder;
    QProcess child;
    child.start(QStringLiteral(CRASH_CHILD_PATH), {folder.path(), QStringLiteral("exit")});
    ASSERT_TRUE(child.waitForFinished(20000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());
}

TEST(CrashReportDatabaseTest, ListsOnlyReportFilesNewestFirstAndDeletesThem)
{
    QTemporaryDir root;
    // Neither level of this path exists yet, so initialize has to create the parent folder as
    // well.
    const QString path = root.filePath("deep/Crashpad");
    const std::unique_ptr<CrashReportDatabase> database = CrashReportDatabase::initialize(path);
    ASSERT_NE(database, nullptr);
    ASSERT_TRUE(QDir(path).exists());

    const QString older = uuidText();
    const QString newer = uuidText();
    const QString upper = uuidText();
    writeFile(path + "/" + older + ".dmp", "old");
    writeFile(path + "/" + newer + ".dmp", "new");
    writeFile(path + "/" + upper + ".DMP", "upper");
    // Not reports: a foreign file, a name that is no UUID, a braced UUID, a
    // half-written report and a folder.
    writeFile(path + "/readme.txt", "x");
    writeFile(path + "/not-a-uuid.dmp", "x");
    writeFile(path + "/{" + uuidText() + "}.dmp", "x");
    writeFile(path + "/" + uuidText() + ".partial", "x");
    // This folder has a perfect report name, so the name alone cannot be enough to be listed.
    QDir(path).mkdir(uuidText() + ".dmp");

    const QDateTime now = QDateTime::currentDateTime();
    // The ages are in seconds and give the order newer (10), upper (100), older (300). That
    // differs from the order of writing, and the names are random, so only sorting by modification
    // time meets the checks below.
    for (const auto& [name, age] : {std::pair{older + ".dmp", 300}, std::pair{newer + ".dmp", 10},
                                    std::pair{upper + ".DMP", 100}}) {
        QFile file(path + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(now.addSecs(-age), QFileDevice::FileModificationTime));
    }

    std::vector<CrashReportDatabase::Report> reports;
    ASSERT_EQ(database->getCompletedReports(reports), 0);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].uuid, QUuid::fromString(newer));
    EXPECT_EQ(reports[1].uuid, QUuid::fromString(upper));
    EXPECT_TRUE(reports[1].filePath.endsWith(".DMP"));
    EXPECT_EQ(reports[2].uuid, QUuid::fromString(older));

    // This report has the capital suffix, so deleting by UUID must find the file under its real
    // name. The second call returns 1 because the report is gone, the same result as for a UUID
    // that never existed.
    EXPECT_EQ(database->deleteReport(reports[1].uuid), 0);
    EXPECT_EQ(database->deleteReport(reports[1].uuid), 1);
    EXPECT_EQ(database->deleteReport(QUuid::createUuid()), 1);
    // The vector still holds the three earlier entries. A size of two shows that the call replaces
    // the content and does not append to it.
    ASSERT_EQ(database->getCompletedReports(reports), 0);
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_TRUE(QFile::exists(path + "/readme.txt"));
    EXPECT_TRUE(QFile::exists(path + "/not-a-uuid.dmp"));
}

TEST(CrashReportDatabaseTest, FailuresAreReportedNotThrown)
{
    QTemporaryDir root;
    writeFile(root.filePath("file"), "x");
    // A regular file stands where the parent folder would have to be, so the path cannot be
    // created, not even by root.
    EXPECT_EQ(CrashReportDatabase::initialize(root.filePath("file/Crashpad")), nullptr);
    EXPECT_EQ(CrashReportDatabase::initialize(QString()), nullptr);

    const std::unique_ptr<CrashReportDatabase> database = CrashReportDatabase::initialize(root.filePath("gone"));
    ASSERT_NE(database, nullptr);
    // The folder vanishes after a successful initialize. The listing must then return a nonzero
    // status, so that an unreadable database can be told from one without crashes.
    ASSERT_TRUE(QDir(root.filePath("gone")).removeRecursively());
    std::vector<CrashReportDatabase::Report> reports;
    EXPECT_NE(database->getCompletedReports(reports), 0);
    EXPECT_TRUE(reports.empty());
}

} // namespace
