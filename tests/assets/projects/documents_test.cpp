// Sessions and documents of a project in a real library: documents made on
// first use of their index, "Unsaved material" owned by its document, assets
// of other kinds refused, load locks that follow the last open, and a stack
// of two photographs opened in document 0 and saved with the library.
#include "ProjectsTestSupport.h"

#include <memory>

#include "assets/projects/Document.h"
#include "assets/projects/DocumentControl.h"
#include "assets/projects/ProjectAsset.h"
#include "assets/projects/ProjectControl.h"
#include "assets/projects/Session.h"

#include "assets/AssetDatabase.h"
#include "assets/AssetsLogger.h"

#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/tree/Tree.h"

#include "core/Exception.h"
#include "core/async/AsyncEventDispatcher.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QUndoCommand>

using namespace Tev::Assets;
using Tev::CrucProject::Document;
using Tev::CrucProject::Session;
namespace DocumentControl = Tev::CrucProject::DocumentControl;
using CrucProjectError = Tev::Exception::Exception<0, Tev::Exception::CrucProject::CrucProjectException>;

namespace {

// Runs sessions and documents against a real library, opening, replacing, clearing and destroying
// documents and then asking the asset service which assets still exist. Opening sets a document's
// references at once, but its load lock arrives later, so tests that need the lock or the loaded
// tree wait for it first. A document may own its asset, as with an unsaved material, or only refer
// to it, and most checks turn on that difference. Ids are copied before anything is deleted or
// closed, because the references and assets they came from may be gone afterwards.
class Documents : public ProjectsTest::LibraryFixture {
protected:
    // Any locked asset ends the wait, so a test that has opened more than one asset must still
    // check which of them the lock holds.
    bool waitForLock(const Document& document)
    {
        return Tev::Test::waitUntil([&document] { return document.loadLocker().asset() != nullptr; });
    }
    // The stack's name starts both file names, so "Wall" gives Wall_a.png and Wall_b.jpg in the
    // scratch folder, and two stacks made in one test do not share a photograph.
    AssetReference* stack(const QString& name)
    {
        AssetReference* first = photo(QStringLiteral("kir/photo_rgb8.png"), scratch.path(), name + QStringLiteral("_a.png"));
        AssetReference* second =
            photo(QStringLiteral("unshader/portrait.jpg"), scratch.path(), name + QStringLiteral("_b.jpg"));
        return stackOfTwoPhotos(name, first, second);
    }
};

} // namespace

TEST_F(Documents, DocumentsAreMadeOnFirstUseOfTheirIndex)
{
    Session session;
    session.document(0);
    session.document(1);
    // documentAt only looks up: an index past the end or below zero gives null, while document
    // makes what is missing.
    EXPECT_EQ(session.documentAt(5), nullptr);
    EXPECT_EQ(session.documentAt(-1), nullptr);
    // Asking for index 5 when only 0 and 1 exist grows the list to six entries. Entries 2 to 4
    // stay null, so code that walks the list must expect gaps.
    Document* fifth = session.document(5);
    ASSERT_NE(fifth, nullptr);
    ASSERT_EQ(session.documents.size(), 6u);
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(session.documentAt(i), nullptr) << i;
    EXPECT_EQ(session.documentAt(5), fifth);
    EXPECT_EQ(fifth->parent(), &session);
    EXPECT_EQ(session.document(5), fifth) << "an existing document is returned as it is";

    // A copy holds copies of the documents, each with a new empty undo stack.
    fifth->undoStack()->push(new QUndoCommand(QStringLiteral("edit")));
    // The clone is made without a parent, so the unique_ptr is its only owner. It is taken after
    // the push above, which is why a count of 0 shows that the history was left behind.
    std::unique_ptr<Session> copy(qobject_cast<Session*>(session.clone(nullptr)));
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->documents.size(), 6u);
    EXPECT_EQ(copy->documentAt(2), nullptr);
    ASSERT_NE(copy->documentAt(5), nullptr);
    EXPECT_NE(copy->documentAt(5)->undoStack(), fifth->undoStack());
    EXPECT_EQ(copy->documentAt(5)->undoStack()->count(), 0);
}

