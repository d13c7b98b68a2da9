// The tree asset: initialisation, ids, loading real, older and damaged stack
// documents, unloading, metadata, dependencies and renders before the tree
// renderer exists.
#include "MetaCompositingTestSupport.h"

#include "metacompositing/MetaCompositingLogger.h"
#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/control/TreeNodeControl.h"

#include "renderablebase/cache/RenderableCacheController.h"

#include "simpleassets/VersionedImage.h"

#include "assets/MetaData.h"

#include "core/Exception.h"
#include "core/files/FileUtils.h"

#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFuture>
#include <QRandomGenerator>

namespace {

using namespace Tev::MetaCompositing;
using MetaCompositingTest::StackFixture;
using InternalError0 = Tev::Exception::Exception<0, Tev::Exception::InternalException>;
using InternalError1 = Tev::Exception::Exception<1, Tev::Exception::InternalException>;

// Every test starts from the same small stack of three stages: a blend, and two layers that both
// use one stage asset. Tests that only exercise the tree asset build it on the C++ stack and call
// initTreeAsset(); those that need files, loading or references go through the service, which then
// owns the asset.
class TreeAssetTest : public StackFixture {
protected:
    void SetUp() override
    {
        // One stage asset with two outputs serves both layers. Later checks count on this: the IO
        // description of the stack must list 2 outputs, not 4, and the dependency list must name
        // this asset once.
        stage = addStage(QByteArrayLiteral("stage://layer"));
        stage->addOutput(QStringLiteral("baseColor"), QVariant(), 5);
        stage->addOutput(QStringLiteral("height"), QVariant(), 7);
        TreeControl::newRootNode(stack);
        // The second call puts a new root over the first stage, which stays in the stack under id
        // 1. The third stage is then placed after the blend, so the stack ends with three nodes,
        // the count that debugInfo() is expected to report as "numNodes=3".
        TreeNode* blend = TreeControl::newRootNode(stack);
        TreeNode* layer = TreeControl::newNodeAfter(stack, blend->id.value(), 1);
        // The pointer to the first stage was not kept, so it is looked up again by its id.
        TreeNodeControl::setMaterial(*TreeControl::getNode(stack, 1), ref(stage));
        TreeNodeControl::setMaterial(*layer, ref(stage));
    }

    // A stack document in the data folder and its tree asset, unloaded and
    // owned by the database.
    TreeAsset* assetOfFile(const QString& name, const QByteArray& text)
    {
        // The file is written before the asset is created because the id of an unloaded asset is
        // the hash of its file. Two documents with equal bytes would therefore give equal ids, so
        // tests that create many assets vary the content of each.
        const QString path = dataHome.filePath(name);
        MetaCompositingTest::writeFile(path, text);
        auto* asset = qobject_cast<TreeAsset*>(
            service->createAsset(QUrl::fromLocalFile(path), TreeAsset::typeName()));
        // ASSERT_NE cannot be used in a function that returns a value, so a failed cast only marks
        // the test as failed and the caller receives null.
        EXPECT_NE(asset, nullptr);
        if (asset)
            service->insertAsset(asset);
        return asset;
    }

