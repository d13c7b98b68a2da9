// The walks over package content, the parent-package search, object URLs
// and the insertion of new content items with fresh uids and identifiers.
#include "EditPackage.h"

#include "vgrdatacontrol/utilities/ContentCreation.h"
#include "vgrdatacontrol/packages/PackageContentUtils.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

using namespace Tev::Test;

// The names keep the order of the list, because the tests compare the order of the walk as well as
// its contents.
template <class T>
QStringList identifiersOf(const QList<Tev::Data::SecuredPtr<T>>& objects)
{
    QStringList names;
    for (const auto& object : objects)
        names << QString::fromStdString(object->identifier().value());
    return names;
}

class PackageContentUtilsTest : public ::testing::Test {
protected:
    // However many items the change adds, they form one step, so a single undo takes them all out
    // again.
    bool modify(const std::function<bool(Tev::Data::ModificationContext&)>& change)
    {
        return commandSucceeded(
            edits.packages.modifier->executeDataModification(change, QStringLiteral("Add Item"), QString()));
    }

    EditPackage edits;
};

TEST_F(PackageContentUtilsTest, CollectorsWalkInPreOrderDownToTheDepth)
{
    ASSERT_TRUE(edits.package);
    const ContainerBox package(edits.package);
    const QStringList all{"material", "taken", "folder", "inner", "nested", "deepest", "rock", "half", "curve"};
    // Depth counts the levels of groups entered below the start. At 0 only direct items are
    // listed, at 1 those inside folder are added, and at -1 the walk has no limit and also reaches
    // deepest inside nested. The graph that curve holds as its value is in none of the lists, as
    // it is not a content item.
    struct Case {
        int depth;
        QStringList graphs;
        QStringList groups;
        QStringList items;
    } cases[] = {
        {0, {"material", "taken"}, {"folder"}, {"material", "taken", "folder", "rock", "half", "curve"}},
        {1, {"material", "taken", "inner"}, {"folder", "nested"},
         {"material", "taken", "folder", "inner", "nested", "rock", "half", "curve"}},
        {-1, {"material", "taken", "inner"}, {"folder", "nested", "deepest"}, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        EXPECT_EQ(identifiersOf(collectGraphs(package, c.depth)), c.graphs);
        EXPECT_EQ(identifiersOf(collectGroups(package, c.depth)), c.groups);
        EXPECT_EQ(identifiersOf(collectContentItems(package, c.depth)), c.items);
        // The only resource lies directly in the package, so the depth makes no difference.
        EXPECT_EQ(identifiersOf(collectResources(package, c.depth)), QStringList{"rock"});
    }
    // The start itself is not part of the result: folder is missing, and only its two children
    // appear.
    EXPECT_EQ(identifiersOf(collectContentItems(ContainerBox(edits.folder), 0)), (QStringList{"inner", "nested"}));
    // A graph holds no content items, so even an unlimited walk from it is empty, as is one from
    // an empty box.
    EXPECT_TRUE(collectContentItems(ContainerBox(edits.material), -1).isEmpty());
    EXPECT_TRUE(collectGraphs({}, -1).isEmpty());
}

TEST_F(PackageContentUtilsTest, ParentPackageAndUrl)
{
    Tev::Data::BaseObject* inner = edits.folder->content.at(0);
    EXPECT_EQ(findParentPackage(inner), edits.package);
    // The search includes the object it starts from, so a package is its own parent package.
    EXPECT_EQ(findParentPackage(edits.package), edits.package);
    // The attributes are a part of the graph and not a content item. The search has to climb
    // through such inner objects too.
    EXPECT_EQ(findParentPackage(&edits.material->attributes), edits.package);
    Content::Graph loose;
    EXPECT_EQ(findParentPackage(&loose), nullptr);
    EXPECT_EQ(findParentPackage(nullptr), nullptr);

    // Only the start is compared, which leaves open whatever may follow the path.
    EXPECT_TRUE(objectUrl(ContainerBox(inner)).startsWith(QLatin1String("pkg:///folder/inner")))
        << objectUrl(ContainerBox(inner)).toStdString();
    EXPECT_TRUE(objectUrl({}).isEmpty());
}

TEST_F(PackageContentUtilsTest, AddedItemsGetFreshUidsUniqueIdentifiersAndTheirPlace)
{
    const std::string before = edits.written();
    Content::Graph* graph = nullptr;
    Content::Group* group = nullptr;
    Content::Function* function = nullptr;
    ASSERT_TRUE(modify([&](Tev::Data::ModificationContext& context) {
        // Index 99 lies far past the end and must append. The name taken is already in use, so it
        // has to change.
        graph = addContentItem(context, *edits.package, Content::Graph::create(QStringLiteral("taken"), QString()), 99);
        group = addContentItem(context, *edits.folder, Content::Group::create(QStringLiteral("nested"), QString()), 0);
        // The group went in at 0, which moved inner and nested back by one. Index 1 then gives the
        // order group, function, inner, nested.
        function = addContentItem(context, *edits.folder,
                                  Content::Function::create(QStringLiteral("fresh"), QString()), 1);
        return true;
    }));
    ASSERT_TRUE(graph && group && function);
    EXPECT_EQ(edits.package->content.at(edits.package->content.count() - 1), graph) << "an index past the end appends";
    EXPECT_EQ(edits.folder->content.at(0), group);
    EXPECT_EQ(edits.folder->content.at(1), function);
    EXPECT_NE(graph->m_identifier.value(), "taken");
    EXPECT_NE(group->m_identifier.value(), "nested");
    EXPECT_EQ(function->m_identifier.value(), "fresh");
    // A set drops duplicates, so it is as large as the list only if no uid occurs twice. The value
    // 0 must not be handed out either.
    QSet<unsigned int> uids;
    for (const auto& item : collectContentItems(ContainerBox(edits.package), -1))
        uids.insert(item->uid().value());
    EXPECT_EQ(uids.size(), collectContentItems(ContainerBox(edits.package), -1).size()) << "uids are unique";
    EXPECT_FALSE(uids.contains(0u));

    // One undo takes all three out again.
    ASSERT_TRUE(edits.history->undo());
    EXPECT_EQ(edits.written(), before);

    // A group outside any package gets its item, without an identifier.
    Content::Group loose;
    Content::Resource* resource = nullptr;
    // This context records into a scratch history of its own, so nothing below becomes a step in
    // edits.history.
    Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
    resource = addContentItem(context, loose,
                              Content::Resource::create(QStringLiteral("rock"), "bitmap", "png", 0, QString()), 5);
    ASSERT_EQ(loose.content.count(), 1u);
    EXPECT_EQ(loose.content.at(0), resource);
    // Without a package around the group the identifier stays empty, although a name was given.
    EXPECT_EQ(resource->m_identifier.value(), "");
    // The creation functions insert the same way: no cleaned-up name either.
    Content::Graph* created = createGraph(context, loose, QStringLiteral("rock face"), QString(), 0);
    ASSERT_TRUE(created);
    // Index 0 puts the new graph in front of the resource added before.
    EXPECT_EQ(loose.content.at(0), created);
    EXPECT_EQ(created->m_identifier.value(), "");
    // Unlike the identifier, the uid is assigned without a package too.
    EXPECT_NE(created->m_uid.value(), 0u);

    // Only packages and groups take content items.
    EXPECT_EQ(addContentItem(context, *edits.material, Content::Graph::create(QStringLiteral("x"), QString()), -1),
              nullptr);
    // The refused graph must not have slipped into the target's component nodes.
    EXPECT_EQ(edits.material->compNodes.count(), 0u);
}

} // namespace
