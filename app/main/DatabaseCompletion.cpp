#include "main/DatabaseCompletion.h"

#include "application/App.h"

#include "assetutils/AssetUtils.h"

#include "assets/AssetDatabaseService.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"
#include "assets/projects/ProjectAsset.h"
#include "assets/projects/ProjectControl.h"
#include "data/objects/ScopedOptionInhibitor.h"
#include "filters/controller/CppFilterController.h"
#include "materialutils/collections/LinkedCollectionsWatcher.h"
#include "materialutils/collections/MaterialCollectionControl.h"
#include "metacompositing/blend/BlendPresets.h"
#include "renderablebase/assets/FilterDescAsset.h"
#include "renderablebase/workflows/WorkflowControl.h"
#include "settings/UserSettingsController.h"
#include "settings/UserSettingsView.h"
#include "sorbex/filters/FilterManager.h"
#include "sorbex/filters/FilterRegistration.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QtGlobal>

namespace Tev::AppUtils {

namespace {

// A well-known collection's id is its URL as Qt prints it again, so the host
// part reads in lower case ("collection://crucivelworkspace"), the same id the
// asset utilities and the project control compute.
QByteArray wellKnownCollectionId(const char* url)
{
    return QUrl(QString::fromLatin1(url), QUrl::TolerantMode).toString().toUtf8();
}

const QByteArray& defaultLibraryCollectionId()
{
    static const QByteArray id = wellKnownCollectionId("collection://crucivelWorkspace");
    return id;
}

const QByteArray& defaultResourceCollectionId()
{
    static const QByteArray id = wellKnownCollectionId("collection://crucivelLibrary");
    return id;
}

const QByteArray& linkedFoldersCollectionId()
{
    static const QByteArray id = wellKnownCollectionId("collection://linkedFolders");
    return id;
}

const QByteArray& vendamatCollectionId()
{
    static const QByteArray id = wellKnownCollectionId("collection://vendamat");
    return id;
}

const QByteArray& vendamatLauncherCollectionId()
{
    static const QByteArray id = wellKnownCollectionId("collection://vendamat/launcher_link");
    return id;
}

// The root collection of that id, named `name` while it has no name.
Tev::Assets::CollectionAsset* namedRootCollection(Tev::Assets::AssetDatabaseService& service, const QByteArray& id,
                                                   const QString& name)
{
    Tev::Assets::CollectionAsset* collection = service.getCollectionAsset(id);
    if (collection && collection->name.value().isEmpty())
        collection->name = name;
    return collection;
}

// Collections made by beta versions, before projects existed, become the
// root of one project. True when it was made.
bool migrateBetaCollections(Tev::Assets::AssetDatabaseService& service, Tev::Assets::CollectionAsset& library,
                            const Tev::Assets::CollectionAsset& projects)
{
    if (projects.assetCount() > 0)
        return false;
    bool filled = false;
    for (int index = 0; index < library.assetCount() && !filled; ++index) {
        const auto* member =
            qobject_cast<const Tev::Assets::CollectionAsset*>(service.getAsset(library.collectionAssetAssets.at(std::size_t(index))));
        filled = member && member->assetCount() > 0;
    }
    if (!filled)
        return false;
    Tev::Assets::ProjectAsset* project = Tev::Assets::ProjectControl::create(
        QStringLiteral("My beta collections"), Tev::RenderableBase::WorkflowControl::defaultWorkflowReference());
    {
        Tev::Data::ScopedOptionInhibitor writable(project, Tev::Data::ScopedOptionInhibitor::ReadOnly);
        project->rootCollection = library.ownReference()->cloneReference(project);
        Tev::Assets::ProjectControl::setDescription(
            *project, QStringLiteral("Collections of materials created using beta versions of Project Sorbex Crucivel."));
    }
    Tev::Assets::CollectionControl::updateToUpToDateAssets(&library, true);
    return true;
}

void completeRootCollections(Tev::Assets::AssetDatabaseService& service)
{
    Tev::Assets::CollectionAsset* library =
        namedRootCollection(service, defaultLibraryCollectionId(), qtTrId("Collections"));
    Tev::Assets::CollectionControl::ensureFirstCollection(library);
    Tev::Assets::CollectionAsset* projects =
        namedRootCollection(service, Tev::Assets::ProjectControl::projectsCollectionId(), qtTrId("Projects"));
    const bool migrated = library && projects && migrateBetaCollections(service, *library, *projects);
    namedRootCollection(service, defaultResourceCollectionId(), qtTrId("Starter materials"));
    Tev::Assets::CollectionAsset* linkedFolders =
        namedRootCollection(service, linkedFoldersCollectionId(), qtTrId("Local folders"));
    Tev::Assets::CollectionAsset* vendamat =
        namedRootCollection(service, vendamatCollectionId(), qtTrId("Vendamat"));
    if (!vendamat)
        return;
    // The launcher's collection always carries its own name.
    const QString launcherName = qtTrId("Sent from Sorbex launcher");
    Tev::Assets::CollectionAsset* launcher =
        Tev::Assets::CollectionControl::getOrCreateSubCollection(vendamat, launcherName, vendamatLauncherCollectionId());
    if (launcher && launcher->name.value() != launcherName)
        launcher->name = launcherName;
    if (migrated) {
        if (linkedFolders)
            Tev::Assets::CollectionControl::updateToUpToDateAssets(linkedFolders, true);
        Tev::Assets::CollectionControl::updateToUpToDateAssets(vendamat, true);
    }
}

// The folders the linked-folder watcher follows: those the user linked and
// the shipped export presets, whose collection is made when missing.
void activateLinkedCollections(Tev::Assets::AssetDatabaseService& service)
{
    const Tev::Assets::AssetReference* presets = Tev::CrucGUI::AssetUtils::getDefaultExportPresetsCollectionRef();
    if (const Tev::Assets::Asset* linkedFolders = service.getAssetById(linkedFoldersCollectionId()))
        Tev::MaterialUtils::MaterialCollectionControl::copyAssetsToActiveLinkedCollections(
            linkedFolders->ownReference());
    if (presets)
        Tev::MaterialUtils::MaterialCollectionControl::addToActiveLinkedCollections(presets);
}

// The picture shipped for each built-in filter ("pictures/<filter name>.png"
// in the filters folder) is the thumbnail of the filter's description, which
// FILTERS shows, read where it is shipped: emptying the thumbnail cache, from
// the preferences or from outside, or moving it leaves the pictures in view.
// A filter without a picture keeps its letter.
void showFilterPictures(Tev::Assets::AssetDatabaseService& service, const QString& filtersFolder)
{
    const QDir pictures(QDir(filtersFolder).filePath(QStringLiteral("pictures")));
    for (const QFileInfo& file : pictures.entryInfoList({QStringLiteral("*.png")}, QDir::Files | QDir::Readable)) {
        auto* description = qobject_cast<Tev::RenderableBase::FilterDescAsset*>(
            service.getAssetById(QByteArray("filterDesc://") + file.completeBaseName().toLower().toUtf8()));
        if (!description)
            continue;
        description->setPictureFile(file.absoluteFilePath());
        description->hasThumbnail = true;
    }
}

void registerFilters(Tev::Assets::AssetDatabaseService& service, const QString& assetsFolder)
{
    const QString filtersFolder = QDir(assetsFolder).filePath(QStringLiteral("Filters"));
    Tev::Sorbex::FilterManager::instance().readBuiltinCategories(
        QUrl::fromLocalFile(QDir(filtersFolder).filePath(QStringLiteral("categories.json"))));
    Tev::Sorbex::registerFilterArchivesInFolder(QUrl::fromLocalFile(filtersFolder));
    Tev::CppFilters::CppFilterController::instance().registerBuiltInFilters();
    showFilterPictures(service, filtersFolder);
}

// The starter materials collection built again from the folder the user
// settings name: one sub-collection per sub-folder, each with the materials
// of its own folder.
void refillStarterMaterials(Tev::Assets::AssetDatabaseService& service)
{
    const Tev::Settings::UserSettingsController* settings = Tev::Settings::UserSettingsSingleton::controller();
    if (!settings || !settings->settings())
        return;
    Tev::Assets::CollectionAsset* starter = service.getCollectionAsset(defaultResourceCollectionId());
    if (!starter)
        return;
    service.setRefilledAtStart(defaultResourceCollectionId());
    Tev::MaterialUtils::MaterialCollectionControl::buildCollectionsFromFolder(
        starter, settings->settings()->defaultMaterialsPath());
}

} // namespace

void onDatabaseChanged(Tev::Assets::AssetDatabaseService* service)
{
    if (!service || !service->getDatabase())
        return;
    completeRootCollections(*service);
    activateLinkedCollections(*service);
    const QString assetsFolder = App::applicationAssetsPath();
    registerFilters(*service, assetsFolder);
    Tev::MetaCompositing::registerBlendPresetArchives(
        QUrl::fromLocalFile(QDir(assetsFolder).filePath(QStringLiteral("Internal"))));
    refillStarterMaterials(*service);
    // A new watcher follows the active linked collections of this database.
    Tev::MaterialUtils::LinkedCollectionsWatcher::createInstance();
    Tev::RenderableBase::WorkflowControl::createBuiltInWorkflows();
}

} // namespace Tev::AppUtils