TEST_F(Documents, AnUnsavedMaterialBelongsToItsDocument)
{
    Session session;
    Document* document = session.document(0);
    document->createUnsavedMaterial();
    ASSERT_NE(document->assetRef.value(), nullptr);
    // Copied by value, because the second createUnsavedMaterial replaces the reference and deletes
    // the asset. From then on the pointer kept in first must not be used.
    const QByteArray firstId = document->assetRef->id();
    auto* first = qobject_cast<Tev::MetaCompositing::TreeAsset*>(service().getAssetById(firstId));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name.value(), QStringLiteral("Unsaved material"));
    EXPECT_FALSE(document->assetRef->isPersistent());
    EXPECT_TRUE(document->ownsAsset());

    document->createUnsavedMaterial();
    EXPECT_NE(document->assetRef->id(), firstId);
    EXPECT_EQ(service().getAssetById(firstId), nullptr) << "the first unsaved material is deleted";
    const QByteArray secondId = document->assetRef->id();
    EXPECT_NE(service().getAssetById(secondId), nullptr);

    // Opening a library material deletes the unsaved one, never the library's.
    AssetReference* saved = stack(QStringLiteral("Wall"));
    ASSERT_NE(saved, nullptr);
    DocumentControl::open(*document, saved, nullptr);
    EXPECT_EQ(service().getAssetById(secondId), nullptr);
    EXPECT_FALSE(document->ownsAsset());
    // ownsAsset is false after the open, so clearing drops both references and leaves the asset in
    // the library.
    document->clear();
    EXPECT_NE(service().getAsset(saved), nullptr);
    EXPECT_EQ(document->assetRef.value(), nullptr);
    EXPECT_EQ(document->collectionRef.value(), nullptr);

    // A destroyed document takes its unsaved material with it.
    Document* other = session.document(1);
    other->createUnsavedMaterial();
    const QByteArray otherId = other->assetRef->id();
    delete other;
    EXPECT_EQ(service().getAssetById(otherId), nullptr);
}

TEST_F(Documents, OnlyStacksMaterialsAndPresetsAreDocuments)
{
    Document document;
    AssetReference* image = photo(QStringLiteral("kir/photo_rgb8.png"), scratch.path(), QStringLiteral("p.png"));
    ProjectAsset* project = ProjectControl::create(QStringLiteral("P"), defaultWorkflow());
    Tev::Test::LogCapture log(assetsLogger());
    try {
        DocumentControl::open(document, image, project->rootCollection.value());
        FAIL() << "an image is not a document";
    } catch (const CrucProjectError& error) {
        const std::string message = error.what();
        // rfind with position 0 can match only at the start, so this is a prefix test. The text
        // between this prefix and the part looked for next holds the image's reference and varies
        // from run to run.
        EXPECT_EQ(message.rfind("Unsupported type of asset: Tev::SimpleAssets::ImageAsset for asset ", 0), 0u) << message;
        EXPECT_NE(message.find(" in AssetReference;id=collection://project_root_"), std::string::npos) << message;
        EXPECT_TRUE(ProjectsTest::logged(log, "Exception thrown: Unsupported type of asset: "));
    }
    // A refused open is not rolled back: whoever catches the error finds the document naming the
    // refused asset.
    ASSERT_NE(document.assetRef.value(), nullptr);
    EXPECT_EQ(document.assetRef->id(), image->id()) << "the document was pointed at the image first";
    EXPECT_THROW(DocumentControl::open(document, nullptr, nullptr), CrucProjectError);
}

// References set by someone else are not the document's: cleared or
// destroyed after their owner went, the document never reads them.
TEST_F(Documents, ReferencesOwnedElsewhereAreNeverReadOnClear)
{
    AssetReference* saved = stack(QStringLiteral("Foreign"));
    ASSERT_NE(saved, nullptr);
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "cleared");
        auto document = std::make_unique<Document>();
        // Parent of both clones below. Deleting it deletes them while the document still lives, so
        // neither clear nor the destructor may dereference what the fields held.
        auto* owner = new QObject;
        document->assetRef = saved->cloneReference(owner);
        document->collectionRef = saved->cloneReference(owner);
        ASSERT_EQ(document->assetRef.value()->parent(), owner);
        delete owner;
        if (destroy) {
            document.reset();
        } else {
            document->clear();
            EXPECT_EQ(document->assetRef.value(), nullptr);
            EXPECT_EQ(document->collectionRef.value(), nullptr);
        }
        // Deferred deletions otherwise wait for an event loop. Delivering them here runs any that
        // the document queued within the same iteration.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_NE(service().getAsset(saved), nullptr);
}

