/*
 * Opens, switches and closes projects on a QQSession and checks which document a lab shows, which
 * signals come in which order, and what the project gets back. The fixture writes the signals into
 * one list of texts, so a test clears the list, makes a call and compares what was added.
 * setProjectRef works on a clone of the project's session, setCurrentLab picks a document in it,
 * and setDocument fills the place of the current lab. Closing hands the session back to the
 * project, stripped of its temporary documents. The two numbers of evaluationRequired tell whether
 * the cache is read and written: 1 1 for a persistent document, 0 0 for a temporary one.
 */
#include "SessionTestKit.h"

#include "session/document/DocumentView.h"
#include "session/items/QQSession.h"
#include "session/workflow/ProjectWorkflowFilter.h"
#include "session/workflow/ProjectWorkflowListModel.h"

#include "settings/UserSettingsController.h"
#include "settings/UserSettingsView.h"

#include "renderablebase/workflows/UserWorkflow.h"
#include "renderablebase/workflows/WorkflowData.h"

#include "assets/AssetsLogger.h"
#include "assets/projects/Document.h"
#include "assets/projects/ProjectAsset.h"
#include "assets/projects/Session.h"

#include "assets/collections/CollectionAsset.h"

#include "nimbra/linking/LinkerLibrary.h"

#include "sorbex/assets/SorbexArchiveAsset.h"
#include "sorbex/assets/SorbexMaterialAsset.h"

#include "simpleassets/RenderablePresetAsset.h"

#include "renderablebase/presets/RenderablePreset.h"

#include "core/ScopedCallback.h"

#include <QDir>


#include <QSharedPointer>
#include <QUndoStack>

namespace {

using Tev::CrucProject::DocumentView;
using Tev::CrucProject::QQSession;
using Tev::CrucProject::Session;
using Tev::MaterialUtils::DiskCacheStrategyEnums::DoNotLoadCache;
using Tev::MaterialUtils::DiskCacheStrategyEnums::DoNotSaveCache;
using Tev::MaterialUtils::DiskCacheStrategyEnums::LoadFromCache;
using Tev::MaterialUtils::DiskCacheStrategyEnums::SaveCache;

// SetUp makes the project but does not open it. A test calls open() itself, so it can choose the
// lab before or after. The signals are connected before a test makes its first call, so that
// call's signals are in the list too.
class QQSessionTest : public SessionTest::LibraryFixture {
protected:
    void SetUp() override
    {
        // The three channels are what later counts rest on: workflowUsages() has 3 rows with this
        // workflow, while the built-in one has 8 channels.
        workflowRef = workflow(QStringLiteral("Three channels"),
                               {QStringLiteral("height"), QStringLiteral("normal"), QStringLiteral("baseColor")});
        ASSERT_NE(workflowRef, nullptr);
        projectAsset = project(QStringLiteral("Project"), workflowRef);
        ASSERT_NE(projectAsset, nullptr);
        connect("projectRefChanged", &QQSession::projectRefChanged);
        connect("currentLabChanged", &QQSession::currentLabChanged);
        connect("documentChanged", &QQSession::documentChanged);
        connect("userWorkflowChanged", &QQSession::userWorkflowChanged);
        connect("reusingAnotherLabsDocumentChanged", &QQSession::reusingAnotherLabsDocumentChanged);
        // This signal has arguments and so does not fit the helper below. Its entry carries both
        // numbers, as in "evaluationRequired 1 1" for LoadFromCache with SaveCache.
        QObject::connect(&session, &QQSession::evaluationRequired, [this](int load, int save) {
            events << QStringLiteral("evaluationRequired %1 %2").arg(load).arg(save);
        });
    }
    // Takes signals without arguments. The name is captured as a bare pointer and read at each
    // signal, so it has to outlive the connection, as the string literals passed in SetUp do.
    void connect(const char* name, void (QQSession::*signal)())
    {
        QObject::connect(&session, signal, [this, name] { events << QString::fromLatin1(name); });
    }
    // filter() matches by substring, so the entries keep their numbers and their order while the
    // other signals drop out.
    QStringList evaluations() const { return events.filter(QStringLiteral("evaluationRequired")); }
    // The placeholder tells a missing document from an empty one, which has the name "Unsaved
    // material".
    QString documentName() const
    {
        return session.document() ? session.document()->exportName() : QStringLiteral("<no document>");
    }
    void open() { session.setProjectRef(projectAsset->ownReference()); }

