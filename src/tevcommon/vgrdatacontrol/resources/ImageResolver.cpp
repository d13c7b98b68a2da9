/*
 * Decodes the image of one resource and UV tile, converts it into the working colour space, and on
 * commit takes an edited image back into the resource's own colour space and file format. Loading
 * runs from the bound resource resolver through decodeFrom and convertColors into the
 * ResourceImage; committing runs the other way through resourceForm, a codec and the resolver's
 * setData and commit. The colour settings and the unconverted pixels of the last load are
 * remembered, because the way back must match that load. Changes of the resolver or of the two
 * colour attributes cause a reload.
 */
#include "vgrdatacontrol/resources/ImageResolver.h"

#include "vgrdatacontrol/resources/ColorManagementEngineProvider.h"
#include "vgrdatacontrol/resources/ResourceListener.h"
#include "vgrdatacontrol/resources/ResourceResolver.h"

#include "archive/ArchiveManager.h"
#include "colormanagement/ParallelApply.h"
#include "core/components/ComponentsTable.h"
#include "core/urls/UrlUtils.h"
#include "data/listeners/Listener.h"
#include "image/codecs/SurfaceCodecManager.h"
#include "image/core/CachedSurfaceMgrComponent.h"
#include "image/core/DebugListener.h"
#include "image/core/SurfaceDescription.h"

#include <QBuffer>
#include <QPoint>
#include <QSize>

#include <boost/signals2/shared_connection_block.hpp>

#include <algorithm>
#include <cstring>
#include <limits>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;
using Tev::Surfaces::Surface;
using Tev::Surfaces::SurfaceSPtr;

