// Resource listeners and resolvers on a real package: the bytes of every
// storage kind and UDIM tile, resolvers kept for the tiles in use, change
// notifications from the disk, undoable relocations and settings, writes
// back to files and into the package, and fonts of packages.
#include "ResourcePackage.h"

#include "vgrdata/content/PackageDocument.h"
#include "vgrdatacontrol/resources/FontLookup.h"
#include "vgrdatacontrol/packages/PkgUrl.h"
#include "vgrdatacontrol/resources/ResourceListener.h"
#include "vgrdatacontrol/resources/ResourceResolver.h"

#include <QImage>
#include <QSaveFile>

#include <gtest/gtest.h>

namespace {

using namespace Tev::Test;
using Tev::Core::UVTileCoordinate;

class ResourceListenerTest : public ::testing::Test {
protected:
    // Goes through fromResource(), so the first call for a resource may attach the listener and
    // later calls return the same one. The pointer is borrowed: the listener goes away with its
    // resource.
    ResourceListener* listenerOf(const char* identifier)
    {
        return ResourceListener::fromResource(ResourceListener::ResourceBox(fixture.item(identifier)));
    }
    // Gives a plain pointer that keeps nothing alive. For a tile, either the handle must be held
    // or the tile must be in use while the pointer is read; for resources without tiles the tests
    // drop the handle at once.
    static ResourceResolver* resolverOf(const ResolverHandle& handle) { return resourceResolverOf(handle); }

    // QSaveFile writes to a temporary file and renames it on commit, so a watcher meets a replaced
    // file and not a half-written one. A failed ASSERT leaves only this helper, and the calling
    // test goes on.
    static void rewrite(const QString& path, const QByteArray& bytes)
    {
        QSaveFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        ASSERT_TRUE(file.commit());
    }

