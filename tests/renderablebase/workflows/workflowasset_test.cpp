// Workflow assets: initialisation, ids, loading real and damaged workflow
// files, and the debug text.
#include "RenderableTestSupport.h"

#include "renderablebase/RenderableBaseLogger.h"
#include "renderablebase/workflows/WorkflowAsset.h"
#include "renderablebase/workflows/WorkflowControl.h"
#include "renderablebase/workflows/WorkflowData.h"

#include "core/Exception.h"
#include "core/files/FileUtils.h"

#include "support/LogCapture.h"

#include <random>

namespace {

using namespace Tev::RenderableBase;
using WorkflowControl::metallicRoughnessWorkflow;
using WorkflowControl::specularGlossinessWorkflow;
using ParameterError = Tev::Exception::Exception<1, Tev::Exception::ParameterException>;
using InternalError = Tev::Exception::Exception<1, Tev::Exception::InternalException>;

class WorkflowAssetTest : public ::testing::Test {
protected:
    void SetUp() override { RenderableTest::registerAll(); }

    // Writes one of the workflows in its stored form and returns the path, giving the tests a real
    // file to load or to damage.
    QString writeBuiltIn(const WorkflowData& workflow, const QString& name)
    {
        const QString path = folder.filePath(name);
        Tev::Data::saveObjectToFile(workflow, QUrl::fromLocalFile(path));
        return path;
    }

    // Removed with its contents when the fixture is destroyed. Each test has its own fixture, so
    // equal file names in different tests cannot collide.
    QTemporaryDir folder;
};

TEST_F(WorkflowAssetTest, InitialisingGivesANameAndAPrivateCopy)
{
    WorkflowAsset asset;
    EXPECT_EQ(asset.assetTypeName(), QStringLiteral("Tev::RenderableBase::WorkflowAsset"));
    EXPECT_EQ(asset.workflowData(), nullptr);
    EXPECT_EQ(asset.debugInfo(), QStringList{QStringLiteral("(null)")});

    // Capturing starts before the first initialisation, so the empty log below shows that a first
    // call gives no warning and that the later line belongs to the second call.
    Tev::Test::LogCapture log(renderableBaseLogger());
    asset.initWorkflowAsset(QStringLiteral("PBR Specular / Glossiness"), specularGlossinessWorkflow());
    EXPECT_TRUE(log.lines().empty());
    WorkflowData* held = asset.workflowData();
    ASSERT_NE(held, nullptr);
    EXPECT_NE(held, &specularGlossinessWorkflow());
    // The asset is the parent of the copy and so deletes it through Qt's object tree; callers of
    // workflowData() must not delete it.
    EXPECT_EQ(held->parent(), &asset);
    EXPECT_TRUE(held->isEqual(specularGlossinessWorkflow()));
    EXPECT_EQ(asset.name.value(), QStringLiteral("PBR Specular / Glossiness"));
    EXPECT_EQ(asset.debugInfo(), QStringList{QStringLiteral("typeNumber=1")});

    // Initialising twice is allowed: it logs a warning, then replaces name and data. The type
    // number going from 1 to 0 shows that the new description is in place.
    asset.initWorkflowAsset(QStringLiteral("Again"), metallicRoughnessWorkflow());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].severity, Tev::Logger::Warning);
    EXPECT_EQ(log.lines()[0].tag, "WorkflowAsset");
    EXPECT_EQ(log.lines()[0].message, "Tev::RenderableBase::WorkflowAsset::initWorkflowAsset(): Initializing "
                                      "already initialized workflow asset");
    EXPECT_EQ(asset.debugInfo(), QStringList{QStringLiteral("typeNumber=0")});
    // Counting the children right after the call also requires the old copy to be gone at once,
    // not merely queued for deletion by an event loop.
    EXPECT_EQ(asset.findChildren<WorkflowData*>().size(), 1) << "the old copy is released";

    log.clear();
    EXPECT_THROW(asset.initWorkflowAsset(QString(), metallicRoughnessWorkflow()),
                 ParameterError);
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines()[0].message, "Exception thrown: Tev::RenderableBase::WorkflowAsset::initWorkflowAsset(): "
                                      "Cannot initialize a WorkflowAsset with empty name.");
    // The refused call must leave the asset as it was, so the empty name has to be rejected before
    // anything is assigned.
    EXPECT_EQ(asset.name.value(), QStringLiteral("Again"));

    asset.unload();
    EXPECT_EQ(asset.workflowData(), nullptr);
    EXPECT_EQ(asset.debugInfo(), QStringList{QStringLiteral("(null)")});
}

