/*
 * Tries listing, copying and removing directory trees on real folders, planted inside a
 * QTemporaryDir that deletes them when the test ends. writeFile builds the source tree, the calls
 * under test work on it, and readFile or the collected list shows the outcome. Failure messages
 * are caught by a log delegate pushed for the rest of its test.
 */
#include "core/logging/Log.h"
#include "core/files/System.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Tev::Core;

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A fatal assertion needs a function returning void; it ends this helper, not the test that
    // called it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class RecordingDelegate : public Log::AbstractDelegate {
public:
    void log(int, const QString& tag, const QString& text) override
    {
        // Filtering by tag keeps entries of other modules out, so the exact comparison of lines
        // holds.
        if (tag == QLatin1String("System"))
            lines << text;
    }
    QStringList lines;
};

} // namespace

TEST(System, ListFilesWalksFoldersAndSkipsDotFolders)
{
    QTemporaryDir dir;
    const QString cache = QDir(dir.path()).filePath(QStringLiteral(".cache"));
    writeFile(cache + QStringLiteral("/a.txt"), "a");
    writeFile(cache + QStringLiteral("/sub/b.txt"), "b");

    QStringList files;
    // The starting folder is itself a dot folder, so the flag empties the result although a.txt
    // and sub have plain names.
    System::listFiles(files, cache, System::Recurse | System::SkipDotFolder);
    EXPECT_TRUE(files.isEmpty());
    System::listFiles(files, cache, System::Recurse);
    files.sort();
    EXPECT_EQ(files, (QStringList{cache + QStringLiteral("/a.txt"), cache + QStringLiteral("/sub/b.txt")}));
    files.clear();
    System::listFiles(files, cache, 0);
    EXPECT_TRUE(files.isEmpty()) << "without the recurse bit a folder lists nothing";
}

TEST(System, CopyDirectoryReportsAFailedCopyAndCopiesTheRest)
{
    QTemporaryDir dir;
    const QString source = QDir(dir.path()).filePath(QStringLiteral("src"));
    const QString destination = QDir(dir.path()).filePath(QStringLiteral("dst"));
    writeFile(source + QStringLiteral("/keep.txt"), "new");
    writeFile(source + QStringLiteral("/deep/er/file.bin"), "payload");

    EXPECT_TRUE(System::copyDirectory(source, destination));
    EXPECT_EQ(readFile(destination + QStringLiteral("/deep/er/file.bin")), QByteArray("payload"));

    // The second copy meets one file that exists and one that is gone: keep.txt must fail while
    // file.bin is still restored, which shows that a failure does not stop the walk.
    writeFile(destination + QStringLiteral("/keep.txt"), "old");
    QFile::remove(destination + QStringLiteral("/deep/er/file.bin"));
    auto recorder = QSharedPointer<RecordingDelegate>::create();
    Log::ScopedPushLogDelegate scope(recorder);
    EXPECT_FALSE(System::copyDirectory(source, destination));
    EXPECT_EQ(readFile(destination + QStringLiteral("/keep.txt")), QByteArray("old")) << "never overwrites";
    EXPECT_EQ(readFile(destination + QStringLiteral("/deep/er/file.bin")), QByteArray("payload"));
    EXPECT_EQ(recorder->lines, (QStringList{QStringLiteral("Unable to copy file:"),
                                            QStringLiteral("   from:") + source + QStringLiteral("/keep.txt"),
                                            QStringLiteral("   to  :") + destination + QStringLiteral("/keep.txt")}));

    EXPECT_TRUE(System::removeDirectoryRecursively(destination));
    EXPECT_FALSE(QFileInfo::exists(destination));
}