TEST_F(Documents, ClearingEmptiesTheUndoHistory)
{
    Document document;
    AssetReference* saved = stack(QStringLiteral("Undo"));
    DocumentControl::open(document, saved, nullptr);
    // The stack takes ownership of pushed commands. A plain QUndoCommand has the id -1, which
    // rules out merging, so two pushes count as two.
    document.undoStack()->push(new QUndoCommand(QStringLiteral("one")));
    document.undoStack()->push(new QUndoCommand(QStringLiteral("two")));
    ASSERT_EQ(document.undoStack()->count(), 2);
    document.clear();
    EXPECT_EQ(document.undoStack()->count(), 0);
    // Each open starts with an empty history too.
    document.undoStack()->push(new QUndoCommand(QStringLiteral("three")));
    DocumentControl::open(document, saved, nullptr);
    EXPECT_EQ(document.undoStack()->count(), 0);
}

TEST_F(Documents, TheLoadLockFollowsTheLastOpen)
{
    AssetReference* first = stack(QStringLiteral("First"));
    AssetReference* second = stack(QStringLiteral("Second"));
    Document document;
    DocumentControl::open(document, first, nullptr);
    // Reopened before the first load came back: only the second lock is kept.
    DocumentControl::open(document, second, nullptr);
    ASSERT_TRUE(waitForLock(document));
    // Gives a late result of the first load the chance to arrive; it must not replace the second
    // lock.
    QCoreApplication::processEvents();
    EXPECT_EQ(document.loadLocker().asset(), service().getAsset(second));
    EXPECT_TRUE(service().getAsset(second)->isLoaded());

    // A document destroyed while its load runs is never touched again.
    auto* gone = new Document();
    DocumentControl::open(*gone, first, nullptr);
    delete gone;
    // Its load has come back and been delivered.
    Tev::CrucBase::AsyncEventDispatcher_* dispatcher = Tev::Async::dispatcher();
    // Waits for the worker pools as well as the events, so the result for the destroyed document
    // has been handled before the last check. The dispatcher may be null, and its pool is then
    // passed as null.
    ASSERT_TRUE(Tev::Test::waitUntilSettled({}, {service().threadPool(), dispatcher ? dispatcher->threadPool() : nullptr}));
    EXPECT_EQ(document.loadLocker().asset(), service().getAsset(second));
}

TEST_F(Documents, AStackOpenedInDocumentZeroIsSavedWithTheLibrary)
{
    ProjectAsset* project = ProjectControl::create(QStringLiteral("Photos"), defaultWorkflow());
    AssetReference* saved = stack(QStringLiteral("Two photos"));
    ASSERT_NE(saved, nullptr);
    Document* document = project->session->document(0);
    DocumentControl::open(*document, saved, project->rootCollection.value());
    ASSERT_TRUE(waitForLock(*document));
    // The tree is looked at only after the lock is there, since the asset's content comes with its
    // load.
    auto* tree = qobject_cast<Tev::MetaCompositing::TreeAsset*>(service().getAsset(saved));
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(tree->tree(), nullptr);
    EXPECT_EQ(tree->tree()->nodes.size(), 1u);

    // Both ids are kept by value, and after the reload the objects are found again through them
    // instead of through the old pointers.
    const QByteArray projectId = project->ownReference()->id();
    const QByteArray stackId = saved->id();
    const QString databaseFile = databaseFilePath();
    // Nothing in the test saves by hand, so the reload finds the project and its document only if
    // creating, opening or closing has written them.
    service().close();
    ASSERT_TRUE(service().load());
    auto* read = qobject_cast<ProjectAsset*>(service().getAssetById(projectId));
    ASSERT_NE(read, nullptr) << databaseFile.toStdString();
    ASSERT_NE(read->session->documentAt(0), nullptr);
    EXPECT_EQ(read->session->documentAt(0)->assetRef->id(), stackId);
    EXPECT_EQ(read->session->documentAt(0)->collectionRef->id(), read->rootCollection->id());
    // Ownership must not appear through the reload, or clearing the document would delete the
    // library's stack.
    EXPECT_FALSE(read->session->documentAt(0)->ownsAsset());
}
