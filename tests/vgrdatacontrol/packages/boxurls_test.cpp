// The package uid dictionary and the box URLs of package content, on the
// two stone packages registered with and without file paths.
#include "LoadedPackages.h"

#include "core/logging/Log.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/Function.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Group.h"
#include "vgrdata/content/Resource.h"
#include "vgrdatacontrol/packages/BoxUrlCodec.h"
#include "vgrdatacontrol/packages/PackageUidsDictionary.h"
#include "vgrdatacontrol/component/VGRDataComponent.h"

using namespace Tev::VGRDataControl;
using namespace Tev::VGRData::Content;
using ObjectBox = DataComponent::ObjectBox;

namespace {

// Keeps the warnings logged while it lives.
class LogCapture : public Tev::Core::Log::AbstractDelegate {
public:
    // Other tags are dropped, so a check that no message was logged is not upset by unrelated
    // output.
    void log(int, const QString& tag, const QString& text) override
    {
        if (tag == QLatin1String("Data"))
            messages << text;
    }
    QStringList messages;
};

// The parameter says whether the packages are registered with file paths (true) or without
// (false). Each test body runs in both modes, so expected paths have to be built from basePath()
// rather than written out.
class BoxUrlTest : public ::testing::TestWithParam<bool> {
protected:
    // The delegate is added in the body, after the packages member has been built, so warnings
    // logged while the packages load are not captured.
    BoxUrlTest() : packages(GetParam())
    {
        // As start-up does: the content model's component is registered.
        dataComponents();
        Tev::Core::Log::addDelegate(capture);
    }
    // Removal comes before the members are destroyed, so nothing logged while the packages are
    // torn down reaches the capture.
    ~BoxUrlTest() override { Tev::Core::Log::removeDelegate(capture); }

    // These accessors rely on the fixed order of the base package's content: group at 0, resource
    // at 1, function at 2. A different order makes the casts return null.
    Group* materials() const { return dynamic_cast<Group*>(packages.base->content.at(0)); }
    Graph* stone() const { return dynamic_cast<Graph*>(materials()->content.at(0)); }
    Resource* rock() const { return dynamic_cast<Resource*>(packages.base->content.at(1)); }
    // Gives the path every URL of the base package must start with: the file itself when it was
    // registered with one, otherwise the unsaved-package path built from the entry uid.
    QString basePath() const
    {
        return GetParam() ? packages.basePath : BoxUrlCodec::unsavedPackagePath(Tev::Test::LoadedPackages::baseUid);
    }

    Tev::Test::LoadedPackages packages;
    QSharedPointer<LogCapture> capture = QSharedPointer<LogCapture>::create();
};

} // namespace

TEST_P(BoxUrlTest, ContentObjectsRoundTrip)
{
    // An ASSERT, because the lines below dereference the graph at once.
    ASSERT_TRUE(stone());
    CompNode* node = stone()->compNodes.elementAt(1);
    CompOutput* nodeOutput = node->compOutputs.elementAt(0);
    GraphOutput* graphOutput = stone()->graphOutputs.elementAt(0);

    struct Case {
        Tev::Data::BaseObject* object;
        QString path;
        QString query;
    };
    // The graph lies inside the materials group, yet its path is just "/100": groups add no
    // segment. A graph output gets a segment of its own ("/100/110"), whereas a node output shares
    // the path of its node and differs only by the query, here "compOutput=131" on "/100/130".
    const Case cases[] = {
        {packages.base, basePath(), QString()},
        {stone(), basePath() + QStringLiteral("/100"), QString()},
        {rock(), basePath() + QStringLiteral("/160"), QString()},
        {graphOutput, basePath() + QStringLiteral("/100/110"), QString()},
        {node, basePath() + QStringLiteral("/100/130"), QString()},
        {nodeOutput, basePath() + QStringLiteral("/100/130"), QStringLiteral("compOutput=131")},
    };
    for (const Case& c : cases) {
        const QUrl url = urlFromObject(ObjectBox(c.object));
        EXPECT_EQ(url.toLocalFile(), c.path);
        EXPECT_EQ(url.query(), c.query);
        // Compares pointers, so the lookup must return the very same object and not an equal one.
        EXPECT_EQ(objectFromUrl(url).get(), c.object) << url.toString().toStdString();
    }
    // The layered package resolves as well, through its own entry.
    const QUrl layeredNode = urlFromObject(ObjectBox(dynamic_cast<Graph*>(packages.layered->content.at(0))->compNodes.at(0)));
    // Only the tail is compared, since the part before it depends on whether the package has a
    // file path.
    EXPECT_TRUE(layeredNode.toLocalFile().endsWith(QStringLiteral("/200/210")));
    EXPECT_EQ(objectFromUrl(layeredNode).get(),
              dynamic_cast<Graph*>(packages.layered->content.at(0))->compNodes.at(0));
}

