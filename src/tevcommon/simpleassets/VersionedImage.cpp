/*
 * Implements a value that stands for an image either by reference to an image asset or by holding
 * a surface directly, with a version counter and a dirty flag. Setting a reference records its id,
 * text and scope, and reading the surface or writing the value uses that record, not the reference
 * object. A referenced image is looked up in the database at each read and locked as loaded.
 * Serialization stores the version and the reference; a directly held surface is not written.
 */
#include "simpleassets/VersionedImage.h"

#include "simpleassets/ImageAsset.h"

#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"
#include "assets/LoadLocker.h"
#include "data/QObjectDeleteLater.h"
#include "data/serialization/ClassRegistry.h"
#include "data/serialization/ObjectSerialization.h"
#include "data/serialization/QVariantSerializer.h"
#include "data/serialization/SerializationNode.h"

#include <QPointer>

#include <atomic>
#include <mutex>

namespace Tev::SimpleAssets {

struct VersionedImage::Private {
    // The reference the image was given; it belongs to a preset, a document
    // or an undo command and may go before the image's copies do.
    QPointer<Tev::Assets::AssetReference> assetReference;
    // What the reference says, taken when it is set: copies of the image
    // travel to filter and render threads and into saved stacks, where the
    // reference object may be gone by the time they read the surface or are
    // written.
    bool refers = false;
    QByteArray assetId;
    QString debugText;
    Tev::Assets::AssetReference::Scope scope = Tev::Assets::AssetReference::Scope::Persistent;
    // A reference read from a document belongs to the values that hold it.
    std::shared_ptr<Tev::Assets::AssetReference> ownedReference;
    int version = 0;
    RenderableBase::CrucSurfaceSPtr surface;
    // Mutable because the const surface() renews it. It keeps the referenced asset loaded for as
    // long as this value needs its image.
    mutable Tev::Assets::LoadLocker loadLocker;
    int savedVersion = 0;
    std::atomic<bool> dirty{false};
    VersionedImage* owner = nullptr;

    // Records the reference without touching ownedReference; a caller that changes who owns the
    // reference must update that itself.
    void refer(Tev::Assets::AssetReference* reference)
    {
        assetReference = reference;
        refers = reference != nullptr;
        assetId = reference ? reference->id() : QByteArray();
        debugText = reference ? reference->debugStringOfAsset() : QString();
        scope = reference ? reference->scope() : Tev::Assets::AssetReference::Scope::Persistent;
    }

