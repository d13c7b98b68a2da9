// The asset utilities' linked folders, resources pre-configuration, projects
// and database backup, over a real database in a temporary data home.
#include "../materialutils/MaterialUtilsTestKit.h"

#include "assetutils/AssetUtils.h"
#include "assetutils/AssetUtilsLogger.h"
#include "support/LogCapture.h"

#include "assets/MetaData.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"
#include "assets/projects/ProjectControl.h"
#include "materialutils/collections/MaterialCollectionControl.h"
#include "renderablebase/workflows/WorkflowControl.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Tev::Assets::AssetReference;
using Tev::Assets::CollectionAsset;
using Tev::Assets::LinkedCollectionAsset;
using Tev::CrucGUI::AssetUtils;
namespace MaterialCollectionControl = Tev::MaterialUtils::MaterialCollectionControl;

namespace {

const std::string Prefix = "Tev::CrucGUI::AssetUtils::";

class LinkedFolders : public ::testing::Test {
protected:
    QUrl folderUrl(const QString& name)
    {
        const QString path = QDir(folder.path()).filePath(name);
        QDir().mkpath(path);
        return QUrl::fromLocalFile(path);
    }
    LinkedCollectionAsset* linked(AssetReference* reference)
    {
        return qobject_cast<LinkedCollectionAsset*>(library.service().getAsset(reference));
    }