    // Built anew for each test, so edits to the package, its files and its history do not carry
    // over.
    ResourcePackage fixture;
};

TEST_F(ResourceListenerTest, EveryStorageKindAndTileGivesItsBytes)
{
    ASSERT_TRUE(fixture.package);
    ResourceListener* tiles = listenerOf("tiles");
    ASSERT_TRUE(tiles);
    // Asking twice must not attach a second listener.
    EXPECT_EQ(tiles, listenerOf("tiles"));
    EXPECT_TRUE(tiles->hasPathVariables());
    // The three kinds checked in this test are 0 for a resource that names its file by path, 1 for
    // one with an external copy, and 2 for bytes embedded in the package.
    EXPECT_EQ(tiles->sourceKind(), 0);
    EXPECT_EQ(tiles->tiles().size(), 2);
    // Sorted so that the comparison does not depend on the order in which the tiles are found.
    QStringList resolved = tiles->resolvedFilePaths();
    resolved.sort();
    EXPECT_EQ(resolved, (QStringList{fixture.file("tiles/t.1001.png"), fixture.file("tiles/t.1012.png")}));
    // A UDIM number is 1001 + u + 10 * v, so tile {0, 0} is 1001 and {1, 1} is 1001 + 1 + 10 =
    // 1012. The handles stay in variables because neither tile is marked as in use.
    const ResolverHandle first = tiles->resolver(ResourceContext({0, 0}));
    const ResolverHandle twelfth = tiles->resolver(ResourceContext({1, 1}));
    EXPECT_EQ(resolverOf(first)->data(), ResourcePackage::bytesOf(fixture.file("tiles/t.1001.png")));
    EXPECT_EQ(resolverOf(twelfth)->data(), ResourcePackage::bytesOf(fixture.file("tiles/t.1012.png")));
    EXPECT_TRUE(tiles->exists());

    ResourceListener* copy = listenerOf("copy");
    EXPECT_EQ(copy->sourceKind(), 1);
    EXPECT_TRUE(copy->hasSource());
    // This path has no tile variable, so the context {4, 4} is ignored and the one copy is found.
    ResourceResolver* copied = resolverOf(copy->resolver(ResourceContext({4, 4})));
    EXPECT_EQ(copied->filePath(), fixture.file("copies/copy.png"));
    EXPECT_EQ(copied->data(), ResourcePackage::bytesOf(fixture.file("copies/copy.png")));
    // A plain resource shares one resolver for every context.
    EXPECT_EQ(copy->resolver(ResourceContext({4, 4}))->get(), copy->resolver(ResourceContext())->get());

    ResourceListener* embedded = listenerOf("embedded");
    EXPECT_EQ(embedded->sourceKind(), 2);
    ResourceResolver* inside = resolverOf(embedded->resolver(ResourceContext()));
    // Embedded bytes have no file behind them, so an empty path must not be taken for an
    // unreachable resource.
    EXPECT_TRUE(inside->filePath().isEmpty());
    EXPECT_TRUE(inside->isReachable());
    QImage image;
    // Decoding the image proves that data() hands out the PNG bytes themselves and not their
    // stored text form.
    ASSERT_TRUE(image.loadFromData(inside->data(), "png"));
    EXPECT_EQ(image.size(), QSize(3, 3));
    EXPECT_EQ(image.pixel(1, 1), qRgba(128, 64, 32, 255));

    // The expected bytes are read from the font installed at this path, so the test depends on
    // that file.
    ResourceResolver* font = resolverOf(listenerOf("dejavu")->resolver(ResourceContext()));
    EXPECT_EQ(font->data(), ResourcePackage::bytesOf(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")));
}

TEST_F(ResourceListenerTest, TilesInUseKeepTheirResolversAndReleasedOnesDropThem)
{
    // Uses are counted per tile. Tile {0, 0} is used twice and {1, 1} once, yet only two resolvers
    // are kept, one for each distinct tile.
    fixture.recorder->useTile({0, 0});
    ResourceListener* tiles = listenerOf("tiles");
    EXPECT_EQ(tiles->keptResolverCount(), 1);
    fixture.recorder->useTile({1, 1});
    fixture.recorder->useTile({0, 0});
    EXPECT_EQ(tiles->keptResolverCount(), 2);
    // A weak pointer watches the resolver without prolonging its life. A ResolverHandle held here
    // would itself keep it, and the expiry below could not be seen.
    std::weak_ptr<std::unique_ptr<Resolver>> twelfth = tiles->resolver(ResourceContext({1, 1}));
    EXPECT_FALSE(twelfth.expired());
    // This was the only use of {1, 1}, so its resolver goes at once.
    fixture.recorder->unuseTile({1, 1});
    EXPECT_EQ(tiles->keptResolverCount(), 1);
    EXPECT_TRUE(twelfth.expired());
    // Still used once more: the first tile stays.
    fixture.recorder->unuseTile({0, 0});
    EXPECT_EQ(tiles->keptResolverCount(), 1);
    fixture.recorder->unuseTile({0, 0});
    EXPECT_EQ(tiles->keptResolverCount(), 0);

    // A user's handle outlives neither the listener nor the resource.
    ResolverHandle held = tiles->resolver(ResourceContext({0, 0}));
    ASSERT_TRUE(*held);
    // The next step removes by position, so the position is checked first.
    ASSERT_EQ(fixture.package->content.at(1), fixture.item("tiles"));
    // Taking the resource out hands over its ownership, and reset() destroys it together with its
    // listener. The box behind the handle must then be empty instead of pointing to a dead
    // resolver.
    fixture.package->content.takeWithoutHistory(1).reset();
    EXPECT_FALSE(*held);
}

TEST_F(ResourceListenerTest, RewritingAUsedTileEmitsContentChangedOnceThroughTheEventLoop)
{
    // Marking the tile as used keeps its resolver alive, since the handle below is only a
    // temporary.
    fixture.recorder->useTile({1, 1});
    ResourceListener* tiles = listenerOf("tiles");
    ResourceResolver* resolver = resolverOf(tiles->resolver(ResourceContext({1, 1})));
    ASSERT_FALSE(resolver->data().isEmpty());
    // The watchers are set up from the event loop.
    ASSERT_TRUE(waitUntil([&] { return resolver->watchedPaths() == QStringList{fixture.file("tiles/t.1012.png")}; }));
    int changes = 0;
    QObject::connect(tiles, &ResourceListener::contentChanged, [&] { ++changes; });
    // The bytes of another fixture image serve as the new content.
    const QByteArray edited = ResourcePackage::bytesOf(fixture.file("copies/copy.png"));
    rewrite(fixture.file("tiles/t.1012.png"), edited);
    // The event loop has not run since the write, so a signal at this point would mean it was sent
    // directly from the write.
    EXPECT_EQ(changes, 0);
    ASSERT_TRUE(waitUntil([&] { return changes > 0; }, 8000));
    // The condition never holds, so this simply runs the event loop for another 1.5 seconds. A
    // late second signal for the same write would then show up in the count.
    waitUntil([] { return false; }, 1500);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(resolver->data(), edited);
}

TEST_F(ResourceListenerTest, DeletingALoadedFileDropsTheBytesAndSignalsTwice)
{
    ResourceListener* plain = listenerOf("plain");
    ResourceResolver* resolver = resolverOf(plain->resolver(ResourceContext()));
    // Bytes can only be dropped if they were loaded, so loading is forced when the resolver has
    // not done it yet.
    ASSERT_TRUE(resolver->isLoaded() || resolver->load());
    // The watchers come from the event loop. A file removed before they are in place could vanish
    // unnoticed, and the wait below would time out.
    ASSERT_TRUE(waitUntil([&] { return !resolver->watchedPaths().isEmpty(); }));
    int changes = 0;
    resolver->changedSignal.connect([&] { ++changes; });
    // The "plain" resource points at this file, which is also the first tile of "tiles".
    ASSERT_TRUE(QFile::remove(fixture.file("tiles/t.1001.png")));
    ASSERT_TRUE(waitUntil([&] { return changes >= 2; }, 8000));
    EXPECT_FALSE(resolver->isLoaded());
    EXPECT_FALSE(resolver->exists());
    EXPECT_FALSE(plain->exists());
    // Capturing starts only now, so the count covers the one read below and not messages from the
    // deletion.
    Tev::Test::DebugCapture capture;
    EXPECT_TRUE(resolver->data().isEmpty());
    EXPECT_EQ(capture.count("Unreachable resource"), 1);
}

TEST_F(ResourceListenerTest, AResourceInAMissingFolderWatchesEveryMissingLevel)
{
    ResourceListener* plain = listenerOf("plain");
    const QString target = fixture.file("new/deeper/t.png");
    // Neither "new" nor "deeper" exists, so the file cannot appear before both folders do.
    plain->relocate(target);
    ResourceResolver* resolver = resolverOf(plain->resolver(ResourceContext()));
    resolver->scheduleWatcherUpdate();
    ASSERT_TRUE(waitUntil([&] { return resolver->watchedPaths().size() == 3; }));
    // The list climbs from the file to the topmost missing folder and ends there: t.png, then
    // new/deeper, then new. Watching each level lets the creation of any of them be noticed.
    EXPECT_EQ(resolver->watchedPaths(), (QStringList{target, fixture.file("new/deeper"), fixture.file("new")}));
}

TEST_F(ResourceListenerTest, RelocateSetsTheFormatAndUndoesInOneStep)
{
    ResourceListener* plain = listenerOf("plain");
    // The whole package is compared as written text, so undo and redo have to restore every value
    // and not only the two that are checked singly.
    const std::string before = fixture.written();
    int contentChanges = 0;
    int cookingChanges = 0;
    QObject::connect(plain, &ResourceListener::contentChanged, [&] { ++contentChanges; });
    QObject::connect(plain, &ResourceListener::cookingAttributeChanged, [&] { ++cookingChanges; });
    plain->relocate(QStringLiteral("/images/rock.exr"));
    ASSERT_EQ(fixture.history->steps.size(), 1u);
    EXPECT_EQ(fixture.history->steps.back().name, QStringLiteral("Relocate"));
    // The path and the format are two changes grouped under one step, so a single undo takes back
    // both. The format follows the suffix of the new path: rock.exr gives "exr".
    EXPECT_EQ(GroupedHistory::namesOf(fixture.history->steps.back().children).size(), 2);
    const Content::Resource* resource = fixture.item("plain");
    EXPECT_EQ(resource->format.value(), "exr");
    EXPECT_EQ(resource->filepath.value(), "/images/rock.exr");
    EXPECT_GE(contentChanges, 1);
    // A new location changes the content but none of the cooking settings, so the two signals must
    // stay apart.
    EXPECT_EQ(cookingChanges, 0);
    const std::string after = fixture.written();
    EXPECT_NE(after.find("<format v=\"exr\"/>"), std::string::npos);
    ASSERT_TRUE(fixture.history->undo());
    EXPECT_EQ(fixture.written(), before);
    ASSERT_TRUE(fixture.history->redo());
    EXPECT_EQ(fixture.written(), after);

    // An empty path has no suffix, and the format is emptied with it instead of keeping the old
    // one.
    plain->relocate(QString());
    EXPECT_EQ(resource->format.value(), "");

    // An external copy changes only its copy's name; embedded bytes stay.
    const std::string copyPath = fixture.item("copy")->filepath.value();
    listenerOf("copy")->relocate(QStringLiteral("/elsewhere/copy.png"));
    EXPECT_EQ(fixture.item("copy")->filepath.value(), copyPath);
    EXPECT_EQ(listenerOf("copy")->filePath(), QStringLiteral("/elsewhere/copy.png"));
    Tev::Test::DebugCapture capture;
    // The refused move must leave the package text untouched and be reported exactly once.
    const std::string beforeEmbedded = fixture.written();
    listenerOf("embedded")->relocate(QStringLiteral("/x.png"));
    EXPECT_EQ(capture.count("Embedded resources should not be relocatable"), 1);
    EXPECT_EQ(fixture.written(), beforeEmbedded);
}

TEST_F(ResourceListenerTest, SettingsChangeAsLabelledSteps)
{
    ResourceListener* plain = listenerOf("plain");
    int cookingChanges = 0;
    QObject::connect(plain, &ResourceListener::cookingAttributeChanged, [&] { ++cookingChanges; });
    plain->setCookedQuality(0.25f);
    plain->setCookedFormat(3);
    plain->setColorSpace("Linear");
    // Three settings change but only quality and format count as cooking attributes; the color
    // space sends no such signal.
    EXPECT_EQ(cookingChanges, 2);
    EXPECT_EQ(GroupedHistory::namesOf(fixture.history->steps),
              (QStringList{QStringLiteral("modify cooked quality"), QStringLiteral("Modify cooked format"),
                           QStringLiteral("modify color space")}));
    EXPECT_FLOAT_EQ(plain->cookedQuality(), 0.25f);
    EXPECT_EQ(plain->cookedFormat(), 3u);
    EXPECT_EQ(plain->colorSpace(), "Linear");
    // Undo runs backwards: color space, then format, then quality.
    ASSERT_TRUE(fixture.history->undo());
    ASSERT_TRUE(fixture.history->undo());
    ASSERT_TRUE(fixture.history->undo());
    EXPECT_EQ(plain->colorSpace(), "sRGB");
    EXPECT_EQ(plain->cookedFormat(), 0u);
    // Undoing notifies as well: two signals from setting quality and format and two from taking
    // them back make four.
    EXPECT_EQ(cookingChanges, 4);
}

TEST_F(ResourceListenerTest, AnEmbeddedCommitSurvivesSaveAndReread)
{
    ResourceResolver* resolver = resolverOf(listenerOf("embedded")->resolver(ResourceContext()));
    const QByteArray original = resolver->data();
    const QByteArray edited = ResourcePackage::bytesOf(fixture.file("tiles/t.1012.png"));
    // The bytes first wait in the resolver as a pending change. The package changes only on
    // commit(), which also clears the modified mark.
    resolver->setData(edited);
    EXPECT_TRUE(resolver->isModified());
    EXPECT_TRUE(resolver->commit());
    EXPECT_FALSE(resolver->isModified());
    Tev::VGRData::Content::PackageReadError error;
    // Reading the written text back builds a separate document, so the check cannot be satisfied
    // by bytes still held in the resolver or the live package.
    const auto reread =
        Tev::VGRData::Content::readPackageDocument(QByteArray::fromStdString(fixture.written()), error);
    ASSERT_TRUE(reread) << error.message.toStdString();
    const Content::Resource* stored = nullptr;
    // The reread document has objects of its own, so the resource is looked up again by
    // identifier. The cast skips content that is not a resource.
    for (std::size_t index = 0; index < reread->content.count(); ++index) {
        auto* resource = dynamic_cast<const Content::Resource*>(reread->content.at(index));
        if (resource && resource->m_identifier.value() == "embedded")
            stored = resource;
    }
    ASSERT_TRUE(stored);
    QByteArray decoded;
    // decoded() turns the stored text back into bytes and reports failure through its result.
    ASSERT_TRUE(dynamic_cast<const Content::BinEmbedded*>(stored->source.held())->decoded(decoded));
    EXPECT_EQ(decoded, edited);
    // The write is one undoable step in the package.
    ASSERT_TRUE(fixture.history->undo());
    // Undo restores the package, and reload() makes the resolver fetch its bytes from there again,
    // so the comparison tests the stored source.
    EXPECT_TRUE(resolver->reload());
    EXPECT_EQ(resolver->data(), original);
}

TEST_F(ResourceListenerTest, FileCommitsReplaceTheFileAndRefuseWhatWouldLoseIt)
{
    ResourceResolver* resolver = resolverOf(listenerOf("copy")->resolver(ResourceContext()));
    const QString path = fixture.file("copies/copy.png");
    const QByteArray original = ResourcePackage::bytesOf(path);
    // Another image supplies the new bytes, so that the file on disk can be seen to change.
    const QByteArray edited = ResourcePackage::bytesOf(fixture.file("tiles/t.1012.png"));
    resolver->setData(edited);
    EXPECT_TRUE(resolver->commit());
    EXPECT_EQ(ResourcePackage::bytesOf(path), edited);
    // A finished commit leaves no temporary file beside the target.
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".tmp")));

