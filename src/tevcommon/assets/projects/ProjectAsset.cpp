/*
 * Implements the project asset: its default author, its dependency list, and a load and unload
 * tied to its workflow. load() settles on a usable workflow and keeps it locked in memory until
 * unload(), which also queues a backup on the thread of the database service. updateDependencies()
 * rebuilds the list from the session's documents, the root collection and the workflow.
 */
#include "assets/projects/ProjectAsset.h"

#include "assets/projects/Session.h"
#include "assets/projects/Document.h"

#include "assets/AssetDatabaseService.h"
#include "assets/AssetsLogger.h"
#include "assets/MetaData.h"

#include "renderablebase/workflows/WorkflowAsset.h"
#include "renderablebase/workflows/WorkflowControl.h"

#include "core/BaseUtils.h"

#include <QMetaObject>
#include <QPointer>
#include <QSet>

#include <exception>

namespace Tev::Assets {

using Tev::Data::SerializableFieldBase;

namespace {
const char* projectTag()
{
    return "ProjectControl";
}
} // namespace

ProjectAsset::ProjectAsset(QObject* parent)
    : Asset(parent)
    , rootCollection(this, QStringLiteral("rootCollection"), SerializableFieldBase::ReadOnly)
    , session(this, QStringLiteral("session"), SerializableFieldBase::NoOption)
    , workflow(this, QStringLiteral("workflow"), SerializableFieldBase::SendEvent)
    , usageComputationPolicies(this, QStringLiteral("usageComputationPolicies"), SerializableFieldBase::SendEvent)
{
    // The session is a child of the project and is deleted with it.
    session = new Tev::CrucProject::Session(this);
}

ProjectAsset::~ProjectAsset() = default;

const QString& ProjectAsset::typeName()
{
    static const QString name = QStringLiteral("Tev::Assets::ProjectAsset");
    return name;
}

const QString& ProjectAsset::assetTypeName() const
{
    return typeName();
}

// Returns true only when the author was changed. A value the user edited is kept, and one that
// already equals the user name counts as no change.
bool ProjectAsset::fillDefaultMetaData(MetaData& metaData)
{
    MetaDataItem* author = metaData.getItem(QStringLiteral("Author"));
    if (!author || author->modifiedByUser.value())
        return false;
    const QVariant user(Tev::CrucBase::userName());
    if (author->value.value() == user)
        return false;
    author->value = user;
    return true;
}

void ProjectAsset::updateDependencies()
{
    std::vector<const AssetReference*> wanted;
    if (const Tev::CrucProject::Session* current = session.value()) {
        for (const Tev::CrucProject::Document* document : current->documents) {
            const AssetReference* reference = document ? document->assetRef.value() : nullptr;
            // Temporary references are left out, so only assets with a persistent reference become
            // dependencies of the project.
            if (reference && reference->isPersistent())
                wanted.push_back(reference);
        }
    }
    // A project that create() did not finish may lack either.
    if (rootCollection.value())
        wanted.push_back(rootCollection.value());
    if (workflow.value())
        wanted.push_back(workflow.value());

    // Copied before clear() so that the old references can still be reached and deleted once the
    // new list is in place.
    const std::vector<AssetReference*> previous = dependencies.values();
    dependencies.clear();
    QSet<QByteArray> seen;
    for (const AssetReference* reference : wanted) {
        // Each id is listed once, in order of first appearance: two documents on asset A, then
        // root collection R and workflow W, give A, R, W.
        if (seen.contains(reference->id()))
            continue;
        seen.insert(reference->id());
        dependencies.append(reference->cloneReference(this));
    }
    for (AssetReference* reference : previous) {
        // Only references that are children of the project are deleted; others belong to someone
        // else.
        if (reference && reference->parent() == this)
            reference->deleteLater();
    }
}

void ProjectAsset::load()
{
    Asset::load();
    AssetDatabaseService* service = AssetDatabaseService::instance();
    // A damaged library may name any asset as the workflow, the project
    // itself included, whose load would then wait for itself: what is no
    // workflow is read as no workflow.
    if (Asset* named = service && workflow.value() ? service->getAsset(workflow.value()) : nullptr;
        named && !qobject_cast<Tev::RenderableBase::WorkflowAsset*>(named)) {
        assetsLogger().warning(projectTag())
            << "Tev::Assets::ProjectAsset::load(): the workflow " << assetReferenceToStdString(workflow.value())
            << " of the project " << debugString().toStdString()
            << " is no workflow; the default workflow is used instead";
        AssetReference* previous = workflow.value();
        // The field is emptied before the old reference is released, and the null value leads into
        // the default workflow step below.
        workflow = nullptr;
        if (previous && previous->parent() == this)
            previous->deleteLater();
    }
    // Covers both a project that never had a workflow and one whose reference was just rejected.
    if (!workflow.value()) {
        // Cloned without a parent, because Qt does not allow a parent that lives in another thread
        // and a load may run off the project's thread.
        if (const AssetReference* builtIn = Tev::RenderableBase::WorkflowControl::defaultWorkflowReference())
            workflow = builtIn->cloneReference();
        // The copy becomes the project's, on the project's thread.
        adoptFieldObjects();
    }
    // Stays empty when no workflow is found. The project then loads with a warning, and the
    // assignment at the end replaces any lock from an earlier load.
    LoadLocker lock;
    if (Asset* workflowAsset = service && workflow.value() ? service->getAsset(workflow.value()) : nullptr) {
        lock = workflowAsset->lockLoaded();
    } else {
        assetsLogger().warning(projectTag())
            << "Tev::Assets::ProjectAsset::load(): cannot find the workflow "
            << assetReferenceToStdString(workflow.value()) << " of the project " << debugString().toStdString();
    }
    m_workflowLock = lock;
}

void ProjectAsset::unload()
{
    // Unloads run on pool threads, while the database belongs to the service's
    // thread (and may be closing): the backup is asked for there, by id.
    AssetDatabaseService* owner = AssetDatabaseService::fromAsset(this);
    if (owner && ownReference()) {
        // The id is copied because the queued call may run after this project object is gone; a
        // raw pointer could dangle by then.
        const QByteArray id = ownReference()->id();
        QPointer<AssetDatabaseService> guard(owner);
        // With the service as context object, Qt runs the call on the service's thread and drops
        // it if the service is destroyed first.
        QMetaObject::invokeMethod(
            owner,
            [guard, id] {
                // Looked up afresh on the service's thread; if the service or the project is gone,
                // there is nothing to back up.
                Asset* project = guard ? guard->getAssetById(id) : nullptr;
                if (!project)
                    return;
                // Nobody waits for this backup: a refused one (a backup folder
                // another user can change) is told in the log, and must not
                // leave the event loop and end the program before its exit.
                try {
                    guard->backupAssetToDisk(project->ownReference());
                } catch (const std::exception& failure) {
                    assetsLogger().error(projectTag())
                        << "Tev::Assets::ProjectAsset::unload(): the project " << id.toStdString()
                        << " is not backed up: " << failure.what();
                }
            },
            Qt::QueuedConnection);
    }
    // The workflow is released without waiting for the queued backup, which may run before or
    // after the rest of this unload.
    m_workflowLock = LoadLocker();
    Asset::unload();
}

QStringList ProjectAsset::debugInfo() const
{
    QStringList items = Asset::debugInfo();
    const AssetReference* reference = workflow.value();
    // Put in front of the base class's items, so the workflow comes first in the debug text.
    items.prepend(QStringLiteral("workflow=[%1]")
                      .arg(reference ? reference->toString() : QStringLiteral("<null asset ref>")));
    return items;
}

void ProjectAsset::setUsageComputationPolicy(const QString& usageName,
                                             Tev::RenderableBase::UsageEnums::ComputationPolicy policy)
{
    // Names are stored in lower case, so "BaseColor" and "basecolor" share one policy and the
    // later call replaces the earlier. Code that looks up a policy has to use the lower-case name.
    usageComputationPolicies.set(usageName.toLower(), policy);
}

} // namespace Tev::Assets
