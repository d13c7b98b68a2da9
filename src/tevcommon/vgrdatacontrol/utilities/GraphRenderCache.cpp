/*
 * Keeps render results per object and resolution path, and tells whether each is still current. A
 * listener attached to the object maps paths to caches, and the static lookups reach it through
 * the object's listener entries. Currency rests on three serials, for invalidation, reference and
 * content, compared by age; those set here come from the counter that edition contexts also use.
 * An edit reaches the caches through the listener's invalidate, where the context's match test
 * picks the entries to empty.
 */
#include "vgrdatacontrol/utilities/GraphRenderCache.h"

#include <boost/container_hash/hash.hpp>

namespace Tev::VGRDataControl {

namespace {

std::uint64_t nextSerial()
{
    return static_cast<std::uint64_t>(nextEditionSerial());
}

bool sameContent(const GraphRenderCache::Content& a, const GraphRenderCache::Content& b)
{
    // Past this check both sides hold the same alternative, so the std::get calls on either one
    // cannot throw.
    if (a.index() != b.index())
        return false;
    switch (a.index()) {
    case 1: {
        const auto& left = std::get<1>(a);
        const auto& right = std::get<1>(b);
        // Two null pointers count as equal, null and non-null do not; the check also guards the
        // dereference below.
        if (!left || !right)
            return !left && !right;
        return left->equals(*right);
    }
    case 2:
        return std::get<2>(a) == std::get<2>(b);
    default:
        return true;
    }
}

bool attached(const Tev::Data::SecuredPtr<Tev::Data::BaseObject>& object)
{
    return object && object->isAttachedToRoot();
}

} // namespace

GraphRenderCacheValue::~GraphRenderCacheValue() = default;

void GraphRenderCache::invalidate()
{
    // The serial moves on even when the cache is already empty, so a reference taken earlier stops
    // counting; contentChanged is called only if something was dropped.
    invalidatedSerial = nextSerial();
    if (content.index() != 0) {
        content = std::monostate();
        contentChanged();
    }
}

void GraphRenderCache::setContent(Content value)
{
    // Taken before the comparison: equal content still counts as freshly written, so the cache can
    // become current again without a contentChanged call.
    contentSerial = nextSerial();
    if (sameContent(content, value))
        return;
    content = std::move(value);
    contentChanged();
}

bool GraphRenderCache::isUpToDate() const
{
    // Both comparisons are strict. Invalidated 4, reference 5, content 6 is current; after an
    // invalidation at 7, content written at 8 is not, until the reference lies between the two.
    return content.index() != 0 && invalidatedSerial < referenceSerial && referenceSerial < contentSerial;
}

std::size_t GraphRenderCacheListener::KeyHash::operator()(const Key& key) const
{
    std::size_t seed = 0;
    // Hashes node addresses in path order, the same pointers that KeyEqual compares. The two have
    // to change together, or equal paths would hash apart and miss their entry.
    for (const auto& node : key)
        boost::hash_combine(seed, static_cast<const void*>(node.get()));
    return seed;
}

bool GraphRenderCacheListener::KeyEqual::operator()(const Key& a, const Key& b) const
{
    if (a.size() != b.size())
        return false;
    for (std::size_t index = 0; index < a.size(); ++index) {
        if (a[index].get() != b[index].get())
            return false;
    }
    return true;
}

GraphRenderCacheListener::GraphRenderCacheListener(Tev::Data::BaseObject* object) : m_object(object)
{
    m_caches.reserve(8);
    m_caches.max_load_factor(1.0f);
}

GraphRenderCacheListener::~GraphRenderCacheListener() = default;

GraphRenderCacheListener* GraphRenderCacheListener::find(const Tev::Data::SecuredPtr<Tev::Data::BaseObject>& object)
{
    // A detached object gives null even if it carries a listener, so its caches cannot be reached
    // through a request.
    if (!attached(object))
        return nullptr;
    for (const Tev::Data::BaseObject::ListenerEntry& listed : object->listenerEntries()) {
        if (auto* listener = dynamic_cast<GraphRenderCacheListener*>(listed.listener.get()))
            return listener;
    }
    return nullptr;
}

GraphRenderCacheListener* GraphRenderCacheListener::getOrCreate(const Tev::Data::SecuredPtr<Tev::Data::BaseObject>& object)
{
    return attached(object) ? getOrCreate(*object) : nullptr;
}

GraphRenderCacheListener* GraphRenderCacheListener::getOrCreate(Tev::Data::BaseObject& object)
{
    // An existing listener is returned first, so repeated calls do not attach a second one and
    // split the caches between them.
    for (const Tev::Data::BaseObject::ListenerEntry& listed : object.listenerEntries()) {
        if (auto* listener = dynamic_cast<GraphRenderCacheListener*>(listed.listener.get()))
            return listener;
    }
    auto* listener = new GraphRenderCacheListener(&object); // owned by the object from here on
    object.addListener(listener);
    return listener;
}

GraphRenderCache* GraphRenderCacheListener::cacheFor(const Request& request)
{
    GraphRenderCacheListener* listener = getOrCreate(request.object);
    return listener ? &listener->entry(request.key) : nullptr;
}

GraphRenderCache* GraphRenderCacheListener::findCache(const Request& request)
{
    // Unlike cacheFor, this creates neither a listener nor an entry, so asking leaves the object
    // unchanged.
    GraphRenderCacheListener* listener = find(request.object);
    return listener ? listener->findEntry(request.key) : nullptr;
}

GraphRenderCache* GraphRenderCacheListener::findEntry(const Key& key)
{
    const auto found = m_caches.find(key);
    return found == m_caches.end() ? nullptr : &found->second;
}

GraphRenderCache& GraphRenderCacheListener::entry(const Key& key)
{
    // A path not seen before gets a default-constructed cache here.
    return m_caches[key];
}

void GraphRenderCacheListener::invalidate(const EditionContext& context)
{
    for (auto& [key, cache] : m_caches) {
        // The listener's object and the entry's path form the target; entries on other paths keep
        // both content and serials.
        if (!context.matches(ContextTarget{m_object, key}))
            continue;
        // Each matching entry draws its own serial, for instance 11 and 12 for two of them. These
        // steps mirror GraphRenderCache::invalidate, so a change to one belongs in the other.
        cache.invalidatedSerial = nextSerial();
        if (cache.content.index() != 0) {
            cache.content = std::monostate();
            cache.contentChanged();
        }
    }
}

} // namespace Tev::VGRDataControl