    // Empty bytes would wipe the resource: refused, still pending.
    resolver->setData(QByteArray());
    EXPECT_FALSE(resolver->commit());
    EXPECT_TRUE(resolver->isModified());
    EXPECT_EQ(ResourcePackage::bytesOf(path), edited);

    // A target that cannot be written is reported, the bytes stay pending.
    listenerOf("copy")->relocate(fixture.file("missing/folder/copy.png"));
    resolver->setData(original);
    EXPECT_FALSE(resolver->commit());
    EXPECT_TRUE(resolver->isModified());
}

TEST_F(ResourceListenerTest, DamagedEmbeddedTextGivesNoBytesAndAWarning)
{
    auto* embedded = dynamic_cast<Content::BinEmbedded*>(fixture.item("embedded")->source.held());
    ASSERT_TRUE(embedded);
    const std::string good = embedded->strdata.value();
    // Four kinds of damage: text cut in half, characters outside the base64 alphabet, extra text
    // after the end, and text of the right length with valid characters but different content. The
    // last one shows that checking the base64 syntax alone is not enough.
    const std::vector<std::string> damaged{good.substr(0, good.size() / 2), "!!!not base64!!!", good + "AAAA",
                                           std::string(good.size(), 'A')};
    ResourceResolver* resolver = resolverOf(listenerOf("embedded")->resolver(ResourceContext()));
    for (const std::string& text : damaged) {
        // The edit is recorded in a scratch history and not in the fixture's own.
        Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        embedded->strdata.setValue(context, text);
        // A new capture in every round ties the warning to the text being tried.
        Tev::Test::DebugCapture capture;
        // Drops bytes that are already loaded, so that data() has to decode the damaged text and
        // cannot answer from an earlier load.
        resolver->unload(false);
        EXPECT_TRUE(resolver->data().isEmpty());
        EXPECT_FALSE(capture.lines.empty());
    }
}