    QQSession session;
    QStringList events;
    Tev::Assets::AssetReference* workflowRef = nullptr;
    Tev::Assets::ProjectAsset* projectAsset = nullptr;
};

TEST_F(QQSessionTest, openingAtTheCreateLabGivesAnUnsavedMaterial)
{
    session.setCurrentLab(1);
    // The lab is chosen before there is a project. currentLabChanged is not among these signals;
    // it comes last when the project opens below.
    EXPECT_EQ(events, (QStringList{"documentChanged", "evaluationRequired 0 0"}));
    EXPECT_EQ(session.document(), nullptr);
    EXPECT_EQ(session.workflowName(), "no project");

    events.clear();
    open();
    EXPECT_TRUE(Tev::Assets::AssetReference::equals(session.projectRef(), projectAsset->ownReference()));
    // The order is part of the check: project and workflow are announced before the document, and
    // currentLabChanged comes at the end, when the document for that lab is already in place.
    EXPECT_EQ(events, (QStringList{"projectRefChanged", "userWorkflowChanged", "reusingAnotherLabsDocumentChanged",
                                   "documentChanged", "evaluationRequired 0 0", "currentLabChanged"}));
    ASSERT_NE(session.document(), nullptr);
    EXPECT_EQ(documentName(), "Unsaved material");
    EXPECT_TRUE(session.document()->isStack());
    EXPECT_FALSE(session.reusingAnotherLabsDocument());
    // The unsaved material is an empty stack that exists only as a temporary asset, so leaving now
    // would lose it.
    EXPECT_TRUE(session.hasTemporaryAssets());
    EXPECT_EQ(session.workflowName(), "Three channels");
    EXPECT_EQ(session.libraryRootRef(), projectAsset->rootCollection.value());
    ASSERT_TRUE(session.userWorkflow());
    EXPECT_EQ(session.userWorkflow()->data()->channelUsages().size(), 3);
    EXPECT_EQ(session.workflowUsages()->rowCount(), 3);

    // The settings file names the project for the next start.
    Tev::Settings::UserSettingsController reread;
    EXPECT_EQ(reread.settings()->lastOpenedProjectId(), projectAsset->ownReference()->id());

    // The same project again changes nothing.
    events.clear();
    DocumentView* shown = session.document();
    // Another reference object with the same id: the session has to compare the references by
    // content, since the pointers differ.
    Tev::Assets::AssetReference sameId(projectAsset->ownReference()->id(), QString(),
                                       Tev::Assets::AssetReference::Scope::Persistent);
    session.setProjectRef(&sameId);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(session.document(), shown);
}

TEST_F(QQSessionTest, labSwitchesChooseDocumentsAndStrategies)
{
    session.setCurrentLab(1);
    open();
    DocumentView* createView = session.document();
    Tev::Assets::AssetReference* stackRef = photoStack(QStringLiteral("Stack"));

    // A lab without a document goes on showing the one before.
    events.clear();
    session.setCurrentLab(2);
    EXPECT_EQ(session.document(), createView);
    EXPECT_TRUE(session.reusingAnotherLabsDocument());
    // The view shown is the same object before and after both switches, so there is nothing new to
    // evaluate.
    EXPECT_TRUE(evaluations().isEmpty());
    session.setCurrentLab(1);
    EXPECT_FALSE(session.reusingAnotherLabsDocument());
    EXPECT_TRUE(evaluations().isEmpty());

    // A persistent document is evaluated from the cache, a temporary one not.
    session.setCurrentLab(0);
    events.clear();
    session.setDocument(stackRef, projectAsset->rootCollection.value(), LoadFromCache, SaveCache);
    EXPECT_EQ(evaluations(), QStringList{"evaluationRequired 1 1"});
    ASSERT_NE(session.document(), createView);
    EXPECT_EQ(documentName(), "Stack");
    EXPECT_TRUE(Tev::Assets::AssetReference::equals(session.document()->collectionRef(),
                                                    projectAsset->rootCollection.value()));
    events.clear();
    session.setCurrentLab(1);
    session.setCurrentLab(0);
    // Lab 1 holds the temporary stack and gives 0 0, lab 0 the persistent one and gives 1 1.
    // setCurrentLab takes no strategies, so the session has to derive them from the document it
    // switches to.
    EXPECT_EQ(evaluations(), (QStringList{"evaluationRequired 0 0", "evaluationRequired 1 1"}));
    EXPECT_TRUE(session.hasTemporaryAssets());

    // Only stacks open through setDocumentIfTree.
    SessionTest::OutputsAsset* scan = material(QStringLiteral("Scan"), {QStringLiteral("scan1")});
    events.clear();
    // A material is no stack, and null names no asset: both calls leave the lab's document alone
    // and send no signal.
    session.setDocumentIfTree(scan->ownReference(), nullptr, LoadFromCache, SaveCache);
    session.setDocumentIfTree(nullptr, nullptr, LoadFromCache, SaveCache);
    EXPECT_TRUE(events.isEmpty());

    // Another material's outputs reach the custom usages.
    session.setDocument(scan->ownReference(), nullptr, LoadFromCache, SaveCache);
    EXPECT_EQ(documentName(), "Scan");
    // scan1 is not one of the workflow's three channels, so it is listed here and not among the
    // workflow usages.
    ASSERT_EQ(session.customUsages()->rowCount(), 1);
    EXPECT_EQ(session.customUsages()->index(0, 0).data().toString(), "scan1");

    // A null asset clears the lab's document, which stays current.
    session.setDocument(nullptr, nullptr, DoNotLoadCache, DoNotSaveCache);
    EXPECT_EQ(documentName(), "Unsaved material");
    // The lab still has a document, only without an asset. This differs from a closed project,
    // where document() itself is null.
    EXPECT_EQ(session.document()->assetRef(), nullptr);
    EXPECT_EQ(session.customUsages()->rowCount(), 0);

    // The stack the window shows before its first save lists its usages
    // while no document holds one; a document's own come first.
    SessionTest::OutputsAsset* unsaved = material(QStringLiteral("Unsaved"), {QStringLiteral("scan2")});
    session.setUnsavedStackRef(unsaved->ownReference());
    ASSERT_EQ(session.customUsages()->rowCount(), 1);
    EXPECT_EQ(session.customUsages()->index(0, 0).data().toString(), "scan2");
    session.setDocument(scan->ownReference(), nullptr, LoadFromCache, SaveCache);
    ASSERT_EQ(session.customUsages()->rowCount(), 1);
    EXPECT_EQ(session.customUsages()->index(0, 0).data().toString(), "scan1");
    session.setDocument(nullptr, nullptr, DoNotLoadCache, DoNotSaveCache);
    // The unsaved stack was not withdrawn while the document hid it, so its usage comes back by
    // itself. Only the null reference in the next call takes it away.
    EXPECT_EQ(session.customUsages()->rowCount(), 1);
    session.setUnsavedStackRef(nullptr);
    EXPECT_EQ(session.customUsages()->rowCount(), 0);

    // A new empty stack for the current lab.
    session.createEmptyTree();
    EXPECT_EQ(documentName(), "Unsaved material");
    // The name alone would also fit the document cleared above, so the stack is checked for as
    // well.
    EXPECT_TRUE(session.document()->isStack());
}

TEST_F(QQSessionTest, leavingHandsBackTheSessionWithoutTemporaryDocuments)
{
    Tev::Assets::AssetReference* stackRef = photoStack(QStringLiteral("Kept"));
    Tev::Assets::AssetReference* createStack = photoStack(QStringLiteral("Create stack"), false);
    // Fills the three labs in turn, 0 with a new empty stack, 1 with "Create stack" and 2 with
    // "Kept", so that closing has documents to drop and one to keep.
    session.setCurrentLab(0);
    open();
    session.createEmptyTree();
    session.setCurrentLab(1);
    session.setDocumentIfTree(createStack, nullptr, LoadFromCache, SaveCache);
    EXPECT_EQ(documentName(), "Create stack");
    session.setCurrentLab(2);
    session.setDocument(stackRef, nullptr, LoadFromCache, SaveCache);

    // Captured from here on, so the counts below cover the closing and not the set-up. Two of the
    // three documents are dropped, and each of the two messages appears once.
    Tev::Test::LogCapture log(Tev::Assets::assetsLogger());
    events.clear();
    session.setProjectRef(nullptr);
    EXPECT_EQ(session.projectRef(), nullptr);
    EXPECT_EQ(session.document(), nullptr);
    EXPECT_EQ(session.workflowName(), "no project");
    EXPECT_FALSE(session.userWorkflow());
    EXPECT_EQ(events.first(), "projectRefChanged");
    EXPECT_EQ(SessionTest::loggedCount(log, "(): Discarding temporary asset AssetReference;id="), 1);
    EXPECT_EQ(SessionTest::loggedCount(log, "(): [Hack to prevent crash on reloading a stack] Discarding "
                                            "AssetReference;id="),
              1);

    const Session* handedBack = projectAsset->session.value();
    ASSERT_NE(handedBack, nullptr);
    // The session belongs to the project asset again. It keeps all three places: a dropped
    // document stays as an entry with a null asset, so index 2 still stands for lab 2.
    EXPECT_EQ(handedBack->parent(), projectAsset);
    ASSERT_EQ(int(handedBack->documents.size()), 3);
    EXPECT_EQ(handedBack->documentAt(0)->assetRef.value(), nullptr);
    EXPECT_EQ(handedBack->documentAt(1)->assetRef.value(), nullptr);
    EXPECT_TRUE(Tev::Assets::AssetReference::equals(handedBack->documentAt(2)->assetRef.value(), stackRef));

    // The kept document is there when the project opens again.
    events.clear();
    open();
    // The current lab outlives the closing. Lab 2 is still chosen, so the open shows the document
    // handed back at index 2, and as it is persistent, the cache is used.
    EXPECT_EQ(documentName(), "Kept");
    EXPECT_EQ(evaluations(), QStringList{"evaluationRequired 1 1"});
}

// The usages follow the document of the project opened again, never the
// document view of the closed one, which is gone with its tweaked asset.
TEST_F(QQSessionTest, aProjectClosedInCreateOpensAgain)
{
    session.setCurrentLab(1);
    open();
    ASSERT_NE(session.document(), nullptr);
    ASSERT_NE(session.document()->tweakedAssetTmpRef(), nullptr);
    // workflowUsages() is a filter over the list model. The asset reference the rows come from is
    // held by the source model, so the test looks behind the filter.
    const auto* usages =
        qobject_cast<const Tev::CrucProject::ProjectWorkflowListModel*>(session.workflowUsages()->sourceModel());
    ASSERT_NE(usages, nullptr);
    EXPECT_EQ(usages->assetRef(), session.document()->tweakedAssetTmpRef());
    session.setProjectRef(nullptr);
    EXPECT_EQ(session.document(), nullptr);
    // The model has to let go of the reference when the project closes, because the view takes its
    // tweaked asset with it and the pointer would be left dangling.
    EXPECT_EQ(usages->assetRef(), nullptr);
    // Carries out pending deferred deletions before the project opens again, so that the steps
    // below run with the old objects really gone and not just marked for deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    open();
    EXPECT_EQ(documentName(), "Unsaved material");
    // Compared with the new view's reference, which shows that the model was connected to the new
    // document and did not merely stay empty after the closing.
    EXPECT_EQ(usages->assetRef(), session.document()->tweakedAssetTmpRef());
    EXPECT_EQ(session.workflowUsages()->rowCount(), 3);
}

TEST_F(QQSessionTest, missingAndDamagedProjects)
{
    session.setCurrentLab(1);
    open();
    Tev::Test::LogCapture log(Tev::Assets::assetsLogger());

    // A project whose session cannot be copied leaves everything as it was.
    Tev::Assets::ProjectAsset* damaged = project(QStringLiteral("Damaged"), workflowRef);
    // Without a session there is nothing to clone, so the open fails although the project itself
    // is found.
    damaged->session = nullptr;
    DocumentView* shown = session.document();
    events.clear();
    // openProject lets the exception out, while setProjectRef turns the same failure into a log
    // line. Neither sends a signal.
    EXPECT_THROW(session.openProject(damaged->ownReference()), std::exception);
    session.setProjectRef(damaged->ownReference());
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(SessionTest::logged(log, "Exception thrown: Tev::CrucProject::QQSession::setProjectRef(): Failed to "
                                         "clone the project's session, project = "));
    // The old project is still open with the very same view, so the clone has to succeed before
    // any of the current state is given up.
    EXPECT_EQ(session.document(), shown);
    EXPECT_TRUE(Tev::Assets::AssetReference::equals(session.projectRef(), projectAsset->ownReference()));

    // A reference that names no project leaves the item without one.
    Tev::Assets::AssetReference nowhere(QByteArrayLiteral("no such project"), QString(),
                                        Tev::Assets::AssetReference::Scope::Persistent);
    // An unknown id is handled differently from a failed clone: the open project is closed, and
    // the session ends up with no project at all.
    session.setProjectRef(&nowhere);
    EXPECT_TRUE(SessionTest::logged(
        log, "Tev::CrucProject::QQSession::setProjectRef(): No project found for AssetReference;id=no such project"));
    EXPECT_EQ(session.projectRef(), nullptr);
    EXPECT_EQ(session.document(), nullptr);
    // The project that was closed on the way still has a session, without which it could not be
    // opened again below.
    ASSERT_NE(projectAsset->session.value(), nullptr);
    session.createEmptyTree();
    session.setDocument(nullptr, nullptr, DoNotLoadCache, DoNotSaveCache);
    // With no project there is no place to put a document, so both calls leave document() null.
    EXPECT_EQ(session.document(), nullptr);

    // A document naming a deleted asset opens as an empty document.
    open();
    session.setCurrentLab(0);
    session.setDocument(&nowhere, nullptr, LoadFromCache, SaveCache);
    ASSERT_NE(session.document(), nullptr);
    // The document exists but could not get a tweaked asset, and its name falls back to the
    // placeholder.
    EXPECT_EQ(session.document()->tweakedAssetTmpRef(), nullptr);
    EXPECT_EQ(documentName(), "Unsaved material");
}

TEST_F(QQSessionTest, userWorkflowFollowsTheProject)
{
    open();
    events.clear();
    projectAsset->setUsageComputationPolicy(QStringLiteral("height"), Tev::RenderableBase::UsageEnums::AlwaysIgnore);
    // A policy set on the project asset reaches the session without opening the project again, and
    // one change gives one signal.
    EXPECT_EQ(events.count("userWorkflowChanged"), 1);
    EXPECT_EQ(session.userWorkflow()->policies().value(QStringLiteral("height")),
              Tev::RenderableBase::UsageEnums::AlwaysIgnore);
    events.clear();
    projectAsset->name = QStringLiteral("Renamed");
    // The name is a field of the same asset, but the workflow does not depend on it, so the
    // workflow is not announced again.
    EXPECT_EQ(events.count("userWorkflowChanged"), 0);

    // A workflow that names no asset gives the built-in one.
    projectAsset->workflow = new Tev::Assets::AssetReference(QByteArrayLiteral("gone"), QString(),
                                                             Tev::Assets::AssetReference::Scope::Persistent,
                                                             projectAsset);
    EXPECT_EQ(events.count("userWorkflowChanged"), 1);
    ASSERT_TRUE(session.userWorkflow());
    // Eight channels belong to the built-in workflow, against three in the project's own. The
    // policy for height was set on the project and not on the workflow, so it carries over to the
    // replacement.
    EXPECT_EQ(session.userWorkflow()->data()->channelUsages().size(), 8);
    EXPECT_EQ(session.userWorkflow()->policies().value(QStringLiteral("height")),
              Tev::RenderableBase::UsageEnums::AlwaysIgnore);
    // The text keeps the cases apart: a reference that leads nowhere reads "unknown workflow", a
    // null one "no workflow", and a session without project "no project".
    EXPECT_EQ(session.workflowName(), "unknown workflow");
    projectAsset->workflow = nullptr;
    EXPECT_EQ(session.workflowName(), "no workflow");
}

TEST_F(QQSessionTest, starterMaterialIsTweakedAndSavedAsAPreset)
{
    // Graph descriptions of an archive are read through the real graph linker.
    Nimbra::Details::LinkerLibrary linker;
    ASSERT_TRUE(linker.load(TEV_BINARY_DIR "/bin/libsorbex_linker.so")) << linker.errorText().c_str();
    const Nimbra::Details::LinkerApi* previousLinker = Nimbra::Details::linkerApi();
    Nimbra::Details::setLinkerApi(&linker.api());
    // Puts the earlier API back however the test ends, a failed ASSERT included. It is declared
    // after the linker and so runs before the linker is destroyed, which keeps the global pointer
    // from outliving the table it points to.
    const Tev::Core::ScopedCallback restoreLinker([previousLinker] { Nimbra::Details::setLinkerApi(previousLinker); });
    const QString archivePath =
        QDir(QStringLiteral(TEV_BINARY_DIR "/bin/Resources/assets/Materials/Basics")).filePath(QStringLiteral("planks.vgrar"));
    Tev::Assets::AssetReference* archiveRef = service().getOrCreateReference(
        QUrl::fromLocalFile(archivePath), Tev::Sorbex::SorbexArchiveAsset::typeName());
    ASSERT_NE(archiveRef, nullptr);
    Tev::Assets::Asset* archive = service().getAsset(archiveRef);
    // Has to come before the loop, which finds the archive's materials among its children.
    archive->discoverChildrenRecursively();
    Tev::Sorbex::SorbexMaterialAsset* planks = nullptr;
    // Takes the first material among the children. Once planks is set the conditional keeps it, so
    // later materials are passed over.
    for (Tev::Assets::AssetReference* child : archive->children.values())
        if (auto* material = qobject_cast<Tev::Sorbex::SorbexMaterialAsset*>(service().getAsset(child)))
            planks = planks ? planks : material;
    ASSERT_NE(planks, nullptr);

    session.setCurrentLab(0);
    open();
    session.setDocument(planks->ownReference(), projectAsset->rootCollection.value(), LoadFromCache, SaveCache);
    DocumentView* view = session.document();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->isStack());
    // A material opened directly exports under its own name, with no preset name joined to it.
    EXPECT_EQ(view->exportName(), planks->name.value());
    auto* tweaked = qobject_cast<Tev::SimpleAssets::RenderablePresetAsset*>(service().getAsset(view->tweakedAssetTmpRef()));
    ASSERT_NE(tweaked, nullptr);
    EXPECT_EQ(tweaked->sourceAsset(), planks);
    // The material's channels beyond the project's workflow are custom usages.
    EXPECT_EQ(session.workflowUsages()->rowCount(), 3);
    // The workflow usages account for 3, so a sum above 3 means at least one custom usage. How
    // many there are depends on the archive, so the number is left open.
    EXPECT_GT(session.workflowUsages()->rowCount() + session.customUsages()->rowCount(), 3);

