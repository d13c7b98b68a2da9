/*
 * Hands out image resolvers per UV tile as shared cells, and keeps two tables of them: a weak one
 * of the cells handed out, for reuse and commit, and a strong one that keeps the tiles in use
 * alive. For a resource with path variables the usage recorder's signals fill and empty the strong
 * table; a plain resource has a single entry from the start. The listener is attached to the
 * resource before start() runs, and when it is destroyed it empties the cells that others still
 * hold.
 */
#include "vgrdatacontrol/resources/ImageListener.h"

#include "vgrdatacontrol/resources/ResourceListener.h"
#include "vgrdatacontrol/resources/UVTileUsageRecorder.h"

#include "core/components/ComponentsTable.h"

#include <QHash>

#include <boost/signals2/trackable.hpp>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;

namespace {

uint tileHash(const Tev::Core::UVTileCoordinate& tile)
{
    return qHash(ResourceContext(tile));
}

// Wraps the coordinate so that QHash finds an equality and a hash in this namespace, without
// adding either to the tile type.
struct TileKey {
    Tev::Core::UVTileCoordinate tile;
    bool operator==(const TileKey& other) const { return tile == other.tile; }
};

uint qHash(const TileKey& key, uint = 0)
{
    return tileHash(key.tile);
}

} // namespace

class ImageListenerImpl : public QObject, public boost::signals2::trackable {
public:
    ImageListenerImpl(ImageListener& owner, Content::Resource& resource) : m_owner(owner), m_resource(&resource) {}

    // Kept out of the constructor because it runs code that may look the listener up on the
    // resource or call back into it; getOrCreate attaches the listener first, when m_impl is set
    // as well.
    void start()
    {
        if (!hasPathVariables()) {
            useTile(Tev::Core::UVTile::noTile);
            return;
        }
        QSharedPointer<UVTileUsageRecorder> recorder = Tev::Core::firstComponent<UVTileUsageRecorder>();
        // Without a recorder no tile is held here, but resolver() still creates cells on demand.
        if (!recorder)
            return;
        connect(recorder.data(), &UVTileUsageRecorder::signalUseTile, this,
                [this](Tev::Core::UVTileCoordinate tile) { useTile(tile); });
        connect(recorder.data(), &UVTileUsageRecorder::signalUnuseTile, this,
                [this](Tev::Core::UVTileCoordinate tile) { unuseTile(tile); });
        // Picks up the tiles that were in use before the connections were made. A tile reported
        // twice is ignored by useTile.
        for (const Tev::Core::UVTileCoordinate& tile : recorder->usedTiles())
            useTile(tile);
    }

    ~ImageListenerImpl() override
    {
        // Outside holders share the cell, not the resolver in it, so after the reset they find an
        // empty cell and not a resolver of a deleted resource.
        for (const auto& weak : std::as_const(m_resolvers)) {
            if (ImageResolverCell cell = weak.lock())
                cell->reset();
        }
        m_resolvers.clear();
        m_tilesInUse.clear();
    }

    bool hasPathVariables() const
    {
        ResourceListener* listener = ResourceListener::fromResource(m_resource);
        return listener && listener->hasPathVariables();
    }

    QString identifier() const
    {
        ResourceListener* listener = ResourceListener::fromResource(m_resource);
        return listener ? listener->identifier() : QString();
    }

    ImageResolverCell resolver(Tev::Core::UVTileCoordinate tile)
    {
        // Without path variables the tiles all show the same file, so they are mapped to one key
        // and share one decoded image.
        if (!hasPathVariables())
            tile = ResourceContext::firstUvTile().uvTile;
        const TileKey key{tile};
        // A cell that is still held but already emptied is not reused; a new one takes its place
        // in the table.
        if (ImageResolverCell existing = m_resolvers.value(key).lock()) {
            if (*existing)
                return existing;
        }
        auto cell = std::make_shared<std::unique_ptr<ImageResolver>>(
            std::make_unique<ImageResolver>(m_resource, ResourceContext(tile)));
        // Stored weakly: the cell returned to the caller is what keeps the resolver alive, and it
        // is freed with its last holder.
        m_resolvers.insert(key, cell);
        return cell;
    }