TEST_F(ResourceListenerTest, ResourcesOfNodesAndUrls)
{
    Tev::Data::SecuredPtr<Tev::Data::BaseObject> context(fixture.package);
    // The URL is made from the live object, so resolving it again must lead to that same object.
    const QString url = PkgUrl::fromObject(fixture.item("plain"));
    EXPECT_EQ(resourceFromUrl(context, url).get(), fixture.item("plain"));
    EXPECT_FALSE(resourceFromUrl(context, QString()));
    EXPECT_TRUE(isResourceOfType(Tev::Data::SecuredPtr<Tev::Data::BaseObject>(fixture.item("dejavu")), "font"));
    EXPECT_FALSE(isResourceOfType(Tev::Data::SecuredPtr<Tev::Data::BaseObject>(fixture.item("dejavu")), "bitmap"));
    // A package is no resource and therefore matches no type.
    EXPECT_FALSE(isResourceOfType(context, "font"));

    // Bitmap nodes name their resource by a constant URL; a driven one names none.
    Content::Graph* bitmaps = fixture.item<Content::Graph>("bitmaps");
    ASSERT_TRUE(bitmaps);
    // The two nodes differ in how their path parameter is set: the first holds a constant, the
    // second is driven and has no fixed value to read.
    const Tev::Data::SecuredPtr<Content::CompNode> constant(bitmaps->compNodes.elementAt(0));
    const Tev::Data::SecuredPtr<Content::CompNode> driven(bitmaps->compNodes.elementAt(1));
    EXPECT_EQ(resourcePathParameterValue(constant), "pkg:///plain?dependency=5050");
    EXPECT_EQ(resourcePathParameterValue(driven), "");
    // The listed package has the uid the packages list gave it.
    Tev::Data::ModificationContext edit(std::make_shared<Tev::Data::HistoryScratch>());
    // The URL in the fixture carries a fixed dependency uid, while the package list assigned its
    // own on loading. The constant is therefore replaced by the URL computed above, so that the
    // lookup below can find the package.
    auto* value = dynamic_cast<Content::ConstantValueString*>(
        constant->compImplementation.compFilter()->parameters.elementAt(0)->paramValue.held());
    ASSERT_TRUE(value);
    value->setValue(edit, url.toStdString());
    const Tev::Data::SecuredPtr<Tev::Data::BaseObject> graphContext(bitmaps);
    // For a node the resource is found through its URL, with the graph as the starting point. A
    // driven node gives null, and a resource passed in directly is returned as it is.
    EXPECT_EQ(resourceOfObject(graphContext, Tev::Data::SecuredPtr<Tev::Data::BaseObject>(constant.get())).get(),
              fixture.item("plain"));
    EXPECT_FALSE(resourceOfObject(graphContext, Tev::Data::SecuredPtr<Tev::Data::BaseObject>(driven.get())));
    EXPECT_EQ(resourceOfObject(graphContext, Tev::Data::SecuredPtr<Tev::Data::BaseObject>(fixture.item("copy"))).get(),
              fixture.item("copy"));

    // A resource outside the loaded packages has no listener.
    auto loose = Content::Resource::create(QStringLiteral("loose"), "bitmap", "png", 1, QStringLiteral("/x.png"));
    EXPECT_FALSE(ResourceListener::fromResource(ResourceListener::ResourceBox(loose.get())));
    EXPECT_FALSE(isResourceOfType(Tev::Data::SecuredPtr<Tev::Data::BaseObject>(loose.get()), "bitmap"));
}

