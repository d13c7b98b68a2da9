/*
 * Lists the files under a path, copies them to another folder and deletes folder trees. The copy
 * is built on the listing: it collects the file list first, then rebuilds each relative path below
 * the destination. Since only files are listed, an empty source folder is not recreated.
 */
#include "core/files/System.h"

#include "core/logging/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace Tev::Core::System {

namespace {
QString tag()
{
    return QStringLiteral("System");
}
} // namespace

void listFiles(QStringList& files, const QString& path, unsigned char flags)
{
    const QFileInfo info(path);
    if (info.isFile()) {
        files.append(info.absoluteFilePath());
        return;
    }
    if (!(flags & Recurse) || !info.isDir())
        return;
    if ((flags & SkipDotFolder) && info.fileName().startsWith(QLatin1Char('.')))
        return;
    const QDir folder(path);
    const QStringList entries =
        folder.entryList(QDir::AllEntries | QDir::Readable | QDir::NoDotAndDotDot, QDir::NoSort);
    // Only Recurse is passed on, so SkipDotFolder tests just the folder the caller named;
    // entryList() without QDir::Hidden leaves out dot entries below it.
    for (const QString& entry : entries)
        listFiles(files, folder.absoluteFilePath(entry), Recurse);
}

bool copyDirectory(const QString& source, const QString& destination)
{
    QStringList files;
    listFiles(files, source, Recurse);
    const QDir sourceDir(source);
    const QDir destinationDir(destination);
    bool allCopied = true;
    for (const QString& file : files) {
        const QString rel = sourceDir.relativeFilePath(file);
        const QString target = destinationDir.absoluteFilePath(rel);
        // With destination /d, the file a/b.txt gives the folder "a"; a file at the top gives "."
        // or an empty text, and then the destination itself is made.
        const QString folder = destinationDir.relativeFilePath(QFileInfo(target).absolutePath());
        if (!folder.isEmpty() && folder != QLatin1String(".")) {
            if (!destinationDir.exists(folder) && !destinationDir.mkpath(folder))
                Log::info(tag(), QStringLiteral("Fail to make path file: %1").arg(destinationDir.absoluteFilePath(folder)));
        } else if (!destinationDir.exists() && !QDir::root().mkpath(destinationDir.absolutePath())) {
            Log::info(tag(), QStringLiteral("Fail to make path file: %1").arg(destinationDir.absolutePath()));
        }
        // QFile::copy() does not overwrite, so an existing target counts as a failure.
        if (!QFile::copy(file, target)) {
            allCopied = false;
            Log::info(tag(), QStringLiteral("Unable to copy file:"));
            Log::info(tag(), QStringLiteral("   from:") + file);
            Log::info(tag(), QStringLiteral("   to  :") + target);
        }
    }
    return allCopied;
}

bool removeDirectoryRecursively(const QString& path)
{
    return QDir(path).removeRecursively();
}

} // namespace Tev::Core::System
