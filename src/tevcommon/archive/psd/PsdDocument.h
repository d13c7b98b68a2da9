// A layered PSD document: named layers and groups with their pixels, masks,
// blend modes, opacities and nesting, a merged image and a physical size,
// written to a seekable device as one PSD file.
#pragma once

#include "psd/PsdBlendMode.h"

#include "image/core/Surface.h"

#include <cstdint>
#include <memory>

class QIODevice;
class QString;

namespace Tev::Archive {

class PsdDocument {
public:
    static std::unique_ptr<PsdDocument> create();
    ~PsdDocument();
    PsdDocument(const PsdDocument&) = delete;
    PsdDocument& operator=(const PsdDocument&) = delete;

    // Layer ids start at 2 (1 is the merged image); 0 means no layer: an empty
    // name, or no id left.
    uint32_t addLayer(const QString& name);
    uint32_t addGroup(const QString& name);

    // Each returns false when no layer has the id. Set a mask after the
    // layer's surface: the surface resets the mask's rectangle.
    bool setLayerSurface(uint32_t layerId, const Tev::Surfaces::SurfaceSPtr& surface);
    bool setLayerMask(uint32_t layerId, const Tev::Surfaces::SurfaceSPtr& mask, uint32_t plane);
    bool setLayerBlendMode(uint32_t layerId, uint32_t blendMode);
    bool setLayerOpacity(uint32_t layerId, uint32_t opacity);
    bool setLayerParent(uint32_t layerId, uint32_t parentLayerId);
    bool setMergedSurface(const Tev::Surfaces::SurfaceSPtr& surface);
    // Centimetres; the resolution follows from it when both are positive.
    bool setPhysicalSize(float width, float height);

    // Writes the whole file; a document is written once. False when the device
    // did not take every byte, did not seek, or the document cannot be
    // represented (too many layers, a section over 4 GiB).
    bool write(QIODevice& device);

private:
    PsdDocument();
    class Impl_;
    std::unique_ptr<Impl_> m_impl;
};

} // namespace Tev::Archive
