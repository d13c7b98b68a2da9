// The controllers of a scene resource's UV-set material map and of its
// per-graph options, and the behaviour that drops the options of graphs no
// entry uses: edits as labelled undo steps with expected documents, queries
// over a hand-written map, and the clean-up inside the step that caused it.
#include "MaterialMapPackage.h"

#include "vgrdatacontrol/behaviours/BehaviorCleanupExportOptions.h"
#include "vgrdatacontrol/controllers/settings/OptionsByUrlMapController.h"
#include "vgrdatacontrol/controllers/settings/UVSetMaterialMapController.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace Tev::Test;
using Tev::Core::UVTileCoordinate;
using Tev::VGRDataControl::Behavior::BehaviorCleanupExportOptions;

// Expected documents are made by replacing pieces of the written text, so these strings must match
// the writer's output character for character, including the order of elements and the missing
// white space.
const std::string kOptionsA =
    "<optionsByUrlMapEntry><url v=\"pkg:///graphs/a\"/><tree><treestr><name v=\"scale\"/><value "
    "v=\"2\"/></treestr></tree></optionsByUrlMapEntry>";
const std::string kOptionsB =
    "<optionsByUrlMapEntry><url v=\"pkg:///graphs/b\"/><tree><treestr><name v=\"scale\"/><value "
    "v=\"3\"/></treestr></tree></optionsByUrlMapEntry>";

// The tiles are given as the document spells them, such as "all" or "1x0 2x0". Both arguments go
// in unescaped, so they must not contain characters that XML reserves.
std::string entryXml(const std::string& tiles, const std::string& url)
{
    return "<uvSetMaterialMapEntry><uvTiles v=\"" + tiles + "\"/><material><vgrGraphUrl v=\"" + url +
           "\"/></material></uvSetMaterialMapEntry>";
}

// The tests start from the first map of the package. Its entries are, in order: all tiles with
// graph a, 1x0 and 2x0 with graph b, 3x0 with graph b, and 4x0 with no URL. It stores options for
// a and b.
class MaterialMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // scene without checking it again.
        ASSERT_TRUE(fixture.scene);
        controller = std::make_unique<UVSetMaterialMapController>(UVSetMaterialMapController::MapBox(fixture.map(0)));
    }


    // Removes the entry at the index as one step "Remove Entry".
    void removeEntry(std::size_t index)
    {
        // The entry is erased directly from the map's list, not through the controller. A clean-up
        // seen after this step is therefore the work of the attached behaviour.
        Tev::Data::DataModifierAsync::instance()->executeDataModification(
            [this, index](Tev::Data::ModificationContext& context) {
                fixture.map(0)->entries.erase(context, index, 1);
                return true;
            },
            QStringLiteral("Remove Entry"), QString());
    }

    // Members are destroyed in reverse order, so the controller goes before the package whose map
    // it refers to. Keep this order.
    MaterialMapPackage fixture;
    std::unique_ptr<UVSetMaterialMapController> controller;
};

TEST_F(MaterialMapTest, QueriesListEntriesUrlsSceneMaterialAndUvSet)
{
    Content::UVSetMaterialMap* map = fixture.map(0);
    // Entry 3 starts with an empty URL and would not be listed. Two spaces are enough to make it
    // the fourth entry with a URL.
    controller->setUvTileAssignation({4, 0}, QStringLiteral("  "));
    const auto withUrl = controller->entriesWithUrl();
    ASSERT_EQ(withUrl.size(), 4u); // a blank URL is not empty text
    // The first entry of each URL represents it: entry 2 repeats graph b and is left out, which
    // gives entries 0, 1 and 3. The blank URL counts as distinct here, yet usedUrls below omits
    // it.
    const auto distinct = controller->entriesByDistinctUrl();
    ASSERT_EQ(distinct.size(), 3u);
    EXPECT_EQ(distinct[0].get(), map->entries.elementAt(0));
    EXPECT_EQ(distinct[1].get(), map->entries.elementAt(1));
    EXPECT_EQ(distinct[2].get(), map->entries.elementAt(3));
    EXPECT_EQ(controller->usedUrls(), QSet<QString>({"pkg:///graphs/a", "pkg:///graphs/b"}));

    QString material;
    ASSERT_TRUE(controller->sceneMaterialName(material));
    EXPECT_EQ(material, QStringLiteral("wood"));
    // The start value 99 shows that the call really writes the index, since 0 is a valid answer.
    std::uint64_t index = 99;
    ASSERT_TRUE(controller->uvSetIndex(index));
    EXPECT_EQ(index, 0u);
    UVSetMaterialMapController third{UVSetMaterialMapController::MapBox(fixture.map(2))};
    ASSERT_TRUE(third.uvSetIndex(index));
    EXPECT_EQ(index, 2u);

    EXPECT_EQ(controller->options.urls(), std::vector<QString>({"pkg:///graphs/a", "pkg:///graphs/b"}));
    // The result refers to the tree stored in the map, not to a copy, so edits through it reach
    // the document. The lookup is case-sensitive, as the next check shows.
    EXPECT_EQ(controller->options.options(PkgUrl(QStringLiteral("pkg:///graphs/b"))).get(),
              &map->optionsByGraph.elementAt(1)->tree);
    EXPECT_FALSE(controller->options.options(PkgUrl(QStringLiteral("pkg:///GRAPHS/b"))).get());
    EXPECT_TRUE(pkgUrlText(fixture.scene).startsWith(QStringLiteral("pkg:///chair?dependency=")))
        << pkgUrlText(fixture.scene).toStdString();
}

