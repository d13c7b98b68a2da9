// A surface backing store with one surface-stream file per stored surface in
// one folder. Not locked itself: the cached-surface manager serialises calls.
#pragma once

#include "image/core/SurfaceCache.h"

#include <QString>

#include <cstdint>

namespace Tev::Image::Core {

class SurfaceCacheDisk : public SurfaceCache {
public:
    explicit SurfaceCacheDisk(const QString& folder);

    // Writes file "1", "2", ... and returns its absolute path (UTF-8).
    std::string store(const SurfaceSPtr& surface) override;
    SurfaceSPtr load(const std::string& key) override;
    void remove(const std::string& key) override;

    const QString& folder() const { return m_folder; }

private:
    uint64_t m_fileCounter = 0;
    QString m_folder;
};

} // namespace Tev::Image::Core
