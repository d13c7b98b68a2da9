/*
 * Places imported groups and graphs into a package tree that is still being built. The
 * addWithUniqueIdentifier overloads all lead to addUnique, which gives the object a uid new to the
 * package and a name new to its container, then hands over ownership. ensureFolders walks a path
 * of names and calls createFolder for missing steps, which goes through the same route. Uids must
 * differ across the whole package, names only among direct siblings.
 */
#include "vgrdatacontrol/reading/VGRASMDocumentReader.h"

#include "vgrdata/content/ConstantValues.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Group.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/Parameter.h"
#include "vgrdatacontrol/utilities/Identifiers.h"

#include <set>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;

namespace {

// The pointer refers to a member of the container and lives no longer than it. Null means that the
// object cannot hold children, which ensureFolders uses as its test for a folder.
Content::Content* contentOf(Tev::Data::BaseObject* container)
{
    if (auto* package = dynamic_cast<Content::Package*>(container))
        return &package->content;
    if (auto* group = dynamic_cast<Content::Group*>(container))
        return &group->content;
    return nullptr;
}

bool childNamed(const Content::Content& content, const std::string& identifier)
{
    for (std::size_t i = 0; i < content.count(); ++i) {
        Content::ContentObjectBase* child = content.elementAt(i);
        if (child != nullptr && child->identifier().value() == identifier)
            return true;
    }
    return false;
}

// Descends into groups only: a graph adds its own uid, but nothing inside it is visited.
void collectUids(const Content::Content& content, std::set<unsigned int>& uids)
{
    for (std::size_t i = 0; i < content.count(); ++i) {
        Content::ContentObjectBase* item = content.elementAt(i);
        if (item == nullptr)
            continue;
        uids.insert(item->uid().value());
        if (const auto* group = dynamic_cast<const Content::Group*>(item))
            collectUids(group->content, uids);
    }
}

// A uid no object of the container's package bears. The package being
// built is not listed yet, so its uids are read from its own tree: asking
// the data components for them would bind a process-wide component to no
// packages list.
unsigned int packageUid(Tev::Data::BaseObject& container)
{
    // With no package above the container the set stays empty, and no drawn uid is refused.
    std::set<unsigned int> uids;
    if (const auto* package = Tev::Data::findAncestor<Content::Package>(&container))
        collectUids(package->content, uids);
    return drawUid([&uids](unsigned int uid) { return uids.count(uid) > 0; });
}

// Uid and name are settled while the object is still outside the content. Were it appended first,
// childNamed would find the object itself and rename it needlessly.
template <class T>
T* addUnique(Tev::Data::BaseObject& container, Content::Content& content, std::unique_ptr<T> object)
{
    Content::assignDetached(object->uid(), packageUid(container));
    const std::string own = object->identifier().value();
    std::string candidate = own;
    // The suffix is put on the original name each time, not on the last candidate: with "Main" and
    // "Main_1" present, the result is "Main_2", not "Main_1_2".
    for (unsigned int n = 1; childNamed(content, candidate); ++n)
        candidate = own + "_" + std::to_string(n);
    Content::assignDetached(object->identifier(), candidate);
    // Taken before the move, which empties the unique_ptr; the content owns the object afterwards.
    T* added = object.get();
    content.appendWithoutHistory(nullptr, std::move(object));
    return added;
}

} // namespace

Content::Group* VGRASMDocumentReader::addWithUniqueIdentifier(Content::Group& folder,
                                                              std::unique_ptr<Content::Group> object)
{
    return addUnique(folder, folder.content, std::move(object));
}

Content::Graph* VGRASMDocumentReader::addWithUniqueIdentifier(Content::Group& folder,
                                                              std::unique_ptr<Content::Graph> object)
{
    return addUnique(folder, folder.content, std::move(object));
}

Content::Graph* VGRASMDocumentReader::addWithUniqueIdentifier(Content::Package& package,
                                                              std::unique_ptr<Content::Graph> object)
{
    return addUnique(package, package.content, std::move(object));
}

Content::Group* VGRASMDocumentReader::addWithUniqueIdentifier(Content::Package& package,
                                                              std::unique_ptr<Content::Group> object)
{
    return addUnique(package, package.content, std::move(object));
}

Content::Group* VGRASMDocumentReader::createFolder(Tev::Data::BaseObject* container, const QString& identifier)
{
    auto folder = Content::Group::create(identifier, QString());
    if (auto* package = dynamic_cast<Content::Package*>(container))
        return addWithUniqueIdentifier(*package, std::move(folder));
    if (auto* group = dynamic_cast<Content::Group*>(container))
        return addWithUniqueIdentifier(*group, std::move(folder));
    // Neither a package nor a group, or a null container: the new folder is destroyed with its
    // unique_ptr.
    return nullptr;
}

// The last segment is the object's own name and gets no folder: for a, b, c the result is folder b
// inside a. An empty or one-segment range returns the container unchanged.
Tev::Data::BaseObject* VGRASMDocumentReader::ensureFolders(Tev::Data::BaseObject* container,
                                                           QStringList::const_iterator first,
                                                           QStringList::const_iterator end)
{
    Tev::Data::BaseObject* current = container;
    for (auto segment = first; segment != end && std::next(segment) != end; ++segment) {
        Content::Content* content = contentOf(current);
        if (content == nullptr)
            return current;
        const std::string name = segment->toStdString();
        Content::ContentObjectBase* found = nullptr;
        int matches = 0;
        for (std::size_t i = 0; i < content->count(); ++i) {
            Content::ContentObjectBase* child = content->elementAt(i);
            if (child != nullptr && child->identifier().value() == name) {
                found = child;
                ++matches;
            }
        }
        // Only a single match is entered. With two children named "a" neither is chosen, and the
        // folder made below becomes "a_1" if that is free.
        if (matches == 1) {
            // Folders are never made inside graphs or resources.
            if (contentOf(found) == nullptr)
                return current;
            current = found;
            continue;
        }
        // contentOf has shown current to be a package or a group, so createFolder does not return
        // null here.
        current = createFolder(current, *segment);
    }
    return current;
}

bool VGRASMDocumentReader::setStringConstant(Content::Parameter& parameter, const boost::any& value)
{
    auto constant = std::make_unique<Content::ConstantValueString>();
    // A value holding anything but std::string makes any_cast throw, before the parameter has been
    // touched.
    constant->assign(boost::any_cast<const std::string&>(value));
    parameter.paramValue.assignAlternative(std::move(constant));
    return true;
}

} // namespace Tev::VGRDataControl
