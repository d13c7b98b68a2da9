/*
 * Drives a DocumentView through a Document whose asset is swapped, tweaked, saved and cleared, and
 * checks what that leaves in the asset service. The tests point the document at an asset, hand the
 * document to the view with setData, and then follow two hops: the view's tweaked reference leads
 * to a temporary preset asset, whose inner preset names the asset it wraps. Edits are made on that
 * temporary side, and the library's assets are compared afterwards to show that they kept their
 * values. Signal counts and log lines are checked too, so a spy or a log capture has to exist
 * before the step it watches.
 */
#include "SessionTestKit.h"

#include "session/document/DocumentView.h"

#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/tree/Tree.h"

#include "simpleassets/RenderablePresetAsset.h"

#include "renderablebase/presets/RenderablePreset.h"

#include "assets/AssetsLogger.h"
#include "assets/projects/Document.h"
#include "assets/projects/DocumentControl.h"

#include "assets/AssetDatabase.h"
#include "assets/LoadLockerCache.h"
#include "assets/MetaData.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"

#include <QPointer>
#include <QSignalSpy>
#include <QUndoStack>

namespace {

using Tev::CrucProject::Document;
using Tev::CrucProject::DocumentView;
using Tev::SimpleAssets::RenderablePresetAsset;

class DocumentViewTest : public SessionTest::LibraryFixture {
protected:
    // Looks the asset up again at each call, so after the document changes its asset the result is
    // the new temporary preset. A pointer kept from an earlier call may belong to an asset that is
    // already gone. An asset of another type gives null through the cast.
    RenderablePresetAsset* tweaked()
    {
        return qobject_cast<RenderablePresetAsset*>(service().getAsset(view->tweakedAssetTmpRef()));
    }
    // Follows the second hop, from the temporary preset to the asset its inner preset refers to.
    // For a stack that is the temporary copy, for a material or a preset document it is the
    // library's material itself. The result is null when there is no tweaked preset or when it
    // holds no inner preset.
    Tev::Assets::Asset* wrapped()
    {
        RenderablePresetAsset* preset = tweaked();
        return preset && preset->preset.value() ? service().getAsset(preset->preset.value()->assetRef.value())
                                                : nullptr;
    }
    // The test's own material type is no document type: the open then
    // throws, after pointing the document at it.
    void open(const Tev::Assets::AssetReference* reference)
    {
        try {
            Tev::CrucProject::DocumentControl::open(document, reference, nullptr);
        } catch (const std::exception&) {
        }
        // ASSERT macros return from the function they stand in, which is why this helper returns
        // void. A mismatch ends open() with a recorded failure, and the calling test runs on.
        ASSERT_TRUE(Tev::Assets::AssetReference::equals(document.assetRef.value(), reference));
    }

    // Declared before the view and so destroyed after it: the view listens to this document, and
    // members go in reverse order of declaration.
    Document document;
    // Held by pointer so that a test can end the view's life with reset() and then look at what
    // remains in the service.
    std::unique_ptr<DocumentView> view = std::make_unique<DocumentView>();
};

TEST_F(DocumentViewTest, stackDocumentIsEditedThroughATemporaryCopy)
{
    Tev::Assets::AssetReference* stackRef = photoStack(QStringLiteral("Photo stack"));
    ASSERT_NE(stackRef, nullptr);
    auto* stack = qobject_cast<Tev::MetaCompositing::TreeAsset*>(service().getAsset(stackRef));
    ASSERT_NE(stack, nullptr);
    // Keeps the stack's content loaded for the whole test, because its tree is compared again
    // after the copy was edited. An unloaded stack has a null tree.
    const Tev::Assets::LoadLocker lock = stack->lockLoaded();
    ASSERT_NE(stack->tree(), nullptr);
    // The document has its asset before the view has the document, so here the view builds its
    // temporary assets from setData. The later opens reach it through the document's change
    // notices instead.
    open(stackRef);
    view->setData(&document);

    ASSERT_NE(view->tweakedAssetTmpRef(), nullptr);
    EXPECT_EQ(view->tweakedAssetTmpRef()->scope(), Tev::Assets::AssetReference::Scope::Temporary);
    EXPECT_TRUE(view->isStack());
    EXPECT_TRUE(view->openRefusal().isEmpty());
    EXPECT_EQ(view->exportName(), "Photo stack");
    auto* copy = qobject_cast<Tev::MetaCompositing::TreeAsset*>(wrapped());
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, stack);
    EXPECT_EQ(copy->ownReference()->scope(), Tev::Assets::AssetReference::Scope::Temporary);
    ASSERT_NE(copy->tree(), nullptr);
    // The copy is another asset with equal content: the pointers differ, while the diff of the two
    // trees finds nothing.
    EXPECT_TRUE(Tev::MetaCompositing::TreeControl::diffTrees(*copy->tree(), *stack->tree()).isEmpty());

