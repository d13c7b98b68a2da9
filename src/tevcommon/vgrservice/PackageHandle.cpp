/*
 * Creates a package, enters it in the packages list, and passes requests for graphs and resources
 * on to the package controller. The handles it gives out share ownership of this object. An export
 * builds on save(): it writes a temporary copy, gathers the folders of linked files from the
 * package in memory, and has the service cook the copy. The constructor needs a registered
 * packages list manager, which the service's set-up provides.
 */
#include "vgrservice/PackageHandle.h"

#include "core/components/ComponentsTable.h"
#include "core/Exception.h"
#include "core/files/TempFiles.h"
#include "core/urls/UrlAliases.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/Resource.h"
#include "vgrdatacontrol/packages/PackageController.h"
#include "vgrdatacontrol/packages/PackageSave.h"
#include "vgrdatacontrol/packages/PackagesListManager.h"
#include "vgrservice/GraphHandle.h"
#include "vgrservice/ResourceHandle.h"
#include "vgrservice/Service.h"
#include "vgrservice/VgrServiceLogger.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <limits>

namespace Tev::Vgr::PackageHandle {

namespace {

// A negative position stands for "at the end", as does any past the end.
quint64 insertionPosition(int position)
{
    // Both -1 and -7 give the largest quint64, while 0 and 2 pass through unchanged.
    return position < 0 ? std::numeric_limits<quint64>::max() : quint64(position);
}

// The folders of the linked (not embedded) resource files below the object;
// a relative file path is taken from the folder of the package's file.
void collectLinkedFolders(Tev::Data::BaseObject* object, const QDir& packageFolder, QStringList& folders)
{
    // A resource ends the descent, so its own children are not visited; other objects are searched
    // recursively.
    if (auto* resource = dynamic_cast<Tev::VGRData::Content::Resource*>(object)) {
        // The cast also gives null when the source holds nothing, so such a resource counts as
        // linked.
        const bool embedded = dynamic_cast<Tev::VGRData::Content::BinEmbedded*>(resource->source.held()) != nullptr;
        const QString filePath = QString::fromStdString(resource->filepath.value());
        if (!embedded && !filePath.isEmpty()) {
            // QDir::filePath() leaves absolute paths alone. With the package in /work/proj,
            // "tex/a.png" gives /work/proj/tex and "/data/b.png" gives /data.
            const QString folder = QFileInfo(packageFolder.filePath(filePath)).absolutePath();
            // Files sharing a folder add it once, so the cooker gets no repeated include folder.
            if (!folders.contains(folder))
                folders.append(folder);
        }
        return;
    }
    object->forEachChild([&](Tev::Data::BaseObject* child) {
        collectLinkedFolders(child, packageFolder, folders);
        return false;
    });
}

} // namespace

Package::Package(const Tev::Vgr::Service& service, const QString& name)
{
    using Tev::VGRDataControl::PackagesListManager;
    // Looked up before the package is created, so the exception leaves no half-registered package
    // behind.
    const QSharedPointer<PackagesListManager> manager = Tev::Core::firstComponent<PackagesListManager>();
    if (!manager) {
        Tev::Exception::throwVGRServiceException(logger(), "VGR service", "No packages list manager registered");
    }
    PackagesListManager::PackageBox created = PackagesListManager::createPackage(name);
    // The versions are set while the package is still outside the list, since listing it attaches
    // its behaviours.
    Tev::VGRData::Content::assignDetached(created->formatVersion, service.formatVersion.toString().toStdString());
    Tev::VGRData::Content::assignDetached(created->updaterVersion, service.updaterVersion.toString().toStdString());
    Tev::VGRDataControl::PackageLoadItem item;
    item.package = created;
    manager->addPackages({item});
    // Taken once the package is listed. Resource URLs carry this number as their dependency, so it
    // must be set before a resource builds one.
    uid = manager->packageUid(created.get());
    manager->referencePackage(created, created);
    package = created;
}

std::shared_ptr<Tev::Vgr::GraphHandle::Graph> Package::newGraph(const QString& name, int position)
{
    // The new handle needs shared_from_this(), so this package must itself be held by a
    // shared_ptr. An empty result means the controller made no graph.
    Tev::VGRDataControl::CompGraphController* controller =
        Tev::VGRDataControl::PackageController::newGraph(parentBox(), name, insertionPosition(position));
    if (!controller)
        return {};
    return std::make_shared<Tev::Vgr::GraphHandle::Graph>(controller, shared_from_this());
}

std::shared_ptr<Tev::Vgr::ResourceHandle::Resource> Package::newResource(const std::string& type,
                                                                         const QString& format,
                                                                         const QString& identifier,
                                                                         const QString& filePath, int position)
{
    Tev::VGRDataControl::ResourceListener* listener = Tev::VGRDataControl::PackageController::addLinkedResource(
        parentBox(), type, format, identifier, filePath, insertionPosition(position));
    if (!listener)
        return {};
    return std::make_shared<Tev::Vgr::ResourceHandle::Resource>(listener, shared_from_this());
}

Tev::Data::SecuredPtr<Tev::Data::BaseObject> Package::parentBox() const
{
    // Gives the package as the base-object pointer that the controller takes as parent for graphs
    // and resources alike.
    return Tev::VGRDataControl::PackageController::ParentBox(package.get());
}

bool Package::save(const QString& path) const
{
    if (!package)
        return false;
    const QSharedPointer<Tev::Core::UrlAliasesMgr> aliases = Tev::Core::firstComponent<Tev::Core::UrlAliasesMgr>();
    const Tev::Core::UrlAliases none;
    // With no alias manager, or one without aliases, the writer gets the empty set and the save
    // still runs.
    return Tev::VGRDataControl::savePackage(*package, path, aliases && aliases->aliases() ? *aliases->aliases() : none);
}

bool Package::exportToArchive(const QString& outputPath) const
{
    // Inside the process's private temporary folder: in the shared system
    // folder another user could read or swap the saved copy before the cook.
    const QString privateFolder = Tev::Core::TempFiles::instance().temporaryPath();
    // An empty path would make QDir resolve the export folder against the current directory, so
    // the export stops instead.
    if (privateFolder.isEmpty() || !package)
        return false;
    // The X's are replaced to make a unique name, so the fixed file name inside cannot clash
    // between exports. The folder is deleted when this object goes out of scope, which is after
    // the cook has returned.
    const QTemporaryDir folder(QDir(privateFolder).filePath(QStringLiteral("export-XXXXXX")));
    if (!folder.isValid())
        return false;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("export.vgr"));
    if (!save(path)) {
        logger().error("VGR service") << "Failed to save the package to '" << path << "' for the export to '"
                                      << outputPath << "'";
        return false;
    }
    // The archive takes the package's identifier, not the name of the temporary file; cookToFile()
    // refuses it when empty or holding a ".." step.
    const QString archiveName = QString::fromStdString(package->identifier.value());
    // The saved copy lives elsewhere than the linked files (usually written
    // beside the target), and the cooker reads files only from the package's
    // own folders and the include folders.
    using Tev::VGRDataControl::PackagesListManager;
    const QSharedPointer<PackagesListManager> manager = Tev::Core::firstComponent<PackagesListManager>();
    const QString packageFile = manager ? manager->packageFilePath(package.get()) : QString();
    // A package without a known file has its relative resource paths resolved against the current
    // directory.
    const QDir packageFolder = packageFile.isEmpty() ? QDir::current() : QFileInfo(packageFile).dir();
    QStringList includeFolders;
    // Walks the package in memory with its own folder as base; the temporary copy's folder would
    // give wrong places for relative paths.
    collectLinkedFolders(package.get(), packageFolder, includeFolders);
    return Tev::Vgr::Service::instance().cookToFile(path, archiveName, outputPath, includeFolders);
}

} // namespace Tev::Vgr::PackageHandle