TEST_P(BoxUrlTest, UrlsOfDeadOrUnknownObjectsAreEmpty)
{
    // The URL is taken while the node is still listed. It is used again after the erase as a
    // well-formed address whose target is gone.
    CompNode* node = stone()->compNodes.elementAt(0);
    const QUrl nodeUrl = urlFromObject(ObjectBox(node));
    ASSERT_FALSE(nodeUrl.isEmpty());

    // Remove the node; the history keeps it alive but dead for lookups.
    auto scratch = std::make_shared<Tev::Data::HistoryScratch>();
    {
        // The context is limited to this block, so the modification is finished before the lookups
        // below begin.
        Tev::Data::ModificationContext context(scratch);
        stone()->compNodes.erase(context, 0, 1);
    }
    // Building a box from the raw pointer works here only because scratch is still in scope and
    // holds the erased node. Letting scratch go earlier would leave the pointer dangling.
    ObjectBox kept(node);
    ASSERT_TRUE(kept);
    // Cleared before each call under test, so that a warning found afterwards can only come from
    // that call.
    capture->messages.clear();
    EXPECT_TRUE(BoxUrlCodec(packages.manager).nodeUrl(kept).isEmpty());
    EXPECT_TRUE(capture->messages.contains(QStringLiteral("Can't get url from invalid box.")));
    capture->messages.clear();
    EXPECT_FALSE(BoxUrlCodec(packages.manager).nodeFromUrl(nodeUrl));
    EXPECT_TRUE(capture->messages.contains(QStringLiteral("Node cannot be found !")));
    // The free function must agree with the codec that the stale URL leads nowhere.
    EXPECT_FALSE(objectFromUrl(nodeUrl));

    // Functions and groups have no box URL, and say nothing about it.
    capture->messages.clear();
    EXPECT_TRUE(urlFromObject(ObjectBox(packages.base->content.at(2))).isEmpty());
    EXPECT_TRUE(urlFromObject(ObjectBox(materials())).isEmpty());
    EXPECT_TRUE(capture->messages.isEmpty());

    // After the erase, index 0 holds the node that was at index 1, uid 130. The path therefore
    // still names a live node, and only the output number "x" can make the lookup fail.
    QUrl badOutput = urlFromObject(ObjectBox(stone()->compNodes.elementAt(0)->compOutputs.at(0)));
    badOutput.setQuery(QStringLiteral("compOutput=x"));
    EXPECT_FALSE(BoxUrlCodec(packages.manager).compOutputFromUrl(badOutput));
}

// Bool() supplies false and true, which runs the whole fixture once per registration mode.
INSTANTIATE_TEST_SUITE_P(SavedAndUnsaved, BoxUrlTest, ::testing::Bool());

TEST(BoxUrls, PackageFilesAndEntryUidsDecideThePackage)
{
    Tev::Test::LoadedPackages packages;
    const BoxUrlCodec codec(packages.manager);
    // Same file written another way.
    const QString roundabout = packages.dir.path() + QStringLiteral("/./") + QStringLiteral("stone_base.vgr");
    // The "/./" makes this a different string for the same file, so a plain text comparison of
    // paths would not find the package.
    EXPECT_EQ(codec.packageFromUrl(QUrl::fromLocalFile(roundabout)).get(), packages.base);
    // Entry uids are read only at the unsaved packages' root folder.
    EXPECT_EQ(codec.packageFromUrl(QUrl::fromLocalFile(BoxUrlCodec::unsavedPackagePath(1010))).get(), packages.base);
    // The same number, 1010, under an ordinary folder is taken as a file path, and no package has
    // that file.
    EXPECT_FALSE(codec.packageFromUrl(QUrl::fromLocalFile(packages.dir.path() + QStringLiteral("/1010"))));
    // Zero is never accepted as an entry uid, even in the right folder.
    EXPECT_FALSE(codec.packageFromUrl(QUrl::fromLocalFile(BoxUrlCodec::unsavedPackagePath(0))));
    // A moved package file no longer names the package.
    const QUrl graph = urlFromObject(ObjectBox(packages.layered->content.at(0)));
    // The graph's URL was made just before this call and so carries the old file path. The graph
    // itself is unchanged; only the path to its package stops matching.
    ASSERT_TRUE(packages.manager->setPackageFilePath(packages.layered, packages.dir.path() + QStringLiteral("/new.vgr")));
    EXPECT_FALSE(codec.graphFromUrl(graph));
    // A codec without a manager answers with an empty URL even for a live package.
    EXPECT_TRUE(BoxUrlCodec(nullptr).packageUrl(ObjectBox(packages.base)).isEmpty());
}

TEST(BoxUrls, LargeUidsAreWrittenUnsigned)
{
    Tev::Test::LoadedPackages packages;
    auto* graph = dynamic_cast<Graph*>(packages.layered->content.at(0));
    // 4294967295 is 2^32 - 1, the largest 32-bit unsigned value. Passing it through a signed
    // 32-bit integer would put "-1" in the path.
    graph->uid().fromString("4294967295");
    CompNode* node = graph->compNodes.elementAt(0);
    const BoxUrlCodec codec(packages.manager);
    const QUrl url = codec.nodeUrl(ObjectBox(node));
    EXPECT_EQ(url.toLocalFile(), packages.layeredPath + QStringLiteral("/4294967295/210"));
    // Reading has to cope with the same range, so the URL is also resolved back to its node.
    EXPECT_EQ(codec.nodeFromUrl(url).get(), node);
}

