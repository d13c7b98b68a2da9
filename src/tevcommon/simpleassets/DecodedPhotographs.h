// Photographs decoded before their layers exist (an import judges each by
// decoding it), handed to the first read of their file: a photograph is
// decoded once on its way into a stack, not once to judge it and again for
// its layer.
#pragma once

#include "image/core/Surface.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <mutex>

namespace Tev::SimpleAssets {

class DecodedPhotographs {
public:
    // What is kept at most, all photographs together: one beyond it is read
    // again by its layer instead.
    static constexpr size_t kMaxBytes = size_t(512) << 20;

    static DecodedPhotographs& instance();

    // Keeps the decoded pixels of the file as it is now, in place of what
    // was kept of it; nothing when they would pass the bound.
    void keep(const QString& path, const Tev::Surfaces::SurfaceSPtr& pixels);
    // The kept pixels of the file, no longer kept; null when none were kept
    // or the file has changed since.
    Tev::Surfaces::SurfaceSPtr take(const QString& path);
    // Forgets every photograph kept: they were judged for an import that is
    // over.
    void clear();
    size_t keptBytes() const;

private:
    struct Kept {
        QString path;
        qint64 size = 0;
        QDateTime modified;
        Tev::Surfaces::SurfaceSPtr pixels;
    };
    mutable std::mutex m_mutex;
    QList<Kept> m_kept;
    size_t m_bytes = 0;
};

} // namespace Tev::SimpleAssets