    void useTile(const Tev::Core::UVTileCoordinate& tile)
    {
        if (!m_resource || !m_resource->isAttachedToRoot())
            return;
        const TileKey key{tile};
        // Using the same tile again would connect a second slot and emit imageChanged twice for
        // one change.
        if (m_tilesInUse.contains(key))
            return;
        ImageResolverCell cell = resolver(tile);
        m_tilesInUse.insert(key, cell);
        ImageListener* owner = &m_owner;
        (*cell)->changedSignal.connect([owner] { emit owner->imageChanged(); });
    }

    // Drops only this table's hold; the resolver lives on while someone else has its cell.
    void unuseTile(const Tev::Core::UVTileCoordinate& tile) { m_tilesInUse.remove(TileKey{tile}); }

    void commitAll()
    {
        // Entries whose cells have died stay in the table until this sweep, as nothing removes
        // them when a holder lets go.
        for (auto it = m_resolvers.begin(); it != m_resolvers.end();) {
            if (it.value().expired())
                it = m_resolvers.erase(it);
            else
                ++it;
        }
        for (const auto& weak : std::as_const(m_resolvers)) {
            // The locked cell keeps the resolver alive for the duration of its commit.
            ImageResolverCell cell = weak.lock();
            if (cell && *cell)
                (*cell)->commit();
        }
    }

    int tilesInUseCount() const { return m_tilesInUse.size(); }

private:
    ImageListener& m_owner;
    Tev::Data::SecuredPtr<Content::Resource> m_resource;
    QHash<TileKey, std::weak_ptr<std::unique_ptr<ImageResolver>>> m_resolvers;
    QHash<TileKey, ImageResolverCell> m_tilesInUse;
};

ImageListener::ImageListener(Content::Resource& resource)
    : m_impl(std::make_unique<ImageListenerImpl>(*this, resource))
{
}

// Defined here because unique_ptr needs the complete ImageListenerImpl type to delete it.
ImageListener::~ImageListener() = default;

// The listener is not registered anywhere else: the object's own listener list is the place where
// it is kept and found.
ImageListener* ImageListener::find(const Tev::Data::BaseObject& object)
{
    for (const Tev::Data::BaseObject::ListenerEntry& listed : object.listenerEntries()) {
        if (auto* listener = dynamic_cast<ImageListener*>(listed.listener.get()))
            return listener;
    }
    return nullptr;
}

ImageListener* ImageListener::getOrCreate(Tev::Data::BaseObject& object)
{
    if (ImageListener* existing = find(object))
        return existing;
    auto* resource = dynamic_cast<Content::Resource*>(&object);
    if (!resource)
        return nullptr;
    auto* listener = new ImageListener(*resource); // owned by the resource from here on
    object.addListener(listener);
    listener->m_impl->start();
    return listener;
}

ImageListener* ImageListener::getOrCreateForBitmap(const Tev::Data::SecuredPtr<Tev::Data::BaseObject>& object)
{
    if (!object || !object->isAttachedToRoot() || !isResourceOfType(object, "bitmap"))
        return nullptr;
    return getOrCreate(*object);
}

ImageResolverCell ImageListener::resolver(const Tev::Core::UVTileCoordinate& tile)
{
    return m_impl->resolver(tile);
}

bool ImageListener::hasPathVariables() const
{
    return m_impl->hasPathVariables();
}

QString ImageListener::identifier() const
{
    return m_impl->identifier();
}

void ImageListener::commitAll()
{
    m_impl->commitAll();
}

int ImageListener::tilesInUseCount() const
{
    return m_impl->tilesInUseCount();
}

} // namespace Tev::VGRDataControl
