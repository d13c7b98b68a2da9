// Workflow files and their assets in a real database: the built-in
// workflows with their collection and the default, written workflows as new
// assets, found assets and new versions, file names, and a workflows folder
// that cannot be written.
#include "RenderableTestSupport.h"

#include "renderablebase/RenderableBaseLogger.h"
#include "renderablebase/workflows/WorkflowAsset.h"
#include "renderablebase/workflows/WorkflowControl.h"
#include "renderablebase/workflows/WorkflowData.h"

#include "assets/AssetDatabaseService.h"
#include "assets/MetaData.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"

#include "support/LogCapture.h"

#include <QDateTime>

namespace {

using namespace Tev::RenderableBase;
using Tev::Assets::AssetDatabaseService;
using Tev::Assets::AssetReference;

// Each test gets its own fixture object, and so its own data folder. The database service is a
// single shared instance, so SetUp and TearDown have to close it to keep one test's assets out of
// the next.
class WorkflowControlTest : public ::testing::Test {
protected:
    // The service is closed first because an earlier test may have left it loaded, and the load
    // then happens with this test's folder in place. The remembered default is dropped last, since
    // a reference kept from a previous database would otherwise be handed out again.
    void SetUp() override
    {
        RenderableTest::registerAll();
        service = AssetDatabaseService::instance();
        service->close();
        ASSERT_TRUE(service->load());
        WorkflowControl::clearDefaultWorkflowReference();
    }
    // The remembered reference belongs to the open database, so it is forgotten before the
    // database closes.
    void TearDown() override
    {
        WorkflowControl::clearDefaultWorkflowReference();
        service->close();
    }

    // Gives null when the asset is of another type, which is why callers assert the result before
    // using it.
    WorkflowAsset* assetOf(const AssetReference* reference)
    {
        return qobject_cast<WorkflowAsset*>(service->getAsset(reference));
    }
    Tev::Assets::CollectionAsset* builtInCollection()
    {
        return qobject_cast<Tev::Assets::CollectionAsset*>(
            service->getAssetById(QByteArrayLiteral("collection://crucivel_workflows")));
    }
    // An empty name yields the folder path with its trailing slash; callers that need the bare
    // folder chop that last character.
    QString workflowFile(const QString& name) const
    {
        return data.path() + QStringLiteral("/SorbexTests/SorbexCrucivelTests/workflows/") + name;
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so the folder
    // outlasts the open database.
    RenderableTest::ScopedDataFolder data;
    AssetDatabaseService* service = nullptr;
};

TEST_F(WorkflowControlTest, BuiltInWorkflowFilesReadBackEqualAndJoinTheirCollection)
{
    EXPECT_EQ(WorkflowControl::workflowsFolderPath(), workflowFile(QString()).chopped(1));
    // Asking for the default is what writes the built-in files and fills their collection; the
    // rest of the test looks at the results of this one call.
    AssetReference* reference = WorkflowControl::defaultWorkflowReference();
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(WorkflowControl::defaultWorkflowReference(), reference) << "remembered";
    WorkflowAsset* metalRough = assetOf(reference);
    ASSERT_NE(metalRough, nullptr);
    EXPECT_EQ(metalRough->name.value(), QStringLiteral("PBR Metallic / Roughness"));

    struct Built {
        const char* file;
        const WorkflowData& description;
    };
    // Both descriptions are bound by reference to the shared built-in objects, so nothing is
    // copied and the comparisons run against the originals.
    for (const Built& built : {Built{"MetallicRoughness.json", WorkflowControl::metallicRoughnessWorkflow()},
                               Built{"SpecularGlossiness.json", WorkflowControl::specularGlossinessWorkflow()}}) {
        const QString path = workflowFile(QString::fromLatin1(built.file));
        ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        WorkflowData back;
        // Loading into a fresh object makes the comparison speak for the file on disk and not for
        // a description still in memory.
        Tev::Data::loadObjectFromFile(QUrl::fromLocalFile(path), back);
        EXPECT_TRUE(back.isEqual(built.description)) << built.file;
        AssetReference* known = service->getReferenceByUrl(QUrl::fromLocalFile(path));
        ASSERT_NE(known, nullptr) << built.file;
        EXPECT_TRUE(assetOf(known)->workflowData()->isEqual(built.description));
    }

    Tev::Assets::CollectionAsset* collection = builtInCollection();
    ASSERT_NE(collection, nullptr);
    ASSERT_EQ(collection->assetCount(), 2);
    EXPECT_TRUE(Tev::Assets::CollectionControl::containsAsset(collection, reference));
    // Kept for its address: a second initialisation would give the asset another description
    // object, as the rename in the next test shows.
    const WorkflowData* held = metalRough->workflowData();

    // Every start rewrites the files; equal content finds the same assets, kept as they are.
    WorkflowControl::createBuiltInWorkflows();
    // Still two members, so running the creation again adds no duplicates.
    EXPECT_EQ(builtInCollection()->assetCount(), 2);
    EXPECT_EQ(assetOf(reference), metalRough);
    EXPECT_EQ(metalRough->workflowData(), held) << "not initialised again";
}

TEST_F(WorkflowControlTest, WrittenWorkflowsBecomeNewAssetsFoundAssetsOrNewVersions)
{
    // The built-in description is const and shared, so the test changes a clone. With a null
    // parent, the unique_ptr is its only owner.
    std::unique_ptr<WorkflowData> mine(WorkflowControl::specularGlossinessWorkflow().cloneWorkflow(nullptr));
    // One second of slack allows for a date stored in whole seconds: a write at 12:00:05.7 stored
    // as 12:00:05 is still later than 12:00:04.7.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);

    // A new file: a new asset named and initialised, its update date now.
    AssetReference* created = WorkflowControl::createWorkflowReference(*mine, QStringLiteral("Mine"),
                                                                       QStringLiteral("Mine"), true);
    ASSERT_NE(created, nullptr);
    // Later steps compare ids, because a repeated call need not return the same reference object.
    const QByteArray firstId = created->id();
    WorkflowAsset* asset = assetOf(created);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->name.value(), QStringLiteral("Mine"));
    ASSERT_NE(asset->workflowData(), nullptr);
    // The asset is the parent of its description, so it holds an object of its own and not the
    // parentless clone passed in.
    EXPECT_EQ(asset->workflowData()->parent(), asset);
    EXPECT_EQ(asset->assetExternalFileURL.value(), QUrl::fromLocalFile(workflowFile(QStringLiteral("Mine.json"))));
    Tev::Assets::MetaData* metaData = service->getMetaData(created);
    ASSERT_NE(metaData, nullptr);
    EXPECT_GE(metaData->getItem(QStringLiteral("Update date"))->value.value().toDateTime(), before);

