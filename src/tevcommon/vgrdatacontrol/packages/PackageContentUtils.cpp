/*
 * Reads and extends the content tree through one helper that decides what counts as a container: a
 * package or a group. The four collect functions share one recursive walk and differ only in the
 * type they filter for, so a graph inside a folder is found although the folder itself is not in
 * the result. Insertion prepares uid and identifier on the still detached item and then makes one
 * recorded insert, to which the typed overloads all forward.
 */
#include "vgrdatacontrol/packages/PackageContentUtils.h"

#include "vgrdata/content/ContentSupport.h"
#include "vgrdatacontrol/utilities/Identifiers.h"
#include "vgrdatacontrol/packages/PkgUrl.h"

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;

namespace {

// Gives the container's own list, not a copy. Null, which a null container also gives, is what
// ends the recursion of collectInto at objects that hold no content.
Content::Content* contentListOf(Tev::Data::BaseObject* container)
{
    if (auto* package = dynamic_cast<Content::Package*>(container))
        return &package->content;
    if (auto* group = dynamic_cast<Content::Group*>(container))
        return &group->content;
    return nullptr;
}

template <class T>
void collectInto(Tev::Data::BaseObject* container, int depth, QList<Tev::Data::SecuredPtr<T>>& result)
{
    const Content::Content* content = contentListOf(container);
    if (!content)
        return;
    for (std::size_t index = 0; index < content->count(); ++index) {
        Tev::Data::BaseObject* element = content->at(index);
        if (auto* wanted = dynamic_cast<T*>(element))
            result.append(Tev::Data::SecuredPtr<T>(wanted));
        // Depth counts down and stops at 0: a start of 1 lists the container's items and those of
        // its direct groups. A start of -1 goes on to -2 and -3, never meets 0 and so reaches the
        // leaves.
        if (depth != 0)
            collectInto(element, depth - 1, result);
    }
}

template <class T>
QList<Tev::Data::SecuredPtr<T>> collect(const ContainerBox& container, int depth)
{
    QList<Tev::Data::SecuredPtr<T>> result;
    collectInto(container.get(), depth, result);
    return result;
}

} // namespace

QList<Tev::Data::SecuredPtr<Content::Graph>> collectGraphs(const ContainerBox& container, int depth)
{
    return collect<Content::Graph>(container, depth);
}

QList<Tev::Data::SecuredPtr<Content::Group>> collectGroups(const ContainerBox& container, int depth)
{
    return collect<Content::Group>(container, depth);
}

QList<Tev::Data::SecuredPtr<Content::Resource>> collectResources(const ContainerBox& container, int depth)
{
    return collect<Content::Resource>(container, depth);
}

QList<Tev::Data::SecuredPtr<Content::ContentObjectBase>> collectContentItems(const ContainerBox& container, int depth)
{
    return collect<Content::ContentObjectBase>(container, depth);
}

Content::Package* findParentPackage(Tev::Data::BaseObject* object)
{
    // Begins with the object itself, so a package is its own result; a null object skips the loop.
    for (Tev::Data::BaseObject* current = object; current; current = current->parent()) {
        if (auto* package = dynamic_cast<Content::Package*>(current))
            return package;
    }
    return nullptr;
}

QString objectUrl(const ContainerBox& object)
{
    return object ? PkgUrl::fromObject(object.get()) : QString();
}

Content::ContentObjectBase* addContentItem(Tev::Data::ModificationContext& context, Tev::Data::BaseObject& parent,
                                           std::unique_ptr<Content::ContentObjectBase> item, int index)
{
    Content::Content* content = contentListOf(&parent);
    if (!content || !item)
        return nullptr;
    // Not in the document yet: nothing to record.
    Content::assignDetached(item->uid(), generateUid(&parent));
    const QString wanted = QString::fromStdString(item->identifier().value());
    // Uniqueness is judged from the parent because the item has no place in the tree yet from
    // which its package could be found.
    Content::assignDetached(item->identifier(), uniqueIdentifier(ContainerBox(&parent), wanted).toUtf8().toStdString());
    // Kept for the return value, since the move below empties item.
    Content::ContentObjectBase* raw = item.get();
    const quint64 count = content->count();
    // With 3 elements, index 1 stays 1, while -1, 3 and 8 all become 3, the end.
    const quint64 at = index < 0 || quint64(index) >= count ? count : quint64(index);
    std::vector<std::unique_ptr<Tev::Data::BaseObject>> objects;
    objects.push_back(std::move(item));
    content->insert(context, at, objects);
    return raw;
}

// The downcast holds because the general function returns either the very item passed in, whose
// type is known here, or null.
#define TEV_ADD_CONTENT_ITEM(Item, Parent)                                                                          \
    Content::Item* addContentItem(Tev::Data::ModificationContext& context, Content::Parent& parent,                 \
                                  std::unique_ptr<Content::Item> item, int index)                                   \
    {                                                                                                               \
        return static_cast<Content::Item*>(addContentItem(                                                          \
            context, static_cast<Tev::Data::BaseObject&>(parent),                                                   \
            std::unique_ptr<Content::ContentObjectBase>(std::move(item)), index));                                  \
    }

TEV_ADD_CONTENT_ITEM(Graph, Package)
TEV_ADD_CONTENT_ITEM(Graph, Group)
TEV_ADD_CONTENT_ITEM(Function, Package)
TEV_ADD_CONTENT_ITEM(Function, Group)
TEV_ADD_CONTENT_ITEM(Group, Package)
TEV_ADD_CONTENT_ITEM(Group, Group)
TEV_ADD_CONTENT_ITEM(Resource, Package)
TEV_ADD_CONTENT_ITEM(Resource, Group)

#undef TEV_ADD_CONTENT_ITEM

} // namespace Tev::VGRDataControl
