/*
 * Gathers the files of one or more folders into memory as named entries and hands them to the 7z
 * writer in a single call. Because reading is finished before writing starts, a file that cannot
 * be read stops the work before the writer is called. The URL converter at the end is independent
 * of this.
 */
#include "vgrdatacontrol/packages/FolderArchive.h"

#include "core/progress/ProgressTask.h"
#include "vgrdatacontrol/VGRDataControlLogger.h"

#include <QFile>
#include <QFileInfo>
#include <QFileInfoList>

namespace Tev::VGRDataControl {

namespace FolderArchive {

namespace {

// The writer setting the package export always passes.
constexpr uint32_t kMaxCompressedPercent = 80;

} // namespace

void listFiles(const QString& folder, QStringList& files)
{
    // Without NoDotAndDotDot the recursion would enter "." and ".." and never end. NoSort leaves
    // the order to the file system, so callers cannot count on sorted names.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir())
            listFiles(entry.absoluteFilePath(), files);
        else if (entry.isFile())
            files << entry.absoluteFilePath();
    }
}

bool collectFolder(const QString& folder, Entries& entries, Tev::Core::ProgressTask* progress, QString* unreadable)
{
    QStringList files;
    listFiles(folder, files);
    // A trailing separator would leave the name empty and the entries absolute.
    const QString base = QFileInfo(QDir::cleanPath(folder)).fileName();
    const QDir root(folder);
    // Five files give the range 0 to 4, matching the index reported for each file. The range is
    // set anew for every folder, so progress starts over with each one.
    if (progress) {
        if (!files.isEmpty())
            progress->setRange(0, files.size() - 1);
        progress->setProgress(0);
    }
    for (int index = 0; index < files.size(); ++index) {
        if (progress)
            progress->setProgress(index);
        QFile file(files.at(index));
        if (!file.open(QIODevice::ReadOnly)) {
            if (unreadable)
                *unreadable = files.at(index);
            return false;
        }
        const QByteArray content = file.readAll();
        // readAll has no failure result of its own and may return only part of the file, so the
        // error state is what tells a broken read from a short file.
        if (file.error() != QFileDevice::NoError) {
            if (unreadable)
                *unreadable = files.at(index);
            return false;
        }
        // For the folder "/tmp/pack", the file "/tmp/pack/a/b.txt" is stored as "pack/a/b.txt".
        entries.append(qMakePair(base + QLatin1Char('/') + root.relativeFilePath(files.at(index)), content));
    }
    return true;
}

bool writeArchive(const QStringList& folders, const QString& archivePath, Tev::Core::ProgressTask* progress)
{
    Entries entries;
    for (const QString& folder : folders) {
        QString unreadable;
        if (!collectFolder(folder, entries, progress, &unreadable)) {
            // A package archive missing one of its files would load broken later.
            logger().error("Data") << "Cannot read '" << unreadable.toStdString() << "': archive '"
                                   << archivePath.toStdString() << "' not written";
            return false;
        }
    }
    Tev::Archive::SevenZipWriteOptions options;
    options.maxCompressedPercent = kMaxCompressedPercent;
    return Tev::Archive::writeSevenZipArchive(options, archivePath, entries);
}

} // namespace FolderArchive

QString relativeUrlConverter(const Tev::Core::UrlAliases& aliases, const QDir& packageFolder, const QString& url,
                             const Tev::Core::FilePathMgrSPtr& options)
{
    return aliases.toAliasedUrl(packageFolder.absolutePath(), url, options);
}

} // namespace Tev::VGRDataControl