namespace {

const char* const sourceFile = "src/tevcommon/vgrdatacontrol/src/imageresolver";

// The various failures, from a missing codec to a surface without pixels, end in a null surface,
// so callers need only one test.
SurfaceSPtr decode(QIODevice& device, const QByteArray& format)
{
    const auto codec = Tev::Image::Codec::SurfaceCodecManager::instance().codecForReading(&device, format);
    SurfaceSPtr surface;
    if (!codec || !codec->read(surface, nullptr) || !surface || !surface->hasPixels())
        return {};
    return surface;
}

// An absent option arrives as an empty string and means off. The comparison is case-sensitive, so
// "false" is off but "False" counts as on.
bool fullFrameRequested(const QString& option)
{
    return !option.isEmpty() && option != QLatin1String("0") && option != QLatin1String("false");
}

// The layer placed on a canvas of the entry's full size; the layer alone
// when it cannot be placed.
SurfaceSPtr composeFullFrame(const SurfaceSPtr& layer, const Tev::Archive::EntryInfo& entry)
{
    // A missing attribute converts to an invalid QSize with negative sides, which the test below
    // catches.
    const QSize size = entry.attributes.value(QStringLiteral("supportsize")).toSize();
    const QPoint offset = entry.attributes.value(QStringLiteral("offset")).toPoint();
    if (!layer || size.width() <= 0 || size.height() <= 0)
        return layer;
    Tev::Surfaces::SurfaceDescription description = layer->description();
    description.width = static_cast<uint32_t>(size.width());
    description.height = static_cast<uint32_t>(size.height());
    // The copied pitch belongs to the layer's width and must not carry over to a canvas of another
    // width.
    description.pitch = 0;
    SurfaceSPtr canvas = SurfaceSPtr::create();
    canvas->allocate(description);
    // Both fills are fully transparent; they differ only in the colour that lies under the zero
    // alpha.
    if (entry.attributes.value(QStringLiteral("clearcolorblack")).toBool())
        canvas->fill(0.0f, 0.0f, 0.0f, 0.0f);
    else
        canvas->fill(1.0f, 1.0f, 1.0f, 0.0f);
    // The layer may reach past the canvas: 100 pixels wide at offset -20 on a 64 pixel canvas, its
    // columns 20 to 83 are the ones kept.
    layer->pasteIntoClipped(*canvas, offset.x(), offset.y());
    return canvas;
}

using TransformSPtr = Tev::ColorManagement::ColorSpaceTransformSPtr;

// The transform between the resource's colour space and the working space
// (into the working space, or back out of it), or none where no provider is
// registered or the transform changes nothing.
TransformSPtr workingSpaceTransform(const std::string& colorSpace, bool intoWorkingSpace)
{
    const QSharedPointer<IColorManagementEngineProvider> provider =
        Tev::Core::firstComponent<IColorManagementEngineProvider>();
    if (!provider)
        return {};
    const auto engine = provider->colorManagementEngine();
    if (!engine)
        return {};
    const std::string working = engine->getDefaultColorSpaceName();
    TransformSPtr transform = intoWorkingSpace ? engine->getColorSpaceTransform(colorSpace, working)
                                               : engine->getColorSpaceTransform(working, colorSpace);
    // A transform that changes nothing is reported as none, so that reload then skips both the
    // conversion and the second copy of the pixels.
    if (!transform || transform->isNoOp())
        return {};
    return transform;
}

// Writes into a new surface and leaves the input untouched, which lets reload keep the decoded
// pixels beside the result. The result is in the promoted format, so its pixel size can differ
// from the input's.
SurfaceSPtr convertColors(const SurfaceSPtr& image, const Tev::ColorManagement::ColorSpaceTransform& transform,
                          bool premultiplied)
{
    const uint32_t promoted = Tev::Surfaces::promotedFormat(image->pixelFormat());
    SurfaceSPtr converted = SurfaceSPtr::create();
    image->convertTo(*converted, promoted);
    Tev::ColorManagement::applyToPixelsInParallel(transform, converted->width(), converted->height(), promoted,
                                                  premultiplied ? 1 : 0, converted->pitch(), converted->data());
    return converted;
}

// Takes RGBA float pixels out of the working space. Each step is done in
// float and exactly (a true division for premultiplied colour, where the
// pixel kernels use an approximate reciprocal), so that the one rounding is
// the final one into the resource's own format.
void convertBackInFloat(Tev::Surfaces::Surface& pixels, const Tev::ColorManagement::ColorSpaceTransform& transform,
                        bool premultiplied)
{
    // Goes through row() for each line, so padding between rows is stepped over; a pixel is four
    // floats.
    const auto forEachPixel = [&pixels](auto step) {
        for (uint32_t y = 0; y < pixels.height(); ++y) {
            float* pixel = reinterpret_cast<float*>(pixels.row(y));
            for (uint32_t x = 0; x < pixels.width(); ++x, pixel += 4)
                step(pixel);
        }
    };
    // The clamp of the forward kernels: colour not below zero, alpha within
    // [0, 1], NaN as zero.
    forEachPixel([premultiplied](float* pixel) {
        // NaN fails the comparison and so becomes 0, as negative values do; 1.5 becomes 1.
        const float alpha = pixel[3] > 0.0f ? std::min(pixel[3], 1.0f) : 0.0f;
        pixel[3] = alpha;
        for (int c = 0; c < 3; ++c) {
            // Infinity is limited to the largest float, so that it does not enter the transform as
            // such.
            float value = pixel[c] > 0.0f ? std::min(pixel[c], std::numeric_limits<float>::max()) : 0.0f;
            // The transform needs straight colour: 0.25 at alpha 0.5 is 0.5. At alpha zero there
            // is nothing to divide by, and the multiplication at the end makes the colour zero.
            if (premultiplied && alpha > 0.0f)
                value /= alpha;
            pixel[c] = value;
        }
    });
    // The flag is 0 even for premultiplied images, because the step above has already divided the
    // alpha out.
    Tev::ColorManagement::applyToPixelsInParallel(transform, pixels.width(), pixels.height(),
                                                  Tev::Surfaces::PF_RGBA32F, 0, pixels.pitch(), pixels.data());
    if (premultiplied) {
        // Premultiplies again only after the transform, since scaling the colour before a
        // non-linear curve would give another result.
        forEachPixel([](float* pixel) {
            for (int c = 0; c < 3; ++c)
                pixel[c] *= pixel[3];
        });
    }
}

// What a commit stores for an image that was converted on load: the edited
// image back in the resource's colour space and pixel format. Pixels the edit
// left as the load made them keep their decoded values: the conversion is not
// exactly invertible (integer rounding, approximated transfer curves, colour
// under zero alpha or above premultiplied alpha clamped away), so taking them
// back through the inverse would move them a little on every commit.
SurfaceSPtr storedForm(const Tev::Surfaces::Surface& edited, const SurfaceSPtr& decoded,
                       const Tev::ColorManagement::ColorSpaceTransform& intoWorkingSpace,
                       const Tev::ColorManagement::ColorSpaceTransform& outOfWorkingSpace, bool premultiplied)
{
    Tev::Surfaces::Surface floats;
    edited.convertTo(floats, Tev::Surfaces::PF_RGBA32F);
    convertBackInFloat(floats, outOfWorkingSpace, premultiplied);
    SurfaceSPtr stored = SurfaceSPtr::create();
    floats.convertTo(*stored, decoded->pixelFormat());
    // With another size there is no pixel-to-pixel match with the decoded image, so the converted
    // result is stored as it is.
    if (edited.width() != decoded->width() || edited.height() != decoded->height())
        return stored;

    // The same conversion as on load gives what the user was shown.
    const SurfaceSPtr loaded = convertColors(decoded, intoWorkingSpace, premultiplied);
    Tev::Surfaces::Surface comparable;
    const Tev::Surfaces::Surface* shown = &edited;
    // An edit may have left the image in another pixel format, and the byte comparison below only
    // means something between equal formats.
    if (edited.pixelFormat() != loaded->pixelFormat()) {
        edited.convertTo(comparable, loaded->pixelFormat());
        shown = &comparable;
    }
    // The two images step by different pixel sizes. With 16 bytes shown and 4 bytes stored, pixel
    // x = 3 is compared at offset 48 and copied at offset 12.
    const size_t shownBytes = Tev::Surfaces::bytesPerPixel(loaded->pixelFormat());
    const size_t storedBytes = Tev::Surfaces::bytesPerPixel(decoded->pixelFormat());
    for (uint32_t y = 0; y < decoded->height(); ++y) {
        const uint8_t* now = shown->row(y);
        const uint8_t* before = loaded->row(y);
        const uint8_t* original = decoded->row(y);
        uint8_t* target = stored->row(y);
        for (uint32_t x = 0; x < decoded->width(); ++x) {
            // The comparison is exact to the bit. A match means the edit did not touch this pixel,
            // so its decoded bytes replace the converted ones.
            if (std::memcmp(now + x * shownBytes, before + x * shownBytes, shownBytes) == 0)
                std::memcpy(target + x * storedBytes, original + x * storedBytes, storedBytes);
        }
    }
    return stored;
}

} // namespace

