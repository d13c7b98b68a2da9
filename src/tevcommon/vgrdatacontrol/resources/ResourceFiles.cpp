/*
 * Finds or creates the folder that holds a package's files and copies source files into it.
 * embedResourceFile() looks up the package that owns an object and passes its path to
 * copyIntoResources(), which gets the folder from resourcesDir(). An empty package path leads to
 * the temporary folder, and each destination there is recorded in one process-wide list for later
 * deletion. The remaining functions are independent helpers for compression, path spelling, file
 * reading and time text.
 */
#include "vgrdatacontrol/resources/ResourceFiles.h"

#include "core/settings/ApplicationSettings.h"
#include "core/components/ComponentsTable.h"
#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/packages/PackagesListManager.h"
#include "vgrdatacontrol/VGRDataControlLogger.h"
#include "core/files/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdlib>

namespace Tev::VGRDataControl {

namespace {

// Files copied for packages without a path, deleted at exit.
class TemporaryResources {
public:
    static TemporaryResources& instance()
    {
        // A function-local static is destroyed at normal program exit, and its destructor then
        // deletes the recorded files.
        static TemporaryResources resources;
        return resources;
    }
    ~TemporaryResources() { removeAll(); }

    void add(const QString& path)
    {
        // Overwriting copies can produce the same destination repeatedly; it is listed once.
        if (!m_files.contains(path))
            m_files << path;
    }

    void removeAll()
    {
        for (const QString& path : m_files)
            QFile::remove(path);
        m_files.clear();
    }

private:
    QStringList m_files;
};

QString absoluteIfRooted(QString path)
{
    // Gives a drive letter one spelling, so "c:/maps" becomes "C:/maps". A leading slash has no
    // upper case and stays as it is, and relative paths are left alone.
    if (!path.isEmpty() && QDir::isAbsolutePath(path))
        path[0] = path[0].toUpper();
    return path;
}

} // namespace

QString resourcesDirPath(const QString& packagePath)
{
    const QFileInfo info(packagePath);
    QString name = info.fileName();
    const int suffix = name.lastIndexOf(QLatin1String(".vgr"));
    // In "rock.vgr" the match is at 4, and replacing four characters gives "rock.resources". The
    // match need not end the name: "rock.vgr.bak" becomes "rock.resources.bak".
    if (suffix >= 0)
        name.replace(suffix, 4, QStringLiteral(".resources"));
    else
        name += QStringLiteral(".resources");
    return info.absoluteDir().absoluteFilePath(name);
}

std::optional<QDir> resourcesDir(const QString& packagePath)
{
    if (packagePath.isEmpty()) {
        const QDir temporary = Tev::Core::ApplicationSettings::instance().applicationTempDir();
        // QDir reports an empty path as ".", so both spellings are refused; otherwise files would
        // land in the working directory.
        if (temporary.path().isEmpty() || temporary.path() == QLatin1String(".") || !temporary.exists())
            return std::nullopt;
        return temporary;
    }
    const QString path = resourcesDirPath(packagePath);
    const QFileInfo info(path);
    if (info.exists() && !info.isDir()) {
        // Never delete a file the user put there: report the clash instead.
        logger().warning("ResourceFiles") << "A file stands where the resources folder of '"
                                          << packagePath.toStdString() << "' belongs: '" << path.toStdString() << "'";
        return std::nullopt;
    }
    if (!QDir::root().mkpath(path))
        return std::nullopt;
    return QDir(path);
}

QString copyIntoResources(const QString& packagePath, const QString& sourceFile, bool overwrite)
{
    const std::optional<QDir> dir = resourcesDir(packagePath);
    if (!dir)
        return {};
    const QString name = QFileInfo(sourceFile).fileName();
    QString candidate = name;
    if (!overwrite) {
        // Tries "wood.png", then "1-wood.png", "2-wood.png" and so on until a name is free. The
        // number goes in front, which keeps the file's extension.
        for (int i = 1; dir->exists(candidate); ++i)
            candidate = QString::number(i) + QLatin1Char('-') + name;
    }
    const QString destination = dir->absoluteFilePath(candidate);
    if (packagePath.isEmpty())
        TemporaryResources::instance().add(destination);
    if (QFileInfo(destination).exists()) {
        // This comparison must come before the removal: when both paths name the same file,
        // removing the destination would delete the source as well.
        if (QFileInfo(destination).canonicalFilePath() == QFileInfo(sourceFile).canonicalFilePath())
            return destination;
        QFile::remove(destination);
    }
    // The package's copy is the user's file, not one with the source's rights.
    Tev::CrucBase::copyRegularFile(sourceFile, destination);
    return destination;
}

QString embedResourceFile(const Tev::Data::SecuredPtr<Tev::Data::BaseObject>& object, const QString& sourceFile,
                          bool overwrite)
{
    auto* package = Tev::Data::findAncestor<Tev::VGRData::Content::Package>(object.get());
    if (!package)
        return {};
    Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
    PackagesListManager::SPtr manager;
    {
        // The lock covers just the table lookup. The shared pointer keeps the manager alive for
        // the copy, which runs after the mutex is released.
        QMutexLocker locker(&record->mutex);
        manager = record->table.componentList<PackagesListManager>()->first();
    }
    if (!manager || !package->isAttachedToRoot())
        return {};
    return copyIntoResources(manager->packageFilePath(package), sourceFile, overwrite);
}

void removeTemporaryResources() { TemporaryResources::instance().removeAll(); }

// qCompress() would turn empty input into a few header bytes, so empty data is passed through as
// empty, and uncompressData() mirrors that.
QByteArray compressData(const QByteArray& data) { return data.isEmpty() ? QByteArray() : qCompress(data); }

QByteArray uncompressData(const QByteArray& data) { return data.isEmpty() ? QByteArray() : qUncompress(data); }

QString fromNativePath(const QString& path) { return absoluteIfRooted(QDir::fromNativeSeparators(path)); }

QString toNativePath(const QString& path) { return absoluteIfRooted(QDir::toNativeSeparators(path)); }

QByteArray readWholeFile(const QString& path)
{
    // A file that cannot be opened and an empty file both give an empty array.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString currentTimeText() { return timeText(QDateTime::currentDateTime()); }

QString timeText(const QDateTime& dateTime) { return dateTime.toString(Qt::ISODate); }

} // namespace Tev::VGRDataControl
