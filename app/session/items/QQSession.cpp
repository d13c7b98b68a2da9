/*
 * Gives the QML window one project at a time and one document view per lab. Opening a project
 * clones its stored session, and the labs work on that clone; when the project is left, the clone
 * goes back into it and a save is requested. openProject puts the new state in place first and
 * then calls leave, which winds up the old one, sends the signals and chooses the current lab
 * again. Setting a document, or choosing a lab that has one, moves documentLab to that lab and
 * asks for an evaluation with a disk cache strategy.
 */
#include "session/items/QQSession.h"

#include "session/document/DocumentView.h"
#include "session/workflow/ProjectWorkflowFilter.h"
#include "session/workflow/ProjectWorkflowListModel.h"

#include "settings/UserSettingsController.h"
#include "settings/UserSettingsView.h"

#include "metacompositing/asset/TreeAsset.h"

#include "renderablebase/workflows/UserWorkflow.h"
#include "renderablebase/workflows/WorkflowAsset.h"
#include "renderablebase/workflows/WorkflowControl.h"
#include "renderablebase/workflows/WorkflowData.h"

#include "assets/AssetsLogger.h"
#include "assets/projects/Document.h"
#include "assets/projects/DocumentControl.h"
#include "assets/projects/ProjectAsset.h"
#include "assets/projects/Session.h"

#include "assets/Asset.h"
#include "assets/AssetDatabaseService.h"
#include "assets/AssetReference.h"
#include "assets/LoadLocker.h"
#include "assets/MetaData.h"

#include "core/Exception.h"

#include "data/objects/FieldEvent.h"

#include <QDateTime>
#include <QPointer>
#include <QSharedPointer>
#include <QThread>
#include <QUndoStack>
#include <QtQml>

#include <exception>
#include <vector>

namespace Tev::CrucProject {

using Tev::Assets::AssetReference;
using Tev::MaterialUtils::DiskCacheStrategyEnums::DoNotLoadCache;
using Tev::MaterialUtils::DiskCacheStrategyEnums::DoNotSaveCache;
using Tev::MaterialUtils::DiskCacheStrategyEnums::LoadFromCache;
using Tev::MaterialUtils::DiskCacheStrategyEnums::SaveCache;

namespace {

const char* const kTag = "QQSession";

Tev::Assets::AssetDatabaseService* database()
{
    return Tev::Assets::AssetDatabaseService::instance();
}

// Null for a null reference or when there is no database service, so callers need to check just
// the result.
Tev::Assets::Asset* assetOf(const AssetReference* reference)
{
    return reference && database() ? database()->getAsset(reference) : nullptr;
}

bool isTemporary(const AssetReference* reference)
{
    return reference && reference->scope() == AssetReference::Scope::Temporary;
}

// At once on this thread, else on the object's own.
void safeDelete(QObject* object)
{
    if (!object)
        return;
    if (object->thread() == QThread::currentThread())
        delete object;
    else
        object->deleteLater();
}

} // namespace

class QQSessionPrivate : public QObject {
public:
    explicit QQSessionPrivate(QQSession* item)
        : QObject(item)
        , workflowUsages(this)
        , customUsages(this)
        , item(item)
    {
        workflowUsages.setMode(ProjectWorkflowFilter::WorkflowUsages);
        customUsages.setMode(ProjectWorkflowFilter::CustomUsages);
        workflowUsages.setSourceModel(&usageModel);
        customUsages.setSourceModel(&usageModel);
    }
    ~QQSessionPrivate() override
    {
        // Both connections go first, so that nothing the views or the session signal during their
        // deletion reaches this half-destroyed object.
        disconnect(documentConnection);
        disconnect(projectConnection);
        // The views stop listening before the session goes.
        for (DocumentView* view : documentViews)
            delete view;
        documentViews.clear();
        safeDelete(workingSession);
    }

    // What setProjectRef hands back once the new state is in place.
    struct Departure {
        // Weak, because the project may be deleted before leave is done with it; projectWasOpen
        // still records that there was one, and leave then deletes the session instead of handing
        // it back.
        QPointer<Tev::Assets::ProjectAsset> previousProject;
        bool projectWasOpen = false;
        Tev::Assets::LoadLocker previousLock;
        std::vector<DocumentView*> views;
        Session* session = nullptr;
    };

