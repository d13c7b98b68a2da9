/*
 * Builds the two built-in workflow descriptions and turns descriptions into files with matching
 * asset references. The built-in run saves both descriptions, keeps a clone of the metallic
 * reference as the default and adds both references to the workflow collection. The default is
 * made on first request and lives until it is cleared. Nothing here locks it, so calls that touch
 * it must stay on one thread, and the asset database service must exist before a reference is
 * made.
 */
#include "renderablebase/workflows/WorkflowControl.h"

#include "renderablebase/RenderableBaseLogger.h"
#include "renderablebase/workflows/WorkflowAsset.h"
#include "renderablebase/workflows/WorkflowData.h"

#include "assets/AssetDatabaseService.h"
#include "assets/MetaData.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"

#include "data/QObjectDeleteLater.h"
#include "data/objects/ScopedOptionInhibitor.h"
#include "data/serialization/ObjectSerialization.h"

#include "core/Exception.h"
#include "core/files/FileUtils.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

#include <memory>

namespace Tev::RenderableBase::WorkflowControl {

using Tev::Assets::AssetReference;
using Tev::Data::ScopedOptionInhibitor;

namespace {

void fillBuiltIn(WorkflowData& workflow, const char* shader, unsigned int typeNumber,
                 const std::vector<const char*>& usageNames)
{
    // Lifts the ReadOnly option for the rest of the function, so all the fields have to be filled
    // within this scope.
    ScopedOptionInhibitor writable(&workflow, ScopedOptionInhibitor::ReadOnly);
    // The order of the names becomes the order of the channels. For each name the first row with
    // an equal usage is copied, and a name without a row adds nothing.
    for (const char* name : usageNames) {
        const Usage usage(QString::fromLatin1(name), QString(), Usage::Unset);
        for (const WorkflowChannel& row : builtInUsages()) {
            if (row.usage() == usage) {
                workflow.workflowChannels.append(row);
                break;
            }
        }
    }
    workflow.fragmentShader = QUrl(QString::fromLatin1(shader));
    workflow.typeNumber = typeNumber;
    workflow.normalFormat = WorkflowData::DirectX;
}

const char* const kTag = "WorkflowControl";
const QByteArray kCollectionId = QByteArrayLiteral("collection://crucivel_workflows");

std::unique_ptr<AssetReference, Tev::QObjectDeleteLater>& storedDefault()
{
    // Holds a clone, so clearing the default leaves the reference obtained from the database
    // alone.
    static std::unique_ptr<AssetReference, Tev::QObjectDeleteLater> reference;
    return reference;
}

void runBuiltInSteps()
{
    Tev::Assets::AssetDatabaseService* service = Tev::Assets::AssetDatabaseService::instance();
    Tev::Assets::CollectionAsset* collection = service->getCollectionAsset(kCollectionId);
    // The last argument asks to overwrite, so a repeated run writes the same file again and does
    // not add a numbered one.
    AssetReference* metalRough = createWorkflowReference(metallicRoughnessWorkflow(),
                                                         QStringLiteral("PBR Metallic / Roughness"),
                                                         QStringLiteral("MetallicRoughness"), true);
    // A file that could not be written gives no default: the next call tries
    // again. A default that still names the same asset is kept, so that the
    // pointer callers were given stays valid.
    if (metalRough && (!storedDefault() || storedDefault()->id() != metalRough->id()))
        storedDefault().reset(metalRough->cloneReference());
    AssetReference* specGloss = createWorkflowReference(specularGlossinessWorkflow(),
                                                        QStringLiteral("PBR Specular / Glossiness"),
                                                        QStringLiteral("SpecularGlossiness"), true);
    // Without the collection the files, the references and the default have still been made; only
    // the membership steps are skipped.
    if (!collection)
        return;
    Tev::Assets::CollectionControl::updateToUpToDateAssets(collection, false);
    for (AssetReference* reference : {metalRough, specGloss}) {
        // The test keeps a repeated run from adding a workflow twice. A reference is null when its
        // file could not be saved.
        if (reference && !Tev::Assets::CollectionControl::containsAsset(collection, reference))
            Tev::Assets::CollectionControl::addAsset(collection, reference);
    }
}

} // namespace

QString workflowsFolderPath()
{
    const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                             .filePath(QStringLiteral("workflows"));
    Tev::CrucBase::FileUtils::ensureDirExists(path);
    return path;
}

// Saves the description before asking the database for a reference, so that the reference has a
// file behind it. The two kinds of failure differ: a failed save is logged and returns null, while
// a failure to get the asset throws. The name goes to the asset, and fileBaseName shapes the
// file's name only.
AssetReference* createWorkflowReference(const WorkflowData& description, const QString& name,
                                        const QString& fileBaseName, bool overwrite)
{
    const QString folder = workflowsFolderPath();
    const QString safeName = Tev::CrucBase::FileUtils::toValidFileName(fileBaseName);
    QString path;
    // With overwrite, "Wood" always means Wood.json in the folder. Otherwise a numbered path is
    // requested, so that a new workflow gets a file of its own.
    if (overwrite) {
        path = QDir(folder).filePath(safeName + QStringLiteral(".json"));
    } else {
        QString chosen;
        path = Tev::CrucBase::FileUtils::makeNumberedFilePath(folder, safeName, QStringLiteral(".json"), chosen);
    }
    const QUrl url = QUrl::fromLocalFile(path);
    try {
        Tev::Data::saveObjectToFile(description, url);
    } catch (const std::exception& error) {
        renderableBaseLogger().error(kTag)
            << "Tev::RenderableBase::WorkflowControl::createWorkflowReference(): Serialisation error " << error.what()
            << "\n";
        return nullptr;
    }

    Tev::Assets::AssetDatabaseService* service = Tev::Assets::AssetDatabaseService::instance();
    // Starts at a value that neither branch below accepts, so a call that leaves it untouched ends
    // in the exception.
    int status = 4;
    AssetReference* reference = service->getOrCreateReference(url, WorkflowAsset::typeName(), &status);
    // The cast gives null for an asset of another class, which ends in the exception as well.
    auto* asset = reference ? qobject_cast<WorkflowAsset*>(service->getAsset(reference)) : nullptr;
    if ((status == 0 || status == 1) && asset) {
        asset->initWorkflowAsset(name, description);
        Tev::Assets::MetaData* metaData = service->getMetaData(reference);
        if (!metaData)
            metaData = service->createDefaultMetaData(reference);
        // The date is refreshed only where the metadata already has such an item; none is added
        // here.
        if (Tev::Assets::MetaDataItem* updated = metaData ? metaData->getItem(QStringLiteral("Update date")) : nullptr)
            updated->value = QVariant(QDateTime::currentDateTimeUtc());
    } else if (status == 2 && asset) {
        // An asset that already bears the name is left alone, so the description pointer others
        // may hold stays valid and its date does not change.
        if (asset->name.value() != name)
            asset->initWorkflowAsset(name, description);
    } else {
        // The file saved above stays on disk when this throws.
        Tev::Exception::throwAssetsDatabaseException<1>(
            renderableBaseLogger(), kTag,
            "Tev::RenderableBase::WorkflowControl::createWorkflowReference(): Could not create workflow asset "
                + name.toStdString() + " at url " + url.toString().toStdString());
    }
    return reference;
}

const WorkflowData& metallicRoughnessWorkflow()
{
    // Never destroyed: callers may hold it until the very end of the process.
    static const WorkflowData* const workflow = [] {
        auto* made = new WorkflowData;
        // Type number 0 agrees with workflowData200To300, which gives 0 for this shader. Of these
        // channels, "baseColor", "roughness", "metallic" and "specularLevel" are missing from the
        // specular workflow, and UserWorkflow::offersChannel() relies on such differences.
        fillBuiltIn(*made, "qrc:/shaders/PBRShaderMetalRough.frag", 0,
                    {"baseColor", "normal", "roughness", "metallic", "height", "ambientOcclusion", "opacity",
                     "specularLevel"});
        return made;
    }();
    return *workflow;
}

const WorkflowData& specularGlossinessWorkflow()
{
    // Never destroyed, as the metallic-roughness one.
    static const WorkflowData* const workflow = [] {
        // The static's initialiser runs once even when several threads call at the same moment,
        // and all callers then share this object, which is why it is handed out as const.
        auto* made = new WorkflowData;
        // The path and the number 1 form a pair that workflowData200To300 derives as well. If
        // either changed here alone, upgraded files would no longer agree with newly made ones.
        fillBuiltIn(*made, "qrc:/shaders/PBRShaderSpecGloss.frag", 1,
                    {"diffuse", "normal", "specular", "glossiness", "height", "ambientOcclusion", "opacity"});
        return made;
    }();
    return *workflow;
}

void createBuiltInWorkflows()
{
    // Runs the steps even when a default exists, unlike defaultWorkflowReference(), so the files
    // are written again.
    runBuiltInSteps();
}

AssetReference* defaultWorkflowReference()
{
    if (!storedDefault())
        runBuiltInSteps();
    // Null if the metallic workflow could not be saved. The reference stays owned here, so callers
    // must not delete it.
    return storedDefault().get();
}

void clearDefaultWorkflowReference()
{
    // Pointers handed out by defaultWorkflowReference() must not be used after this; the next
    // request there runs the built-in steps again.
    storedDefault().reset();
}

} // namespace Tev::RenderableBase::WorkflowControl
