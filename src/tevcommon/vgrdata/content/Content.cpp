#include "vgrdata/content/ContentObjectBase.h"

#include "vgrdata/content/Function.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Group.h"
#include "vgrdata/content/ResourceScene.h"

namespace Tev::VGRData::Content {

std::unique_ptr<Tev::Data::BaseObject> Content::createElement(const QStringRef& name) const
{
    if (name == Group::staticMeta().name)
        return std::make_unique<Group>();
    if (name == Resource::staticMeta().name)
        return std::make_unique<Resource>();
    if (name == ResourceScene::staticMeta().name)
        return std::make_unique<ResourceScene>();
    if (name == Graph::staticMeta().name)
        return std::make_unique<Graph>();
    if (name == Function::staticMeta().name)
        return std::make_unique<Function>();
    return nullptr;
}

} // namespace Tev::VGRData::Content
