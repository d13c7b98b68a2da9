// The UV tile usage recorder and provider, the description accessor, the
// inherited-parameter and render caches carried by content objects, and the
// profiling data of a graph.
#include "ResourcePackage.h"

#include "vgrdatacontrol/component/DataDescAccessor.h"
#include "vgrdatacontrol/utilities/GraphProfilingData.h"
#include "vgrdatacontrol/utilities/GraphRenderCache.h"
#include "vgrdatacontrol/utilities/InheritedParamsListener.h"
#include "vgrdatacontrol/resources/UVTileProvider.h"
#include "vgrdatacontrol/resources/UVTileUsageRecorder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

using namespace Tev::Test;
using Tev::Core::UVTileCoordinate;
using Tiles = std::vector<UVTileCoordinate>;

// Uses of a tile are counted, and a signal goes out just when the count leaves zero or returns to
// it. Both signals append to one list, so the comparison checks their order as well as their
// number.
TEST(UVTileUsageRecorderTest, AnnouncesTheFirstUseAndTheLastRelease)
{
    UVTileUsageRecorder recorder;
    QStringList events;
    QObject::connect(&recorder, &UVTileUsageRecorder::signalUseTile,
                     [&](UVTileCoordinate tile) { events << QStringLiteral("use ") + QString::fromStdString(Tev::Core::UVTile::toString(tile)); });
    QObject::connect(&recorder, &UVTileUsageRecorder::signalUnuseTile,
                     [&](UVTileCoordinate tile) { events << QStringLiteral("unuse ") + QString::fromStdString(Tev::Core::UVTile::toString(tile)); });
    // The count runs 1, 2, 1, 0, so only the first and the fourth call signal. The third release
    // finds no use left and must stay silent, as must noTile and the release of {4, 4}, which was
    // never used.
    recorder.useTile({1001, 0});
    recorder.useTile({1001, 0});
    recorder.unuseTile({1001, 0});
    recorder.unuseTile({1001, 0});
    recorder.unuseTile({1001, 0});
    recorder.useTile(Tev::Core::UVTile::noTile);
    recorder.unuseTile({4, 4});
    EXPECT_EQ(events, (QStringList{QStringLiteral("use 1001x0"), QStringLiteral("unuse 1001x0")}));
    recorder.useTile({2, 1});
    recorder.useTile({5, 0});
    recorder.useTile({1, 1});
    // The tiles come back ordered by v first and then by u, not in the order of use: {5, 0} was
    // added second but has the lowest v. Tile 1001x0 is absent because its count went back to
    // zero.
    EXPECT_EQ(recorder.usedTiles(), (Tiles{{5, 0}, {1, 1}, {2, 1}}));
}

class UVTileProviderTest : public ::testing::Test {
protected:
    // A failed ASSERT_TRUE in SetUp makes gtest skip the test body, so the tests can dereference
    // scene and map without checking them again.
    void SetUp() override
    {
        scene = fixture.item<Content::ResourceScene>("mesh");
        ASSERT_TRUE(scene);
        map = scene->sceneMaterialMap.elementAt(0)->uvSetMaterialMapList.elementAt(0);
        ASSERT_TRUE(map);
    }

    ResourcePackage fixture;
    Content::ResourceScene* scene = nullptr;
    Content::UVSetMaterialMap* map = nullptr;
};