    // An edit of the copy leaves the library's stack as it was.
    const int nodesBefore = int(stack->tree()->nodes.size());
    // With n nodes in both trees before, the library's tree keeps n and the copy has n + 1, so the
    // two trees share no nodes list.
    Tev::MetaCompositing::TreeControl::newNodeAfter(*copy->tree(), Tev::MetaCompositing::TreeControl::getRootNode(
                                                                       *copy->tree())->id.value(), 0);
    EXPECT_EQ(int(stack->tree()->nodes.size()), nodesBefore);
    EXPECT_EQ(int(copy->tree()->nodes.size()), nodesBefore + 1);

    // Another asset drops both the tweaked asset and the copy.
    const QByteArray tweakedId = view->tweakedAssetTmpRef()->id();
    const QByteArray copyId = copy->ownReference()->id();
    QSignalSpy tweakedChanged(view.get(), &DocumentView::tweakedAssetTmpRefChanged);
    SessionTest::OutputsAsset* scan = material(QStringLiteral("Scan"), {QStringLiteral("baseColor")});
    open(scan->ownReference());
    // The open clears the document first: the old one goes, then the new one comes.
    EXPECT_EQ(tweakedChanged.count(), 2);
    EXPECT_EQ(service().getAssetById(tweakedId), nullptr);
    EXPECT_EQ(service().getAssetById(copyId), nullptr);
    EXPECT_FALSE(view->isStack());
    // The material is wrapped itself, with no copy in between, unlike the stack before it.
    EXPECT_EQ(wrapped(), scan);

    // A document left without asset drops its tweaked asset, and says so.
    const QByteArray scanWrapperId = view->tweakedAssetTmpRef()->id();
    document.clear();
    // The spy counts on from the open above: two signals there and one for the clear make three.
    // Only one comes this time because no new asset follows the old one.
    EXPECT_EQ(tweakedChanged.count(), 3);
    EXPECT_EQ(view->tweakedAssetTmpRef(), nullptr);
    EXPECT_EQ(service().getAssetById(scanWrapperId), nullptr);
    EXPECT_EQ(view->exportName(), "Unsaved material");

    // So does a view that goes away.
    open(scan->ownReference());
    // The open after clear() made a new temporary asset, so the id has to be read again.
    const QByteArray lastId = view->tweakedAssetTmpRef()->id();
    view.reset();
    EXPECT_EQ(service().getAssetById(lastId), nullptr);
}

