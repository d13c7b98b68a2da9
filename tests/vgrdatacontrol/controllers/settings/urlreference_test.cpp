// The reference of one UV-set material-map entry read from material_map.vgr:
// its URL and tiles, their change signals and undoable setters, the entry's
// map and its help record; a gone entry answers empty.
#include "MaterialMapPackage.h"

#include "vgrdata/content/ContentLookups.h"
#include "vgrdatacontrol/catalogue/DataObjectHelp.h"
#include "vgrdatacontrol/controllers/settings/UrlReference.h"

#include <gtest/gtest.h>

namespace {

using namespace Tev::Test;
using Tev::Core::UVTileCoordinate;
using Tev::VGRDataControl::UrlReference;
using Tiles = std::vector<UVTileCoordinate>;
using EntryBox = Tev::Data::SecuredPtr<Tev::Data::BaseObject>;

// Compares position by position, so order counts: {1,0},{2,0} is not the same as {2,0},{1,0}. The
// size check comes first because the loop indexes both lists by the length of the first.
bool sameTiles(const Tiles& a, const Tiles& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].u != b[i].u || a[i].v != b[i].v)
            return false;
    }
    return true;
}

TEST(UrlReference, ReadsAndSetsTheEntrysUrlAndTilesAsUndoSteps)
{
    MaterialMapPackage fixture;
    ASSERT_TRUE(fixture.package);
    Content::UVSetMaterialMapEntry* entry = fixture.map(0)->entries.elementAt(1);
    UrlReference reference{EntryBox(entry)};
    EXPECT_EQ(reference.url(), "pkg:///graphs/b");
    EXPECT_TRUE(sameTiles(reference.uvTiles(), Tiles{{1, 0}, {2, 0}}));
    EXPECT_TRUE(reference.containsUvTile({2, 0}));
    EXPECT_FALSE(reference.containsUvTile({0, 2}));
    EXPECT_EQ(reference.materialMap().get(), fixture.map(0));
    // materialMapOf accepts a map as well as an entry, and a map is its own answer.
    EXPECT_EQ(Tev::VGRDataControl::materialMapOf(EntryBox(fixture.map(0))).get(), fixture.map(0));
    // No such graph: the help keeps only the package and path summary.
    const Tev::VGRDataControl::ObjectHelp help = reference.help();
    EXPECT_TRUE(help.title.isEmpty());
    EXPECT_EQ(help.summary, QStringLiteral("<p><b>Package:</b> <br><b>Path:</b> /graphs</p>"));
    EXPECT_FALSE(reference.graph());
    EXPECT_FALSE(Tev::VGRDataControl::isGraphUrl(reference.url()));

    int urls = 0;
    int tiles = 0;
    reference.urlChanged.connect([&urls] { ++urls; });
    reference.uvTilesChanged.connect([&tiles] { ++tiles; });

    // The same values push nothing; the same tiles in another order do.
    const std::size_t steps = fixture.history->steps.size();
    // The setters return true when the value is already there, so the result means that the value
    // was accepted and not that a step was made.
    EXPECT_TRUE(reference.setUrl("pkg:///graphs/b"));
    EXPECT_TRUE(reference.setUvTiles({{1, 0}, {2, 0}}));
    EXPECT_EQ(fixture.history->steps.size(), steps);
    // The search text starts at this entry's tile list to tie the replacement to this entry, and
    // shows that the tiles stay as they were.
    fixture.expectStep(QStringLiteral("Set VGR Graph URl"),
                       replacedOnce(fixture.written(), "<uvTiles v=\"1x0 2x0\"/><material><vgrGraphUrl v=\"pkg:///graphs/b\"/>",
                                    "<uvTiles v=\"1x0 2x0\"/><material><vgrGraphUrl v=\"pkg:///graphs/c\"/>"),
                       [&] { EXPECT_TRUE(reference.setUrl("pkg:///graphs/c")); });
    // Just a lower bound, so the number of emissions for one edit is not fixed by this test.
    EXPECT_GE(urls, 1);
    // The same two tiles in reverse order are a real change, since the saved list keeps the order
    // in which it was given.
    fixture.expectStep(QStringLiteral("Set UV Tiles"),
                       replacedOnce(fixture.written(), "<uvTiles v=\"1x0 2x0\"/>", "<uvTiles v=\"2x0 1x0\"/>"),
                       [&] { EXPECT_TRUE(reference.setUvTiles({{2, 0}, {1, 0}})); });
    EXPECT_GE(tiles, 1);

    // A gone entry answers empty and refuses edits.
    fixture.packages.modifier->executeDataModification(
        [&fixture](Tev::Data::ModificationContext& context) {
            // Removes the entry the reference is bound to. The plain entry pointer is not used
            // after this; only the reference is asked.
            fixture.map(0)->entries.erase(context, 1, 1);
            return true;
        },
        QStringLiteral("Remove entry"), QString());
    EXPECT_TRUE(reference.url().empty());
    EXPECT_TRUE(reference.uvTiles().empty());
    EXPECT_FALSE(reference.containsUvTile({1, 0}));
    EXPECT_FALSE(reference.materialMap());
    EXPECT_FALSE(reference.setUrl("pkg:///graphs/d"));
    // The empty list equals what uvTiles() now returns, but the result is still false: a gone
    // entry is refused even where the value would not change.
    EXPECT_FALSE(reference.setUvTiles({}));
}

TEST(UrlReference, MapEntriesShowTheirMaterialOrTheirGraphUrl)
{
    MaterialMapPackage fixture;
    ASSERT_TRUE(fixture.package);
    Content::SceneMaterialMapEntry* material = fixture.scene->sceneMaterialMap.elementAt(0);
    const Tev::VGRDataControl::ObjectHelp help = Tev::VGRDataControl::objectHelp(EntryBox(material));
    // A scene entry shows the name of its material as title, and the rest of the record stays
    // empty.
    EXPECT_EQ(help, (Tev::VGRDataControl::ObjectHelp{QStringLiteral("wood"), {}, {}, {}, {}}));
    const Tev::VGRDataControl::ObjectHelp entry =
        Tev::VGRDataControl::objectHelp(EntryBox(fixture.map(0)->entries.elementAt(0)));
    // An entry of a UV-set map is described through its graph URL instead; the title is not
    // checked here.
    EXPECT_EQ(entry.summary, QStringLiteral("<p><b>Package:</b> <br><b>Path:</b> /graphs</p>"));
}

TEST(UrlReference, AnUnreadableTileListNamesNoTile)
{
    MaterialMapPackage fixture;
    ASSERT_TRUE(fixture.package);
    Content::UVSetMaterialMapEntry* entry = fixture.map(0)->entries.elementAt(2);
    Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
    // Writes the raw text into the entry, past setUvTiles, because a list of tile coordinates
    // could not express it. The number is far above 2147483647, the largest 32-bit int, so it
    // cannot be read as such a coordinate.
    entry->uvTiles.setValue(context, std::string("99999999999x0"));
    UrlReference reference{EntryBox(entry)};
    // Unreadable text must give an empty list, not a wrapped or clamped tile number.
    EXPECT_TRUE(reference.uvTiles().empty());
    EXPECT_FALSE(reference.containsUvTile({3, 0}));
}

} // namespace
