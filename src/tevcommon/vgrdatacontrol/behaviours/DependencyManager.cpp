/*
 * Keeps one record per announced URL attribute, joining the package that holds it to the package
 * its URL designates, and turns announcements into calls on the packages list manager. An addition
 * stores the record and then references the designated package from the holder. A removal drops
 * the record first and then asks whether the remaining ones still need the dependency. The list
 * manager is looked up at each use; without one, records and signals still work but no package is
 * changed.
 */
#include "vgrdatacontrol/behaviours/DependencyManager.h"

#include "core/components/ComponentsTable.h"
#include "vgrdata/content/ContentLookups.h"
#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/behaviours/DependenciesDictionary.h"
#include "vgrdatacontrol/packages/PackageEntry.h"
#include "vgrdatacontrol/packages/PackagesListManager.h"
#include "vgrdatacontrol/packages/PkgUrl.h"

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;

namespace {

// The package a URL designates: the listed package whose uid is the URL's
// dependency uid; else, when the URL names exactly one object of the list,
// the package that object's own URL designates.
DependencyManager::PackageBox dependencyPackage(const QString& url, PackagesListManager& manager, int depth = 0)
{
    // A uid that no listed package has falls through to the lookup by object. If a URL with uid 7
    // finds no package but resolves to a single object whose own URL carries uid 12, the second
    // call looks for package 12 and gives up if that is not listed either.
    if (const unsigned int uid = PkgUrl::dependencyUid(url)) {
        if (PackagesListManager::PackageBox package = manager.packageByUid(uid))
            return DependencyManager::PackageBox(package.get());
    }
    // One indirection at most: an object's own URL already carries its
    // package's uid, so a second round could only loop.
    if (depth > 0)
        return {};
    const PkgUrl::ObjectRefs objects = PkgUrl::resolve(manager.packagesList(), url);
    // No match and several matches both give an empty result, as neither names one package.
    if (objects.size() != 1 || !objects.front())
        return {};
    return dependencyPackage(PkgUrl::fromObject(objects.front().get()), manager, depth + 1);
}

bool sameTarget(const Tev::Data::BaseObject* left, const Tev::Data::BaseObject* right)
{
    return left == right;
}

} // namespace

DependencyManager::DependencyManager(DependenciesDictionary* dictionary)
{
    // Registration lets a record be passed through queued signal connections, which need the type
    // at run time.
    qRegisterMetaType<DependencyInfo>("Tev::VGRDataControl::DependencyManager::DependencyInfo");
    if (!dictionary)
        return;
    addedConnection = dictionary->dependencyAdded.connect(
        [this](const QString& url, const ObjectBox& object) { onDependencyAdded(url, object); });
    removedConnection = dictionary->dependencyRemoved.connect(
        [this](const QString& url, const ObjectBox& object) { onDependencyRemoved(url, object); });
}

DependencyManager::~DependencyManager() = default;

QList<DependencyManager::DependencyInfo> DependencyManager::dependencyInfosOfPackage(const PackageBox& package) const
{
    QList<DependencyInfo> result;
    for (const DependencyInfo& info : dependencyInfos) {
        // Packages are compared by identity, so a null argument selects the records for which no
        // holding package was found.
        if (sameTarget(info.package.get(), package.get()))
            result.append(info);
    }
    return result;
}

QList<DependencyManager::DependencyInfo>
DependencyManager::dependencyInfosOfDependencyPackage(const PackageBox& package) const
{
    QList<DependencyInfo> result;
    for (const DependencyInfo& info : dependencyInfos) {
        // Here a null argument selects the records whose URL led to no listed package.
        if (sameTarget(info.dependencyPackage.get(), package.get()))
            result.append(info);
    }
    return result;
}

QList<DependencyManager::PackageDependency> DependencyManager::packageDependencies(const PackageBox& package) const
{
    QList<PackageDependency> result;
    if (!package)
        return result;
    // These are the entries stored in the package itself, copied out as plain values; the records
    // of this manager play no part.
    for (std::size_t index = 0; index < package->dependencies.count(); ++index) {
        const Content::Dependency& dependency = *package->dependencies.elementAt(index);
        result.append({dependency.filename.value(), dependency.uid.value(), dependency.type.value(),
                       dependency.fileUID.value(), dependency.versionUID.value()});
    }
    return result;
}

