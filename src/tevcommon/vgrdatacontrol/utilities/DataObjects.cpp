/*
 * Removes, copies and relates content objects. Removal runs as a single modification on the
 * packages list, in which each target is looked up in the list that holds it and erased there.
 * Copying writes the source to XML text and reads that text into the destination. Both take their
 * helpers from the shared components table, whose mutex is held for the lookup and not for the
 * work itself.
 */
#include "vgrdatacontrol/utilities/DataObjects.h"

#include "core/components/ComponentsTable.h"
#include "data/tree/Containers.h"
#include "data/modifications/DataModifierAsync.h"
#include "data/tree/IElementFactory.h"
#include "data/xml/XmlObjectReader.h"
#include "data/xml/XmlObjectWriter.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Group.h"
#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/packages/PackagesListManager.h"

#include <QCoreApplication>

namespace Tev::VGRDataControl {

namespace {

namespace Content = Tev::VGRData::Content;

template <class T>
QSharedPointer<T> firstComponent()
{
    // The result is built before the locker is destroyed, so the caller already holds its
    // reference to the component when the mutex is released.
    Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
    QMutexLocker locker(&record->mutex);
    return record->table.componentList<T>()->first();
}

// Whether the list that holds the object belongs to an owner whose content
// this operation may remove.
bool removable(Tev::Data::BaseObject& object, Tev::Data::BaseObject& owner)
{
    if (dynamic_cast<Content::PackagesList*>(&owner) || dynamic_cast<Content::Package*>(&owner) ||
        dynamic_cast<Content::Group*>(&owner))
        return true;
    // A graph gives up its compositing nodes and nothing else; an owner of a class not named here
    // gives up nothing.
    return dynamic_cast<Content::Graph*>(&owner) && dynamic_cast<Content::CompNode*>(&object);
}

void removeOne(Tev::Data::ModificationContext& context, Tev::Data::BaseObject* object)
{
    if (!object)
        return;
    // The direct parent has to be a list, and the owner is that list's parent. An object held in
    // another way, or without a parent, is left untouched.
    auto* list = dynamic_cast<Tev::Data::ContainerListBase*>(object->parent());
    Tev::Data::BaseObject* owner = list ? list->parent() : nullptr;
    if (!owner || !removable(*object, *owner))
        return;
    // The index is searched anew for each target because an earlier erase in the same step shifts
    // the rest: with A, B, C in the list, erasing A moves B from 1 to 0.
    for (std::size_t index = 0; index < list->count(); ++index) {
        if (list->at(index) == object) {
            list->erase(context, index, 1);
            return;
        }
    }
}

} // namespace

void removeDataObjects(const QList<DataObjectBox>& objects)
{
    const auto manager = firstComponent<PackagesListManager>();
    const auto modifier = firstComponent<Tev::Data::DataModifierAsync>();
    if (!manager || !modifier || !manager->packagesList())
        return;
    modifier->modify(
        [](Content::PackagesList&, Tev::Data::ModificationContext& context, const QList<DataObjectBox>& targets) {
            for (const DataObjectBox& target : targets)
                removeOne(context, target.get());
            return true;
        },
        *manager->packagesList(), objects, QCoreApplication::translate("DataController", "Remove Data"), QString());
}

bool copyObjectContent(const DataObjectBox& source, Tev::Data::BaseObject& destination, QString* error)
{
    if (!source)
        return false;
    QString text;
    {
        Tev::Data::XmlObjectWriter writer(&text);
        if (!Tev::Data::writeXmlDocument(writer, *source))
            return false;
    }
    Tev::Data::ElementFactories factories;
    {
        Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
        // The factories are taken out under the mutex so that the parse below runs without holding
        // it.
        QMutexLocker locker(&record->mutex);
        factories = record->table.componentList<Tev::Data::IElementFactory>()->components();
    }
    Tev::Data::XmlObjectReader reader(text, factories);
    if (Tev::Data::readXmlDocument(reader, destination) != Tev::Data::XmlReadSuccess) {
        // The message is written in this case alone; the two earlier false returns leave the
        // caller's string as it was.
        if (error)
            *error = reader.errorString();
        return false;
    }
    return true;
}

bool isAncestorOf(const DataObjectBox& ancestor, const DataObjectBox& object)
{
    if (!ancestor || !object)
        return false;
    // Starts at the parent and compares addresses, so the climb ends with false at the root when
    // the ancestor lies on another branch.
    for (Tev::Data::BaseObject* level = object->parent(); level; level = level->parent()) {
        if (level == ancestor.get())
            return true;
    }
    return false;
}

} // namespace Tev::VGRDataControl