    MetaCompositingTest::StageAsset* stage = nullptr;
    Tree stack;
};

// A stack document of `depth` groups, each held in the slot of the one above:
// a flat list of nodes that link down as deep as the file is long.
QByteArray nestedGroups(int depth)
{
    // Numbers in a stack document are not bare: each is an object with its class name and its
    // value, so 3 becomes {"className":"int","value":3}.
    const auto integer = [](int value) { return "{\"className\":\"int\",\"value\":" + QByteArray::number(value) + "}"; };
    QByteArray text = "{\"CrucivelObject\":{\"className\":\"Tev::MetaCompositing::Tree\",\"classVersion\":100,"
                      "\"Fields\":{\"rootNodeId\":" + integer(1) + ",\"nodes\":{\"className\":\"FieldArray\",\"value\":[";
    // Ids run from 1 to depth and each group links both ways. With a depth of 2, group 1 has the
    // parent NoNode and the children [NoNode, 2], and group 2 has the parent 1 and the children
    // [NoNode, NoNode]. Both directions must agree, or the document would be refused for its links
    // and not for its depth.
    for (int id = 1; id <= depth; ++id) {
        if (id > 1)
            text += ',';
        text += "{\"className\":\"Tev::MetaCompositing::TreeNode\",\"classVersion\":200,\"Fields\":{\"id\":"
                + integer(id) + ",\"type\":{\"className\":\"QString\",\"value\":\"group\"},"
                "\"flavour\":{\"className\":\"QString\",\"value\":\"\"},\"visible\":{\"className\":\"bool\",\"value\":true},"
                "\"parentId\":" + integer(id == 1 ? NoNode : id - 1) + ",\"childrenIds\":{\"className\":\"FieldArray\",\"value\":["
                + integer(NoNode) + "," + integer(id < depth ? id + 1 : NoNode) + "]},"
                "\"groupNames\":{\"className\":\"FieldArray\",\"value\":[]},"
                "\"presets\":{\"className\":\"FieldHashMap\",\"value\":[]}}}";
    }
    return text + "]}}}}";
}

// A stack document of one group holding `stages - 1` layers side by side.
QByteArray siblingLayers(int stages)
{
    const auto integer = [](int value) { return "{\"className\":\"int\",\"value\":" + QByteArray::number(value) + "}"; };
    const auto node = [&integer](int id, const char* type, int parent, const QByteArray& children) {
        return "{\"className\":\"Tev::MetaCompositing::TreeNode\",\"classVersion\":200,\"Fields\":{\"id\":"
               + integer(id) + ",\"type\":{\"className\":\"QString\",\"value\":\"" + type
               + "\"},\"flavour\":{\"className\":\"QString\",\"value\":\"\"},"
                 "\"visible\":{\"className\":\"bool\",\"value\":true},\"parentId\":" + integer(parent)
               + ",\"childrenIds\":{\"className\":\"FieldArray\",\"value\":[" + children + "]},"
                 "\"groupNames\":{\"className\":\"FieldArray\",\"value\":[]},"
                 "\"presets\":{\"className\":\"FieldHashMap\",\"value\":[]}}}";
    };
    // The group's list of children and the layers themselves are built in one pass, so they name
    // the same ids. With 3 stages, children is "2,3" and layers holds nodes 2 and 3, which makes
    // three nodes with the group. The tree stays two levels deep at any size, so the limit on
    // nesting plays no part.
    QByteArray children;
    QByteArray layers;
    for (int id = 2; id <= stages; ++id) {
        children += (id > 2 ? "," : "") + integer(id);
        // Each layer brings its own leading comma because the group is written before it in the
        // list; with a single stage, layers stays empty and the list is still well formed.
        layers += "," + node(id, "layer", 1, QByteArray());
    }
    return "{\"CrucivelObject\":{\"className\":\"Tev::MetaCompositing::Tree\",\"classVersion\":100,"
           "\"Fields\":{\"rootNodeId\":" + integer(1) + ",\"nodes\":{\"className\":\"FieldArray\",\"value\":["
           + node(1, "group", NoNode, children) + layers + "]}}}}";
}

TEST_F(TreeAssetTest, InitialisationGivesACopyAndTheName)
{
    TreeAsset asset;
    EXPECT_EQ(asset.assetTypeName(), QStringLiteral("Tev::MetaCompositing::TreeAsset"));
    EXPECT_EQ(asset.assetKind(), Tev::Assets::materialAssetKind());
    EXPECT_EQ(asset.debugInfo(), QStringList{QStringLiteral("<null>")});
    EXPECT_EQ(asset.cloneTree(), nullptr);

    // The asset keeps a copy of the tree as its QObject child, so the fixture's stack can change
    // afterwards without touching it. cloneTree() makes another copy that belongs to the caller,
    // hence the unique_ptr.
    asset.initTreeAsset(QStringLiteral("Rust"), stack);
    ASSERT_NE(asset.tree(), nullptr);
    EXPECT_EQ(asset.tree()->parent(), &asset);
    EXPECT_TRUE(asset.tree()->isEqual(stack));
    EXPECT_EQ(asset.name.value(), QStringLiteral("Rust"));
    EXPECT_EQ(asset.debugInfo(), QStringList{QStringLiteral("numNodes=3")});
    std::unique_ptr<Tree> copy(asset.cloneTree());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), asset.tree());
    EXPECT_TRUE(copy->isEqual(stack));

    // A second initialisation is accepted only in part: the tree object stays the same and the
    // name is replaced. The warning still carries the old name 'Rust', so it has to be logged
    // before the new name is set.
    Tree* first = asset.tree();
    Tev::Test::LogCapture log(metaCompositingLogger());
    asset.initTreeAsset(QStringLiteral("Paint"), Tree());
    EXPECT_EQ(asset.tree(), first);
    EXPECT_EQ(asset.name.value(), QStringLiteral("Paint"));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].severity, Tev::Logger::Warning);
    EXPECT_EQ(log.lines()[0].tag, "TreeAsset");
    EXPECT_EQ(log.lines()[0].message, "initTreeAsset(): Initializing already initialized TreeAsset 'Rust'");

    // Two outputs are still described, so the empty tree passed to the second call did not replace
    // the content. The description is the tree's own object and not a copy, which makes the
    // pointer valid only as long as that tree.
    ASSERT_NE(asset.getIODesc(), nullptr);
    EXPECT_EQ(asset.getIODesc(), &asset.tree()->getIODesc());
    EXPECT_EQ(asset.getIODesc()->outputs.size(), 2u);
}