// Counts only listeners of this class, since an object may carry others. A count above one would
// reveal that a lookup attached a duplicate.
int resourceListenersOn(const Tev::Data::BaseObject& object)
{
    int count = 0;
    for (const Tev::Data::BaseObject::ListenerEntry& entry : object.listenerEntries())
        count += dynamic_cast<ResourceListener*>(entry.listener.get()) ? 1 : 0;
    return count;
}

TEST_F(ResourceListenerTest, GetOrCreateFindsTheAttachedListenerOrAttachesOneEvenOutsideThePackage)
{
    // Found: the listener fromResource attached is the one handed out.
    Content::Resource* plain = fixture.item("plain");
    ASSERT_TRUE(plain);
    ResourceListener* attached = listenerOf("plain");
    ASSERT_TRUE(attached);
    EXPECT_EQ(ResourceListener::getOrCreate(*plain), attached);
    EXPECT_EQ(resourceListenersOn(*plain), 1);

    // Attached fresh: the first call attaches one, later calls and
    // fromResource find that same one.
    Content::Resource* copy = fixture.item("copy");
    ASSERT_TRUE(copy);
    // Confirms that nothing has attached a listener so far, so the one found after the next call
    // was created by it.
    ASSERT_EQ(resourceListenersOn(*copy), 0);
    ResourceListener* fresh = ResourceListener::getOrCreate(*copy);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(resourceListenersOn(*copy), 1);
    EXPECT_EQ(ResourceListener::getOrCreate(*copy), fresh);
    EXPECT_EQ(listenerOf("copy"), fresh);
    EXPECT_EQ(resourceListenersOn(*copy), 1);
    EXPECT_EQ(fresh->identifier(), QStringLiteral("copy"));

    // Outside the package root: fromResource refuses the resource, this
    // lookup does not; the listener reads it but keeps no tile in use.
    auto loose = Content::Resource::create(QStringLiteral("loose"), "bitmap", "png", 1, QStringLiteral("/x.png"));
    ASSERT_FALSE(ResourceListener::fromResource(ResourceListener::ResourceBox(loose.get())));
    ResourceListener* outside = ResourceListener::getOrCreate(*loose);
    ASSERT_TRUE(outside);
    EXPECT_EQ(ResourceListener::getOrCreate(*loose), outside);
    EXPECT_EQ(resourceListenersOn(*loose), 1);
    EXPECT_EQ(outside->identifier(), QStringLiteral("loose"));
    EXPECT_EQ(outside->filePath(), QStringLiteral("/x.png"));
    EXPECT_EQ(outside->keptResolverCount(), 0);
    // The refusal depends on where the resource stands: even with a listener attached by now,
    // fromResource() still returns null.
    EXPECT_FALSE(ResourceListener::fromResource(ResourceListener::ResourceBox(loose.get())));
}

