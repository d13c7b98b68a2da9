// Scene material maps kept in step with a scene's materials inside undoable
// modifications, the settings tree's abstract node, and embedded data checks.
#include "ContentTestSupport.h"

#include "core/commands/CommandManager.h"
#include "data/modifications/DataModifierAsync.h"
#include "data/modifications/ModificationContext.h"
#include "vgrdata/content/ContentLogger.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/ResourceScene.h"

#include <gtest/gtest.h>

#include <random>

using namespace Tev::VGRData::Content;
using namespace Tev::VGRData::ContentTest;
using Tev::Data::ModificationContext;

namespace {

class MaterialMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager = QSharedPointer<Tev::Core::CommandManager>::create();
        modifier = std::make_unique<Tev::Data::DataModifierAsync>(manager);
        auto package = Package::create(QStringLiteral("p"), QString());
        package->content.appendWithoutHistory(
            nullptr, Resource::create(QStringLiteral("s"), "scene", "obj", 1, QStringLiteral("s.obj")));
        root.content.appendWithoutHistory(nullptr, std::move(package));
    }

    ResourceScene& scene()
    {
        return *dynamic_cast<ResourceScene*>(root.content.elementAt(0)->content.elementAt(0));
    }

    void addEntry(const std::string& name, std::vector<std::string> tileLists = {})
    {
        auto entry = std::make_unique<SceneMaterialMapEntry>();
        entry->sceneMaterialName.fromString(name);
        if (!tileLists.empty()) {
            auto map = std::make_unique<UVSetMaterialMap>();
            for (const std::string& tiles : tileLists) {
                auto tileEntry = std::make_unique<UVSetMaterialMapEntry>();
                tileEntry->uvTiles.fromString(tiles);
                tileEntry->material.vgrGraphUrl.fromString("pkg:///" + name);
                map->entries.appendWithoutHistory(nullptr, std::move(tileEntry));
            }
            entry->uvSetMaterialMapList.appendWithoutHistory(nullptr, std::move(map));
        }
        scene().sceneMaterialMap.appendWithoutHistory(nullptr, std::move(entry));
    }

    void synchronise(const SceneMaterials& materials)
    {
        modifier->modify(
            [materials](ResourceScene& target, ModificationContext& context) {
                target.pruneMaterialMap(context, materials);
                target.completeMaterialMap(context, materials);
                return true;
            },
            scene(), QStringLiteral("Synchronise"), QString());
    }

    std::vector<std::string> names()
    {
        std::vector<std::string> result;
        for (std::size_t i = 0; i < scene().sceneMaterialMap.count(); ++i)
            result.push_back(scene().sceneMaterialMap.elementAt(i)->sceneMaterialName.value());
        return result;
    }

    std::vector<std::string> tiles(std::size_t entry, std::size_t uvSet)
    {
        std::vector<std::string> result;
        auto& map = *scene().sceneMaterialMap.elementAt(entry)->uvSetMaterialMapList.elementAt(uvSet);
        for (std::size_t i = 0; i < map.entries.count(); ++i)
            result.push_back(map.entries.elementAt(i)->uvTiles.value());
        return result;
    }

    PackagesList root;
    QSharedPointer<Tev::Core::CommandManager> manager;
    std::unique_ptr<Tev::Data::DataModifierAsync> modifier;
};

} // namespace

TEST_F(MaterialMapTest, MaterialsGetOneMapPerUvSetWithAnAllTilesEntry)
{
    ASSERT_TRUE(scene().isAttachedToRoot());
    synchronise({{"wood", 2}, {"glass", 0}});
    EXPECT_EQ(names(), (std::vector<std::string>{"wood", "glass"}));
    ASSERT_EQ(scene().sceneMaterialMap.elementAt(0)->uvSetMaterialMapList.count(), 2u);
    EXPECT_EQ(tiles(0, 0), std::vector<std::string>{"all"});
    EXPECT_EQ(tiles(0, 1), std::vector<std::string>{"all"});
    EXPECT_EQ(scene().sceneMaterialMap.elementAt(0)->uvSetMaterialMapList.elementAt(0)->entries.elementAt(0)
                  ->material.vgrGraphUrl.value(),
              "");
    EXPECT_EQ(scene().sceneMaterialMap.elementAt(1)->uvSetMaterialMapList.count(), 0u);

    const std::string before = writeElement(scene());
    synchronise({{"wood", 2}, {"glass", 0}});
    EXPECT_EQ(writeElement(scene()), before);
}

TEST_F(MaterialMapTest, NewNamesGoBeforeTheFirstNameNotGreaterThanTheirs)
{
    addEntry("b");
    addEntry("a");
    synchronise({{"b", 0}, {"a", 0}, {"c", 0}, {"ab", 0}});
    EXPECT_EQ(names(), (std::vector<std::string>{"c", "b", "ab", "a"}));

    // Bytes compare unsigned: a name starting with a byte above 0x7f is greater.
    synchronise({{"b", 0}, {"a", 0}, {"c", 0}, {"ab", 0}, {"\xc3\xa9", 0}});
    EXPECT_EQ(names().front(), "\xc3\xa9");
}

