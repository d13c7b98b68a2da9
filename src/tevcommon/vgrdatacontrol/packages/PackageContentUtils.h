// Walks over and additions to the content tree of a graph package: the
// graphs, groups, resources or all content objects below a package or group,
// the package an object belongs to, the package URL of an object, and the
// insertion of a new content object with a fresh uid and a unique
// identifier inside a modification. Main thread only.
#pragma once

#include "data/modifications/ModificationContext.h"
#include "data/SecuredObject.h"
#include "vgrdata/content/ContentObjectBase.h"
#include "vgrdata/content/Function.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Group.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/Resource.h"

#include <QList>
#include <QString>

#include <memory>

namespace Tev::VGRDataControl {

using ContainerBox = Tev::Data::SecuredPtr<Tev::Data::BaseObject>;

// In pre-order. Depth 0 lists the direct content of the package or group,
// each further level descends one group deeper, a negative depth has no
// limit. Anything but a package or group gives an empty list.
QList<Tev::Data::SecuredPtr<Tev::VGRData::Content::Graph>> collectGraphs(const ContainerBox& container, int depth);
QList<Tev::Data::SecuredPtr<Tev::VGRData::Content::Group>> collectGroups(const ContainerBox& container, int depth);
// Scene resources included.
QList<Tev::Data::SecuredPtr<Tev::VGRData::Content::Resource>> collectResources(const ContainerBox& container,
                                                                                int depth);
QList<Tev::Data::SecuredPtr<Tev::VGRData::Content::ContentObjectBase>>
collectContentItems(const ContainerBox& container, int depth);

// The object itself when it is a package, else its nearest package
// ancestor; null outside any package.
Tev::VGRData::Content::Package* findParentPackage(Tev::Data::BaseObject* object);
// The object's package URL; empty when none can be built.
QString objectUrl(const ContainerBox& object);

// Inserts the item into the parent's content before `index` (at the end
// past it, or for -1), with a uid new in the package and its identifier made
// unique there; a parent outside any package leaves the identifier empty.
// The single insertion is what undo takes back. Every package-level object
// (graph, function, folder, resource) enters a package or folder this way.
// `parent` is a Package or a Group; anything else inserts nothing (null).
Tev::VGRData::Content::ContentObjectBase* addContentItem(Tev::Data::ModificationContext& context,
                                                         Tev::Data::BaseObject& parent,
                                                         std::unique_ptr<Tev::VGRData::Content::ContentObjectBase> item,
                                                         int index);
Tev::VGRData::Content::Graph* addContentItem(Tev::Data::ModificationContext& context,
                                             Tev::VGRData::Content::Package& parent,
                                             std::unique_ptr<Tev::VGRData::Content::Graph> item, int index);
Tev::VGRData::Content::Graph* addContentItem(Tev::Data::ModificationContext& context,
                                             Tev::VGRData::Content::Group& parent,
                                             std::unique_ptr<Tev::VGRData::Content::Graph> item, int index);
Tev::VGRData::Content::Function* addContentItem(Tev::Data::ModificationContext& context,
                                                Tev::VGRData::Content::Package& parent,
                                                std::unique_ptr<Tev::VGRData::Content::Function> item, int index);
Tev::VGRData::Content::Function* addContentItem(Tev::Data::ModificationContext& context,
                                                Tev::VGRData::Content::Group& parent,
                                                std::unique_ptr<Tev::VGRData::Content::Function> item, int index);
Tev::VGRData::Content::Group* addContentItem(Tev::Data::ModificationContext& context,
                                             Tev::VGRData::Content::Package& parent,
                                             std::unique_ptr<Tev::VGRData::Content::Group> item, int index);
Tev::VGRData::Content::Group* addContentItem(Tev::Data::ModificationContext& context,
                                             Tev::VGRData::Content::Group& parent,
                                             std::unique_ptr<Tev::VGRData::Content::Group> item, int index);
Tev::VGRData::Content::Resource* addContentItem(Tev::Data::ModificationContext& context,
                                                Tev::VGRData::Content::Package& parent,
                                                std::unique_ptr<Tev::VGRData::Content::Resource> item, int index);
Tev::VGRData::Content::Resource* addContentItem(Tev::Data::ModificationContext& context,
                                                Tev::VGRData::Content::Group& parent,
                                                std::unique_ptr<Tev::VGRData::Content::Resource> item, int index);

} // namespace Tev::VGRDataControl