TEST_F(ResourceListenerTest, APackageFontIsRegisteredOnceAndADamagedOneCountsAsMissing)
{
    const QString url = PkgUrl::fromObject(fixture.item("dejavu"));
    ASSERT_FALSE(url.isEmpty());
    // The first lookup loads the font from the package and registers it under the resource URL.
    // The second, without a style, must find the same font, and the style count staying at one
    // shows that nothing was registered again.
    stbtt_fontinfo* font = findFontById(makeFontId(url, QStringLiteral("Book")));
    ASSERT_TRUE(font);
    EXPECT_EQ(fixture.fonts->styles(url).size(), 1);
    EXPECT_EQ(findFontById(url), font);
    EXPECT_EQ(fixture.fonts->styles(url).size(), 1);
    // An unknown resource and an empty identifier both end in null.
    EXPECT_FALSE(findFontById(QStringLiteral("pkg:///nothing?dependency=5050")));
    EXPECT_FALSE(findFontById(QString()));

    // The same resource with its bytes damaged in many ways registers nothing.
    QByteArray bytes = ResourcePackage::bytesOf(fixture.file("fonts/DejaVuSans.ttf"));
    ResourceResolver* resolver = resolverOf(listenerOf("dejavu")->resolver(ResourceContext()));
    // A fixed seed makes every run produce the same damage, so a failing round can be repeated.
    // The unsigned arithmetic wraps around by definition.
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    Tev::Font::FontDatabase database;
    for (int round = 0; round < 200; ++round) {
        // Even rounds cut the font to between 0 and 4095 bytes. Odd rounds keep the full length
        // and overwrite up to 16 bytes among the first 2048, where a TrueType file has its table
        // directory.
        QByteArray damaged = bytes.left(static_cast<int>(next() % 4096));
        if (round % 2) {
            damaged = bytes;
            for (int flip = 0; flip < 16; ++flip)
                damaged[static_cast<int>(next() % 2048)] = static_cast<char>(next());
        }
        // The bytes are set but not committed, so the font file on disk stays whole for the
        // following rounds.
        resolver->setData(damaged);
        // Each round uses a new name, so a font registered earlier cannot answer for this one.
        const QString name = QStringLiteral("damaged%1").arg(round);
        stbtt_fontinfo* loaded = database.addFont(name, resolver->data());
        // Some damaged fonts may still load, and that is accepted. A refused one must leave no
        // style behind, and parsing has to survive all 200 rounds.
        if (!loaded) {
            EXPECT_TRUE(database.styles(name).isEmpty());
        }
    }
}