// A saved stack whose copy in the backup folder (the one read first) chains
// 20,000 groups one in another: opening it from the library refuses the
// document with the reason and opens an empty stack; neither file changes.
TEST_F(DocumentViewTest, aStackNestedTooDeepOpensEmptyAndStaysOnDisk)
{
    Tev::Assets::AssetReference* stackRef = photoStack(QStringLiteral("Deep stack"));
    ASSERT_NE(stackRef, nullptr);
    auto* stack = qobject_cast<Tev::MetaCompositing::TreeAsset*>(service().getAsset(stackRef));
    ASSERT_NE(stack, nullptr);
    const QString file = stack->assetExternalFileURL.value().toLocalFile();
    const QString backup = stack->assetExternalFileBackupURL.value().toLocalFile();
    ASSERT_FALSE(backup.isEmpty()) << "a saved stack has its backup copy";
    {
        namespace TreeControl = Tev::MetaCompositing::TreeControl;
        Tev::MetaCompositing::Tree deep;
        int parent = TreeControl::newRootNode(deep)->id.value();
        // Each node hangs on the one made before it, so the depth equals the node count: the root
        // and the 3999 rounds of this loop make 4000, four times the limit of 1000 that the
        // message names.
        for (int level = 1; level < 4000; ++level)
            parent = TreeControl::newNodeAfter(deep, parent, 1)->id.value();
        // Only the backup is written over. The stack's own file keeps what it was saved with, and
        // the end of the test compares both files separately.
        TreeControl::writeTree(deep, QUrl::fromLocalFile(backup));
    }
    // Out of the recently used list, the stack unloads as an untouched one does.
    service().loadLockerCache()->clear();
    // The open has to wait for this: a stack still in memory has its tree already and would give
    // no reason to read the backup.
    ASSERT_TRUE(SessionTest::waitUntil([&] { return !stack->isLoaded() && !stack->tree(); }));
    const QByteArray fileBytes = SessionTest::readFile(file);
    const QByteArray backupBytes = SessionTest::readFile(backup);
    // Guards the set-up: 4000 nodes of at least 100 bytes make more than 400,000 bytes, so a
    // smaller file would mean that the deep tree never got there.
    ASSERT_GT(backupBytes.size(), 4000 * 100);

    Tev::Test::LogCapture log(Tev::MetaCompositing::metaCompositingLogger());
    QSignalSpy told(view.get(), &Tev::CrucProject::DocumentView::openRefusalChanged);
    open(stackRef);
    view->setData(&document);
    // One signal for open and setData together: the reason is set once, not set, cleared and set
    // again.
    EXPECT_EQ(told.count(), 1);
    EXPECT_EQ(view->openRefusal(), QStringLiteral("The stack \"Deep stack\" could not be opened: it nests 4000 stages "
                                                  "one in another, more than the 1000 a stack may hold; the document "
                                                  "is left as it is."));
    // The view's text names the stack by its name, the log by the URL of the file that was read,
    // which shows that the backup was the one tried.
    EXPECT_TRUE(SessionTest::logged(log, "load(): Failed to load a tree: the stack document "
                                             + QUrl::fromLocalFile(backup).toString().toStdString()
                                             + " nests 4000 stages one in another, more than the 1000 a stack may "
                                               "hold; the document is left as it is."));
    EXPECT_EQ(stack->tree(), nullptr) << "refused, not an empty stack in its place";
    // The refused document still counts as a stack. Its temporary copy has a tree without nodes,
    // while the library's stack has no tree at all, and that difference tells a refusal from a
    // stack that is really empty.
    EXPECT_TRUE(view->isStack());
    auto* copy = qobject_cast<Tev::MetaCompositing::TreeAsset*>(wrapped());
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->tree(), nullptr);
    EXPECT_TRUE(copy->tree()->nodes.empty());
    // View and document are both let go before the files are read again, so anything written on
    // the way out would show in the comparison.
    view.reset();
    document.clear();
    EXPECT_EQ(SessionTest::readFile(file), fileBytes);
    EXPECT_EQ(SessionTest::readFile(backup), backupBytes);
}

