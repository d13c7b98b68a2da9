/*
 * Chooses the node class to create for an element name. Tree overrides the creation step of its
 * list base and knows the three concrete kinds, while the base version for plain TreeNode lists
 * only logs an error and returns null.
 */
#include "vgrdata/content/Tree.h"

#include "vgrdata/content/ContentLogger.h"

namespace Tev::Data {

template <>
std::unique_ptr<BaseObject> ContainerList<Tev::VGRData::Content::TreeNode>::createElement(const QStringRef&) const
{
    Tev::VGRData::Content::contentLogger().error("TreeNode")
        << "You shouldn't try to instanciate abstract class TreeNode directly"
        << " (src/tevcommon/vgrdata/include/vgrdata/content/tree)";
    return nullptr;
}

} // namespace Tev::Data

namespace Tev::VGRData::Content {

std::unique_ptr<Tev::Data::BaseObject> Tree::createElement(const QStringRef& name) const
{
    // A TreeList has a Tree of its own, so nested levels come back through this same function.
    if (name == TreeList::staticMeta().name)
        return std::make_unique<TreeList>();
    if (name == TreeValueStr::staticMeta().name)
        return std::make_unique<TreeValueStr>();
    if (name == TreeValueUrl::staticMeta().name)
        return std::make_unique<TreeValueUrl>();
    // An unknown name gives null without a log entry, so the caller has to handle it.
    return nullptr;
}

} // namespace Tev::VGRData::Content