TEST_F(TreeAssetTest, IdsHashTheTreeOrTheFile)
{
    // The two assets differ in name only and must share an id: it is the hash of the tree's
    // document text, and the name of the asset is not part of it.
    TreeAsset first;
    TreeAsset second;
    first.initTreeAsset(QStringLiteral("a"), stack);
    second.initTreeAsset(QStringLiteral("b"), stack);
    EXPECT_EQ(first.generateId().size(), 16);
    EXPECT_EQ(first.generateId(), second.generateId());
    EXPECT_EQ(first.generateId(), Tev::CrucBase::FileUtils::hashBytes(MetaCompositingTest::documentText(stack)));
    // Editing a field of a node directly, with no notification, must already change the id. An id
    // remembered from the earlier call would fail here.
    const QByteArray before = first.generateId();
    first.tree()->nodes[0]->flavour = QStringLiteral("changed");
    EXPECT_NE(first.generateId(), before);

    // While the tree is not loaded, the id comes from the bytes of the file, and asking for it
    // must not be what loads the tree.
    TreeAsset* fromFile = assetOfFile(QStringLiteral("stack.json"), MetaCompositingTest::documentText(stack));
    EXPECT_EQ(fromFile->tree(), nullptr);
    EXPECT_EQ(fromFile->generateId(),
              Tev::CrucBase::FileUtils::hashFile(dataHome.filePath(QStringLiteral("stack.json"))));

    TreeAsset empty;
    // The capture has to be in place before the throw, since the text of the exception is checked
    // through the line it leaves in the log.
    Tev::Test::LogCapture log(metaCompositingLogger());
    EXPECT_THROW(empty.generateId(), InternalError1);
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines()[0].message, "Exception thrown: Can't generate id on an empty tree asset: ");
}