TEST_F(DocumentViewTest, presetDocumentWrapsItsSourceWithItsValues)
{
    SessionTest::OutputsAsset* scan = material(QStringLiteral("Scan"), {QStringLiteral("baseColor")});
    auto* preset = qobject_cast<RenderablePresetAsset*>(
        service().createAsset(QByteArray(), RenderablePresetAsset::typeName()));
    // One tweak, 0.25 under key 7, and the name Rough. The export name checked below joins the
    // material's name and this one to "Scan - Rough".
    Tev::SimpleAssets::createRenderablePresetAsset(*preset, *scan, {{7u, QVariant(0.25)}}, QStringLiteral("Rough"),
                                                   RenderablePresetAsset::Crucivel);
    service().insertChildAsset(scan, preset);

    open(preset->ownReference());
    view->setData(&document);
    ASSERT_NE(tweaked(), nullptr);
    // A preset is not wrapped in a second preset: the temporary asset refers straight to the
    // material and takes over the tweak values.
    EXPECT_EQ(wrapped(), scan);
    EXPECT_EQ(tweaked()->preset.value()->tweaks.value(7u), QVariant(0.25));
    EXPECT_FALSE(view->isStack());
    EXPECT_EQ(view->exportName(), "Scan - Rough");

    // A tweak of the temporary asset never reaches the library's preset.
    tweaked()->preset.value()->tweaks.set(7u, QVariant(0.75));
    EXPECT_EQ(preset->preset.value()->tweaks.value(7u), QVariant(0.25));
}

TEST_F(DocumentViewTest, documentsThatGiveNoTweakedAsset)
{
    Tev::Test::LogCapture log(Tev::Assets::assetsLogger());
    QSignalSpy tweakedChanged(view.get(), &DocumentView::tweakedAssetTmpRefChanged);
    QSignalSpy exportChanged(view.get(), &DocumentView::exportNameChanged);
    view->setData(&document);
    EXPECT_EQ(view->exportName(), "Unsaved material");
    // Taking up a document that has no asset still announces the export name once, with the
    // placeholder as its text.
    EXPECT_EQ(exportChanged.count(), 1);
    EXPECT_TRUE(view->undoStack().value<QSharedPointer<QUndoStack>>());

    // A collection is no renderable.
    Tev::Assets::CollectionAsset* folder = collection(QStringLiteral("folder"));
    // Assigned on the document directly, so the view learns of it from the change notice and not
    // through DocumentControl.
    document.assetRef = folder->ownReference()->cloneReference(&document);
    EXPECT_TRUE(SessionTest::logged(log, "createTmpTweakedAsset(): The asset is not renderable: AssetReference;id="));
    EXPECT_EQ(view->tweakedAssetTmpRef(), nullptr);
    // The tweaked reference was null before and stays null, so its signal keeps silent, while the
    // export name does follow the collection.
    EXPECT_EQ(tweakedChanged.count(), 0);
    EXPECT_EQ(view->exportName(), "folder");

    // Changes of kinds other than 0 and 2 go unnoticed.
    QSignalSpy assetChanged(view.get(), &DocumentView::assetRefChanged);
    // The third value is the kind, 3 here and 1 in the next call. The field is assetRef both
    // times, so it is the kind that keeps the signal from firing.
    view->onDocumentChanged({QStringLiteral("assetRef"), 1, 3, -1, QVariant(), false});
    view->onDocumentChanged({QStringLiteral("assetRef"), 1, 1, -1, QVariant(), false});
    EXPECT_EQ(assetChanged.count(), 0);

    // The undo stack is the document's own.
    auto stack = view->undoStack().value<QSharedPointer<QUndoStack>>();
    EXPECT_EQ(stack.data(), document.undoStack().get());
    EXPECT_EQ(view->undoStack().value<QSharedPointer<QUndoStack>>(), stack);
    view->setData(nullptr);
    // Without a document, value() gives a null shared pointer, and the missing document is logged
    // rather than refused.
    EXPECT_FALSE(view->undoStack().value<QSharedPointer<QUndoStack>>());
    EXPECT_TRUE(SessionTest::logged(log, "Listened data is null... this may happen when application exits"));
}

