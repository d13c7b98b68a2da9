// One plane of pixels in a layered PSD file: a plane of a surface, cut to a
// rectangle and written at the document's depth, raw or PackBits-coded.
#pragma once

#include "psd/PsdSection.h"

#include "image/core/Surface.h"

#include <QRect>

#include <cstdint>
#include <memory>
#include <vector>

namespace Tev::Archive::Psd {

enum PsdCompression : uint32_t { PsdRaw = 0, PsdRLE = 1 };

// Runs only: every run is a header byte and one value, at most 127 bytes long.
std::vector<uint8_t> packBitsRow(const uint8_t* bytes, size_t count);

// Writes the samples of `plane` inside `rectangle` (clipped to the surface),
// most significant byte first, converted to `depth` bits. False for a depth
// other than 8, 16 or 32 below the source's own, or when the device failed.
bool writeRawChannel(QIODevice& device, const Tev::Surfaces::Surface& surface, uint32_t plane,
                     const QRect& rectangle, uint32_t depth);

// Compresses one plane once and keeps the result for the length field and the
// data that follow it.
class PSDSurfaceRLECompressor {
public:
    struct CompressionResult {
        std::vector<std::vector<uint8_t>> mPackedRows;
        uint64_t mSize = 0;
        std::vector<uint8_t> mSerialized;
        // A packed row longer than its 16-bit count can state.
        bool mRowTooLong = false;

        uint64_t size();
        const std::vector<uint8_t>& serialize();
    };
    using CompressionResultSPtr = std::shared_ptr<CompressionResult>;

    void setSurface(const Tev::Surfaces::SurfaceSPtr& surface);
    void setPlane(uint32_t plane);
    void setRectangle(const QRect& rectangle);
    void setDepth(uint32_t depth);
    void dropResult() { m_result.reset(); }

    // Null when nothing could be compressed.
    CompressionResultSPtr result();
    CompressionResultSPtr compress() const;

private:
    Tev::Surfaces::SurfaceSPtr m_surface;
    uint32_t m_plane = 0;
    QRect m_rectangle;
    uint32_t m_depth = 0;
    CompressionResultSPtr m_result;
};

class ImageData : public ISerializable {
public:
    ImageData(const Tev::Surfaces::SurfaceSPtr& surface, uint32_t plane, const QRect& rectangle, uint32_t depth);

    void setCompressionMethod(uint32_t method);
    void setDepth(uint32_t depth);
    void setRectangle(const QRect& rectangle);
    void setWriteCompressionField(bool enabled) { m_writeCompressionField = enabled; }

    // The method actually written: a plane whose packed rows do not fit their
    // 16-bit counts is written raw.
    uint32_t compressionMethod();
    uint64_t dataLength();
    bool write(QIODevice& device) override;

private:
    bool hasPixels() const { return m_surface && m_surface->hasPixels(); }
    QRect clippedRectangle() const;

    uint32_t mCompressionMethod = PsdRaw;
    Tev::Surfaces::SurfaceSPtr m_surface;
    uint32_t m_plane;
    QRect m_rectangle;
    bool m_writeCompressionField = true;
    uint32_t m_depth;
    PSDSurfaceRLECompressor m_compressor;
};

using ImageDataSPtr = std::shared_ptr<ImageData>;

} // namespace Tev::Archive::Psd
