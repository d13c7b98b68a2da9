/*
 * Checks the shared file system watcher and the file status watcher built for single paths.
 * Watcher objects register their paths with one manager per process, whose signals reach each
 * client that holds the path, at once or after a delay. Some tests change real files, others emit
 * the manager's signal by hand to fix the number and time of events. The test of status order
 * reads the lines that a helper process prints.
 */
#include "core/components/ComponentsTable.h"
#include "core/watchers/FileStatusWatcher.h"
#include "core/watchers/FileSystemWatcher.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

using namespace Tev::Core;

using Tev::Test::waitUntil;

namespace {

// A failed open ends only this helper, since ASSERT returns from the function it stands in; the
// calling test goes on. The file is closed on return, so the bytes are out before the caller's
// next step.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Reads the status helper's lines until `count` have arrived.
QStringList readLines(QProcess& process, int count, int milliseconds = 10000)
{
    QStringList lines;
    QElapsedTimer timer;
    timer.start();
    // Fewer lines than asked come back when the time runs out. More can come back too, since the
    // inner loop takes each whole line that has arrived.
    while (lines.size() < count && timer.elapsed() < milliseconds) {
        // Lines already in the buffer are looked for first; waiting for new data would pass them
        // by and lose up to 200 ms.
        if (!process.canReadLine() && !process.waitForReadyRead(200))
            continue;
        while (process.canReadLine())
            lines << QString::fromLocal8Bit(process.readLine()).trimmed();
    }
    return lines;
}

} // namespace

TEST(FileSystemWatcher, SharedRegistrationAndFolderChanges)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    QSharedPointer<FileSystemWatcherMgr> manager = FileSystemWatcherMgr::instance();
    ASSERT_TRUE(manager);
    EXPECT_EQ(FileSystemWatcherMgr::instance(), manager) << "one manager per process";

    FileSystemWatcher first;
    FileSystemWatcher second;
    EXPECT_TRUE(first.addPath(folder));
    // Adding a path again succeeds and leaves one entry, as the two checks below show for the
    // client and for the manager.
    EXPECT_TRUE(first.addPath(folder));
    EXPECT_TRUE(second.addPath(folder));
    EXPECT_EQ(first.paths(), QStringList{folder});
    EXPECT_EQ(manager->directories().count(folder), 1);

    QSignalSpy changed(&first, &FileSystemWatcher::directoryChanged);
    QSignalSpy secondChanged(&second, &FileSystemWatcher::directoryChanged);
    writeFile(folder + QStringLiteral("/new.txt"), "x");
    ASSERT_TRUE(waitUntil([&] { return changed.count() > 0 && secondChanged.count() > 0; }));
    EXPECT_EQ(changed.first().first().toString(), folder);

    // The manager lets go of the folder only when its last client has, so the order of these two
    // removals matters to the checks.
    first.removePath(folder);
    EXPECT_TRUE(manager->directories().contains(folder)) << "still watched for the second client";
    second.removePath(folder);
    EXPECT_FALSE(manager->directories().contains(folder));
}

TEST(FileSystemWatcher, DebounceHoldsBurstsBack)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/burst.txt");
    writeFile(path, "0");
    QSharedPointer<FileSystemWatcherMgr> manager = FileSystemWatcherMgr::instance();
    ASSERT_TRUE(manager);

    FileSystemWatcher immediate;
    FileSystemWatcher delayed;
    FileSystemWatcher dropped;
    immediate.addPath(path);
    delayed.addPath(path);
    dropped.addPath(path);
    delayed.setDelay(300);
    dropped.setDelay(300);
    QSignalSpy immediateSpy(&immediate, &FileSystemWatcher::fileChanged);
    QSignalSpy delayedSpy(&delayed, &FileSystemWatcher::fileChanged);
    QSignalSpy droppedSpy(&dropped, &FileSystemWatcher::fileChanged);

    QElapsedTimer sinceLast;
    // Emitting by hand gives exactly five signals, which real writes would not promise. The rounds
    // are 50 ms apart, far less than the delay of 300 ms, so each new signal arrives while the one
    // before is still held back.
    for (int i = 0; i < 5; ++i) {
        emit manager->fileChanged(path);
        // Started again in each round, so that it measures from the last signal of the burst.
        sinceLast.start();
        waitUntil([] { return false; }, 50);
    }
    // The path has to go while its signal is still held back, or the last check on droppedSpy
    // would test nothing.
    dropped.removePath(path);
    EXPECT_EQ(immediateSpy.count(), 5);
    EXPECT_EQ(delayedSpy.count(), 0);
    ASSERT_TRUE(waitUntil([&] { return delayedSpy.count() > 0; }));
    // The bound lies 50 ms under the delay, so a timer that fires a little early still passes.
    EXPECT_GE(sinceLast.elapsed(), 250);
    // Waits longer than one more delay, so that a second held-back signal would show up in the
    // count.
    waitUntil([] { return false; }, 400);
    EXPECT_EQ(delayedSpy.count(), 1);
    EXPECT_EQ(droppedSpy.count(), 0) << "a removed path yields no held-back signal";

    emit manager->fileChanged(dir.path() + QStringLiteral("/unrelated.txt"));
    EXPECT_EQ(immediateSpy.count(), 5);
}