    // The same content again: the asset is found and keeps its description.
    const WorkflowData* held = asset->workflowData();
    AssetReference* found = WorkflowControl::createWorkflowReference(*mine, QStringLiteral("Mine"),
                                                                     QStringLiteral("Mine"), true);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->id(), firstId);
    EXPECT_EQ(asset->workflowData(), held);
    // Found under another name: initialised again with that name.
    WorkflowControl::createWorkflowReference(*mine, QStringLiteral("Renamed"), QStringLiteral("Mine"), true);
    EXPECT_EQ(asset->name.value(), QStringLiteral("Renamed"));
    EXPECT_NE(asset->workflowData(), held);

    // Other content in the same file: a new version of the known file.
    mine->normalFormat = WorkflowData::OpenGL;
    // Name, file and overwrite flag are the same as in the first call; only the content differs,
    // and that alone must lead to a new asset.
    AssetReference* version = WorkflowControl::createWorkflowReference(*mine, QStringLiteral("Mine"),
                                                                       QStringLiteral("Mine"), true);
    ASSERT_NE(version, nullptr);
    EXPECT_NE(version->id(), firstId);
    WorkflowAsset* newer = assetOf(version);
    ASSERT_NE(newer, nullptr);
    EXPECT_EQ(newer->workflowData()->normalFormat.value(), WorkflowData::OpenGL);
    // The older asset stays in the database and points to its successor. The null check has to
    // stop the test here, as the next line follows the pointer.
    ASSERT_NE(asset->nextVersion.value(), nullptr);
    EXPECT_EQ(asset->nextVersion->id(), version->id());
    EXPECT_GE(service->getMetaData(version)->getItem(QStringLiteral("Update date"))->value.value().toDateTime(), before);
}