    // Copies share the surface and the owned reference, while versions and the dirty flag go
    // separate ways afterwards. The load lock is left out, so a copy takes its own at its first
    // surface() call, and owner must go on naming the copy's own image. A new field has to be
    // added here or copies lose it.
    void copyFrom(const Private& other)
    {
        assetReference = other.assetReference;
        refers = other.refers;
        assetId = other.assetId;
        debugText = other.debugText;
        scope = other.scope;
        ownedReference = other.ownedReference;
        version = other.version;
        surface = other.surface;
        savedVersion = other.savedVersion;
        dirty.store(other.dirty.load());
    }
};

VersionedImage::VersionedImage()
    : d(std::make_unique<Private>())
{
    d->owner = this;
}

VersionedImage::VersionedImage(Tev::Assets::AssetReference* assetReference, int version)
    : VersionedImage()
{
    d->refer(assetReference);
    d->version = version;
    // A new image counts as saved at its starting version.
    d->savedVersion = version;
}

VersionedImage::VersionedImage(const RenderableBase::CrucSurfaceSPtr& surface, int version)
    : VersionedImage()
{
    d->surface = surface;
    d->version = version;
    d->savedVersion = version;
}

VersionedImage::VersionedImage(const VersionedImage& other)
    : VersionedImage()
{
    d->copyFrom(*other.d);
}

VersionedImage& VersionedImage::operator=(const VersionedImage& other)
{
    if (this != &other) {
        // A moved-from image has no private data, so it gets a new one before it can be assigned
        // to again.
        if (!d) {
            d = std::make_unique<Private>();
            d->owner = this;
        }
        d->copyFrom(*other.d);
    }
    return *this;
}

VersionedImage::VersionedImage(VersionedImage&& other) noexcept
    : d(std::move(other.d))
{
    // The private data changed hands, so its back pointer must follow. The source is left without
    // any, and until it is assigned again most of its methods must not be called.
    if (d)
        d->owner = this;
}

VersionedImage& VersionedImage::operator=(VersionedImage&& other) noexcept
{
    if (this != &other) {
        d = std::move(other.d);
        if (d)
            d->owner = this;
    }
    return *this;
}

VersionedImage::~VersionedImage() = default;

Tev::Assets::AssetReference* VersionedImage::assetReference() const
{
    // Null once the reference object is destroyed, even though the image still refers to its asset
    // by id.
    return d ? d->assetReference.data() : nullptr;
}

void VersionedImage::setAssetReference(Tev::Assets::AssetReference* reference)
{
    // An equal reference changes nothing, so the recorded id and the load lock stay.
    if (Tev::Assets::AssetReference::equals(d->assetReference, reference))
        return;
    d->refer(reference);
    // Shared ownership is kept only if it is for the very object being set; the old asset's lock
    // goes too, and the next surface() call locks the new asset.
    if (!d->ownedReference || d->ownedReference.get() != reference)
        d->ownedReference.reset();
    d->loadLocker = Tev::Assets::LoadLocker();
}

int VersionedImage::version() const
{
    return d->version;
}

void VersionedImage::incrementVersion()
{
    ++d->version;
}

RenderableBase::CrucSurfaceSPtr VersionedImage::surface() const
{
    // Tests the recorded flag and not the pointer, which may have become null on another object's
    // destruction.
    if (!d->refers)
        return d->surface;
    Tev::Assets::AssetDatabaseService* service = Tev::Assets::AssetDatabaseService::instance();
    auto* asset = service ? qobject_cast<ImageAsset*>(service->getAssetById(d->assetId)) : nullptr;
    if (!asset)
        return {};
    // Lock before asking for the surface: an asset read from a file has one only while loaded. The
    // locker stays in the private data, so the asset is not unloaded as soon as this returns.
    d->loadLocker = asset->lockLoaded();
    return asset->surface();
}

bool VersionedImage::isDirty() const
{
    return d->dirty.load();
}

bool VersionedImage::markDirty()
{
    // Returns the earlier state in one atomic step: of two threads marking a clean image, exactly
    // one gets false.
    return d->dirty.exchange(true);
}

void VersionedImage::discardCPUCopy()
{
    // Only a copy the texture can give again is stale: the pixels of a
    // surface without one (an image read from its file, say) are the image,
    // and dropped they would leave its asset with nothing to render.
    RenderableBase::CrucSurfaceSPtr current = surface();
    if (current && current->isGPU())
        current->releaseCPU();
    d->dirty.store(false);
}

bool VersionedImage::hasUnsavedVersion() const
{
    // An image made at version 3 is saved; incrementVersion() makes it 4 against 3, and
    // markSaved() brings both to 4.
    return d->version != d->savedVersion;
}

void VersionedImage::markSaved()
{
    d->savedVersion = d->version;
}

void VersionedImage::writeToNode(Tev::Data::Serialization::Node& node) const
{
    node.writeClassInfo(QString::fromLatin1(className()), ClassVersion);
    node.setInt(QStringLiteral("version"), d->version);
    Tev::Data::Serialization::Node reference = node.subnode(QStringLiteral("assetReference"));
    if (!d->refers) {
        Tev::Data::serializeObjectPointer(reference, nullptr);
        return;
    }
    // Rebuilt from the recorded facts, because the original reference object may be gone by now.
    const Tev::Assets::AssetReference written(d->assetId, d->debugText, d->scope);
    Tev::Data::serializeObjectPointer(reference, &written);
}

void VersionedImage::readFromNode(Tev::Data::Serialization::Node& node)
{
    Tev::Data::checkClassInfo(node, QString::fromLatin1(className()));
    Tev::Assets::AssetReference* reference = nullptr;
    Tev::Data::deserializeObjectFromSubnode(node, QStringLiteral("assetReference"), reference, true);
    // Takes ownership at once, so the reference is released even if reading the version throws.
    std::shared_ptr<Tev::Assets::AssetReference> owned(reference, Tev::QObjectDeleteLater());
    const std::unique_ptr<int> version = node.findInt(QStringLiteral("version"));
    // The result is built apart and moved in last, so a failed read leaves this image unchanged. A
    // missing version counts as 0, and the image read is neither dirty nor unsaved.
    VersionedImage read;
    read.d->refer(reference);
    read.d->ownedReference = std::move(owned);
    read.d->version = version ? *version : 0;
    read.d->savedVersion = read.d->version;
    *this = std::move(read);
}

namespace {

void writeVariant(Tev::Data::Serialization::Node& node, const QVariant& variant)
{
    const int type = qMetaTypeId<VersionedImage>();
    if (variant.userType() == type) {
        const VersionedImage copy = variant.value<VersionedImage>();
        copy.writeToNode(node);
        return;
    }
    QVariant converted = variant;
    // A variant that cannot be converted is written as an empty image, with version 0 and a null
    // reference.
    const VersionedImage image = converted.convert(type) ? converted.value<VersionedImage>() : VersionedImage();
    image.writeToNode(node);
}

void readVariant(Tev::Data::Serialization::Node& node, QVariant& variant)
{
    VersionedImage image;
    image.readFromNode(node);
    variant = QVariant::fromValue(image);
}

} // namespace

void registerVersionedImageType()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The same name serves the class version, the alias and the variant serializer, so they
        // must stay in step.
        const QString name = QString::fromLatin1(VersionedImage::className());
        Tev::Data::declareClassVersion(name, VersionedImage::ClassVersion);
        Tev::Data::declareClassNameAlias(QStringLiteral("Tev::Assets::VersionedImage"), name);
        qRegisterMetaType<VersionedImage>(VersionedImage::className());
        Tev::Data::Serialization::QVariantSerializer::instance().registerType(name, &writeVariant, &readVariant);
    });
}

} // namespace Tev::SimpleAssets