TEST_F(WorkflowAssetTest, IdsHashTheAssetsDocumentOrItsFile)
{
    WorkflowAsset empty;
    // With neither a description nor a file URL there is nothing to hash, and the call throws
    // instead of returning an empty id.
    EXPECT_THROW(empty.generateId(), InternalError);

    const QString path = writeBuiltIn(metallicRoughnessWorkflow(), QStringLiteral("MetallicRoughness.json"));
    WorkflowAsset fromFile;
    fromFile.assetExternalFileURL = QUrl::fromLocalFile(path);
    EXPECT_EQ(fromFile.generateId(), Tev::CrucBase::FileUtils::hashFile(path));

    // The file URL stays set, but from here on the asset holds a description, and the id comes
    // from its serialised document instead of the file.
    fromFile.initWorkflowAsset(QStringLiteral("PBR Metallic / Roughness"), metallicRoughnessWorkflow());
    // Rebuilds by hand the document that the id is computed from: the asset's fields below a
    // "CrucivelObject" node. Changing the stored form of an asset therefore changes its ids as
    // well.
    Tev::Data::Serialization::Node document;
    Tev::Data::Serialization::Node root = document.subnode(QStringLiteral("CrucivelObject"));
    Tev::Data::serializeObjectFields(root, fromFile);
    EXPECT_TRUE(document.toByteArray().contains(R"("className":"Tev::RenderableBase::WorkflowAsset","classVersion":100)"));
    const QByteArray id = fromFile.generateId();
    EXPECT_EQ(id.size(), 16);
    EXPECT_EQ(id, Tev::CrucBase::FileUtils::hashBytes(document.toByteArray()));
    // The name is one of the serialised fields, so renaming alone gives another id even though the
    // workflow is unchanged.
    fromFile.name = QStringLiteral("Renamed");
    EXPECT_NE(fromFile.generateId(), id);
}

TEST_F(WorkflowAssetTest, LoadReadsTheFileOnceAndKeepsAHeldDescription)
{
    const QString path = writeBuiltIn(specularGlossinessWorkflow(), QStringLiteral("SpecularGlossiness.json"));
    WorkflowAsset asset;
    asset.assetExternalFileURL = QUrl::fromLocalFile(path);
    asset.load();
    ASSERT_NE(asset.workflowData(), nullptr);
    EXPECT_TRUE(asset.workflowData()->isEqual(specularGlossinessWorkflow()));
    EXPECT_EQ(asset.workflowData()->thread(), asset.thread());
    // The pointer is kept to compare identity: a second load() must leave the same object in
    // place, so pointers handed out earlier stay valid.
    WorkflowData* first = asset.workflowData();
    asset.load();
    EXPECT_EQ(asset.workflowData(), first) << "nothing is read again";

    // A backup of the file is preferred when it exists.
    const QString backup = writeBuiltIn(metallicRoughnessWorkflow(), QStringLiteral("backup.json"));
    WorkflowAsset backedUp;
    backedUp.assetExternalFileURL = QUrl::fromLocalFile(path);
    // The two files hold different workflows, so the type number tells which one was read: 1 would
    // mean the main file, 0 means the backup.
    backedUp.assetExternalFileBackupURL = QUrl::fromLocalFile(backup);
    backedUp.load();
    ASSERT_NE(backedUp.workflowData(), nullptr);
    EXPECT_EQ(backedUp.workflowData()->typeNumber.value(), 0u);
}

TEST_F(WorkflowAssetTest, DamagedDocumentsLeaveTheAssetUnloadedWithAnError)
{
    const QString good = writeBuiltIn(metallicRoughnessWorkflow(), QStringLiteral("good.json"));
    const QByteArray text = RenderableTest::readWholeFile(good);
    ASSERT_FALSE(text.isEmpty());
    // The fixed seed makes the generator repeat the same sequence, so a failing input turns up
    // again on the next run.
    std::mt19937 random(85);
    std::vector<QByteArray> inputs{QByteArray(), "{}", "[]", "{\"CrucivelObject\":null}",
                                   "{\"CrucivelObject\":{\"className\":\"Tev::RenderableBase::WorkflowChannel\"}}"};
    // Cuts the document at 0, 7, 14 and so on bytes, which ends it inside names, values and
    // nesting alike.
    for (int length = 0; length < text.size(); length += 7)
        inputs.push_back(text.left(length));
    for (int i = 0; i < 300; ++i) {
        QByteArray mutated = text;
        const int flips = 1 + int(random() % 4);
        // Overwrites one to four bytes with characters that mostly carry meaning in JSON. The
        // literal has 12 characters, so the index never reaches its terminating null. A write may
        // hit the same place twice or put back the byte already there, so a mutated document can
        // still be intact.
        for (int f = 0; f < flips; ++f)
            mutated[int(random() % uint32_t(mutated.size()))] = char("{}[]\":,0a-9 "[random() % 12]);
        inputs.push_back(mutated);
    }
    const QString path = folder.filePath(QStringLiteral("damaged.json"));
    int refused = 0;
    for (const QByteArray& input : inputs) {
        RenderableTest::writeWholeFile(path, input);
        Tev::Test::LogCapture log(renderableBaseLogger());
        WorkflowAsset asset;
        asset.assetExternalFileURL = QUrl::fromLocalFile(path);
        asset.load();
        // Some mutations still leave a readable workflow, and loading it is a valid outcome. Only
        // refused inputs have to meet the log checks below.
        if (asset.workflowData())
            continue;
        ++refused;
        ASSERT_FALSE(log.lines().empty()) << input.constData();
        EXPECT_EQ(log.lines().back().severity, Tev::Logger::Error);
        EXPECT_EQ(log.lines().back().tag, "WorkflowAsset");
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix and leaves the rest of the message open.
        EXPECT_EQ(log.lines().back().message.rfind("Tev::RenderableBase::WorkflowAsset::load(): ", 0), 0u);
    }
    // Guards against an empty success: if nearly all inputs loaded, the checks in the loop would
    // hardly ever run and the test would still pass.
    EXPECT_GT(refused, 100);

    WorkflowAsset missing;
    missing.assetExternalFileURL = QUrl::fromLocalFile(folder.filePath(QStringLiteral("none.json")));
    // A file that does not exist must not make load() throw; the asset just stays without a
    // description.
    missing.load();
    EXPECT_EQ(missing.workflowData(), nullptr);
}

} // namespace