DependencyManager::DependencyInfo DependencyManager::addDependencyInfo(const QString& url, const ObjectBox& object)
{
    DependencyInfo info;
    info.url = url;
    info.object = object;
    // An object that is itself a package counts as its own holder. Otherwise the search goes up
    // from the parent, and an object without a parent leaves the holder empty.
    if (Tev::Data::BaseObject* holder = object.get()) {
        if (auto* package = dynamic_cast<Content::Package*>(holder))
            info.package = package;
        else if (holder->parent())
            info.package = Content::findParent<Content::Package>(holder->parent());
    }
    // Resolved once, when the record is made. A package listed later does not fill in a record
    // that was left empty.
    if (const QSharedPointer<PackagesListManager> manager = Tev::Core::firstComponent<PackagesListManager>())
        info.dependencyPackage = dependencyPackage(url, *manager);
    dependencyInfos.append(info);
    emit packageDependencyInfoAdded(info);
    return info;
}

void DependencyManager::onDependencyAdded(const QString& url, const ObjectBox& object)
{
    const DependencyInfo info = addDependencyInfo(url, object);
    if (const QSharedPointer<PackagesListManager> manager = Tev::Core::firstComponent<PackagesListManager>()) {
        // Both ends must be known to make a reference; with either one missing, the record stays
        // and the signals are still sent.
        if (info.dependencyPackage && info.package)
            manager->referencePackage(PackagesListManager::PackageBox(info.dependencyPackage.get()),
                                      PackagesListManager::PackageBox(info.package.get()));
    }
    // Sent after the reference has been requested, while packageDependencyInfoAdded goes out
    // before it.
    emit packageDependencyCreated(info);
}

void DependencyManager::removeDependencyInfo(const DependencyInfo& info)
{
    for (auto record = dependencyInfos.begin(); record != dependencyInfos.end(); ++record) {
        // The URL is compared as well as the object, because one attribute may have records under
        // different URLs. The loop returns right after the erase, which invalidates the iterator.
        if (record->url == info.url && sameTarget(record->object.get(), info.object.get())) {
            dependencyInfos.erase(record);
            emit packageDependencyInfoRemoved(info);
            return;
        }
    }
}

// Must be called after the removed record has left the list, or that record would match itself and
// the dependency would never be dropped. If a package holds two URLs to the same attached package,
// removing one still finds the other and returns true.
bool DependencyManager::isStillNeeded(const DependencyInfo& info, unsigned int uid) const
{
    const Content::Package* designated = info.dependencyPackage.get();
    // While the designated package is attached, records are matched by that package, whatever
    // their URL text. Otherwise the uid in the URL decides, and a uid of 0 matches nothing.
    const bool byPackage = designated && designated->isAttachedToRoot();
    const QList<DependencyInfo> remaining = dependencyInfos;
    for (const DependencyInfo& record : remaining) {
        if (!sameTarget(record.package.get(), info.package.get()))
            continue;
        if (byPackage) {
            if (record.dependencyPackage.get() == designated)
                return true;
        } else if (uid != 0 && PkgUrl::dependencyUid(record.url) == uid) {
            return true;
        }
    }
    return false;
}

void DependencyManager::onDependencyRemoved(const QString& url, const ObjectBox& object)
{
    DependencyInfo info;
    bool found = false;
    for (const DependencyInfo& record : dependencyInfos) {
        if (record.url == url && sameTarget(record.object.get(), object.get())) {
            // The stored record is copied instead of being built anew, so the packages are those
            // found at the time of adding, even if the attribute has since moved or left the tree.
            // The copy also outlives the erase below.
            info = record;
            found = true;
            break;
        }
    }
    // The dictionary only announces pairs it announced as added; a pair
    // unknown here has nothing to undo.
    if (!found)
        return;
    // Sent while the record is still in the list, so a listener can still query it.
    emit packageDependencyAboutToBeDeleted(info);
    removeDependencyInfo(info);
    const unsigned int uid = PkgUrl::dependencyUid(url);
    Content::Package* holder = info.package.get();
    // A holder that is no longer attached keeps its dependency entries as they are; only a package
    // still in the tree is updated.
    if (!isStillNeeded(info, uid) && holder && holder->isAttachedToRoot()) {
        if (const QSharedPointer<PackagesListManager> manager = Tev::Core::firstComponent<PackagesListManager>())
            manager->removeDependencies(PackagesListManager::PackageBox(holder), uid);
    }
    // Follows every removed record, also when another URL keeps the package's dependency in place.
    emit packageDependencyDeleted(info);
}

} // namespace Tev::VGRDataControl