TEST_F(TreeAssetTest, LoadingReadsTheStackDocument)
{
    TreeAsset* asset = assetOfFile(QStringLiteral("stack.json"), MetaCompositingTest::documentText(stack));
    asset->load();
    ASSERT_NE(asset->tree(), nullptr);
    EXPECT_TRUE(asset->tree()->isEqual(stack));
    // A tree read from a document has no QObject parent, unlike one set through initTreeAsset(),
    // which is a child of the asset.
    EXPECT_EQ(asset->tree()->parent(), nullptr);
    EXPECT_EQ(MetaCompositingTest::documentText(*asset->tree()), MetaCompositingTest::documentText(stack));
    EXPECT_EQ(asset->tree()->getIODesc().outputs.size(), 2u) << "the stack IO description is derived on load";

    // Comparing the pointer, and not just the content, shows that the second load() does not read
    // the document again; pointers into the tree held by others survive such a call.
    Tree* loaded = asset->tree();
    asset->load();
    EXPECT_EQ(asset->tree(), loaded) << "a present tree is kept";

    asset->unload();
    EXPECT_EQ(asset->tree(), nullptr);
    EXPECT_EQ(asset->debugInfo(), QStringList{QStringLiteral("<null>")});
}

TEST_F(TreeAssetTest, DamagedDocumentsAreReportedWithoutTree)
{
    // Each stage that named 2 as its parent now names 3, while the lists of children stay as
    // saved. The JSON is still well formed and every field has its type, so only a check of the
    // links between the nodes can refuse it.
    QByteArray brokenLinks = MetaCompositingTest::documentText(stack);
    brokenLinks.replace("\"parentId\":{\"className\":\"int\",\"value\":2}",
                        "\"parentId\":{\"className\":\"int\",\"value\":3}");
    // The replacement depends on the exact spelling of the saved document. If that changed and
    // nothing matched, the case would load an intact stack; this check stops the test before that.
    ASSERT_NE(brokenLinks, MetaCompositingTest::documentText(stack));
    struct Case {
        const char* name;
        QByteArray text;
        bool emptyTree;       // true: an empty tree stays; false: no tree
        const char* message;  // start of the error line, or null
    };
    // The outcomes differ by how far reading gets. Text that does not parse, or that lacks the
    // tree member, leaves an empty tree and an error. An explicit null or an object of another
    // class leaves no tree, and the log is not checked. Broken links leave no tree and an error
    // that names the document.
    const Case cases[] = {
        {"null tree", QByteArrayLiteral("{\"CrucivelObject\":{\"nullptr\":true}}"), false, nullptr},
        {"not JSON", QByteArrayLiteral("{\"CrucivelObject\": [1,"), true, "load(): Failed to load a tree: "},
        {"no tree member", QByteArrayLiteral("{\"Other\":{}}"), true,
         "load(): Failed to load a tree: "},
        {"another class",
         QByteArrayLiteral("{\"CrucivelObject\":{\"className\":\"Tev::RenderableBase::RenderablePreset\","
                           "\"classVersion\":200,\"Fields\":{}}}"),
         false, nullptr},
        {"broken links", brokenLinks, false, "load(): Failed to load a tree: the stack document "},
    };
    for (const Case& c : cases) {
        TreeAsset* asset = assetOfFile(QStringLiteral("%1.json").arg(QString::fromLatin1(c.name)), c.text);
        Tev::Test::LogCapture log(metaCompositingLogger());
        asset->load();
        if (c.emptyTree) {
            ASSERT_NE(asset->tree(), nullptr) << c.name;
            EXPECT_TRUE(asset->tree()->nodes.empty()) << c.name;
        } else {
            EXPECT_EQ(asset->tree(), nullptr) << c.name;
        }
        if (c.message) {
            ASSERT_FALSE(log.lines().empty()) << c.name;
            // rfind() with position 0 can match only at the start, so this tests the beginning of
            // the message and leaves the parser's own details open.
            EXPECT_EQ(log.lines().back().message.rfind(c.message, 0), 0u) << c.name << ": "
                                                                           << log.lines().back().message;
            EXPECT_EQ(log.lines().back().severity, Tev::Logger::Error);
        }
        asset->unload();
    }
}