// Holds the state of one image resolver: the bound resource resolver, the shown image, and what
// the last load used to produce it. Reloading replaces the contents of one ResourceImage that is
// kept for the whole lifetime, so users holding it see the new pixels without fetching it again.
class ImageResolverImpl : public QObject {
public:
    ImageResolverImpl(ImageResolver& owner, const Tev::Data::SecuredPtr<Content::Resource>& resource,
                      const ResourceContext& context)
        : m_owner(owner), m_context(context), m_resource(resource),
          m_image(QSharedPointer<Tev::Resource::ResourceImage>::create())
    {
        connect(m_image.data(), &Tev::Resource::ResourceImage::modified, this, [this] { onImageModified(); });
        m_attributeBridge.signal.connect([this](const Tev::Data::DataMessage&) { onAttributeChanged(); });
        if (Content::Resource* target = m_resource.get()) {
            // These two attributes decide how the pixels are converted, so a change of either
            // makes the loaded image out of date.
            target->colorSpace.addListener(&m_attributeBridge);
            target->premultipliedAlpha.addListener(&m_attributeBridge);
        }
        bindCurrentResolver();
        reload();
    }

    ~ImageResolverImpl() override
    {
        // Both slots capture this. A boost connection does not disconnect itself when it is
        // destroyed, so it has to be done here.
        m_attributeBridge.signal.disconnect_all_slots();
        m_resolverConnection.disconnect();
    }

    // Binds by the resolver inside the cell, not by the cell: a different cell with the same
    // resolver changes nothing.
    void setResourceResolver(const ResolverHandle& handle)
    {
        const Resolver* current = m_resolver && *m_resolver ? m_resolver->get() : nullptr;
        const Resolver* wanted = handle && *handle ? handle->get() : nullptr;
        // When both sides have no resolver, the early return applies only if no cell is held. A
        // held but emptied cell is still exchanged for the new handle.
        if (wanted == current && (wanted || !m_resolver))
            return;
        m_resolverConnection.disconnect();
        m_resolver = handle;
        if (wanted)
            m_resolverConnection = (*handle)->changedSignal.connect([this] { onResolverChanged(); });
    }