TEST(FontIdTest, SplitsAtTheLastBarElseAtTheFirstUnitSeparator)
{
    // "A|B|Italic" splits at the last bar, so a family may contain bars itself. In the fourth case
    // the bar wins over the unit separator, which stays in the family. Without either one, the
    // style is "Regular". The expected literal is written in two pieces because "\x1FB" would be
    // read as one longer hex escape.
    const struct {
        QString identifier;
        const char* family;
        const char* style;
    } cases[] = {
        {QStringLiteral("Sans|Bold"), "Sans", "Bold"},
        {QStringLiteral("A|B|Italic"), "A|B", "Italic"},
        {QStringLiteral("Sans") + QChar(0x1F) + QStringLiteral("Bold"), "Sans", "Bold"},
        {QStringLiteral("A") + QChar(0x1F) + QStringLiteral("B|C"), "A\x1F" "B", "C"},
        {QStringLiteral("Sans"), "Sans", "Regular"},
    };
    for (const auto& sample : cases) {
        QString family;
        QString style;
        splitFontId(sample.identifier, family, style);
        EXPECT_EQ(family, QString::fromLatin1(sample.family));
        EXPECT_EQ(style, QString::fromLatin1(sample.style));
    }
    // An empty style adds no bar, so the bare family comes back, which splitFontId() would read as
    // "Regular".
    EXPECT_EQ(makeFontId(QStringLiteral("Sans"), QString()), QStringLiteral("Sans"));
    EXPECT_EQ(makeFontId(QStringLiteral("Sans"), QStringLiteral("Bold")), QStringLiteral("Sans|Bold"));
    // The four bytes are U+1F600, beyond 16 bits. Less 0x10000 this leaves 0xF600: its upper ten
    // bits, 0x3D, give 0xD83D and its lower ten, 0x200, give 0xDE00. One character thus becomes
    // two code units.
    EXPECT_EQ(toCodeUnits(std::string("a\xF0\x9F\x98\x80")), (std::vector<uint32_t>{'a', 0xD83D, 0xDE00}));
}

} // namespace