TEST_F(MaterialMapTest, AssigningATileChangesTheEntryOfExactlyThatTileElseAppendsOne)
{
    const QString label = QStringLiteral("Set UV Tile Assignation");
    const std::string before = fixture.written();
    // Each expected document is derived from the same starting text, so these steps rely on
    // expectStep leaving the document as it found it.
    fixture.expectStep(label, replacedOnce(before, entryXml("3x0", "pkg:///graphs/b"), entryXml("3x0", "pkg:///graphs/n")),
               [&] { controller->setUvTileAssignation({3, 0}, QStringLiteral("pkg:///graphs/n")); });
    // 1x0 is covered only by an entry of two tiles, which stays as it is.
    fixture.expectStep(label,
               replacedOnce(before, entryXml("4x0", ""), entryXml("4x0", "") + entryXml("1x0", "pkg:///graphs/n")),
               [&] { controller->setUvTileAssignation({1, 0}, QStringLiteral("pkg:///graphs/n")); });
    // The value for all tiles is matched like a single tile: it selects the entry written as "all"
    // and leaves the entries of single tiles alone.
    fixture.expectStep(label, replacedOnce(before, entryXml("all", "pkg:///graphs/a"), entryXml("all", "pkg:///graphs/n")),
               [&] { controller->setUvTileAssignation(Tev::Core::UVTile::allTiles, QStringLiteral("pkg:///graphs/n")); });

    int changes = 0;
    // The connection is declared after the counter it writes to, so it is cut before the counter
    // goes out of scope.
    boost::signals2::scoped_connection counting =
        controller->changedSignal.connect([&changes](const Tev::Data::DataMessage&) { ++changes; });
    const std::size_t steps = fixture.history->steps.size();
    // Assigning to no tile is a no-op: it adds no undo step and sends no change signal.
    controller->setUvTileAssignation(Tev::Core::UVTile::noTile, QStringLiteral("pkg:///graphs/n"));
    EXPECT_EQ(fixture.history->steps.size(), steps);
    EXPECT_EQ(changes, 0);
    controller->setUvTileAssignation({3, 0}, QStringLiteral("pkg:///graphs/n"));
    // One assignment may signal more than once, so only a lower bound is checked.
    EXPECT_GE(changes, 1);
}

TEST_F(MaterialMapTest, OptionsAreAddedAndRemovedByExactUrlAsUndoSteps)
{
    OptionsByUrlMapController& options = controller->options;
    const std::string before = fixture.written();
    // This URL differs from graph a only in case and still gets its own entry, placed after b. Its
    // tree is empty and is not written.
    const std::string added = "<optionsByUrlMapEntry><url v=\"pkg:///graphs/A\"/></optionsByUrlMapEntry>";
    fixture.expectStep(QStringLiteral("Add options"), replacedOnce(before, kOptionsB, kOptionsB + added),
               [&] { EXPECT_TRUE(options.addOptions(PkgUrl(QStringLiteral("pkg:///graphs/A"))).get()); });
    fixture.expectStep(QStringLiteral("Remove options"), replacedOnce(before, kOptionsA, ""),
               [&] { options.removeOptions(PkgUrl(QStringLiteral("pkg:///graphs/a"))); });
    // Removing a URL that has no options leaves the document unchanged.
    fixture.expectStep(QStringLiteral("Remove options"), before,
               [&] { options.removeOptions(PkgUrl(QStringLiteral("pkg:///graphs/none"))); });

    // A second entry of a URL: lookups and removal act on the first.
    const auto second = options.addOptions(PkgUrl(QStringLiteral("pkg:///graphs/a")));
    EXPECT_EQ(second.get(), &fixture.map(0)->optionsByGraph.elementAt(0)->tree);
    EXPECT_EQ(options.urls(), std::vector<QString>({"pkg:///graphs/a", "pkg:///graphs/b", "pkg:///graphs/a"}));
    options.removeOptions(PkgUrl(QStringLiteral("pkg:///graphs/a")));
    EXPECT_EQ(options.urls(), std::vector<QString>({"pkg:///graphs/b", "pkg:///graphs/a"}));
    // The first entry, whose tree was returned above, is now removed. The box may be empty or hold
    // a detached tree; both are accepted, but the tree must no longer hang in the package.
    EXPECT_FALSE(second.get() && second.get()->isAttachedToRoot());

    // Undoing an add leaves its tree out of the package.
    const auto fresh = options.addOptions(PkgUrl(QStringLiteral("pkg:///graphs/c")));
    // Checking the tree before the undo matters: an add that failed would also satisfy the two
    // checks after it.
    ASSERT_TRUE(fresh.get());
    ASSERT_TRUE(fixture.history->undo());
    EXPECT_FALSE(fresh.get() && fresh.get()->isAttachedToRoot());
    EXPECT_FALSE(options.options(PkgUrl(QStringLiteral("pkg:///graphs/c"))).get());
}

