/*
 * Files new graphs and groups into a package's folder tree. A path is walked segment by segment
 * from a starting container, and missing folders are created by the same routine that files any
 * object, so they too get a fresh uid and a free name. Uids are kept distinct across the whole
 * package, while names need to differ only within one folder. Everything here changes the content
 * directly and leaves no undo record.
 */
#include "vgrdatacontrol/DescriptionServices.h"

#include "vgrdatacontrol/Identifiers.h"

#include "vgrdata/content/ConstantValues.h"
#include "vgrdata/content/Group.h"

#include <set>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;

namespace {

// Returns null for an object that is neither package nor group; callers use that as the test for
// whether something can hold content.
Content::Content* contentOf(Tev::Data::BaseObject& container)
{
    if (auto* package = dynamic_cast<Content::Package*>(&container))
        return &package->content;
    if (auto* group = dynamic_cast<Content::Group*>(&container))
        return &group->content;
    return nullptr;
}

// Descends into groups at any depth but not into graphs, whose inner objects are not gathered.
// Empty slots are skipped.
void collectUids(const Content::Content& content, std::set<unsigned int>& uids)
{
    for (std::size_t i = 0; i < content.count(); ++i) {
        Content::ContentObjectBase* item = content.elementAt(i);
        if (!item)
            continue;
        uids.insert(item->uid().value());
        if (auto* group = dynamic_cast<Content::Group*>(item))
            collectUids(group->content, uids);
    }
}

// Climbs the parents to the nearest package. A container outside any package stands in for its own
// root, so uids are then checked against its own subtree.
Tev::Data::BaseObject* packageRoot(Tev::Data::BaseObject& container)
{
    Tev::Data::BaseObject* object = &container;
    while (object && !dynamic_cast<Content::Package*>(object))
        object = object->parent();
    return object ? object : &container;
}

} // namespace

Content::ContentObjectBase* addToContainer(Tev::Data::BaseObject& container,
                                           std::unique_ptr<Content::ContentObjectBase> object)
{
    Content::Content* content = contentOf(container);
    if (!content || !object)
        return nullptr;
    // Gathered before the object is appended, so its old uid does not count as taken by itself.
    std::set<unsigned int> uids;
    if (Content::Content* packageContent = contentOf(*packageRoot(container)))
        collectUids(*packageContent, uids);
    Tev::VGRData::Content::assignDetached(object->uid(), drawUid([&](unsigned int uid) { return uids.count(uid) > 0; }));

    // Compares with direct items only; the same name in a subfolder is no clash. The parameter is
    // a non-const reference to suit NameExistsTest, and the name is left unchanged.
    const NameExistsTest taken = [content](QString& name) {
        const std::string identifier = name.toStdString();
        for (std::size_t i = 0; i < content->count(); ++i) {
            Content::ContentObjectBase* item = content->elementAt(i);
            if (item && item->identifier().value() == identifier)
                return true;
        }
        return false;
    };
    QString name = QString::fromStdString(object->identifier().value());
    if (taken(name))
        name = makeUniqueName(name, taken);
    const std::string identifier = name.toStdString();
    Tev::VGRData::Content::assignDetached(object->identifier(), identifier);

    // Taken before the move, which leaves the unique pointer empty.
    Content::ContentObjectBase* added = object.get();
    content->appendWithoutHistory(nullptr, std::move(object));
    return added;
}

// The last segment names the object itself and is never walked: for "a", "b", "g" the result is
// folder b inside a. With one segment or none, the start is returned.
Tev::Data::BaseObject& findContainerForPath(Tev::Data::BaseObject& start, const QStringList& segments)
{
    Tev::Data::BaseObject* current = &start;
    for (int i = 0; i + 1 < segments.size(); ++i) {
        Content::Content* content = contentOf(*current);
        if (!content)
            break;
        const std::string name = segments[i].toStdString();
        std::vector<Content::ContentObjectBase*> named;
        for (std::size_t k = 0; k < content->count(); ++k) {
            Content::ContentObjectBase* item = content->elementAt(k);
            if (item && item->identifier().value() == name)
                named.push_back(item);
        }
        // Reuse needs exactly one item of that name. With none, or with two or more, a new group
        // is created below, and in the latter case addToContainer gives it a different name.
        if (named.size() == 1) {
            if (auto* group = dynamic_cast<Content::Group*>(named.front())) {
                current = group;
                continue;
            }
            // Anything else, a graph included, cannot hold the graph: it
            // goes into the folder reached so far.
            break;
        }
        current = addToContainer(*current, Content::Group::create(segments[i], QString()));
    }
    return *current;
}

} // namespace Tev::VGRDataControl