// A chain of nested groups deeper than a stack may hold is refused with the
// reason, read from the stack document or from its backup copy (which is read
// first), on the database's load thread; no file is touched. A chain as deep
// as allowed loads there.
TEST_F(TreeAssetTest, StacksNestedTooDeepAreRefusedAndKept)
{
    // A case gives the number of nested groups and says whether they are in the backup copy or in
    // the document itself. In a backup case the document holds an intact stack, so a refusal
    // proves that the backup was the one read.
    struct Case {
        int depth;
        bool inBackup;
    };
    // Past the stages a stack may list, the count is the reason given.
    const Case cases[] = {{TreeControl::MaxTreeDepth, false}, {TreeControl::MaxTreeDepth, true},
                          {4000, false}, {4000, true}, {20000, true}, {100000, false}};
    int number = 0;
    for (const Case& c : cases) {
        // Every document its own content, so its own asset.
        const QByteArray good = MetaCompositingTest::documentText(stack) + QByteArray(++number, ' ');
        const QString name = QStringLiteral("nested%1%2.json").arg(c.depth).arg(c.inBackup ? "backup" : "");
        const QByteArray deep = nestedGroups(c.depth);
        TreeAsset* asset = assetOfFile(name, c.inBackup ? good : deep);
        ASSERT_NE(asset, nullptr);
        const QString path = dataHome.filePath(name);
        const QString backup = dataHome.filePath(QStringLiteral("assetsBackup/") + name);
        if (c.inBackup) {
            ASSERT_TRUE(QDir().mkpath(dataHome.filePath(QStringLiteral("assetsBackup"))));
            MetaCompositingTest::writeFile(backup, deep);
            asset->assetExternalFileBackupURL = QUrl::fromLocalFile(backup);
        }
        Tev::Test::LogCapture log(metaCompositingLogger());
        {
            // waitForFinished() blocks this thread without running its event loop, so the load
            // must finish without help from events here. The inner block drops the future, and the
            // locker it holds, before unload() is called.
            QFuture<Tev::Assets::LoadLocker> locking = asset->loadAndLockAsync();
            locking.waitForFinished();
            if (c.depth <= TreeControl::MaxTreeDepth) {
                ASSERT_NE(asset->tree(), nullptr) << c.depth;
                // The node count shows that no stage was lost, and the depth, that the chain of
                // links was kept as well; either alone would miss a tree that was cut or
                // flattened.
                EXPECT_EQ(asset->tree()->nodes.size(), std::size_t(c.depth));
                EXPECT_EQ(TreeControl::treeDepth(*asset->tree()), c.depth);
            } else {
                EXPECT_EQ(asset->tree(), nullptr) << c.depth;
                // The count of stages is judged before the nesting. 4000 groups are within the
                // 5000 stages allowed but past the 1000 levels, so the message says "nests"; 20000
                // and 100000 exceed the count and say "lists". The address is that of the file
                // actually read, the backup in the backup cases. Both limits are spelled out in
                // the text, so a change to the constants has to be made here too.
                const std::string said = "load(): Failed to load a tree: the stack document "
                    + QUrl::fromLocalFile(c.inBackup ? backup : path).toString().toStdString()
                    + (c.depth > TreeControl::MaxTreeNodes
                           ? " lists " + std::to_string(c.depth) + " stages, more than the 5000"
                           : " nests " + std::to_string(c.depth) + " stages one in another, more than the 1000")
                    + " a stack may hold; the document is left as it is.";
                ASSERT_FALSE(log.lines().empty()) << c.depth;
                EXPECT_EQ(log.lines().back().message, said);
                EXPECT_EQ(log.lines().back().severity, Tev::Logger::Error);
            }
            // The window says the same reason, without the document's address.
            const std::string told = c.depth <= TreeControl::MaxTreeDepth ? std::string()
                : c.depth > TreeControl::MaxTreeNodes
                ? "it lists " + std::to_string(c.depth) + " stages, more than the 5000 a stack may hold; the "
                  "document is left as it is."
                : "it nests " + std::to_string(c.depth) + " stages one in another, more than the 1000 a stack may "
                  "hold; the document is left as it is.";
            EXPECT_EQ(asset->loadRefusal().toStdString(), told) << c.depth;
        }
        asset->unload();
        // The bytes are compared after unload(), so a write during the load or the unload would
        // show. In a backup case both files are checked.
        EXPECT_EQ(MetaCompositingTest::readFile(path), c.inBackup ? good : deep) << c.depth;
        if (c.inBackup) {
            EXPECT_EQ(MetaCompositingTest::readFile(backup), deep) << c.depth;
        }
    }
}