TEST(FileStatusWatcher, ReportsDeleteRecreateAndPermissionInOrder)
{
    QTemporaryDir dir;
    // QTemporaryDir makes a folder that only its owner may enter. Others get full rights here, in
    // line with the rights the file gets below.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                      QFileDevice::WriteOther | QFileDevice::ExeOther));
    const QString path = dir.path() + QStringLiteral("/watched.txt");
    const QFileDevice::Permissions readWrite = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadOther | QFileDevice::WriteOther;
    writeFile(path, "first content");
    ASSERT_TRUE(QFile::setPermissions(path, readWrite));

    QProcess helper;
    helper.start(QStringLiteral(CORE_PROCESS_HELPER), {QStringLiteral("status"), path});
    // The file may be touched only after the helper has reported its first status; an earlier
    // removal could be over before the helper looks.
    ASSERT_EQ(readLines(helper, 1), QStringList{QStringLiteral("ready 1 1")});

    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(readLines(helper, 5), (QStringList{QStringLiteral("exist 0"), QStringLiteral("writable 0"),
                                                 QStringLiteral("modified"), QStringLiteral("size 0"),
                                                 QStringLiteral("content")}));

    // Re-created in one step, as a save through a temporary file does.
    const QString staged = dir.path() + QStringLiteral("/staged.tmp");
    // A rename brings the file in with its five bytes and its rights already set. Writing it in
    // place could show the helper an empty file or other rights on the way.
    writeFile(staged, "12345");
    ASSERT_TRUE(QFile::setPermissions(staged, readWrite));
    ASSERT_TRUE(QFile::rename(staged, path));
    EXPECT_EQ(readLines(helper, 5), (QStringList{QStringLiteral("exist 1"), QStringLiteral("writable 1"),
                                                 QStringLiteral("modified"), QStringLiteral("size 5"),
                                                 QStringLiteral("content")}));

    // Only the write rights go, so one line is expected. The next read then waits half a second
    // for lines that must not come.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadOther));
    EXPECT_EQ(readLines(helper, 1), QStringList{QStringLiteral("writable 0")});
    EXPECT_TRUE(readLines(helper, 1, 500).isEmpty()) << "nothing else changed";

    helper.closeWriteChannel();
    ASSERT_TRUE(helper.waitForFinished(10000));
    EXPECT_EQ(helper.exitCode(), 0);
}

TEST(FileStatusWatcher, PathChangesAndDefaults)
{
    FileStatusWatcher watcher;
    // A watcher that was given no path reports an existing, writable file of size -1. Setting an
    // empty path later, at the end of this test, gives "does not exist" instead.
    EXPECT_TRUE(watcher.exist());
    EXPECT_TRUE(watcher.isWritable());
    EXPECT_EQ(watcher.fileSize(), -1);

    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/a.txt");
    writeFile(path, "abc");
    QSignalSpy exist(&watcher, &FileStatusWatcher::existChanged);
    watcher.setFilePath(path);
    EXPECT_EQ(watcher.fileSize(), 3);
    EXPECT_EQ(exist.count(), 0) << "setting a path emits nothing";

    QSignalSpy content(&watcher, &FileStatusWatcher::fileContentChanged);
    QSignalSpy size(&watcher, &FileStatusWatcher::fileSizeChanged);
    writeFile(dir.path() + QStringLiteral("/neighbour.txt"), "zz");
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(content.count(), 0) << "another file of the folder changes nothing";
    writeFile(path, "abcdef");
    ASSERT_TRUE(waitUntil([&] { return content.count() > 0; }));
    EXPECT_EQ(size.first().first().toLongLong(), 6);

    watcher.setFilePath(QString());
    EXPECT_FALSE(watcher.exist());
    EXPECT_EQ(watcher.fileSize(), -1);
}

TEST(FileStatusWatcher, ResultsOfAFormerPathAreDropped)
{
    QTemporaryDir dir;
    const QString former = dir.path() + QStringLiteral("/former.txt");
    const QString current = dir.path() + QStringLiteral("/current.txt");
    writeFile(former, "abc");
    writeFile(current, "abcdef");
    QSharedPointer<FileSystemWatcherMgr> manager = FileSystemWatcherMgr::instance();
    ASSERT_TRUE(manager);

    FileStatusWatcher watcher(former);
    emit manager->fileChanged(former); // starts an evaluation of the former path
    // The path changes before this thread returns to its event loop, so a result for the former
    // path can only arrive afterwards.
    watcher.setFilePath(current);
    QSignalSpy size(&watcher, &FileStatusWatcher::fileSizeChanged);
    // Two waits are needed: the first lets the evaluation finish in the pool, the second gives its
    // result time to reach this thread. Without them the checks could pass before the late result
    // had come.
    QThreadPool::globalInstance()->waitForDone();
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(watcher.fileSize(), 6) << "the former path's late result must not replace the current status";
    EXPECT_EQ(size.count(), 0);
}