TEST_F(UVTileProviderTest, AGraphKeepsItsTilesThatNoOtherGraphTakes)
{
    // The same box is queried before and after the entries are edited, so computeTiles has to read
    // the entries on each call instead of relying on a state taken when the box was built.
    const UVTileProvider::MapBox box(map);
    EXPECT_EQ(UVTileProvider::computeTiles(box, "pkg:///g"), (Tiles{{0, 0}}));
    // What another graph's entry lists is taken from every other graph.
    EXPECT_EQ(UVTileProvider::computeTiles(box, "pkg:///h"), Tiles{});
    EXPECT_EQ(UVTileProvider::computeTiles(box, "pkg:///other"), Tiles{});
    // Without scene information no geometry tile is known.
    EXPECT_EQ(UVTileProvider::computeTiles(box, ""), Tiles{});

    Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
    // With "all" in the first entry the graph ends up with no tile, while the explicit "0x0" set
    // next brings {0, 0} back.
    map->entries.elementAt(0)->uvTiles.setValue(context, "all");
    EXPECT_EQ(UVTileProvider::computeTiles(box, "pkg:///g"), Tiles{});
    map->entries.elementAt(0)->uvTiles.setValue(context, "0x0");
    // 99999999999 does not fit in 32 bits. An entry with such a coordinate must neither disturb
    // the parsing of the other entry nor take {0, 0} away from the graph.
    map->entries.elementAt(1)->uvTiles.setValue(context, "99999999999x0");
    EXPECT_EQ(UVTileProvider::computeTiles(box, "pkg:///g"), (Tiles{{0, 0}}));

    DragData drag;
    // A default drag carries neither a map nor a graph, and create answers with an empty result
    // instead of a provider. With both filled in, creation succeeds and a graph url can be read
    // from the same drag.
    EXPECT_FALSE(UVTileProvider::create(drag));
    drag.editionContext = map;
    drag.object = fixture.item<Content::Graph>("shown");
    EXPECT_TRUE(UVTileProvider::create(drag));
    EXPECT_FALSE(UVTileProvider::graphUrlOf(drag).empty());
}

TEST_F(UVTileProviderTest, TurningUdimOffEmptiesTheTilesAndSignals)
{
    UVTileProvider provider(UVTileProvider::MapBox(map), "pkg:///g");
    int changes = 0;
    provider.tilesChanged.connect([&] { ++changes; });
    EXPECT_EQ(provider.tiles(), (Tiles{{0, 0}}));
    // Building the provider and reading its tiles do not count as a change, so listeners hear only
    // of later edits.
    EXPECT_EQ(changes, 0);
    {
        // The inner block closes the modification context before the count is read, so a
        // notification sent as late as the end of the context is counted too.
        Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        scene->isUdim.setValue(context, false);
    }
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(provider.tiles(), Tiles{});
    // Recomputing gives the same empty list, and an unchanged result must not signal again.
    provider.updateTiles();
    EXPECT_EQ(changes, 1);
}

