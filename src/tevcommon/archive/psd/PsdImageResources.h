// The image resources section of a layered PSD file: seventeen resource
// blocks, mostly fixed, a few following the document's colour mode,
// resolution and layer ids.
#pragma once

#include "psd/PsdSection.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Tev::Archive::Psd {

struct LayerParentInfo {
    uint16_t mLayerID = 0;
    uint16_t mParentLayerID = 0;
};

// Colour spaces of writeColor: 0 RGB, 1 HSB, 2 CMYK, 3 Lab, 4 Grayscale.
bool writeColor(QIODevice& device, uint32_t colorSpace, const uint16_t components[4]);

class ImageResources : public ISerializable {
public:
    // One resource block: the frame (signature, id, empty name, data size, pad)
    // is the base's, the data the subclass's.
    class ResourceBlock {
    public:
        ResourceBlock(const ImageResources& owner, uint16_t resourceID) : mOwner(owner), mResourceID(resourceID) {}
        virtual ~ResourceBlock() = default;
        virtual bool write(QIODevice& device) = 0;
        bool writeBlock(QIODevice& device);

        const ImageResources& mOwner;
        uint16_t mResourceID;
    };

    ImageResources();
    ~ImageResources() override;
    bool write(QIODevice& device) override;

    PsdDocumentInfo mDocumentInfo;
    std::vector<LayerParentInfo> mLayerParentInfos;
    std::vector<std::unique_ptr<ResourceBlock>> mBlocks;
};

} // namespace Tev::Archive::Psd