TEST_F(WorkflowControlTest, FileNamesAreMadeSafeAndExistingFilesKeptWithoutOverwrite)
{
    const WorkflowData& metalRough = WorkflowControl::metallicRoughnessWorkflow();
    const WorkflowData& specGloss = WorkflowControl::specularGlossinessWorkflow();
    struct Case {
        const char* baseName;
        bool overwrite;
        const WorkflowData& description;
        const char* file;
    };
    // The order of the rows matters: the first creates Ours.json, so the second finds it taken and
    // moves to _001, and the third counts on from its own suffix to _002 and not to _001_001. The
    // others replace separators with x, which keeps "../up" inside the folder, fill in an empty
    // name and prefix a name reserved on Windows.
    const Case cases[] = {
        {"Ours", true, metalRough, "Ours.json"},
        {"Ours", false, specGloss, "Ours_001.json"},
        {"Ours_001", false, specGloss, "Ours_002.json"},
        {"a/b:c", true, metalRough, "axbxc.json"},
        {"../up", true, metalRough, "..xup.json"},
        {"", true, metalRough, "file.json"},
        {"CON", true, metalRough, "_CON.json"},
    };
    for (const Case& test : cases) {
        ASSERT_NE(WorkflowControl::createWorkflowReference(test.description, QStringLiteral("Named"),
                                                           QString::fromLatin1(test.baseName), test.overwrite),
                  nullptr)
            << test.baseName;
        WorkflowData back;
        Tev::Data::loadObjectFromFile(QUrl::fromLocalFile(workflowFile(QString::fromLatin1(test.file))), back);
        EXPECT_TRUE(back.isEqual(test.description)) << test.file;
    }
    WorkflowData first;
    Tev::Data::loadObjectFromFile(QUrl::fromLocalFile(workflowFile(QStringLiteral("Ours.json"))), first);
    EXPECT_TRUE(first.isEqual(metalRough)) << "never replaced without overwrite";
    // Seven rows give seven files, so no row replaced another's. The Hidden filter is needed
    // because "..xup.json" starts with a dot and would be left out of the listing on Unix.
    EXPECT_EQ(QDir(workflowFile(QString())).entryList(QDir::Files | QDir::Hidden).size(), 7);

    // Overwriting replaces the same file.
    WorkflowControl::createWorkflowReference(specGloss, QStringLiteral("Named"), QStringLiteral("Ours"), true);
    Tev::Data::loadObjectFromFile(QUrl::fromLocalFile(workflowFile(QStringLiteral("Ours.json"))), first);
    EXPECT_TRUE(first.isEqual(specGloss));
    EXPECT_EQ(QDir(workflowFile(QString())).entryList(QDir::Files | QDir::Hidden).size(), 7);
}

TEST_F(WorkflowControlTest, AnUnwritableBuiltInWorkflowIsNeitherDefaultNorMemberUntilAWriteSucceeds)
{
    // An ordinary file takes the folder's path, so the folder cannot be created and both writes
    // must fail.
    const QString folder = workflowFile(QString()).chopped(1);
    RenderableTest::writeWholeFile(folder, "a file where the folder should be");
    Tev::Test::LogCapture log(renderableBaseLogger());
    EXPECT_EQ(WorkflowControl::defaultWorkflowReference(), nullptr);
    // Has to be fatal, as the checks below index the first line.
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines()[0].tag, "WorkflowControl");
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the error text after it open.
    EXPECT_EQ(log.lines()[0].message.rfind(
                  "Tev::RenderableBase::WorkflowControl::createWorkflowReference(): Serialisation error ", 0),
              0u);
    EXPECT_EQ(log.lines()[0].message.back(), '\n');
    // The collection is made even when no workflow could be written; it just stays empty.
    ASSERT_NE(builtInCollection(), nullptr);
    EXPECT_EQ(builtInCollection()->assetCount(), 0);

    ASSERT_TRUE(QFile::remove(folder));
    // The failure must not be remembered: once the obstacle is gone, the same call writes both
    // workflows and adds them to the existing collection.
    AssetReference* reference = WorkflowControl::defaultWorkflowReference();
    ASSERT_NE(reference, nullptr) << "the next call tries again";
    EXPECT_EQ(builtInCollection()->assetCount(), 2);
}

} // namespace