TEST(PackageUidsDictionary, AnswersFromTheLiveContent)
{
    Tev::Test::LoadedPackages packages;
    auto* materials = dynamic_cast<Group*>(packages.base->content.at(0));
    auto* stone = dynamic_cast<Graph*>(materials->content.at(0));
    // The search starts at a node, two levels below the package's direct content, and must still
    // arrive at the package's dictionary.
    PackageUidsDictionary* dictionary = PackageUidsDictionary::fromObject(stone->compNodes.at(0));
    ASSERT_TRUE(dictionary);
    EXPECT_EQ(PackageUidsDictionary::fromObject(packages.base->content.at(1)), dictionary);
    EXPECT_EQ(PackageUidsDictionary::find(packages.base), dictionary);
    // The dictionary is attached to the package as a listener. Counting the listeners of its type
    // shows that the three requests above shared one instance and did not add another.
    int attached = 0;
    for (const auto& entry : packages.base->listenerEntries())
        attached += dynamic_cast<PackageUidsDictionary*>(entry.listener.get()) ? 1 : 0;
    EXPECT_EQ(attached, 1);

    // A graph filed in a folder, a resource, a function; node uids are not
    // in this space.
    EXPECT_EQ(dictionary->objectForUid(100).get(), stone);
    EXPECT_TRUE(dictionary->contains(90));
    EXPECT_TRUE(dictionary->contains(160));
    EXPECT_TRUE(dictionary->contains(170));
    EXPECT_FALSE(dictionary->contains(120));
    EXPECT_FALSE(dictionary->contains(0));
    EXPECT_EQ(dictionary->uidOf(stone), 100u);
    // Zero is the answer for an object outside this uid space. It cannot be confused with a real
    // uid, because contains(0) is false.
    EXPECT_EQ(dictionary->uidOf(stone->compNodes.at(0)), 0u);

    // A graph kept only by the undo history is not there until it comes back.
    auto scratch = std::make_shared<Tev::Data::HistoryScratch>();
    {
        Tev::Data::ModificationContext context(scratch);
        materials->content.erase(context, 0, 1);
    }
    EXPECT_FALSE(dictionary->contains(100));
    {
        // The revert is itself a modification and needs a context. It gets a scratch of its own,
        // so its records do not go into the one being reverted.
        Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        scratch->revertAll(context);
    }
    EXPECT_TRUE(dictionary->contains(100));
    EXPECT_EQ(PackageUidsDictionary::fromObject(nullptr), nullptr);
}

TEST(PackageUidsDictionary, RegistersTheContentComponentOnce)
{
    Tev::Test::LoadedPackages packages;
    // The table is shared, so its mutex is held while the components are counted.
    const auto countComponents = [] {
        Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
        QMutexLocker locker(&record->mutex);
        return record->table.componentList<VGRDataComponent>()->components().size();
    };
    // Loading the packages does not register the component; it appears only once the dictionary is
    // used.
    EXPECT_EQ(countComponents(), 0);
    PackageUidsDictionary* dictionary = PackageUidsDictionary::getOrCreate(packages.base);
    EXPECT_TRUE(dictionary->contains(100));
    EXPECT_EQ(countComponents(), 1);
    // A second lookup must reuse the registered component, hence the unchanged count.
    EXPECT_TRUE(dictionary->contains(160));
    EXPECT_EQ(countComponents(), 1);
}

TEST(PackageUidsDictionary, AskingBeforeAPackagesListExistsLeavesLaterBoxUrlsWorking)
{
    const auto countComponents = [] {
        Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
        QMutexLocker locker(&record->mutex);
        return record->table.componentList<VGRDataComponent>()->components().size();
    };
    // The test means something only from an empty table, so a component left over from elsewhere
    // stops it here.
    ASSERT_EQ(countComponents(), 0);
    // Answered, but nothing lasting is registered without a packages list.
    EXPECT_FALSE(dataComponents().isEmpty());
    EXPECT_EQ(countComponents(), 0);

    Tev::Test::LoadedPackages packages;
    // As start-up does once the packages list exists.
    dataComponents();
    Graph* stone = dynamic_cast<Graph*>(dynamic_cast<Group*>(packages.base->content.at(0))->content.at(0));
    ASSERT_TRUE(stone);
    const QUrl url = urlFromObject(ObjectBox(stone));
    EXPECT_EQ(url.toLocalFile(), packages.basePath + QStringLiteral("/100"));
    EXPECT_EQ(objectFromUrl(url).get(), stone);
    // Exactly one: the early request left nothing behind that would double the entry or block the
    // later registration.
    EXPECT_EQ(countComponents(), 1);
}
