/*
 * Answers uid and URL lookups for package content by testing an object's type or a URL's possible
 * meanings in turn. Uid queries need only the object tree, while both URL directions build a
 * BoxUrlCodec on the manager and give an empty result without one. Failure shows as an empty box,
 * an empty QUrl or uid 0.
 */
#include "vgrdatacontrol/VGRDataComponent.h"

#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Group.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/Resource.h"
#include "vgrdatacontrol/BoxUrlCodec.h"
#include "vgrdatacontrol/PackageUidsDictionary.h"

namespace Tev::VGRDataControl {

using Tev::Data::BaseObject;
using namespace Tev::VGRData::Content;

VGRDataComponent::VGRDataComponent(PackagesListManager::SPtr manager) : m_manager(std::move(manager))
{
}

DataComponent::ObjectBox VGRDataComponent::findByUid(BaseObject* root, unsigned int uid) const
{
    // The cast also turns away a null root.
    auto* item = dynamic_cast<ContentObjectBase*>(root);
    if (!item)
        return {};
    if (item->uid().value() == uid)
        return ObjectBox(root);
    if (auto* group = dynamic_cast<Group*>(root)) {
        for (std::size_t index = 0; index < group->content.count(); ++index) {
            // The qualified name reaches the namespace-level function; a plain findByUid would
            // resolve to this member. The first match in content order wins.
            ObjectBox found = Tev::VGRDataControl::findByUid(group->content.at(index), uid);
            if (found)
                return found;
        }
    }
    return {};
}

unsigned int VGRDataComponent::uid(const BaseObject* object) const
{
    // The uid interface is not const; reading it changes nothing.
    if (auto* item = dynamic_cast<ContentObjectBase*>(const_cast<BaseObject*>(object)))
        return item->uid().value();
    // 0 stands for null and for objects that carry no uid.
    return 0;
}

DataComponent::ObjectBox VGRDataComponent::objectFromUrl(const QUrl& url) const
{
    if (!m_manager)
        return {};
    const BoxUrlCodec codec(m_manager);
    // Node and graph-output URLs have one shape, so do graph and resource
    // URLs: the order decides which kind wins.
    const auto live = [](const ObjectBox& box) { return box && box->isAttachedToRoot(); };
    // If a URL fits both a node and a graph output, the attached node wins; a detached node is
    // passed over and the graph output gets its turn. Resources come before graphs in the same
    // way.
    ObjectBox found = codec.compOutputFromUrl(url);
    if (live(found))
        return found;
    if (live(found = codec.nodeFromUrl(url)))
        return found;
    if (live(found = codec.resourceFromUrl(url)))
        return found;
    if (live(found = codec.graphOutputFromUrl(url)))
        return found;
    if (live(found = codec.packageFromUrl(url)))
        return found;
    if (live(found = codec.graphFromUrl(url)))
        return found;
    return {};
}

QUrl VGRDataComponent::urlOf(const ObjectBox& object) const
{
    if (!m_manager)
        return {};
    const BoxUrlCodec codec(m_manager);
    BaseObject* target = object.get();
    if (dynamic_cast<CompNode*>(target))
        return codec.nodeUrl(object);
    if (dynamic_cast<Resource*>(target))
        return codec.resourceUrl(object);
    if (dynamic_cast<GraphOutput*>(target))
        return codec.graphOutputUrl(object);
    if (dynamic_cast<Package*>(target))
        return codec.packageUrl(object);
    if (dynamic_cast<CompOutput*>(target))
        return codec.compOutputUrl(object);
    if (dynamic_cast<Graph*>(target))
        return codec.graphUrl(object);
    // Reached with a null target or one of another type, since every cast above then fails.
    return {};
}

} // namespace Tev::VGRDataControl