// A stack listing more stages than a stack may hold is refused with the
// reason before its stages are made, and its document is kept; one as large
// as allowed loads whole.
TEST_F(TreeAssetTest, StacksListingTooManyStagesAreRefusedAndKept)
{
    // The first two values sit on either side of the limit: 5000 stages load and 5001 are refused.
    // The last is far past it.
    for (const int stages : {TreeControl::MaxTreeNodes, TreeControl::MaxTreeNodes + 1, 200001}) {
        const QString name = QStringLiteral("wide%1.json").arg(stages);
        const QByteArray wide = siblingLayers(stages);
        TreeAsset* asset = assetOfFile(name, wide);
        ASSERT_NE(asset, nullptr);
        Tev::Test::LogCapture log(metaCompositingLogger());
        {
            // lockLoaded() loads on the calling thread's time and returns once the outcome is
            // known. The locker is confined to this block so that it is released before unload().
            const Tev::Assets::LoadLocker locker = asset->lockLoaded();
            if (stages <= TreeControl::MaxTreeNodes) {
                ASSERT_NE(asset->tree(), nullptr) << stages;
                EXPECT_EQ(asset->tree()->nodes.size(), std::size_t(stages));
                EXPECT_TRUE(TreeControl::validateTree(*asset->tree()));
            } else {
                EXPECT_EQ(asset->tree(), nullptr) << stages;
                const std::string said = "load(): Failed to load a tree: the stack document "
                    + QUrl::fromLocalFile(dataHome.filePath(name)).toString().toStdString() + " lists "
                    + std::to_string(stages) + " stages, more than the 5000 a stack may hold; the document is left "
                    "as it is.";
                ASSERT_FALSE(log.lines().empty()) << stages;
                EXPECT_EQ(log.lines().back().message, said);
                EXPECT_EQ(log.lines().back().severity, Tev::Logger::Error);
            }
            EXPECT_EQ(asset->loadRefusal().toStdString(),
                      stages <= TreeControl::MaxTreeNodes
                          ? std::string()
                          : "it lists " + std::to_string(stages)
                              + " stages, more than the 5000 a stack may hold; the document is left as it is.")
                << stages;
        }
        asset->unload();
        EXPECT_EQ(MetaCompositingTest::readFile(dataHome.filePath(name)), wide) << stages;
    }
}

TEST_F(TreeAssetTest, CorruptedDocumentsNeverBreakTheLoad)
{
    // The rule under test is that a load ends in one of three ways, whatever the input: no tree,
    // an empty tree, or a tree whose links are valid. The seed is fixed, so each run damages the
    // documents in the same way and a failure can be repeated.
    const QByteArray text = MetaCompositingTest::documentText(stack);
    QRandomGenerator random(609);
    Tev::Test::LogCapture log(metaCompositingLogger());
    for (int round = 0; round < 150; ++round) {
        QByteArray damaged = text;
        if (round % 3 == 0) {
            // The new length is drawn below the full size, so at least one byte is cut, and a
            // length of zero is possible.
            damaged.truncate(int(random.bounded(quint32(text.size()))));
        } else {
            // One to four bytes are overwritten, depending on the round: round 4 changes 1, round
            // 1 changes 2 and round 7 changes 4. The replacements are mostly characters with a
            // meaning in JSON, so many documents still parse and reach the later checks. The
            // literal has 20 characters, and index 20 writes its terminating zero.
            for (int flips = 0; flips < 1 + round % 4; ++flips) {
                const int at = int(random.bounded(quint32(text.size())));
                damaged[at] = "{}[]\",:0123456789-ax"[random.bounded(21u)];
            }
        }
        damaged += QByteArray(round, ' '); // every document its own content, its own asset
        TreeAsset* asset = assetOfFile(QStringLiteral("fuzz%1.json").arg(round), damaged);
        asset->load();
        // Damage may leave a stack that is valid but different, so its content is not compared.
        // The difference and the IO description are computed only to show that such a tree can be
        // walked; their results are ignored.
        if (Tree* tree = asset->tree()) {
            if (!tree->nodes.empty()) {
                EXPECT_TRUE(TreeControl::validateTree(*tree)) << damaged.toStdString();
                TreeControl::diffTrees(*tree, stack);
                tree->getIODesc();
            }
        }
        asset->unload();
    }
}

