#include "vgrdatacontrol/utilities/ObjectUrls.h"

#include "core/components/ComponentsTable.h"
#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/packages/PackageUidsDictionary.h"
#include "vgrdatacontrol/packages/PackagesListManager.h"
#include "vgrdatacontrol/packages/PkgUrl.h"

namespace Tev::VGRDataControl {

QString urlOfObject(const DataComponent::ObjectBox& object, bool* ok)
{
    QString result;
    for (const QSharedPointer<DataComponent>& component : dataComponents()) {
        bool found = false;
        result = component->urlFromObject(object, &found);
        if (found) {
            if (ok)
                *ok = true;
            return result;
        }
    }
    return result;
}

Tev::Data::BaseObject* pickObjectForUrl(const QList<DataComponent::ObjectBox>& candidates, const QString& url)
{
    if (candidates.isEmpty())
        return nullptr;
    for (const QSharedPointer<DataComponent>& component : dataComponents()) {
        if (Tev::Data::BaseObject* picked = component->objectFromUrl(candidates, url))
            return picked;
    }
    return candidates.size() == 1 ? candidates.first().get() : nullptr;
}

Tev::Data::BaseObject* objectOfUrl(const QString& url)
{
    Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
    PackagesListManager::SPtr manager;
    {
        QMutexLocker locker(&record->mutex);
        manager = record->table.componentList<PackagesListManager>()->first();
    }
    if (!manager)
        return nullptr;
    QList<DataComponent::ObjectBox> candidates;
    for (const PkgUrl::ObjectRef& candidate : PkgUrl::resolve(manager->packagesList(), url))
        candidates.append(candidate);
    return pickObjectForUrl(candidates, url);
}

} // namespace Tev::VGRDataControl
