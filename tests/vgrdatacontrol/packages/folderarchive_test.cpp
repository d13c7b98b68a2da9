// Packing folders into a 7z archive, read back with our reader and with the
// system's 7-Zip: entry names and bytes, hidden files, empty lists, progress,
// and a file that cannot be read failing the archive without writing it.
#include "PackagesHarness.h"
#include "support/ArchiveListing.h"

#include "archive/SevenZipReader.h"
#include "core/progress/ProgressTask.h"
#include "vgrdatacontrol/packages/FolderArchive.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace Tev::VGRDataControl;

// Missing parent folders are made first, so a nested path such as pkg/res/b.png needs no
// preparation. WriteOnly truncates, so a second call on the same path replaces the old bytes. A
// failed ASSERT leaves only this helper: the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Entries are keyed by name, so two entries of the same name would collapse into one and the size
// checks in the tests count distinct names. Failures are recorded with EXPECT because a function
// that returns a value cannot use ASSERT.
std::map<QString, QByteArray> readArchive(const QString& path)
{
    std::map<QString, QByteArray> entries;
    Tev::Archive::SevenZipReader reader(path);
    EXPECT_TRUE(reader.open());
    // Starting at 0 keeps the loop from running when the reader reports failure without setting a
    // count.
    unsigned count = 0;
    EXPECT_TRUE(reader.entryCount(count));
    for (unsigned index = 0; index < count; ++index) {
        QString name;
        QByteArray data;
        EXPECT_TRUE(reader.entryName(index, name));
        EXPECT_TRUE(reader.extractEntry(index, data));
        entries[name] = data;
    }
    return entries;
}

class FolderArchiveTest : public ::testing::Test {
protected:
    // Lays out two folders with three visible files and one hidden one. The path of out.7z is only
    // named here, not created, so a test can tell from its existence whether anything was written.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        pkg = dir.filePath(QStringLiteral("pkg"));
        dependencies = dir.filePath(QStringLiteral("dependencies"));
        writeFile(pkg + QStringLiteral("/a.vgr"), "<package a/>");
        writeFile(pkg + QStringLiteral("/res/b.png"), QByteArray(3000, 'b'));
        writeFile(pkg + QStringLiteral("/.hidden"), "secret");
        writeFile(dependencies + QStringLiteral("/c.vgr"), "<package c/>");
        archive = dir.filePath(QStringLiteral("out.7z"));
    }

    QTemporaryDir dir;
    QString pkg;
    QString dependencies;
    QString archive;
};

TEST_F(FolderArchiveTest, EntriesAreNamedByFolderAndRelativePathAndHiddenFilesStayOut)
{
    // The folder "absent" is never created. The call must still succeed, and that folder adds no
    // entry.
    ASSERT_TRUE(FolderArchive::writeArchive({pkg, dependencies, dir.filePath(QStringLiteral("absent"))}, archive));
    const auto entries = readArchive(archive);
    // Four files lie on disk, and pkg/.hidden must be skipped, which leaves three.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries.at(QStringLiteral("pkg/a.vgr")), QByteArray("<package a/>"));
    EXPECT_EQ(entries.at(QStringLiteral("pkg/res/b.png")), QByteArray(3000, 'b'));
    EXPECT_EQ(entries.at(QStringLiteral("dependencies/c.vgr")), QByteArray("<package c/>"));

    QStringList paths;
    ASSERT_TRUE(Tev::Test::listedBy7zz(archive, paths));
    // QStringList compares in order, so the listing has to arrive sorted by path, with
    // dependencies first although pkg was passed first.
    EXPECT_EQ(paths, QStringList({"dependencies/c.vgr", "pkg/a.vgr", "pkg/res/b.png"}));
}

TEST_F(FolderArchiveTest, AFolderGivenWithATrailingSeparatorKeepsItsName)
{
    // QFileInfo::fileName() is empty for a path that ends in a separator, so a prefix taken
    // straight from it would lose the folder's name.
    ASSERT_TRUE(FolderArchive::writeArchive({dependencies + QStringLiteral("/")}, archive));
    const auto entries = readArchive(archive);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.begin()->first, QStringLiteral("dependencies/c.vgr"));
}

