/*
 * Answers uid questions for one package by asking the registered data components each time;
 * nothing is cached. The dictionary is found again through the package's listener entries, so a
 * package gets one on first request and keeps it. Lookups by uid go over the package's top-level
 * content and hand each item to the free findByUid, which in turn asks the components from
 * dataComponents(). That function may register a component as a side effect, taking the table's
 * mutex for each access.
 */
#include "vgrdatacontrol/packages/PackageUidsDictionary.h"

#include "core/components/ComponentsTable.h"
#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/component/VGRDataComponent.h"

namespace Tev::VGRDataControl {

using Tev::Data::BaseObject;

PackageUidsDictionary::PackageUidsDictionary(Package* package) : m_package(package)
{
}

PackageUidsDictionary::~PackageUidsDictionary()
{
    m_package.reset();
}

PackageUidsDictionary* PackageUidsDictionary::fromObject(BaseObject* object)
{
    Package* package = Tev::Data::findAncestor<Package>(object);
    return package ? getOrCreate(package) : nullptr;
}

PackageUidsDictionary* PackageUidsDictionary::find(const Package* package)
{
    if (!package)
        return nullptr;
    // The package has no field for its dictionary, so it is recognised among the listeners by its
    // dynamic type.
    for (const BaseObject::ListenerEntry& entry : package->listenerEntries()) {
        if (auto* dictionary = dynamic_cast<PackageUidsDictionary*>(entry.listener.get()))
            return dictionary;
    }
    return nullptr;
}

PackageUidsDictionary* PackageUidsDictionary::getOrCreate(Package* package)
{
    if (!package)
        return nullptr;
    if (PackageUidsDictionary* existing = find(package))
        return existing;
    auto* dictionary = new PackageUidsDictionary(package); // owned by the package from here on
    package->addListener(dictionary);
    return dictionary;
}

bool PackageUidsDictionary::contains(unsigned int uid) const
{
    return static_cast<bool>(objectForUid(uid));
}

PackageUidsDictionary::ObjectBox PackageUidsDictionary::objectForUid(unsigned int uid) const
{
    if (!m_package)
        return {};
    const auto& content = m_package->content;
    for (std::size_t index = 0; index < content.count(); ++index) {
        // Items are searched in content order and the first hit wins; a uid found nowhere gives an
        // empty box.
        ObjectBox found = findByUid(content.at(index), uid);
        if (found)
            return found;
    }
    return {};
}

unsigned int PackageUidsDictionary::uidOf(const BaseObject* object) const
{
    if (!object)
        return 0;
    for (const QSharedPointer<DataComponent>& component : dataComponents()) {
        // Zero is a component's answer for an object it has no uid for, so the next component is
        // asked.
        const unsigned int uid = component->uid(object);
        if (uid != 0)
            return uid;
    }
    return 0;
}

QList<QSharedPointer<DataComponent>> dataComponents()
{
    Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
    QSharedPointer<VGRDataComponent> contentComponent;
    {
        QMutexLocker locker(&record->mutex);
        contentComponent = record->table.componentList<VGRDataComponent>()->first();
    }
    if (!contentComponent) {
        PackagesListManager::SPtr manager;
        {
            QMutexLocker locker(&record->mutex);
            manager = record->table.componentList<PackagesListManager>()->first();
        }
        if (!manager) {
            // Registered without a packages list, the component would stay
            // blind to every box URL for the rest of the process: this call
            // gets one of its own, and the first call after the list exists
            // registers the lasting one.
            QList<QSharedPointer<DataComponent>> components;
            {
                QMutexLocker locker(&record->mutex);
                components = record->table.componentList<DataComponent>()->components();
            }
            components.append(QSharedPointer<DataComponent>(new VGRDataComponent(manager)));
            return components;
        }
        QMutexLocker locker(&record->mutex);
        // The mutex was free between the first lookup and this point, so another caller may have
        // registered the component meanwhile; testing again under the lock keeps it to one.
        if (!record->table.componentList<VGRDataComponent>()->first())
            record->table.addObject(new VGRDataComponent(manager));
    }
    // The locker of the branch above ended with its block, so the mutex is not locked twice by
    // this thread here.
    QMutexLocker locker(&record->mutex);
    return record->table.componentList<DataComponent>()->components();
}

DataComponent::ObjectBox findByUid(BaseObject* root, unsigned int uid)
{
    for (const QSharedPointer<DataComponent>& component : dataComponents()) {
        DataComponent::ObjectBox found = component->findByUid(root, uid);
        // A hit that is not attached to a root does not end the search; the next component may
        // still find an attached one.
        if (found && found->isAttachedToRoot())
            return found;
    }
    return {};
}

} // namespace Tev::VGRDataControl