TEST_F(MaterialMapTest, ControllersOfAMapOutOfThePackageChangeNothing)
{
    // This map belongs to no scene or package. Queries that need one return false, adding options
    // gives an empty box, and removing them records no step.
    Content::UVSetMaterialMap loose;
    UVSetMaterialMapController looseController{UVSetMaterialMapController::MapBox(&loose)};
    QString material;
    std::uint64_t index = 0;
    EXPECT_FALSE(looseController.sceneMaterialName(material));
    EXPECT_FALSE(looseController.uvSetIndex(index));
    EXPECT_FALSE(looseController.options.addOptions(PkgUrl(QStringLiteral("pkg:///graphs/a"))).get());
    EXPECT_TRUE(looseController.entriesByDistinctUrl().empty());
    const std::size_t steps = fixture.history->steps.size();
    looseController.options.removeOptions(PkgUrl(QStringLiteral("pkg:///graphs/a")));
    EXPECT_EQ(fixture.history->steps.size(), steps);
    EXPECT_EQ(loose.optionsByGraph.count(), 0u);
}

// Repeats the setup with the clean-up behaviour attached to the first map. The tests of the base
// class run without it, which is why options of unused graphs stay there.
class CleanupExportOptionsTest : public MaterialMapTest {
protected:
    void SetUp() override
    {
        // The test framework calls only this override, so the base setup must be run by hand, and
        // first: the checks below need its package.
        MaterialMapTest::SetUp();
        ASSERT_TRUE(BehaviorCleanupExportOptions::accepts(fixture.map(0)));
        ASSERT_FALSE(BehaviorCleanupExportOptions::accepts(fixture.scene));
        behaviour.attach(fixture.map(0), nullptr);
    }

    // Members of the derived class are destroyed before those of the base, so the behaviour goes
    // before the map it is attached to.
    BehaviorCleanupExportOptions behaviour;
};

TEST_F(CleanupExportOptionsTest, RemovingTheLastEntryOfAUrlRemovesItsOptionsInTheSameStep)
{
    const std::string before = fixture.written();
    // Entry 2 still uses graph b after entry 3 goes.
    fixture.expectStep(QStringLiteral("Remove Entry"), replacedOnce(before, entryXml("3x0", "pkg:///graphs/b"), ""),
               [&] { removeEntry(2); });
    // The checked removal above did not last, so the 3x0 entry is removed again for good. That
    // leaves the entry of 1x0 and 2x0 as the only user of graph b.
    removeEntry(2);
    // The expected text starts from the document as it is now, without 3x0. Both the entry and the
    // options of b must vanish under the one label, so that a single undo restores them together.
    fixture.expectStep(QStringLiteral("Remove Entry"),
               replacedOnce(replacedOnce(fixture.written(), entryXml("1x0 2x0", "pkg:///graphs/b"), ""), kOptionsB, ""),
               [&] { removeEntry(1); });
}

TEST_F(CleanupExportOptionsTest, ReassigningTheOnlyEntryOfAUrlDropsItsOptions)
{
    const std::string before = fixture.written();
    // Moving the "all" entry from a to b takes away the only user of a, so its options go. Those
    // of b stay, as b merely gains a user.
    fixture.expectStep(QStringLiteral("Set UV Tile Assignation"),
               replacedOnce(replacedOnce(before, entryXml("all", "pkg:///graphs/a"), entryXml("all", "pkg:///graphs/b")),
                            kOptionsA, ""),
               [&] { controller->setUvTileAssignation(Tev::Core::UVTile::allTiles, QStringLiteral("pkg:///graphs/b")); });
    // A blank URL counts as none: assigning one to the only user of a drops a.
    fixture.expectStep(QStringLiteral("Set UV Tile Assignation"),
               replacedOnce(replacedOnce(before, entryXml("all", "pkg:///graphs/a"), entryXml("all", " ")), kOptionsA, ""),
               [&] { controller->setUvTileAssignation(Tev::Core::UVTile::allTiles, QStringLiteral(" ")); });
}

TEST_F(CleanupExportOptionsTest, OptionsOfAUrlNoEntryUsesGoInTheStepThatAddsThem)
{
    // Stored URLs are compared untrimmed: " pkg:///graphs/a" is not in use
    // although "pkg:///graphs/a" is.
    const std::string before = fixture.written();
    // The add and the clean-up cancel out within one step, so the document equals the one before.
    // The new tree is already gone when addOptions returns, hence the empty box.
    fixture.expectStep(QStringLiteral("Add options"), before, [&] {
        EXPECT_FALSE(controller->options.addOptions(PkgUrl(QStringLiteral(" pkg:///graphs/a"))).get());
    });
    EXPECT_EQ(controller->options.urls(), std::vector<QString>({"pkg:///graphs/a", "pkg:///graphs/b"}));
}

} // namespace
