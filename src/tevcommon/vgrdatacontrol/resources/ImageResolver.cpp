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

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;
using Tev::Surfaces::Surface;
using Tev::Surfaces::SurfaceSPtr;

namespace {

const char* const sourceFile = "src/tevcommon/vgrdatacontrol/src/imageresolver";

SurfaceSPtr decode(QIODevice& device, const QByteArray& format)
{
    const auto codec = Tev::Image::Codec::SurfaceCodecManager::instance().codecForReading(&device, format);
    SurfaceSPtr surface;
    if (!codec || !codec->read(surface, nullptr) || !surface || !surface->hasPixels())
        return {};
    return surface;
}

bool fullFrameRequested(const QString& option)
{
    return !option.isEmpty() && option != QLatin1String("0") && option != QLatin1String("false");
}

// The layer placed on a canvas of the entry's full size; the layer alone
// when it cannot be placed.
SurfaceSPtr composeFullFrame(const SurfaceSPtr& layer, const Tev::Archive::EntryInfo& entry)
{
    const QSize size = entry.attributes.value(QStringLiteral("supportsize")).toSize();
    const QPoint offset = entry.attributes.value(QStringLiteral("offset")).toPoint();
    if (!layer || size.width() <= 0 || size.height() <= 0)
        return layer;
    Tev::Surfaces::SurfaceDescription description = layer->description();
    description.width = static_cast<uint32_t>(size.width());
    description.height = static_cast<uint32_t>(size.height());
    description.pitch = 0;
    SurfaceSPtr canvas = SurfaceSPtr::create();
    canvas->allocate(description);
    if (entry.attributes.value(QStringLiteral("clearcolorblack")).toBool())
        canvas->fill(0.0f, 0.0f, 0.0f, 0.0f);
    else
        canvas->fill(1.0f, 1.0f, 1.0f, 0.0f);
    layer->pasteIntoClipped(*canvas, offset.x(), offset.y());
    return canvas;
}

SurfaceSPtr convertColors(const SurfaceSPtr& image, const std::string& colorSpace, bool premultiplied)
{
    const QSharedPointer<IColorManagementEngineProvider> provider =
        Tev::Core::firstComponent<IColorManagementEngineProvider>();
    if (!provider)
        return image;
    const auto engine = provider->colorManagementEngine();
    if (!engine)
        return image;
    const auto transform = engine->getColorSpaceTransform(colorSpace, engine->getDefaultColorSpaceName());
    if (!transform || transform->isNoOp())
        return image;
    const uint32_t promoted = Tev::Surfaces::promotedFormat(image->pixelFormat());
    SurfaceSPtr converted = SurfaceSPtr::create();
    image->convertTo(*converted, promoted);
    Tev::ColorManagement::applyToPixelsInParallel(*transform, converted->width(), converted->height(), promoted,
                                                  premultiplied ? 1 : 0, converted->pitch(), converted->data());
    return converted;
}

} // namespace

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
            target->colorSpace.addListener(&m_attributeBridge);
            target->premultipliedAlpha.addListener(&m_attributeBridge);
        }
        bindCurrentResolver();
        reload();
    }

    ~ImageResolverImpl() override
    {
        m_attributeBridge.signal.disconnect_all_slots();
        m_resolverConnection.disconnect();
    }

    void setResourceResolver(const ResolverHandle& handle)
    {
        const Resolver* current = m_resolver && *m_resolver ? m_resolver->get() : nullptr;
        const Resolver* wanted = handle && *handle ? handle->get() : nullptr;
        if (wanted == current && (wanted || !m_resolver))
            return;
        m_resolverConnection.disconnect();
        m_resolver = handle;
        if (wanted)
            m_resolverConnection = (*handle)->changedSignal.connect([this] { onResolverChanged(); });
    }

    void reload()
    {
        bindCurrentResolver();
        ResourceResolver* resolver = resourceResolverOf(m_resolver);
        SurfaceSPtr image = resolver ? decodeFrom(*resolver) : SurfaceSPtr();
        if (Content::Resource* resource = m_resource.get()) {
            m_colorSpace = resource->colorSpace.value();
            m_premultipliedAlpha = resource->premultipliedAlpha.value();
        }
        if (image && !m_colorSpace.empty())
            image = convertColors(image, m_colorSpace, m_premultipliedAlpha);
        const auto component = Tev::Core::firstComponent<Tev::Image::Core::CachedSurfaceMgrComponent>();
        auto cached = std::make_shared<Tev::Image::Core::CachedSurface>(
            component ? component->manager() : Tev::Image::Core::CachedSurfaceMgrSPtr(), image);
        m_image->setCachedSurface(cached);
        m_modified = false;
    }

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
        if (!m_modified)
            return;
        boost::signals2::shared_connection_block block(m_resolverConnection);
        const SurfaceSPtr surface = m_image->surface();
        QByteArray bytes;
        if (surface) {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            const QByteArray format = QString::fromStdString(m_resource->format.value()).toLatin1();
            const auto codec = Tev::Image::Codec::SurfaceCodecManager::instance().codecForWriting(&buffer, format);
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
        if (resolver->commit())
            m_modified = false;
    }

    bool isReachable() const
    {
        ResourceListener* listener = ResourceListener::fromResource(m_resource);
        ResourceResolver* resolver = listener ? resourceResolverOf(listener->resolver(m_context)) : nullptr;
        return resolver && resolver->isReachable();
    }

    QSharedPointer<Tev::Resource::ResourceImage>& image() { return m_image; }
    bool isModified() const { return m_modified; }

