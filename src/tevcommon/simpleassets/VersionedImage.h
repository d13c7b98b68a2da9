// The value of an image parameter: an image asset named by reference, or a
// surface held directly (a freshly painted mask), with an edit version, the
// version last saved and a flag saying the CPU copy is stale after a GPU
// edit. Travels in QVariants and is saved in stack and preset documents.
// A value: copies are independent; only the dirty flag is atomic.
#pragma once

#include "renderablebase/CrucSurface.h"

#include <QMetaType>

#include <memory>

namespace Tev::Assets {
class AssetReference;
}

namespace Tev::Data::Serialization {
class Node;
}

namespace Tev::SimpleAssets {

class VersionedImage {
public:
    static constexpr int ClassVersion = 100;
    static const char* className() { return "Tev::SimpleAssets::VersionedImage"; }

    VersionedImage();
    VersionedImage(Tev::Assets::AssetReference* assetReference, int version);
    VersionedImage(const RenderableBase::CrucSurfaceSPtr& surface, int version);
    // The load lock is not copied.
    VersionedImage(const VersionedImage& other);
    VersionedImage& operator=(const VersionedImage& other);
    VersionedImage(VersionedImage&& other) noexcept;
    VersionedImage& operator=(VersionedImage&& other) noexcept;
    ~VersionedImage();

    Tev::Assets::AssetReference* assetReference() const;
    // Keeps the load lock when the reference names the same asset.
    void setAssetReference(Tev::Assets::AssetReference* reference);
    int version() const;
    void incrementVersion();
    // The referenced image asset's surface (loading it and keeping it loaded)
    // or, without reference, the held surface; null otherwise.
    RenderableBase::CrucSurfaceSPtr surface() const;
    bool isDirty() const;
    // The previous value.
    bool markDirty();
    // Drops the surface's CPU copy when it holds a texture to read it back
    // from, and clears the flag.
    void discardCPUCopy();
    bool hasUnsavedVersion() const;
    void markSaved();

    void writeToNode(Tev::Data::Serialization::Node& node) const;
    void readFromNode(Tev::Data::Serialization::Node& node);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Declares the class, its older name, the meta type and its QVariant
// writer and reader. Runs once.
void registerVersionedImageType();

} // namespace Tev::SimpleAssets

Q_DECLARE_METATYPE(Tev::SimpleAssets::VersionedImage)