    MaterialUtilsTest::Library library;
    QTemporaryDir folder;
    AssetUtils utils;
};

TEST_F(LinkedFolders, AFolderBecomesAnActiveLinkedCollection)
{
    AssetReference* parent = AssetUtils::getLinkedFoldersCollectionRef();
    const QUrl wood = folderUrl(QStringLiteral("Wood"));
    AssetReference* reference = utils.addLinkedCollection(parent, QString(), wood, false);
    ASSERT_NE(reference, nullptr);
    LinkedCollectionAsset* collection = linked(reference);
    ASSERT_NE(collection, nullptr);
    EXPECT_EQ(collection->name.value(), QStringLiteral("Wood"));
    EXPECT_EQ(collection->filter.value(), QStringLiteral("material"));
    EXPECT_EQ(collection->folderUrl.value(), wood);
    EXPECT_TRUE(Tev::Assets::CollectionControl::containsAsset(MaterialCollectionControl::getActiveLinkedCollectionsRoot(),
                                                              reference));
    EXPECT_EQ(utils.addLinkedCollection(parent, QString(), wood, false), reference);

    Tev::Test::LogCapture log(Tev::CrucGUI::assetUtilsLogger());
    CollectionAsset* parentCollection = library.service().getCollectionAsset(parent->id());
    EXPECT_EQ(utils.addLinkedCollection(parent, QString(), wood, true), nullptr);
    EXPECT_EQ(utils.addLinkedCollection(nullptr, QStringLiteral("Wood"), wood, false), nullptr);
    EXPECT_EQ(utils.addLinkedCollection(parent, QStringLiteral("Wood"), QUrl(), false), nullptr);
    const CollectionAsset plain;
    utils.syncLinkedCollection(parent);
    const std::vector<std::string> expected{
        Prefix + "addLinkedCollection(): failed to get or create LinkedCollection named Wood linked to " +
            wood.toString().toStdString() + " in " + parentCollection->debugString().toStdString() +
            " because getOrCreateLinkedCollection(): Cannot change attributes when getting a collection",
        Prefix + "addLinkedCollection(): cannot create linked collection Wood to folder " +
            wood.toString().toStdString() + " because the parent collection if a null reference.",
        Prefix + "addLinkedCollection(): cannot create linked collection Wood because the folder url is empty.",
        Prefix + "syncLinkedCollection(): cannot find the linked collection asset" + parent->toString().toStdString(),
    };
    EXPECT_EQ(log.messages(), expected);

    utils.removeWatchedCollection(parent, reference);
    EXPECT_EQ(parentCollection->assetCount(), 0);
    EXPECT_FALSE(Tev::Assets::CollectionControl::containsAsset(
        MaterialCollectionControl::getActiveLinkedCollectionsRoot(), reference));
}

TEST_F(LinkedFolders, PreConfigurationIsAppliedAndExported)
{
    AssetReference* parent = AssetUtils::getLinkedFoldersCollectionRef();
    CollectionAsset* linkedFolders = library.service().getCollectionAsset(parent->id());
    ASSERT_NE(linkedFolders, nullptr);

    Tev::Settings::ResourcesPreConfiguration empty;
    utils.exportPreConfiguration(empty);
    EXPECT_FALSE(empty.linkedLocalFolders.has_value());

    const QUrl stone = folderUrl(QStringLiteral("Stone"));
    const QUrl wood = folderUrl(QStringLiteral("Wood"));
    Tev::Settings::ResourcesPreConfiguration configuration;
    configuration.linkedLocalFolders = std::vector<Tev::Settings::LinkedLocalFolder>{
        {stone.toLocalFile().toStdString(), std::nullopt, false},
        {wood.toLocalFile().toStdString(), std::string("My wood"), true},
    };
    utils.applyPreConfiguration(configuration);
    EXPECT_EQ(MaterialUtilsTest::memberNames(*linkedFolders), (QStringList{"Stone", "My wood"}));
    EXPECT_TRUE(linked(linkedFolders->collectionAssetAssets.values().at(1))->recursive.value());

    Tev::Settings::ResourcesPreConfiguration exported;
    utils.exportPreConfiguration(exported);
    ASSERT_TRUE(exported.linkedLocalFolders.has_value());
    const std::vector<Tev::Settings::LinkedLocalFolder> expected{
        {stone.toLocalFile().toStdString(), std::string("Stone"), false},
        {wood.toLocalFile().toStdString(), std::string("My wood"), true},
    };
    EXPECT_EQ(*exported.linkedLocalFolders, expected);

    // Without a list nothing changes; an empty list empties the collection.
    utils.applyPreConfiguration(Tev::Settings::ResourcesPreConfiguration{});
    EXPECT_EQ(linkedFolders->assetCount(), 2);
    Tev::Settings::ResourcesPreConfiguration none;
    none.linkedLocalFolders = std::vector<Tev::Settings::LinkedLocalFolder>{};
    utils.applyPreConfiguration(none);
    EXPECT_EQ(linkedFolders->assetCount(), 0);
}

TEST_F(LinkedFolders, ExportSkipsChildrenThatAreNotLinked)
{
    AssetReference* parent = AssetUtils::getLinkedFoldersCollectionRef();
    const QUrl stone = folderUrl(QStringLiteral("Stone"));
    ASSERT_NE(utils.addLinkedCollection(parent, QString(), stone, false), nullptr);
    CollectionAsset* plain = library.collection("plain");
    utils.addAssetToCollection(parent, plain->ownReference());
    Tev::Test::LogCapture log(Tev::CrucGUI::assetUtilsLogger());
    Tev::Settings::ResourcesPreConfiguration exported;
    utils.exportPreConfiguration(exported);
    ASSERT_TRUE(exported.linkedLocalFolders.has_value());
    ASSERT_EQ(exported.linkedLocalFolders->size(), 1u);
    EXPECT_EQ(exported.linkedLocalFolders->front().path, stone.toLocalFile().toStdString());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].severity, Tev::Logger::Warning);
}

TEST_F(LinkedFolders, ProjectsGetAuthorAndDescription)
{
    Tev::Assets::registerProjectTypes();
    AssetReference* workflow = Tev::RenderableBase::WorkflowControl::defaultWorkflowReference();
    ASSERT_NE(workflow, nullptr);
    AssetReference* project = utils.createProject(QStringLiteral("Rock"), QStringLiteral("Granite boulders"),
                                                  QStringLiteral("Ada"), workflow);
    ASSERT_NE(project, nullptr);
    Tev::Assets::MetaData* metaData = library.service().getMetaData(project);
    ASSERT_NE(metaData, nullptr);
    for (const auto& [item, value] : std::vector<std::pair<QString, QString>>{
             {QStringLiteral("Author"), QStringLiteral("Ada")},
             {QStringLiteral("Description"), QStringLiteral("Granite boulders")}}) {
        Tev::Assets::MetaDataItem* entry = metaData->getItem(item);
        ASSERT_NE(entry, nullptr) << item.toStdString();
        EXPECT_EQ(entry->value.value().toString(), value);
        EXPECT_TRUE(entry->modifiedByUser.value());
    }
    AssetReference* bare = utils.createProject(QStringLiteral("Bare"), QString(), QString(), workflow);
    ASSERT_NE(bare, nullptr);
    Tev::Assets::MetaDataItem* author = library.service().getMetaData(bare)->getItem(QStringLiteral("Author"));
    EXPECT_TRUE(!author || !author->modifiedByUser.value());

    Tev::Test::LogCapture log(Tev::CrucGUI::assetUtilsLogger());
    EXPECT_EQ(utils.createProject(QStringLiteral("None"), QString(), QString(), nullptr), nullptr);
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{Prefix + "createProject(): cannot create a project with a null workflow."});
}