TEST_F(TreeAssetTest, AuthorIsFilledUnlessTheUserEditedIt)
{
    TreeAsset asset;
    Tev::Assets::MetaData metaData;
    metaData.fillDefaultItems();
    Tev::Assets::MetaDataItem* author = metaData.getItem(QStringLiteral("Author"));
    ASSERT_NE(author, nullptr);
    // The default author is taken from this environment variable, so it is set to a known value
    // first. The return value of fillDefaultMetaData() tells whether anything was changed.
    qputenv("USER", "stacker");
    EXPECT_TRUE(asset.fillDefaultMetaData(metaData));
    EXPECT_EQ(author->value.value(), QVariant(QStringLiteral("stacker")));
    // Filled already: nothing changes, which keeps the update date.
    EXPECT_FALSE(asset.fillDefaultMetaData(metaData));
    // The value differs from the default once more, but modifiedByUser now protects it: the call
    // must report no change and leave "me" in place.
    author->value = QVariant(QStringLiteral("me"));
    author->modifiedByUser = true;
    EXPECT_FALSE(asset.fillDefaultMetaData(metaData));
    EXPECT_EQ(author->value.value(), QVariant(QStringLiteral("me")));
}

TEST_F(TreeAssetTest, DependenciesAreListedOnce)
{
    // The stack gets each kind of entry the collector has to cope with: a null preset, a preset
    // without an asset, an image value without a reference, and references repeated between
    // materials and image values.
    auto* other = addStage(QByteArrayLiteral("stage://other"));
    TreeNode* top = TreeControl::newRootNode(stack);
    TreeNodeControl::setMaterial(*top, ref(other));
    top->presets.insert(QStringLiteral("null"), nullptr);
    top->presets.insert(QStringLiteral("unset"), new Tev::RenderableBase::RenderablePreset(top));
    // An image value naming the layer's asset again, and one without reference.
    auto* images = new Tev::RenderableBase::RenderablePreset(top);
    images->set(ref(other), {{1u, QVariant::fromValue(Tev::SimpleAssets::VersionedImage(
                                                        const_cast<Tev::Assets::AssetReference*>(ref(stage)), 1))},
                             {2u, QVariant::fromValue(Tev::SimpleAssets::VersionedImage())}});
    // This asset is named only by a tweak, not by a material or a preset's set values, so it is
    // found only if tweaks are searched as well.
    auto* third = addStage(QByteArrayLiteral("stage://image"));
    images->tweaks.insert(3u, QVariant::fromValue(Tev::SimpleAssets::VersionedImage(
                                  const_cast<Tev::Assets::AssetReference*>(ref(third)), 1)));
    top->presets.insert(QStringLiteral("images"), images);
    auto* asset = qobject_cast<TreeAsset*>(service->createAsset(QByteArray(), TreeAsset::typeName()));
    ASSERT_NE(asset, nullptr);
    asset->initTreeAsset(QStringLiteral("deps"), stack);
    service->insertAsset(asset);
    asset->updateDependencies();
    // The set would hide duplicates, so the size of the list is checked beside it. Four stages and
    // the images name three distinct assets. The references are children of the asset and are not
    // the ones held by the presets.
    QSet<QByteArray> ids;
    for (const Tev::Assets::AssetReference* dependency : asset->dependencies) {
        ASSERT_NE(dependency, nullptr);
        EXPECT_EQ(dependency->parent(), asset);
        ids.insert(dependency->id());
    }
    EXPECT_EQ(asset->dependencies.size(), 3u);
    EXPECT_EQ(ids, (QSet<QByteArray>{QByteArrayLiteral("stage://layer"), QByteArrayLiteral("stage://other"),
                                     QByteArrayLiteral("stage://image")}));
    // A second update must replace the list; appending to it would give 6.
    asset->updateDependencies();
    EXPECT_EQ(asset->dependencies.size(), 3u);
}