TEST(DataDescAccessorTest, IsMadeOnceAndListsHiddenFiltersOnlyWhenAllAreListed)
{
    DataDescAccessor* accessor = DataDescAccessor::instance();
    ASSERT_TRUE(accessor);
    EXPECT_EQ(DataDescAccessor::instance(), accessor);
    ASSERT_TRUE(accessor->filters());
    ASSERT_TRUE(accessor->functions());
    ASSERT_TRUE(accessor->commonParameters());
    ASSERT_TRUE(accessor->imageInputParameters());
    EXPECT_TRUE(accessor->imageInputParameters()->find(QStringLiteral("bitmapresourcepath")));
    // The child process below reuses this count and hiddenCount. Registering one more flagged
    // filter there must leave the table at listed, and listing all filters must raise it to listed
    // + hiddenCount + 1.
    const std::size_t listed = accessor->activeFilterTable().size();
    std::size_t hiddenCount = 0;
    for (const auto& filter : accessor->filters()->inRegistrationOrder())
        hiddenCount += (filter->filterFlags() & DataDescAccessor::kListedOnlyWithAll) ? 1 : 0;
    // With no flagged filter registered, the sum check below would hold even if the table filtered
    // nothing.
    EXPECT_GT(hiddenCount, 0u);
    EXPECT_EQ(listed + hiddenCount, accessor->filters()->inRegistrationOrder().size());
    for (const auto& filter : accessor->activeFilterTable())
        EXPECT_FALSE(filter->filterFlags() & DataDescAccessor::kListedOnlyWithAll);

    // Reset, release and the hidden filter change process-wide state: a child
    // process checks them.
    EXPECT_EXIT(
        {
            DataDescAccessor* child = DataDescAccessor::instance();
            auto hidden = std::make_shared<Tev::VGRData::Desc::Filter>(
                QStringLiteral("hiddenprobe"), 987654, 1u, DataDescAccessor::kListedOnlyWithAll, QStringLiteral("Hidden"),
                QString(), QString());
            child->filters()->registerFilter(hidden);
            const bool reduced = child->activeFilterTable().size() == listed;
            child->setListAllFilters(true);
            const bool all = child->activeFilterTable().size() == listed + hiddenCount + 1;
            const auto kept = child->commonParameters();
            child->reset();
            const bool emptied = !child->filters() && !child->functions() && !child->commonParameters();
            const bool stillValid = kept && kept->find(QStringLiteral("outputsize"));
            DataDescAccessor::release();
            const bool gone = DataDescAccessor::instance() == nullptr;
            std::exit(reduced && all && emptied && stillValid && gone ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Eight threads ask for the accessor at once and each writes only its own slot of a vector sized
// beforehand, so the slots need no lock. They are compared after all joins, and a null or
// differing pointer turns into exit code 1.
TEST(DataDescAccessorTest, ConcurrentFirstCallsBuildOneAccessor)
{
    // A fresh process, so that this really is the first call.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // The "threadsafe" style starts the test binary again for the child, whereas a plain fork
    // would inherit an accessor already built by an earlier test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::vector<std::thread> threads;
            std::vector<DataDescAccessor*> seen(8, nullptr);
            for (std::size_t index = 0; index < seen.size(); ++index)
                threads.emplace_back([&seen, index] { seen[index] = DataDescAccessor::instance(); });
            for (std::thread& thread : threads)
                thread.join();
            bool same = seen.front() != nullptr;
            for (DataDescAccessor* accessor : seen)
                same = same && accessor == seen.front();
            std::exit(same ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The flag is global to the process and would otherwise affect later death tests. EXPECT_EXIT
    // does not return on failure, so this line is reached either way.
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(InheritedParamsListenerTest, ContextsOfTheSameNodesShareOneEntry)
{
    std::vector<std::unique_ptr<Content::CompNode>> nodes;
    std::vector<Tev::Data::BaseObject*> objects;
    for (int index = 0; index < 5; ++index) {
        nodes.push_back(std::make_unique<Content::CompNode>());
        objects.push_back(nodes.back().get());
    }
    Content::Graph graph;
    // The graph sits between the second and third node to show that makeIncludeContext leaves it
    // out: six objects go in and five nodes come out.
    objects.insert(objects.begin() + 2, &graph);
    InheritedParamsListener* listener = InheritedParamsListener::getOrCreate(&graph);
    ASSERT_EQ(listener, InheritedParamsListener::getOrCreate(&graph));
    const IncludeContext five = InheritedParamsListener::makeIncludeContext(objects);
    EXPECT_EQ(five.nodes().size(), 5u);
    InheritedParamsListener::Entry& entry = listener->entry(five);
    // Building the context directly from the six pointers, graph included, must lead to the same
    // entry, which is compared by address.
    EXPECT_EQ(&listener->entry(IncludeContext(objects)), &entry);
    // findEntry only looks up: for a context that was never requested it returns null and does not
    // create an entry.
    EXPECT_FALSE(listener->findEntry(IncludeContext({objects[1], objects[0]})));
    EXPECT_FALSE(entry.valid);

    int emitted = 0;
    entry.changed.connect([&](InheritedParamsListener& from, IncludeContext& context) {
        EXPECT_EQ(&from, listener);
        EXPECT_TRUE(context == five);
        ++emitted;
    });
    // A null record is still a result: it makes the entry valid, so validity says that the record
    // was determined, not that there is one.
    listener->setRecord(entry, nullptr);
    EXPECT_TRUE(entry.valid);
    listener->invalidateMatching([](const auto&, const IncludeContext&) { return false; });
    EXPECT_TRUE(entry.valid);
    listener->invalidateMatching([](const auto&, const IncludeContext& context) { return context.nodes().size() == 5; });
    EXPECT_FALSE(entry.valid);
    listener->setRecord(entry, nullptr);
    // The three signals are the first setRecord, the invalidation whose predicate matched, and the
    // second setRecord. The predicate that returned false added none.
    EXPECT_EQ(emitted, 3);
    listener->invalidateAll();
    EXPECT_EQ(emitted, 4);
}

// The cache holds values through their base class, so equals uses a dynamic_cast and treats a
// value of another type as different. This equality decides whether new content is announced.
struct CountValue : GraphRenderCacheValue {
    explicit CountValue(int value) : value(value) {}
    bool equals(const GraphRenderCacheValue& other) const override
    {
        const auto* same = dynamic_cast<const CountValue*>(&other);
        return same && same->value == value;
    }
    int value;
};

TEST(GraphRenderCacheTest, EntriesFollowTheirSerialsAndEditionContexts)
{
    ResourcePackage fixture;
    Content::Graph* graph = fixture.item<Content::Graph>("shown");
    ASSERT_TRUE(graph);
    Content::CompNode first;
    Content::CompNode second;
    const Tev::Data::SecuredPtr<Tev::Data::BaseObject> object(graph);
    // Key order matters: the same two nodes in reverse form a different key, for which no cache is
    // found.
    const GraphRenderCacheListener::Key key{&first, &second};
    const GraphRenderCacheListener::Key reversed{&second, &first};
    // findCache never creates a cache, so it is null here and returns the same pointer as cacheFor
    // once that has made one.
    EXPECT_FALSE(GraphRenderCacheListener::findCache({object, key}));
    GraphRenderCache* cache = GraphRenderCacheListener::cacheFor({object, key});
    ASSERT_TRUE(cache);
    EXPECT_EQ(GraphRenderCacheListener::findCache({object, key}), cache);
    EXPECT_FALSE(GraphRenderCacheListener::findCache({object, reversed}));
    EXPECT_TRUE(cache->isOutdated());

    int changes = 0;
    cache->contentChanged.connect([&] { ++changes; });
    // Nothing is stored yet, so invalidating has nothing to drop and must not signal.
    cache->invalidate();
    EXPECT_EQ(changes, 0);
    cache->referenceSerial = static_cast<std::uint64_t>(nextEditionSerial());
    cache->setContent(GraphRenderCache::Content(std::unique_ptr<GraphRenderCacheValue>(new CountValue(4))));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(cache->isUpToDate());
    const std::uint64_t serial = cache->contentSerial;
    // An equal value in a new object is not announced, yet contentSerial still grows, so the entry
    // records that it was rendered again although nothing visible changed.
    cache->setContent(GraphRenderCache::Content(std::unique_ptr<GraphRenderCacheValue>(new CountValue(4))));
    EXPECT_EQ(changes, 1);
    EXPECT_GT(cache->contentSerial, serial);

    // A context without a live object concerns every entry.
    GraphRenderCacheListener::find(object)->invalidate(newEditionContext());
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(cache->hasContent());
    EXPECT_TRUE(cache->isOutdated());

    // This graph was not taken from the package. cacheFor must then return null and leave no
    // listener behind on the graph, which the last two checks confirm.
    Content::Graph detached;
    const Tev::Data::SecuredPtr<Tev::Data::BaseObject> loose(&detached);
    EXPECT_FALSE(GraphRenderCacheListener::cacheFor({loose, key}));
    EXPECT_FALSE(GraphRenderCacheListener::find(loose));
    EXPECT_TRUE(detached.listenerEntries().empty());
}

TEST(GraphProfilingDataTest, StatisticsFollowEveryChange)
{
    GraphProfilingData data;
    int changes = 0;
    QObject::connect(&data, &GraphProfilingData::profilingDataChanged, [&] { ++changes; });
    // An id without a value reads as 0, and the read does not add the id.
    EXPECT_FLOAT_EQ(data.value(3), 0.0f);
    EXPECT_TRUE(data.ids().isEmpty());
    data.setValue(7, 2.5f);
    data.setValue(9, 1.5f);
    EXPECT_FLOAT_EQ(data.total(), 4.0f);
    // Positive values only: the smallest is one of them, not 0.
    EXPECT_FLOAT_EQ(data.minimum(), 1.5f);
    EXPECT_FLOAT_EQ(data.maximum(), 2.5f);
    data.setValue(7, 0.5f);
    // Replacing 2.5 by 0.5 must remove the old share from the total: 0.5 + 1.5 = 2. The addition
    // that follows makes id 9 1.5 + 10 = 11.5, the new maximum.
    EXPECT_FLOAT_EQ(data.total(), 2.0f);
    data.addValue(9, 10.0f);
    EXPECT_FLOAT_EQ(data.total(), 12.0f);
    EXPECT_FLOAT_EQ(data.maximum(), 11.5f);
    // setValue and addValue update the statistics silently. The signal comes from setValues and
    // clear, and clear sends it even when the data is already empty, which gives the three counted
    // below.
    EXPECT_EQ(changes, 0);
    data.setValues({{1, -1.0f}});
    EXPECT_FLOAT_EQ(data.minimum(), -1.0f);
    data.clear();
    data.clear();
    EXPECT_EQ(changes, 3);
    EXPECT_FLOAT_EQ(data.total(), 0.0f);
}

} // namespace