    void reload()
    {
        // Fetches the resolver afresh, since the one bound earlier may have been replaced or
        // destroyed. With an unchanged resolver this returns early and keeps the connection.
        bindCurrentResolver();
        ResourceResolver* resolver = resourceResolverOf(m_resolver);
        SurfaceSPtr image = resolver ? decodeFrom(*resolver) : SurfaceSPtr();
        // Copies the settings that this load uses. When an attribute changes later, the pending
        // edit must be taken back with these old values, which the attributes no longer hold.
        if (Content::Resource* resource = m_resource.get()) {
            m_colorSpace = resource->colorSpace.value();
            m_premultipliedAlpha = resource->premultipliedAlpha.value();
        }
        // The decoded pixels are kept beside their conversion, so that a
        // commit can give back what the user did not change exactly.
        m_decoded.reset();
        // An empty colour space name means no conversion; m_decoded then stays null, which tells
        // resourceForm to store the image as it is.
        if (image && !m_colorSpace.empty()) {
            if (const TransformSPtr transform = workingSpaceTransform(m_colorSpace, true)) {
                m_decoded = image;
                image = convertColors(image, *transform, m_premultipliedAlpha);
            }
        }
        const auto component = Tev::Core::firstComponent<Tev::Image::Core::CachedSurfaceMgrComponent>();
        auto cached = std::make_shared<Tev::Image::Core::CachedSurface>(
            component ? component->manager() : Tev::Image::Core::CachedSurfaceMgrSPtr(), image);
        m_image->setCachedSurface(cached);
        // Cleared after the new surface is set, so that a modified signal raised by that call does
        // not count as an edit.
        m_modified = false;
    }

    // Writes a pending edit back to the resource. The edit stays pending on each failure path, so
    // a later commit can try again.
    void commit()
    {
        if (!m_resource || !m_resource->isAttachedToRoot()) {
            Tev::debugWarning("Trying to commit content to a resource box that is no longer alive.", sourceFile,
                              __LINE__);
            return;
        }
        ResourceResolver* resolver = resourceResolverOf(m_resolver);
        if (!resolver) {
            Tev::debugWarning("A resource resolver was destroyed while an image resolver still had a reference to it.",
                              sourceFile, __LINE__);
            return;
        }
        // Without an edit nothing is encoded, so a plain load and commit never rewrites the
        // resource's bytes.
        if (!m_modified)
            return;
        // Storing the data may make the resolver signal a change, and onResolverChanged would then
        // reload and replace the image being committed. The block lasts until this method returns.
        boost::signals2::shared_connection_block block(m_resolverConnection);
        const SurfaceSPtr surface = resourceForm(m_image->surface());
        QByteArray bytes;
        if (surface) {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            // The image is encoded in the format the resource names, so its bytes and its format
            // attribute keep matching.
            const QByteArray format = QString::fromStdString(m_resource->format.value()).toLatin1();
            const auto codec = Tev::Image::Codec::SurfaceCodecManager::instance().codecForWriting(&buffer, format);
            // A failed write may have left part of a file in the buffer; clearing it leads to the
            // check below.
            if (!codec || !codec->write(surface, nullptr))
                bytes.clear();
        }
        // Nothing encoded means nothing to store: the resource keeps its bytes
        // and the edit stays pending.
        if (bytes.isEmpty()) {
            Tev::debugWarning("The edited image could not be encoded; the resource is left as it was.", sourceFile,
                              __LINE__);
            return;
        }
        resolver->setData(bytes);
        // The edit counts as stored only when the resolver's own commit succeeds.
        if (resolver->commit())
            m_modified = false;
    }

    // Asks the listener for the current resolver without binding it, so a query neither reloads
    // the image nor changes the connection.
    bool isReachable() const
    {
        ResourceListener* listener = ResourceListener::fromResource(m_resource);
        ResourceResolver* resolver = listener ? resourceResolverOf(listener->resolver(m_context)) : nullptr;
        return resolver && resolver->isReachable();
    }

    QSharedPointer<Tev::Resource::ResourceImage>& image() { return m_image; }
    bool isModified() const { return m_modified; }

private:
    // The image as the resource stores it: taken back out of the working
    // space where the load converted it.
    SurfaceSPtr resourceForm(const SurfaceSPtr& surface) const
    {
        // Without decoded pixels the load did no conversion, so there is none to take back.
        if (!surface || !surface->hasPixels() || !m_decoded)
            return surface;
        // Both directions are needed: the way out converts the edit, and the way in repeats the
        // load to find the pixels that were not edited.
        const TransformSPtr into = workingSpaceTransform(m_colorSpace, true);
        const TransformSPtr outOf = workingSpaceTransform(m_colorSpace, false);
        if (!into || !outOf) {
            Tev::debugWarning("The colour management that converted the image is gone; the image is stored as it is "
                              "shown.", sourceFile, __LINE__);
            return surface;
        }
        return storedForm(*surface, m_decoded, *into, *outOf, m_premultipliedAlpha);
    }

