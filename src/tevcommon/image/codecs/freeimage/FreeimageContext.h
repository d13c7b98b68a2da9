// The initialised FreeImage library of one codec factory: it serialises EXR
// loads (used from several threads through `lockForLoading`) and chooses the
// pixel format and FreeImage image type a surface is written in.
#pragma once

#include <QVector>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Tev::Image::Plugins {

class FreeimageContext {
public:
    FreeimageContext();
    ~FreeimageContext();
    FreeimageContext(const FreeimageContext&) = delete;
    FreeimageContext& operator=(const FreeimageContext&) = delete;

    // False when the file format cannot hold the pixel format or any of its fallbacks.
    bool findExportFormat(int32_t formatId, uint32_t pixelFormat, int32_t& imageType, uint32_t& exportPixelFormat) const;
    // A held lock for EXR (whose loader is not safe to run twice at once), else empty.
    std::shared_ptr<void> lockForLoading(int32_t formatId);
    static std::vector<int32_t> freeImageTypesOf(uint32_t pixelFormat);

private:
    std::mutex m_mutex; // held while FreeImage loads an EXR file
    std::map<uint32_t, std::vector<uint32_t>> m_priorityMap;
};

} // namespace Tev::Image::Plugins