TEST_F(DocumentViewTest, savedPresetIsOneAssetForEqualTweaks)
{
    SessionTest::OutputsAsset* scan = material(QStringLiteral("Scan"), {QStringLiteral("baseColor")});
    Tev::Assets::CollectionAsset* presets = collection(QStringLiteral("presets"));
    open(scan->ownReference());
    view->setData(&document);
    ASSERT_NE(tweaked(), nullptr);
    tweaked()->preset.value()->tweaks.set(3u, QVariant(12));

    Tev::Assets::AssetReference* first =
        view->savePreset(QStringLiteral("Twelve"), QStringLiteral("A dozen"), presets->ownReference());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isPersistent());
    // Same name and same tweaks, but an empty description: the very same reference comes back and
    // the collection keeps its one member, so the description plays no part in the match.
    Tev::Assets::AssetReference* second =
        view->savePreset(QStringLiteral("Twelve"), QString(), presets->ownReference());
    EXPECT_EQ(second, first);
    EXPECT_EQ(int(presets->collectionAssetAssets.size()), 1);

    auto* saved = qobject_cast<RenderablePresetAsset*>(service().getAsset(first));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->name.value(), "Scan - Twelve");
    EXPECT_EQ(saved->preset.value()->tweaks.value(3u), QVariant(12));
    // The saved preset hangs under the library's material, not under the temporary asset its
    // tweaks were taken from.
    EXPECT_EQ(service().getAsset(saved->parentAsset.value()), scan);
    // Read after the second save, which passed an empty description: the text of the first save is
    // still there.
    EXPECT_EQ(service().getMetaData(first)->getItem(QStringLiteral("Description"))->value.value(),
              QVariant(QStringLiteral("A dozen")));

    // Other tweaks give another preset.
    tweaked()->preset.value()->tweaks.set(3u, QVariant(13));
    Tev::Assets::AssetReference* third = view->savePreset(QStringLiteral("Twelve"), QString(), presets->ownReference());
    ASSERT_NE(third, nullptr);
    EXPECT_NE(third->id(), first->id());
    EXPECT_EQ(int(presets->collectionAssetAssets.size()), 2);
}

TEST_F(DocumentViewTest, savePresetRefusals)
{
    Tev::Test::LogCapture log(Tev::Assets::assetsLogger());
    Tev::Assets::CollectionAsset* presets = collection(QStringLiteral("presets"));
    const int assetsBefore = int(service().getDatabase()->assets.size());

    view->setData(&document);
    // The document has no asset yet, so the view has no tweaked asset that could be saved.
    EXPECT_EQ(view->savePreset(QStringLiteral("None"), QString(), presets->ownReference()), nullptr);

    open(photoStack(QStringLiteral("Stack")));
    // Counted after the open, which may add temporary assets of its own. The refusals that follow
    // must not move this number.
    const int withStack = int(service().getDatabase()->assets.size());
    EXPECT_EQ(view->savePreset(QStringLiteral("Null"), QString(), nullptr), nullptr);
    EXPECT_TRUE(SessionTest::logged(log, "savePreset(): null collection ref to save as Null"));
    // The stack's preset refers to the temporary copy, which goes away with the view or with the
    // next document, so a persistent preset made from it would lose its source.
    EXPECT_EQ(view->savePreset(QStringLiteral("Stack"), QString(), presets->ownReference()), nullptr);
    EXPECT_TRUE(SessionTest::logged(log, "savePreset(): cannot create a preset from a temporary asset"));
    // The target here is the stack's own reference, which is no collection, and null is the answer
    // again.
    EXPECT_EQ(view->savePreset(QStringLiteral("Stack"), QString(), document.assetRef.value()), nullptr);

    EXPECT_EQ(int(service().getDatabase()->assets.size()), withStack);
    EXPECT_GE(withStack, assetsBefore);
    EXPECT_EQ(int(presets->collectionAssetAssets.size()), 0);
}

} // namespace