    DocumentView* view(int lab) const
    {
        return lab >= 0 && lab < int(documentViews.size()) ? documentViews[std::size_t(lab)] : nullptr;
    }
    // Needs lab >= 0. Fills the gaps up to the lab: asking for lab 2 first creates the views 0, 1
    // and 2, so a lab number stays an index into the vector.
    DocumentView* ensureView(int lab)
    {
        while (int(documentViews.size()) <= lab)
            documentViews.push_back(new DocumentView(this));
        return documentViews[std::size_t(lab)];
    }
    void connectCurrentDocument()
    {
        disconnect(documentConnection);
        DocumentView* current = item->document();
        // Without a document the usages name no asset but the unsaved stack
        // the window shows: the reference of the view left behind goes with
        // that view.
        followShownUsages();
        if (current)
            documentConnection = connect(current, &DocumentView::tweakedAssetTmpRefChanged, this,
                                         [this] { followShownUsages(); });
        emit item->documentChanged();
    }
    void followShownUsages()
    {
        DocumentView* current = item->document();
        AssetReference* shown = current ? current->tweakedAssetTmpRef() : nullptr;
        usageModel.setAssetRef(shown ? shown : unsavedStack.data());
    }
    // Builds the workflow from the project's workflow asset and its policies; without a project it
    // stays null. Sending userWorkflowChanged is left to the callers.
    void updateUserWorkflow()
    {
        userWorkflow.reset();
        if (!project)
            return;
        const auto policies = project->usageComputationPolicies.values();
        auto* workflowAsset =
            qobject_cast<Tev::RenderableBase::WorkflowAsset*>(assetOf(project->workflow.value()));
        Tev::Assets::LoadLocker lock;
        if (workflowAsset)
            lock = workflowAsset->lockLoaded();
        const Tev::RenderableBase::WorkflowData* data = workflowAsset ? workflowAsset->workflowData() : nullptr;
        // A project whose workflow is gone works with the built-in one.
        if (!data)
            data = &Tev::RenderableBase::WorkflowControl::metallicRoughnessWorkflow();
        userWorkflow = std::make_shared<Tev::RenderableBase::UserWorkflow>(*data, policies);
    }
    void leave(Departure& departure);