    Tev::Assets::CollectionAsset* presets = collection(QStringLiteral("presets"));
    Tev::Assets::AssetReference* first = view->savePreset(QStringLiteral("Mine"), QString(), presets->ownReference());
    // Nothing was tweaked between the two saves, and no value was set by the test at all: such a
    // preset is matched with the saved one just the same.
    Tev::Assets::AssetReference* second = view->savePreset(QStringLiteral("Mine"), QString(), presets->ownReference());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(int(presets->collectionAssetAssets.size()), 1);
}

TEST_F(QQSessionTest, undoAndRedoReachTheCurrentDocument)
{
    // No project is open yet and so there is no document. The call has to come back without doing
    // anything.
    session.doGenericUndo();
    session.setCurrentLab(1);
    open();
    auto stack = session.document()->undoStack().value<QSharedPointer<QUndoStack>>();
    ASSERT_TRUE(stack);
    int value = 0;
    // Writes to a variable of the test, so that running and undoing the step can be seen from
    // outside. The command holds a reference to it and may only run while that variable is alive.
    struct Step : QUndoCommand {
        explicit Step(int& target)
            : target(target)
        {
        }
        void redo() override { target = 1; }
        void undo() override { target = 0; }
        int& target;
    };
    // push() takes ownership of the command and calls its redo() at once, so the value is 1 before
    // anything was undone.
    stack->push(new Step(value));
    ASSERT_EQ(value, 1);
    // Goes through the session and not through the stack at hand, so a change of the value shows
    // that the session found the undo stack of the current document.
    session.doGenericUndo();
    EXPECT_EQ(value, 0);
    session.doGenericRedo();
    EXPECT_EQ(value, 1);
}

} // namespace