    void bindCurrentResolver()
    {
        // A resource without a listener gives an empty handle, which releases the resolver bound
        // so far.
        ResourceListener* listener = ResourceListener::fromResource(m_resource);
        setResourceResolver(listener ? listener->resolver(m_context) : ResolverHandle());
    }

    SurfaceSPtr decodeFrom(ResourceResolver& resolver)
    {
        // A path is tried through the archives first, and the resolver's bytes serve as the
        // fallback.
        const QString path = resolver.filePath();
        if (!path.isEmpty()) {
            const QString withDrive = Tev::Core::UrlUtils::upperCaseDriveLetter(path);
            // The archive manager is asked by URL, so a plain path is turned into a file URL while
            // one that has a scheme is kept.
            const QString url =
                Tev::Core::UrlUtils::hasScheme(withDrive) ? withDrive : Tev::Core::UrlUtils::fromLocalFile(path);
            Tev::Archive::ArchiveManager* archives = Tev::Archive::ArchiveManager::instance();
            if (const auto entry = archives->entry(url, Tev::Archive::ArchiveManager::UseDefaultArchive)) {
                const auto device = archives->open(url, Tev::Archive::ArchiveManager::UseDefaultArchive);
                // An entry that is known but cannot be opened gives no image; the bytes below are
                // not tried in its place.
                if (!device)
                    return {};
                // Here the entry's own suffix names the format; the resource's format attribute is
                // used only for the bytes below.
                SurfaceSPtr layer = decode(*device, entry->suffix.toLatin1());
                ResourceListener* listener = ResourceListener::fromResource(m_resource);
                // Placing the layer needs the option and both attributes. If one of them is
                // absent, the layer is returned at its own size.
                if (listener && fullFrameRequested(listener->optionValue(QStringLiteral("fullframe")))
                    && entry->attributes.contains(QStringLiteral("supportsize"))
                    && entry->attributes.contains(QStringLiteral("offset")))
                    return composeFullFrame(layer, *entry);
                return layer;
            }
        }
        // Embedded images, and paths no archive knows, decode from the bytes.
        const QByteArray& bytes = resolver.data();
        // The resource is needed too, because its format attribute names the codec for these
        // bytes.
        if (bytes.isEmpty() || !m_resource)
            return {};
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        return decode(buffer, QString::fromStdString(m_resource->format.value()).toLatin1());
    }

    void onImageModified()
    {
        m_owner.changedSignal();
        m_modified = true;
    }

    void onResolverChanged()
    {
        // The reload replaces the shown image, a pending edit included, and comes before the
        // signal so that listeners find the new pixels.
        reload();
        m_owner.changedSignal();
    }

    void onAttributeChanged()
    {
        // Must come before the reload, which would discard a pending edit. The commit still
        // converts with the remembered settings of the old load, not with the new attribute
        // values.
        commit();
        reload();
    }

    ImageResolver& m_owner;
    ResourceContext m_context;
    Tev::Data::SecuredPtr<Content::Resource> m_resource;
    QSharedPointer<Tev::Resource::ResourceImage> m_image;
    // True while the image holds an edit that has not been stored.
    bool m_modified = false;
    ResolverHandle m_resolver;
    boost::signals2::connection m_resolverConnection;
    Tev::Data::ListenerBridge<7, 2> m_attributeBridge;
    // The colour space name and the alpha flag below are the values of the last load, not
    // necessarily the resource's present ones.
    std::string m_colorSpace;
    bool m_premultipliedAlpha = true;
    // The pixels as decoded, while the image holds their conversion.
    SurfaceSPtr m_decoded;
};

ImageResolver::ImageResolver(const Tev::Data::SecuredPtr<Content::Resource>& resource, const ResourceContext& context)
{
    box = resource.get();
    m_impl = std::make_unique<ImageResolverImpl>(*this, resource, context);
}

ImageResolver::~ImageResolver()
{
    // The implementation goes first, while the owner's signal that it refers to still exists;
    // after that the outside slots are dropped.
    m_impl.reset();
    changedSignal.disconnect_all_slots();
}

void ImageResolver::commit()
{
    m_impl->commit();
}

// The reference is to the implementation's own pointer and is valid only as long as this resolver
// exists; copy the pointer to keep the image longer.
QSharedPointer<Tev::Resource::ResourceImage>& ImageResolver::image()
{
    return m_impl->image();
}

bool ImageResolver::isReachable() const
{
    return m_impl->isReachable();
}

bool ImageResolver::isModified() const
{
    return m_impl->isModified();
}

} // namespace Tev::VGRDataControl
