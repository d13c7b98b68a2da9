/*
 * Keeps each swapped-out surface in a numbered file whose absolute path doubles as its key. The
 * key is all that store() hands out, and load() and remove() open or delete the path it names,
 * with no table in memory. Failure shows as an empty key or a null surface.
 */
#include "image/core/SurfaceCacheDisk.h"

#include "image/core/ImageLogger.h"
#include "image/core/SurfaceStream.h"

#include <QDir>
#include <QFile>

namespace Tev::Image::Core {

SurfaceCacheDisk::SurfaceCacheDisk(const QString& folder)
    : m_folder(folder)
{
}

std::string SurfaceCacheDisk::store(const SurfaceSPtr& surface)
{
    // Counted up before the attempt, so a failed store still uses up its number.
    ++m_fileCounter;
    const QString path = QDir(m_folder).absoluteFilePath(QString::number(m_fileCounter));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        imageLogger().warning("SurfaceCacheDisk")
            << "Tev::Image::Core::SurfaceCacheDisk::store(): cannot create " << path << ": " << file.errorString();
        return std::string();
    }
    // QFile buffers writes, so a full disk may show only at flush(); without it an incomplete file
    // could get a key.
    if (!Tev::Surfaces::writeSurface(file, surface) || !file.flush()) {
        imageLogger().warning("SurfaceCacheDisk")
            << "Tev::Image::Core::SurfaceCacheDisk::store(): cannot write " << path << ": " << file.errorString();
        return std::string();
    }
    return path.toUtf8().toStdString();
}

SurfaceSPtr SurfaceCacheDisk::load(const std::string& key)
{
    if (key.empty())
        return SurfaceSPtr();
    QFile file(QString::fromStdString(key));
    if (!file.open(QIODevice::ReadOnly))
        return SurfaceSPtr();
    SurfaceSPtr surface;
    if (!Tev::Surfaces::readSurface(file, surface)) {
        imageLogger().warning("SurfaceCacheDisk")
            << "Tev::Image::Core::SurfaceCacheDisk::load(): " << QString::fromStdString(key)
            << " does not hold a valid surface";
        return SurfaceSPtr();
    }
    return surface;
}

void SurfaceCacheDisk::remove(const std::string& key)
{
    if (!key.empty())
        QFile::remove(QString::fromStdString(key));
}

} // namespace Tev::Image::Core
