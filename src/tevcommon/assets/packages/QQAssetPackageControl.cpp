/*
 * Carries out two requests from QML, exporting a project to a package file and importing one into
 * the library, by calling AssetPackageControl and reporting the outcome in the log. Export
 * resolves the reference to a project, gathers its content and saves it. Import has a fixed order:
 * load the package, verify that it carries a project, check the external files, ask the user if
 * some are unavailable, then import and list the project in the projects collection. One import
 * context passes through the check and the import and brings back the file problems that are
 * reported at the end.
 */
#include "assets/packages/QQAssetPackageControl.h"

#include "assets/packages/AssetPackageControl.h"

#include "assets/AssetDatabaseService.h"
#include "assets/AssetsLogger.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"
#include "assets/projects/ProjectAsset.h"
#include "assets/projects/ProjectControl.h"

#include "core/Exception.h"
#include "core/messaging/MessagingService.h"

#include <QQmlEngine>
#include <QStringList>
#include <QThread>

#include <exception>

namespace Tev::Assets {

namespace {

const char* tag()
{
    return "QQAssetPackageControl";
}

} // namespace

QQAssetPackageControl::QQAssetPackageControl(QQuickItem* parent)
    : QQTevQuickItem(parent)
{
}

QQAssetPackageControl::~QQAssetPackageControl() = default;

void QQAssetPackageControl::registerQmlType()
{
    // QML reaches the type through "import QQCrucivel 1.0", so this must run before any QML that
    // uses it is loaded.
    qmlRegisterType<QQAssetPackageControl>("QQCrucivel", 1, 0, "QQAssetPackageControl");
}

void QQAssetPackageControl::exportProject(AssetReference* projectAssetRef, const QUrl& fileUrl)
{
    AssetDatabaseService* service = AssetDatabaseService::instance();
    // A missing service, a null reference and an asset of another type all give a null project, so
    // one test below covers the three.
    auto* project = service && projectAssetRef ? qobject_cast<ProjectAsset*>(service->getAsset(projectAssetRef)) : nullptr;
    if (!project) {
        assetsLogger().error(tag()) << "exportProject(): no project asset for "
                                    << assetReferenceToStdString(projectAssetRef) << ", nothing exported to "
                                    << fileUrl.toString().toStdString();
        return;
    }
    // The project is the only main asset, which is what importProject() relies on when it looks at
    // the first main asset alone.
    const AssetPackageContent content = AssetPackageControl::buildContent({projectAssetRef});
    QUrl target = fileUrl;
    // The suffix is added only when absent: "/tmp/car" becomes "/tmp/car.cruc", while
    // "/tmp/car.cruc" stays as it is. The comparison is case-sensitive.
    if (!target.path().endsWith(QLatin1String(".cruc")))
        target.setPath(target.path() + QStringLiteral(".cruc"));
    try {
        AssetPackageControl::saveAssetPackage(content, target);
    } catch (const std::exception& error) {
        assetsLogger().error(tag()) << "exportProject(): saveAssetPackage failed, fileUrl: "
                                    << fileUrl.toString().toStdString() << ". " << error.what();
        return;
    }
    assetsLogger().info(tag()) << "exportProject(): Project " << project->name.value().toStdString()
                               << " exported successfully to " << fileUrl.toString().toStdString();
}

AssetReference* QQAssetPackageControl::importProject(const QUrl& packageFilePath)
{
    // Declared outside the try block because the rest of the import uses the package, including
    // the pointers taken from it below.
    std::unique_ptr<AssetPackage> package;
    try {
        package = AssetPackageControl::loadAssetPackage(packageFilePath);
    } catch (const std::exception& error) {
        assetsLogger().error(tag()) << "importProject(): cannot read the package " << packageFilePath.toString().toStdString()
                                    << ": " << error.what();
        return nullptr;
    }
    // A package is taken only when it carries a database and its first main
    // asset is a project of it.
    AssetDatabase* database = package->assetDatabase.value();
    const AssetReference* main = package->mainAssets.empty() ? nullptr : package->mainAssets.at(0);
    bool mainIsProject = false;
    if (database && main) {
        for (const Asset* asset : database->assets) {
            // Matched by id, so the main reference need not be the same object as the asset's own
            // reference. The first asset with that id decides, whatever its type.
            if (asset && asset->ownReference() && asset->ownReference()->id() == main->id()) {
                mainIsProject = qobject_cast<const ProjectAsset*>(asset) != nullptr;
                break;
            }
        }
    }
    // Still false for a package without a database, with no main asset or a null first one, with a
    // main asset absent from the database, or with one of another type.
    if (!mainIsProject) {
        assetsLogger().error(tag()) << "importProject(): the package " << packageFilePath.toString().toStdString()
                                    << " holds no project, nothing imported";
        return nullptr;
    }

    AssetPackageImportContext context;
    context.database = database;
    context.packageFolderUrl = packageFilePath.adjusted(QUrl::RemoveFilename);
    // The decision below rests on the names left in the context, not on the returned bool. This
    // has to come before importAssetPackage() so that the user can still decline.
    AssetPackageControl::checkPackageAssets(context);
    if (!context.unavailableAssetNames.isEmpty()) {
        Tev::CrucBase::MessagingService_* messaging = Tev::CrucBase::messagingService();
        // With nobody to ask, the import is declined.
        if (!messaging || !messaging->requestConfirmation("ImportProjectWithUnavailableAsset"))
            return nullptr;
    }

    const QList<AssetReference*> resolved = AssetPackageControl::importAssetPackage(*package, context);
    // The list follows the order of the main assets, so entry 0 is the project checked above. An
    // empty list gives null, which the next test handles.
    AssetReference* projectReference = resolved.value(0, nullptr);
    AssetDatabaseService* service = AssetDatabaseService::instance();
    auto* project = projectReference ? qobject_cast<ProjectAsset*>(service->getAsset(projectReference)) : nullptr;
    if (!project) {
        assetsLogger().error(tag()) << "importProject(): the package " << packageFilePath.toString().toStdString()
                                    << " names a project that the library holds under another type";
        return nullptr;
    }
    // A project that is already listed is not added again, so importing the same package twice
    // leaves one entry in the collection.
    if (!ProjectControl::projectExists(projectReference)) {
        CollectionAsset* projects = service->getCollectionAsset(ProjectControl::projectsCollectionId());
        if (!projects)
            Tev::Exception::throwInternalException<1>(assetsLogger(), tag(),
                                                      "importProject(): Failed to fetch the projets' collection");
        CollectionControl::addAsset(projects, projectReference);
        const int missing = context.missingExternalFiles.size() + context.refusedExternalFiles.size();
        // Success is logged only for a newly listed project with all its files. With one missing
        // and one refused file the count is 2, and only the error further down is logged.
        if (missing == 0) {
            assetsLogger().info(tag()) << "importProject(): Project " << project->name.value().toStdString()
                                       << " imported successfully from " << packageFilePath.toString().toStdString();
        }
    }
    // A project whose images are not where the package says is not an import
    // that succeeded, whether the project is new or was there before.
    QStringList missingFiles;
    for (const QUrl& url : context.missingExternalFiles)
        missingFiles << url.toString();
    for (const QUrl& url : context.refusedExternalFiles)
        missingFiles << url.toString();
    // Absent files do not undo the import: they are logged as an error and the caller still
    // receives the project's reference.
    if (!missingFiles.isEmpty()) {
        assetsLogger().error(tag()) << "importProject(): Project " << project->name.value().toStdString()
                                    << " imported from " << packageFilePath.toString().toStdString() << " without "
                                    << missingFiles.size() << " of its files: "
                                    << missingFiles.join(QStringLiteral(", ")).toStdString();
    }
    return projectReference;
}

} // namespace Tev::Assets