private:
    void bindCurrentResolver()
    {
        ResourceListener* listener = ResourceListener::fromResource(m_resource);
        setResourceResolver(listener ? listener->resolver(m_context) : ResolverHandle());
    }

    SurfaceSPtr decodeFrom(ResourceResolver& resolver)
    {
        const QString path = resolver.filePath();
        if (!path.isEmpty()) {
            const QString withDrive = Tev::Core::UrlUtils::upperCaseDriveLetter(path);
            const QString url =
                Tev::Core::UrlUtils::hasScheme(withDrive) ? withDrive : Tev::Core::UrlUtils::fromLocalFile(path);
            Tev::Archive::ArchiveManager* archives = Tev::Archive::ArchiveManager::instance();
            if (const auto entry = archives->entry(url, Tev::Archive::ArchiveManager::UseDefaultArchive)) {
                const auto device = archives->open(url, Tev::Archive::ArchiveManager::UseDefaultArchive);
                if (!device)
                    return {};
                SurfaceSPtr layer = decode(*device, entry->suffix.toLatin1());
                ResourceListener* listener = ResourceListener::fromResource(m_resource);
                if (listener && fullFrameRequested(listener->optionValue(QStringLiteral("fullframe")))
                    && entry->attributes.contains(QStringLiteral("supportsize"))
                    && entry->attributes.contains(QStringLiteral("offset")))
                    return composeFullFrame(layer, *entry);
                return layer;
            }
        }
        // Embedded images, and paths no archive knows, decode from the bytes.
        const QByteArray& bytes = resolver.data();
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
        reload();
        m_owner.changedSignal();
    }

    void onAttributeChanged()
    {
        commit();
        reload();
    }

    ImageResolver& m_owner;
    ResourceContext m_context;
    Tev::Data::SecuredPtr<Content::Resource> m_resource;
    QSharedPointer<Tev::Resource::ResourceImage> m_image;
    bool m_modified = false;
    ResolverHandle m_resolver;
    boost::signals2::connection m_resolverConnection;
    Tev::Data::ListenerBridge<7, 2> m_attributeBridge;
    std::string m_colorSpace;
    bool m_premultipliedAlpha = true;
};

ImageResolver::ImageResolver(const Tev::Data::SecuredPtr<Content::Resource>& resource, const ResourceContext& context)
{
    box = resource.get();
    m_impl = std::make_unique<ImageResolverImpl>(*this, resource, context);
}

ImageResolver::~ImageResolver()
{
    m_impl.reset();
    changedSignal.disconnect_all_slots();
}

void ImageResolver::commit()
{
    m_impl->commit();
}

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