TEST_F(FolderArchiveTest, AnEmptyListWritesAnArchiveWithoutEntries)
{
    ASSERT_TRUE(FolderArchive::writeArchive({}, archive));
    EXPECT_TRUE(readArchive(archive).empty());
}

TEST_F(FolderArchiveTest, ProgressRunsOverTheFilesOfEachFolder)
{
    // Together with c.vgr from SetUp the folder now holds three files.
    writeFile(dependencies + QStringLiteral("/d.vgr"), "d");
    writeFile(dependencies + QStringLiteral("/e.vgr"), "e");
    // The task starts with the range 0 to 100, so the maximum of 2 checked below can only come
    // from collectFolder. Three files give the range 0 to 2, the index of the last file, and not 0
    // to 3.
    Tev::Core::ProgressTask task(0, 100);
    std::vector<int> values;
    QObject::connect(&task, &Tev::Core::ProgressTask::progressChanged, [&values](int value) { values.push_back(value); });
    FolderArchive::Entries entries;
    ASSERT_TRUE(FolderArchive::collectFolder(dependencies, entries, &task));
    EXPECT_EQ(task.minimum(), 0);
    EXPECT_EQ(task.maximum(), 2);
    EXPECT_EQ(task.value(), 2);
    EXPECT_EQ(entries.size(), 3);
    // back() on an empty vector is undefined, so the test has to stop here if no progress was
    // signalled.
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), 2);
}

TEST_F(FolderArchiveTest, AFileThatCannotBeReadFailsTheArchiveNamingItAndWritesNothing)
{
    // A file whose bytes cannot be read, for root as for any other user.
    const QString broken = pkg + QStringLiteral("/res/broken.png");
    // The link opens, but a read at offset 0 asks for the unmapped start of the address space and
    // fails. Taking away read permission instead would not stop root.
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), broken));
    Tev::Test::ControlLogCapture log;
    EXPECT_FALSE(FolderArchive::writeArchive({pkg, dependencies}, archive));
    EXPECT_FALSE(QFile::exists(archive));
    // The failure is to be logged once, not again by each caller on the way up.
    ASSERT_EQ(log.messages.size(), 1);
    // absoluteFilePath() does not follow links, so the message must name the link inside pkg and
    // not its target.
    EXPECT_TRUE(log.messages.front().contains(QFileInfo(broken).absoluteFilePath())) << log.messages.front().toStdString();

    // An archive already there stays as it was.
    writeFile(archive, "old");
    // The broken link is still in pkg, so this second attempt fails for the same reason, now with
    // a file in the archive's place.
    EXPECT_FALSE(FolderArchive::writeArchive({pkg}, archive));
    QFile kept(archive);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old"));
}

TEST_F(FolderArchiveTest, AnArchiveThatCannotBeCreatedFails)
{
    // Neither "missing" nor "folder" exists, and writeArchive is expected to fail rather than
    // create them.
    EXPECT_FALSE(FolderArchive::writeArchive({pkg}, dir.filePath(QStringLiteral("missing/folder/out.7z"))));
}

TEST(RelativeUrlConverter, StoresPathsRelativeToThePackageFolderOrThroughAnAlias)
{
    Tev::Core::UrlAliases aliases;
    aliases.setAlias(QStringLiteral("lib"), QStringLiteral("/opt/library"));
    const QDir folder(QStringLiteral("/work/packages"));
    // A path below the package folder only loses that prefix. The one under /opt/library lies
    // outside it and is written through the alias that covers it.
    EXPECT_EQ(relativeUrlConverter(aliases, folder, QStringLiteral("/work/packages/res/b.png"), {}),
              QStringLiteral("res/b.png"));
    EXPECT_EQ(relativeUrlConverter(aliases, folder, QStringLiteral("/opt/library/x.vgr"), {}),
              QStringLiteral("lib://x.vgr"));
    // An empty URL has to stay empty, since a relative path made from it would look like a
    // reference to something.
    EXPECT_EQ(relativeUrlConverter(aliases, folder, QString(), {}), QString());
}

} // namespace