// Stacks with a tree render through the tree renderer (render/).
TEST_F(TreeAssetTest, RendersWithoutATreeAreCancelled)
{
    TreeAsset asset;
    // With no tree there is nothing to render, so the future comes back both canceled and
    // finished, and a caller waiting on it is not left hanging. A null controller is accepted on
    // this path.
    QFuture<Tev::RenderableBase::Results> none = asset.render({}, nullptr);
    EXPECT_TRUE(none.isCanceled());
    EXPECT_TRUE(none.isFinished());
    EXPECT_EQ(asset.renderer(), nullptr);
    // Nothing to hand over or cancel without a renderer.
    asset.updateRendererTree();
    asset.cancelRendering();

    asset.initTreeAsset(QStringLiteral("r"), stack);
    asset.updateRendererTree();
    asset.unload();
    EXPECT_EQ(asset.tree(), nullptr);
    none = asset.render({}, nullptr);
    EXPECT_TRUE(none.isCanceled());
}

} // namespace

// An unsaved stack whose layer holds an image that lives only in memory: its
// content cannot be written, so it has no cache key, and asking for one (as
// the monitoring renderer does for every render) is no error.
TEST_F(TreeAssetTest, AStackNamingAnAssetInMemoryHasNoCacheKey)
{
    // The new top layer uses a stage from the database, so the image added further down is the
    // only thing in the stack that lives in memory alone.
    TreeNodeControl::setMaterial(*TreeControl::newRootNode(stack), ref(stage));
    auto* asset = qobject_cast<TreeAsset*>(service->createAsset(QByteArray(), TreeAsset::typeName()));
    ASSERT_NE(asset, nullptr);
    asset->initTreeAsset(QStringLiteral("saved"), stack);
    service->insertAsset(asset);
    // What the labs edit: a temporary copy of the stack.
    asset = qobject_cast<TreeAsset*>(service->createTemporaryCopy(asset));
    ASSERT_NE(asset, nullptr);
    ASSERT_NE(asset->ownReference(), nullptr);
    ASSERT_FALSE(asset->ownReference()->isPersistent());
    // The copy may arrive without its tree, in which case it is given the same stack here; the
    // steps below need nodes to work on.
    if (!asset->tree())
        asset->initTreeAsset(QStringLiteral("unsaved"), stack);
    ASSERT_NE(asset->tree(), nullptr);
    ASSERT_FALSE(asset->tree()->nodes.values().empty());
    // The user paints a mask on the top layer afterwards.
    TreeNode* top = asset->tree()->nodes.values().back();
    auto* images = new Tev::RenderableBase::RenderablePreset(top);
    // The reference is temporary and the test inserts no asset under its id. It is a child of the
    // preset, which is a child of the top node, so it goes away with the tree.
    auto* painted = new Tev::Assets::AssetReference(QByteArrayLiteral("image://painted"), QStringLiteral("mask"),
                                                    Tev::Assets::AssetReference::Scope::Temporary, images);
    images->tweaks.insert(1u, QVariant::fromValue(Tev::SimpleAssets::VersionedImage(painted, 1)));
    top->presets.insert(QStringLiteral("mask"), images);

    // The starting text differs from the expected result, so the last check passes only if
    // cacheKey() returned and its result was assigned.
    QString key = QStringLiteral("unset");
    EXPECT_NO_THROW(key = Tev::RenderableBase::RenderableCacheController::cacheKey(asset->ownReference(), 10, 0));
    EXPECT_EQ(key, QString());
}
