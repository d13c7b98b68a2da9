/*
 * Packs a small folder tree with the external 7zz program and reads it back through the archive
 * classes, so the reading side meets a container made by another tool. The fixture builds the
 * container afresh for each test, registers two factories with its own manager and keeps the
 * container's file URL in `box`. One test reaches entries through the manager by appending their
 * path to that URL; the other calls the 7z factory directly, also on a file that has only the
 * suffix of a container.
 */
#include "archive/ArchiveManager.h"
#include "archive/FileSystemArchive.h"
#include "archive/SevenZipArchive.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

using namespace Tev::Archive;

namespace {

void write(const QString& path, const QByteArray& content)
{
    // Opening a file for writing does not create its folders, so "a/b.txt" needs "a" made first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A container made by the 7zz tool: "c.txt" and "a/b.txt".
class SevenZipArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        const QDir dir(folder.path());
        write(dir.filePath(QStringLiteral("a/b.txt")), "inner text");
        write(dir.filePath(QStringLiteral("c.txt")), "top text");
        QProcess zip;
        zip.setWorkingDirectory(folder.path());
        // The first "a" is the tool's add command, the later one the folder. Names relative to the
        // working directory keep the temporary path out of the container.
        zip.start(QStringLiteral("7zz"), {QStringLiteral("a"), QStringLiteral("-bd"), QStringLiteral("box.7z"),
                                         QStringLiteral("a"), QStringLiteral("c.txt")});
        // Also false when the program could not be started, so a machine without 7zz stops here.
        ASSERT_TRUE(zip.waitForFinished(60000));
        ASSERT_EQ(zip.exitCode(), 0) << zip.readAllStandardError().toStdString();
        manager.registerFactory(IArchiveFactorySPtr(new SevenZipArchiveFactory));
        manager.registerFactory(IArchiveFactorySPtr(new FileSystemArchiveFactory));
        box = QUrl::fromLocalFile(dir.filePath(QStringLiteral("box.7z"))).toString();
    }

    QTemporaryDir folder;
    ArchiveManager manager;
    QString box;
};

TEST_F(SevenZipArchiveTest, EntriesOfAContainerOnTheDiskAreFilesAndFoldersBelowItsUrl)
{
    const ArchiveManager::LookupFlags flags = ArchiveManager::UseDefaultArchive;
    const EntryInfoSPtr inner = manager.entry(box + QStringLiteral("/a/b.txt"), flags);
    ASSERT_TRUE(inner);
    EXPECT_TRUE(inner->isFile);
    EXPECT_EQ(inner->name, QStringLiteral("b"));
    EXPECT_EQ(inner->suffix, QStringLiteral("txt"));
    EXPECT_EQ(inner->archiveUrl, box);
    const QIODeviceSPtr device = manager.open(box + QStringLiteral("/a/b.txt"), flags);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->readAll(), QByteArray("inner text"));

    const EntryInfoSPtr folderEntry = manager.entry(box + QStringLiteral("/a"), flags);
    ASSERT_TRUE(folderEntry);
    EXPECT_TRUE(folderEntry->isDir);
    // A listing gives full URLs of direct children only: "a/b.txt" is absent here and appears when
    // "/a" is listed.
    EXPECT_EQ(manager.entryList(box, flags), (QStringList{box + QStringLiteral("/a"), box + QStringLiteral("/c.txt")}));
    EXPECT_EQ(manager.entryList(box + QStringLiteral("/a"), flags), QStringList{box + QStringLiteral("/a/b.txt")});

    EXPECT_FALSE(manager.entry(box + QStringLiteral("/missing.txt"), flags));
    // The folder is found as an entry above, yet it has no content to open.
    EXPECT_FALSE(manager.open(box + QStringLiteral("/a"), flags));
}

TEST_F(SevenZipArchiveTest, OnlyContainersNamedSoAreTakenAndADamagedOneHasNoEntries)
{
    SevenZipArchiveFactory factory;
    EXPECT_FALSE(factory.canHandle({}, QUrl::fromLocalFile(QDir(folder.path()).filePath(QStringLiteral("c.txt"))).toString()));
    // The suffix fits but no such file exists, so the name alone is not enough.
    EXPECT_FALSE(factory.canHandle({}, box + QStringLiteral(".missing.7z")));
    EXPECT_TRUE(factory.canHandle({}, box));

    const QString damaged = QDir(folder.path()).filePath(QStringLiteral("damaged.7z"));
    write(damaged, "not a container");
    const QString url = QUrl::fromLocalFile(damaged).toString();
    // Creation must give an object even for a damaged container; the failure shows only in the
    // empty answers below.
    const IArchiveSPtr archive = factory.create({}, url, url, true);
    EXPECT_FALSE(archive->entryInfo(QStringLiteral("c.txt")));
    EXPECT_TRUE(archive->entryList(QString()).isEmpty());
    EXPECT_FALSE(archive->open(QStringLiteral("c.txt")));
}

} // namespace