    int currentLab = -1;
    // The lab whose view document() returns. It trails currentLab when the chosen lab has no
    // document: with lab 0 shown, choosing an empty lab 1 that is not CreateLab gives currentLab 1
    // and documentLab 0, and lab 0's document stays in front.
    int documentLab = -1;
    Tev::Assets::ProjectAsset* project = nullptr;
    Tev::Assets::LoadLocker projectLock;
    QMetaObject::Connection projectConnection;
    Tev::RenderableBase::UserWorkflowSPtr userWorkflow;
    // The clone of the project's session that holds the labs' documents; owned here until a
    // Departure takes it over.
    Session* workingSession = nullptr;
    std::vector<DocumentView*> documentViews;
    QMetaObject::Connection documentConnection;
    QPointer<AssetReference> unsavedStack;
    // Declared before the two filters that read it, so it is destroyed after them.
    ProjectWorkflowListModel usageModel;
    ProjectWorkflowFilter workflowUsages;
    ProjectWorkflowFilter customUsages;
    QQSession* item;
};

// Second half of openProject: it runs once project, workingSession and projectLock hold the new
// state, because the signals below let QML read that state at once.
void QQSessionPrivate::leave(Departure& departure)
{
    if (departure.projectWasOpen && departure.session) {
        for (int index = 0; index < int(departure.session->documents.size()); ++index) {
            Document* document = departure.session->documentAt(index);
            const AssetReference* reference = document ? document->assetRef.value() : nullptr;
            if (!reference)
                continue;
            // The document of CreateLab is emptied whatever the scope of its asset, the others
            // only if their asset is temporary. A persistent asset open in another lab therefore
            // stays in the session that goes back to the project.
            if (index == QQSession::CreateLab) {
                Tev::Assets::assetsLogger().info(kTag)
                    << "Tev::CrucProject::QQSessionPrivate::leave(): [Hack to prevent crash on reloading a stack] "
                       "Discarding "
                    << reference->toString();
            } else if (isTemporary(reference)) {
                Tev::Assets::assetsLogger().info(kTag)
                    << "Tev::CrucProject::QQSessionPrivate::leave(): Discarding temporary asset "
                    << reference->toString();
            } else {
                continue;
            }
            // The document lets go of its references and deletes the
            // unsaved material it made, which nothing else holds.
            document->clear();
        }
        if (Tev::Assets::ProjectAsset* previous = departure.previousProject) {
            // The stored session is deleted only after the project's field names the new one, so
            // the field does not point at a deleted object. If both are the same object, it has to
            // live on.
            Session* stored = previous->session.value();
            departure.session->setParent(previous);
            previous->session = departure.session;
            if (stored && stored != departure.session)
                safeDelete(stored);
            if (Tev::Assets::AssetDatabaseService* service = Tev::Assets::AssetDatabaseService::fromAsset(previous))
                service->requestSave(previous);
        } else {
            safeDelete(departure.session);
        }
        departure.session = nullptr;
    }
    usageModel.setProject(project);
    emit item->projectRefChanged();
    emit item->userWorkflowChanged();
    // With -1 no lab from 0 up equals documentLab, so setCurrentLab attaches the new session's
    // document even when the lab number has not changed.
    documentLab = -1;
    item->setCurrentLab(currentLab);
    // The old views outlive the signals above, so a reader that still holds one meets a live
    // object.
    for (DocumentView* view : departure.views)
        delete view;
    departure.views.clear();
    // Released last: the previous project stays locked while its session is put back and its save
    // is requested.
    departure.previousLock = Tev::Assets::LoadLocker();
}

QQSession::QQSession(QQuickItem* parent)
    : QQuickItem(parent)
    , d(new QQSessionPrivate(this))
{
}

QQSession::~QQSession()
{
    // Deleted here and not as a child by the QObject base, because the private part refers to the
    // item and should go while that is still a QQSession.
    delete d;
    d = nullptr;
}

AssetReference* QQSession::projectRef() const
{
    return d->project ? d->project->ownReference() : nullptr;
}

void QQSession::setProjectRef(AssetReference* projectRef)
{
    try {
        openProject(projectRef);
    } catch (const std::exception&) {
        // The throw has logged the reason; the item is as before.
    }
}

// Throws when the project's session cannot be cloned. A null reference, or one that leads to no
// project, closes the open project; the latter also logs a warning.
void QQSession::openProject(AssetReference* projectRef)
{
    QQSessionPrivate* p = d;
    if (p->project && projectRef && p->project->ownReference()
        && projectRef->id() == p->project->ownReference()->id())
        return;

    // The lookup, the lock and the clone come before any member changes, so a throw leaves the
    // open project and its working session in place.
    Tev::Assets::ProjectAsset* project =
        projectRef ? qobject_cast<Tev::Assets::ProjectAsset*>(assetOf(projectRef)) : nullptr;
    Tev::Assets::LoadLocker lock;
    Session* clone = nullptr;
    if (project) {
        lock = project->lockLoaded();
        const Session* stored = project->session.value();
        clone = stored ? qobject_cast<Session*>(stored->clone(nullptr)) : nullptr;
        if (!clone)
            Tev::Exception::throwInternalException<1>(
                Tev::Assets::assetsLogger(), kTag,
                "Tev::CrucProject::QQSession::setProjectRef(): Failed to clone the project's session, project = "
                    + project->debugString().toStdString());
    }

    disconnect(p->projectConnection);
    QQSessionPrivate::Departure departure;
    departure.previousProject = p->project;
    departure.projectWasOpen = p->project != nullptr;
    departure.previousLock = p->projectLock;
    departure.views.swap(p->documentViews);
    // The working session moves into the departure and the member is cleared, so the safeDelete
    // calls below cannot delete the session that leave still has to hand back.
    if (departure.projectWasOpen) {
        departure.session = p->workingSession;
        p->workingSession = nullptr;
    }
    p->userWorkflow.reset();

    if (!project) {
        if (projectRef)
            Tev::Assets::assetsLogger().warning(kTag)
                << "Tev::CrucProject::QQSession::setProjectRef(): No project found for " << projectRef->toString();
        // Without the project asked for, the item has no project.
        p->project = nullptr;
        p->projectLock = Tev::Assets::LoadLocker();
        safeDelete(p->workingSession);
        p->workingSession = nullptr;
        p->leave(departure);
        return;
    }

    p->projectLock = lock;
    // Opening stamps the update date in UTC, but only where the meta data already has such an
    // item; none is added.
    if (database() && project->ownReference() && database()->hasMetaData(project->ownReference()))
        if (Tev::Assets::MetaData* metaData = database()->getMetaData(project->ownReference()))
            if (Tev::Assets::MetaDataItem* updated = metaData->getItem(QStringLiteral("Update date")))
                updated->value = QVariant(QDateTime::currentDateTimeUtc());

    p->project = project;
    safeDelete(p->workingSession);
    p->workingSession = clone;
    // The context object is the private part, so the connection ends with it. Of the project's
    // fields, these two are the ones updateUserWorkflow reads; changes to others need no rebuild.
    p->projectConnection = connect(project, &Tev::Data::SerializableData::changed, p,
                                   [this](const Tev::Data::FieldEvent& event) {
                                       if (event.fieldName == QLatin1String("usageComputationPolicies")
                                           || event.fieldName == QLatin1String("workflow")) {
                                           d->updateUserWorkflow();
                                           emit userWorkflowChanged();
                                       }
                                   });
    p->updateUserWorkflow();
    if (Tev::Settings::UserSettingsController* settings = Tev::Settings::UserSettingsSingleton::controller())
        if (settings->settings())
            settings->settings()->setLastOpenedProjectId(project->ownReference()->id());
    p->leave(departure);
}

int QQSession::currentLab() const
{
    return d->currentLab;
}

// Records the lab even without a project, so that leave can choose it again once one opens. A lab
// with its own document brings its view to the front, CreateLab gets a new material if it is
// empty, and any other empty lab leaves the shown document in place. A negative lab changes no
// view.
void QQSession::setCurrentLab(int lab)
{
    QQSessionPrivate* p = d;
    p->currentLab = lab;
    if (!p->project || !p->workingSession) {
        p->connectCurrentDocument();
        emit evaluationRequired(DoNotLoadCache, DoNotSaveCache);
        return;
    }
    if (lab >= 0) {
        DocumentView* view = p->ensureView(lab);
        Document* document = p->workingSession->documentAt(lab);
        if (!document || !document->assetRef.value()) {
            if (lab == CreateLab) {
                Document* created = p->workingSession->document(CreateLab);
                created->createUnsavedMaterial();
                p->documentLab = CreateLab;
                view->setData(created);
                emit reusingAnotherLabsDocumentChanged();
                p->connectCurrentDocument();
                emit evaluationRequired(DoNotLoadCache, DoNotSaveCache);
            } else {
                emit reusingAnotherLabsDocumentChanged();
            }
        } else if (lab != p->documentLab) {
            p->documentLab = lab;
            // Compares reference pointers, not ids: a view that already listens to a document with
            // this same reference object is not given its data again.
            const Document* listened = view->data();
            if (!listened || listened->assetRef.value() != document->assetRef.value())
                view->setData(document);
            emit reusingAnotherLabsDocumentChanged();
            p->connectCurrentDocument();
            // Only for a persistent asset may the evaluation read and write the disk cache; for
            // any other scope it is asked to do neither.
            if (document->assetRef.value()->scope() == AssetReference::Scope::Persistent)
                emit evaluationRequired(LoadFromCache, SaveCache);
            else
                emit evaluationRequired(DoNotLoadCache, DoNotSaveCache);
        }
    }
    emit currentLabChanged();
}

// Follows documentLab, not currentLab, so it may be another lab's view; null when documentLab has
// no view.
DocumentView* QQSession::document() const
{
    return d->view(d->documentLab);
}

Tev::RenderableBase::UserWorkflowSPtr QQSession::userWorkflow() const
{
    return d->userWorkflow;
}

QString QQSession::workflowName() const
{
    if (!d->project)
        return QStringLiteral("no project");
    const AssetReference* workflow = d->project->workflow.value();
    if (!workflow)
        return QStringLiteral("no workflow");
    const Tev::Assets::Asset* asset = assetOf(workflow);
    return asset ? asset->name.value() : QStringLiteral("unknown workflow");
}

AssetReference* QQSession::libraryRootRef() const
{
    return d->project ? d->project->rootCollection.value() : nullptr;
}

bool QQSession::reusingAnotherLabsDocument() const
{
    return d->documentLab != d->currentLab;
}

bool QQSession::hasTemporaryAssets() const
{
    for (const DocumentView* view : d->documentViews)
        if (view && isTemporary(view->assetRef()))
            return true;
    return false;
}

ProjectWorkflowFilter* QQSession::workflowUsages() const
{
    return &d->workflowUsages;
}

ProjectWorkflowFilter* QQSession::customUsages() const
{
    return &d->customUsages;
}

AssetReference* QQSession::unsavedStackRef() const
{
    return d->unsavedStack.data();
}

void QQSession::setUnsavedStackRef(AssetReference* reference)
{
    if (d->unsavedStack == reference)
        return;
    d->unsavedStack = reference;
    d->followShownUsages();
    emit unsavedStackRefChanged();
}

// Ignored without a project or a chosen lab. A null asset empties the lab's document.
void QQSession::setDocument(AssetReference* assetRef, AssetReference* collectionRef, LoadCacheStrategy loadStrategy,
                            SaveCacheStrategy saveStrategy)
{
    QQSessionPrivate* p = d;
    if (!p->project || !p->workingSession || p->currentLab < 0)
        return;
    Document* document = p->workingSession->document(p->currentLab);
    if (assetRef) {
        // A failed open does not end the call: the view still moves to the document and the
        // evaluation is still requested.
        try {
            DocumentControl::open(*document, assetRef, collectionRef);
        } catch (const std::exception&) {
            // Logged by the open; the document names the asset all the same.
        }
    } else {
        document->clear();
    }
    p->ensureView(p->currentLab)->setData(document);
    p->documentLab = p->currentLab;
    p->connectCurrentDocument();
    emit evaluationRequired(loadStrategy, saveStrategy);
    emit reusingAnotherLabsDocumentChanged();
}

// Leaves the document alone unless the reference leads to a TreeAsset; a null reference or one
// without an asset counts as no tree.
void QQSession::setDocumentIfTree(AssetReference* assetRef, AssetReference* collectionRef,
                                  LoadCacheStrategy loadStrategy, SaveCacheStrategy saveStrategy)
{
    if (!d->project || !assetRef || d->currentLab < 0)
        return;
    if (!qobject_cast<Tev::MetaCompositing::TreeAsset*>(assetOf(assetRef)))
        return;
    setDocument(assetRef, collectionRef, loadStrategy, saveStrategy);
}

void QQSession::createEmptyTree()
{
    QQSessionPrivate* p = d;
    if (!p->project || !p->workingSession || p->currentLab < 0)
        return;
    Document* document = p->workingSession->document(p->currentLab);
    document->createUnsavedMaterial();
    p->ensureView(p->currentLab)->setData(document);
    p->documentLab = p->currentLab;
    p->connectCurrentDocument();
    emit evaluationRequired(DoNotLoadCache, DoNotSaveCache);
    emit reusingAnotherLabsDocumentChanged();
}

// The variant holds a null pointer when the view has no document; undo then does nothing, just as
// it does without a view.
void QQSession::doGenericUndo()
{
    if (DocumentView* view = document())
        if (const auto stack = view->undoStack().value<QSharedPointer<QUndoStack>>())
            stack->undo();
}

void QQSession::doGenericRedo()
{
    if (DocumentView* view = document())
        if (const auto stack = view->undoStack().value<QSharedPointer<QUndoStack>>())
            stack->redo();
}

void QQSession::forceRefreshUsagesLists()
{
    d->usageModel.resetUsages();
}

// Has to run before QML that imports QQCrucivel 1.0 for this item is loaded. The registered meta
// types let arguments of these types travel through queued connections and be found by name.
void QQSession::registerQmlTypes()
{
    // The strategy arguments of evaluationRequired, under the names moc gives them.
    qRegisterMetaType<LoadCacheStrategy>("Tev::MaterialUtils::DiskCacheStrategyEnums::LoadCacheStrategy");
    qRegisterMetaType<SaveCacheStrategy>("Tev::MaterialUtils::DiskCacheStrategyEnums::SaveCacheStrategy");
    qRegisterMetaType<Tev::Assets::AssetReference*>();
    Tev::RenderableBase::registerUserWorkflowMetaType();
    qRegisterMetaType<DocumentView*>("Tev::CrucProject::DocumentView*");
    qRegisterMetaType<ProjectWorkflowFilter*>("Tev::CrucProject::ProjectWorkflowFilter*");
    qRegisterMetaType<QSharedPointer<QUndoStack>>("QSharedPointer<QUndoStack>");
    qmlRegisterType<QQSession>("QQCrucivel", 1, 0, "QQSession");
}

} // namespace Tev::CrucProject