TEST_F(LinkedFolders, BackupMovesTheDatabaseFileAside)
{
    library.service().requestSave(library.collection("kept"));
    QString file;
    ASSERT_TRUE(MaterialUtilsTest::waitUntil([&] {
        QDirIterator it(library.folder(), QStringList{QStringLiteral("*.json")}, QDir::Files,
                        QDirIterator::Subdirectories);
        file = it.hasNext() ? it.next() : QString();
        return !file.isEmpty();
    }));
    const QString dataFolder = QFileInfo(file).absolutePath();
    const QString name = QFileInfo(file).fileName();
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    utils.backupDatabase();
    EXPECT_FALSE(QFileInfo::exists(QDir(dataFolder).filePath(name)));
    const QStringList moved = QDir(dataFolder).entryList(QStringList{name + QStringLiteral(".bak.*")});
    ASSERT_EQ(moved.size(), 1);
    QDateTime stamp = QDateTime::fromString(moved.front().mid(name.size() + 5), QStringLiteral("yyyy.MM.dd.HH.mm.ss"));
    stamp.setTimeSpec(Qt::UTC);
    EXPECT_TRUE(stamp.isValid()) << moved.front().toStdString();
    EXPECT_GE(stamp, before.addSecs(-1));
    EXPECT_LE(stamp, QDateTime::currentDateTimeUtc().addSecs(1));
}

} // namespace

namespace {

TEST_F(LinkedFolders, DefaultExportPresetsAreOneLinkedCollectionOfFilters)
{
    AssetReference* presets = AssetUtils::getDefaultExportPresetsCollectionRef();
    ASSERT_NE(presets, nullptr);
    EXPECT_EQ(AssetUtils::getDefaultExportPresetsCollectionRef(), presets);
    LinkedCollectionAsset* collection = linked(presets);
    ASSERT_NE(collection, nullptr);
    EXPECT_EQ(collection->name.value(), QStringLiteral("Default export presets"));
    EXPECT_EQ(collection->filter.value(), QStringLiteral("filter"));
    EXPECT_FALSE(collection->recursive.value());
    EXPECT_EQ(QFileInfo(collection->folderUrl.value().toLocalFile()).fileName(), QStringLiteral("ExportPresets"));
    EXPECT_TRUE(utils.collectionContainsAsset(AssetUtils::getInternalLinkedCollectionRef(), presets));
    EXPECT_FALSE(Tev::Assets::CollectionControl::containsAsset(
        MaterialCollectionControl::getActiveLinkedCollectionsRoot(), presets));
}

} // namespace

namespace {

// A pre-configuration file given on the command line reaches a new AssetUtils.
TEST(AssetUtilsPreConfiguration, ARequestIsAppliedOnConstruction)
{
    MaterialUtilsTest::Library library;
    QTemporaryDir folder;
    const QString stone = QDir(folder.path()).filePath(QStringLiteral("Stone"));
    ASSERT_TRUE(QDir().mkpath(stone));
    const QString file = QDir(folder.path()).filePath(QStringLiteral("resources.json"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QStringLiteral("{\"linkedLocalFolders\": [{\"path\": \"%1\"}]}").arg(stone).toUtf8());
    out.close();
    Tev::Settings::setResourcesPreConfigurationRequest(true, false, QUrl::fromLocalFile(file));
    ASSERT_NE(Tev::Settings::resourcesPreConfigurationRequest(), nullptr);
    {
        AssetUtils utils;
    }
    Tev::Settings::releaseResourcesPreConfigurationRequest();
    CollectionAsset* linkedFolders =
        library.service().getCollectionAsset(AssetUtils::getLinkedFoldersCollectionRef()->id());
    EXPECT_EQ(MaterialUtilsTest::memberNames(*linkedFolders), QStringList{"Stone"});
}

} // namespace
