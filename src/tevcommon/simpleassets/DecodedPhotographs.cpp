/*
 * Holds decoded surfaces in a list keyed by absolute path, each with the file size and time seen
 * when it was kept. keep() and take() stat the file and work under one mutex, which also guards
 * the byte total.
 */
#include "simpleassets/DecodedPhotographs.h"

#include <QFileInfo>

namespace Tev::SimpleAssets {

namespace {

QString keyOf(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

} // namespace

DecodedPhotographs& DecodedPhotographs::instance()
{
    static DecodedPhotographs photographs;
    return photographs;
}

void DecodedPhotographs::keep(const QString& path, const Tev::Surfaces::SurfaceSPtr& pixels)
{
    const QFileInfo file(path);
    if (!pixels || !pixels->hasPixels() || !file.isFile())
        return;
    const QString key = keyOf(path);
    const std::lock_guard<std::mutex> lock(m_mutex);
    // The old entry goes before the bound is tested, so its bytes do not count twice; it stays
    // gone even if the new pixels do not fit.
    for (int i = 0; i < m_kept.size(); ++i)
        if (m_kept[i].path == key) {
            m_bytes -= m_kept[i].pixels->byteSize();
            m_kept.removeAt(i);
            break;
        }
    if (m_bytes + pixels->byteSize() > kMaxBytes)
        return;
    m_kept.append({key, file.size(), file.lastModified(), pixels});
    m_bytes += pixels->byteSize();
}

Tev::Surfaces::SurfaceSPtr DecodedPhotographs::take(const QString& path)
{
    const QString key = keyOf(path);
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (int i = 0; i < m_kept.size(); ++i) {
        if (m_kept[i].path != key)
            continue;
        // The entry leaves the list before the file is compared, so a stale one is dropped as
        // well. Subtracting byteSize() keeps the total right only if the surface has not changed
        // size while kept.
        const Kept kept = m_kept.takeAt(i);
        m_bytes -= kept.pixels->byteSize();
        const QFileInfo file(path);
        if (file.size() != kept.size || file.lastModified() != kept.modified)
            return {};
        return kept.pixels;
    }
    return {};
}

void DecodedPhotographs::clear()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_kept.clear();
    m_bytes = 0;
}

size_t DecodedPhotographs::keptBytes() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes;
}

} // namespace Tev::SimpleAssets