TEST_F(MaterialMapTest, AllTilesEntryIsAddedInFrontOnlyWhenNoEntryCoversAllTiles)
{
    addEntry("covered", {"1x1 all"});
    addEntry("partial", {"1x1", "2x1"});
    addEntry("broken", {"1x 1xz"});
    synchronise({{"covered", 1}, {"partial", 1}, {"broken", 1}});
    EXPECT_EQ(tiles(0, 0), std::vector<std::string>{"1x1 all"});
    EXPECT_EQ(tiles(1, 0), (std::vector<std::string>{"all", "1x1", "2x1"}));
    EXPECT_EQ(tiles(2, 0), (std::vector<std::string>{"all", "1x 1xz"}));
}

TEST_F(MaterialMapTest, RemovedMaterialsComeBackOnUndo)
{
    addEntry("gone", {"1x1"});
    addEntry("kept", {"all"});
    const std::string before = writeElement(scene());
    synchronise({{"kept", 1}});
    EXPECT_EQ(names(), std::vector<std::string>{"kept"});
    ASSERT_TRUE(modifier->history().undo());
    EXPECT_EQ(writeElement(scene()), before);

    synchronise({});
    EXPECT_EQ(scene().sceneMaterialMap.count(), 0u);
    EXPECT_EQ(writeElement(scene()).find("sceneMaterialMap"), std::string::npos);
}

TEST(ContentTree, APlainListOfAbstractNodesCreatesNothingAndSaysWhy)
{
    std::vector<std::string> messages;
    contentLogger().setFunction(
        [&messages](int, const std::string&, const std::string& message) { messages.push_back(message); });
    struct PlainNodes : Tev::Data::ContainerList<TreeNode> {
        const Tev::Data::MemberMeta& meta() const override { return Tree::staticMeta(); }
    } plain;
    EXPECT_EQ(plain.createElement(QStringRef()), nullptr);
    contentLogger().setFunction(nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("You shouldn't try to instanciate abstract class TreeNode directly"), std::string::npos);

    Tree tree;
    const QString tags[] = {QStringLiteral("treelist"), QStringLiteral("treestr"), QStringLiteral("treeurl")};
    EXPECT_NE(dynamic_cast<TreeList*>(tree.createElement(QStringRef(&tags[0])).get()), nullptr);
    EXPECT_NE(dynamic_cast<TreeValueStr*>(tree.createElement(QStringRef(&tags[1])).get()), nullptr);
    EXPECT_NE(dynamic_cast<TreeValueUrl*>(tree.createElement(QStringRef(&tags[2])).get()), nullptr);
}

TEST(ContentEmbedded, EncodedDataDecodesBackAndBadTextIsRefusedBeforeAllocation)
{
    QByteArray data;
    for (int i = 0; i < 5000; ++i)
        data.append(char(i * 7));
    const QByteArray text = BinEmbedded::encode(data);
    // Independent check of the layout: Base64 of a big-endian count and a zlib stream.
    const QByteArray packed = QByteArray::fromBase64(text);
    ASSERT_GT(packed.size(), 6);
    EXPECT_EQ(quint8(packed[0]), 0u);
    EXPECT_EQ(quint8(packed[2]), 0x13u); // 5000 = 0x1388
    EXPECT_EQ(quint8(packed[3]), 0x88u);
    EXPECT_EQ(quint8(packed[4]), 0x78u); // zlib header
    QByteArray back;
    ASSERT_TRUE(BinEmbedded::decode(text.toStdString(), 5000, back));
    EXPECT_EQ(back, data);
    EXPECT_TRUE(BinEmbedded::encode(QByteArray()).isEmpty());

    QByteArray huge = packed;
    huge[0] = char(0x7f); // declares about two gigabytes
    const std::string hugeText = huge.toBase64().toStdString();
    QString error;
    EXPECT_FALSE(BinEmbedded::decode(hugeText, 0x7f001388u, back, &error));
    EXPECT_TRUE(back.isEmpty());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(BinEmbedded::decode(text.toStdString(), 4999, back)); // declared length disagrees
    EXPECT_FALSE(BinEmbedded::decode("%%%%", 0, back));

    std::mt19937 random(7u);
    for (int round = 0; round < 300; ++round) {
        QByteArray damaged = packed;
        if (round % 2 == 0)
            damaged.truncate(int(random() % unsigned(packed.size())));
        else
            damaged[int(4 + random() % unsigned(packed.size() - 4))] = char(random());
        QByteArray out;
        if (BinEmbedded::decode(damaged.toBase64().toStdString(), 5000, out))
            EXPECT_EQ(out.size(), 5000);
        else
            EXPECT_TRUE(out.isEmpty());
    }
}
