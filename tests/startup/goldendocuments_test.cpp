// The documents the records write: golden files holding exactly the record
// keys and class names of the design are read by the records, written again
// and compared member by member; the written document reads back unchanged.
#include "assets/AssetDatabase.h"
#include "assets/projects/ProjectAsset.h"
#include "assets/collections/CollectionAsset.h"
#include "data/serialization/ClassRegistry.h"
#include "data/serialization/ObjectSerialization.h"
#include "assets/materialutils/export/tasks/ExportTaskData.h"
#include "metacompositing/tree/Tree.h"
#include "metacompositing/tree/TreeNode.h"
#include "renderablebase/descriptions/IODesc.h"
#include "renderablebase/descriptions/ParameterDesc.h"
#include "renderablebase/descriptions/RenderableIODesc.h"
#include "renderablebase/presets/RenderablePreset.h"
#include "renderablebase/workflows/WorkflowData.h"
#include "settings/UserSettingsDataObject.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

// The directory macro is a string literal joined to "/startup" at compile time, so it has to be
// defined as a quoted path by the build.
QString goldenPath(const char* name)
{
    return QDir(QStringLiteral(TEV_TEST_DATA_DIR "/startup")).filePath(QString::fromLatin1(name));
}

// Gives a null value for a file that can't be opened, for text that isn't JSON and for a document
// whose top is an array. Two failed reads would therefore compare equal, so a caller has to make
// sure that one side is an object first, as roundTrip does.
QJsonValue readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonValue();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // A failed parse gives a null document, which is no object, so the error needs no check of its
    // own.
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue();
}

// Every difference between two documents, each with the path of its member.
void collectDifferences(const QJsonValue& expected, const QJsonValue& actual, const QString& path,
                        QStringList& differences)
{
    // Kinds come first, since the conversions below would turn a value of another kind into an
    // empty object or array and report misleading differences.
    if (expected.type() != actual.type()) {
        differences << path + QStringLiteral(": member kinds differ");
        return;
    }
    if (expected.isObject()) {
        const QJsonObject e = expected.toObject();
        const QJsonObject a = actual.toObject();
        // The first pass goes through the expected members: it finds the missing ones and compares
        // the values of those present in both. Members are matched by key, so their order in the
        // file doesn't matter.
        for (auto it = e.begin(); it != e.end(); ++it) {
            if (!a.contains(it.key()))
                differences << path + QLatin1Char('/') + it.key() + QStringLiteral(": missing");
            else
                collectDifferences(it.value(), a.value(it.key()), path + QLatin1Char('/') + it.key(), differences);
        }
        // The second pass looks only for keys the expected document lacks; the shared ones have
        // been compared already.
        for (auto it = a.begin(); it != a.end(); ++it) {
            if (!e.contains(it.key()))
                differences << path + QLatin1Char('/') + it.key() + QStringLiteral(": not expected");
        }
        return;
    }
    if (expected.isArray()) {
        const QJsonArray e = expected.toArray();
        const QJsonArray a = actual.toArray();
        // With different lengths the elements are not compared one by one: a single element
        // inserted in front would otherwise report every later one as changed. Unlike the members
        // of an object, elements must keep their order.
        if (e.size() != a.size()) {
            differences << path + QStringLiteral(": %1 elements instead of %2").arg(a.size()).arg(e.size());
            return;
        }
        for (int i = 0; i < e.size(); ++i)
            collectDifferences(e[i], a[i], path + QStringLiteral("[%1]").arg(i), differences);
        return;
    }
    if (expected != actual) {
        // QJsonDocument holds only an object or an array, so each value is wrapped in an array to
        // be printed. A 5 in place of a 4 reads "/Fields/id: [5] instead of [4]".
        differences << path + QStringLiteral(": ") + QString::fromUtf8(QJsonDocument(QJsonArray{actual}).toJson(QJsonDocument::Compact)) +
                           QStringLiteral(" instead of ") +
                           QString::fromUtf8(QJsonDocument(QJsonArray{expected}).toJson(QJsonDocument::Compact));
    }
}

// Returns the differences as a list so that a test can compare it with an empty one and GoogleTest
// prints them all on failure. The path starts empty, so the members at the top are shown as
// "/name".
QStringList differences(const QJsonValue& expected, const QJsonValue& actual)
{
    QStringList found;
    collectDifferences(expected, actual, QString(), found);
    return found;
}

// Turns plain literals into the sets that the tables and the tests compare with; order and
// repetition don't count.
QSet<QString> keys(std::initializer_list<const char*> names)
{
    QSet<QString> set;
    for (const char* name : names)
        set.insert(QString::fromLatin1(name));
    return set;
}

// The members each record writes under "Fields", by the class name the
// document gives it. The asset keys "hasThumbnail" and "thumbnailIsComputing"
// and the reference keys "scope" and "serializationGuard" name transient
// state: never written.
const std::map<QString, QSet<QString>>& recordKeys()
{
    // Filled by a lambda called on the spot, so that the shared key sets can be named once and the
    // table still be constant.
    static const std::map<QString, QSet<QString>> table = [] {
        // The nine keys that every asset row builds on. Adding two sets gives their union and
        // changes neither: the linked collection has 9 + 1 + 3 = 13 keys.
        const QSet<QString> asset = keys({"children", "childrenDiscovered", "dependencies", "assetExternalFileBackupURL",
                                          "assetExternalFileURL", "name", "nextVersion", "assetHash", "parentAsset"});
        const QSet<QString> collection = asset + keys({"collectionAssetAssets"});
        const QSet<QString> parameter = keys({"defaultValue", "enumValues", "group", "identifier", "label", "maxValue",
                                              "minValue", "type", "uid", "valueLabels", "visibleIf", "widget"});
        // The rows for inputs and outputs extend this set, so a key added to `parameter` is at
        // once expected of three record classes.
        const QSet<QString> io = parameter + keys({"usages"});
        const QSet<QString> graph = asset + keys({"archiveReference", "graphName", "ioDesc", "urlInPackage"});
        // Each row is the exact set: a new field that gets written must be added here, or the
        // check fails. An empty row means that "Fields" must be there with nothing in it, which is
        // not the same as a class without a row.
        std::map<QString, QSet<QString>> rows{
            {QStringLiteral("Tev::Assets::AssetDatabase"), keys({"assets", "metaDataList"})},
            {QStringLiteral("Tev::Assets::AssetReference"), keys({"debugInfo", "referenceID"})},
            {QStringLiteral("Tev::Assets::CollectionAsset"), collection},
            {QStringLiteral("Tev::Assets::LinkedCollectionAsset"),
             collection + keys({"filter", "folderUrl", "recursive"})},
            {QStringLiteral("Tev::Assets::MetaData"), keys({"assetRef", "items"})},
            {QStringLiteral("Tev::Assets::MetaDataItem"),
             keys({"enumValues", "maxValue", "minValue", "modifiedByUser", "name", "sameAsSource", "type", "value"})},
            {QStringLiteral("Tev::RenderableBase::RenderableIODesc"), keys({"inputs", "outputs", "parameters"})},
            {QStringLiteral("Tev::RenderableBase::ParameterDesc"), parameter},
            {QStringLiteral("Tev::RenderableBase::InputDesc"),
             io + keys({"alteredOutputUids", "branchNumber", "description"})},
            {QStringLiteral("Tev::RenderableBase::OutputDesc"), io + keys({"pixelFormat"})},
            {QStringLiteral("Tev::RenderableBase::RenderablePreset"), keys({"assetRef", "tweaks"})},
            {QStringLiteral("Tev::RenderableBase::WorkflowData"),
             keys({"workflowChannels", "fragmentShader", "normalFormat", "typeNumber"})},
            {QStringLiteral("Tev::Sorbex::SorbexArchiveAsset"), asset},
            {QStringLiteral("Tev::Sorbex::SorbexMaterialAsset"), graph},
            {QStringLiteral("Tev::Sorbex::SorbexFilterAsset"), graph + keys({"filterType", "filterVariationType"})},
            {QStringLiteral("Tev::SimpleAssets::RenderablePresetAsset"),
             asset + keys({"origin", "preset", "presetName"})},
            {QStringLiteral("Tev::MetaCompositing::Tree"), keys({"rootNodeId", "nodes"})},
            {QStringLiteral("Tev::Assets::ProjectAsset"),
             asset + keys({"rootCollection", "session", "usageComputationPolicies", "workflow"})},
            {QStringLiteral("Tev::CrucProject::Session"), keys({"documents"})},
            {QStringLiteral("Tev::CrucProject::Document"), keys({"assetRef", "collectionRef"})},
            {QStringLiteral("Tev::Filters::CppFilterAsset"), asset + keys({"filter"})},
            {QStringLiteral("Tev::MetaCompositing::TreeNode"),
             keys({"id", "type", "flavour", "visible", "parentId", "childrenIds", "groupNames", "presets"})},
            // Export tasks live in memory only: every field is transient.
            {QStringLiteral("Tev::MaterialUtils::ExportTaskData"), {}},
            {QStringLiteral("Tev::MaterialUtils::ExportTaskListData"), {}},
            {QStringLiteral("Tev::Settings::UserSettingsDataObject"),
             keys({"backgroundGradientBottomColor", "backgroundGradientTopColor", "cameraFov", "cameraPerspective",
                   "checkUpdatesAtStartup", "defaultMaterialsPath", "environmentLogExposure",
                   "environmentMapChosenByUser", "environmentMapPath", "environmentRotation", "environmentVisible",
                   "exportChannelEnablementStates", "exportCreateSubfolder", "exportCreateSubfolderPerMaterial",
                   "exportFilterDisplayNames", "exportFilter", "exportFormat", "exportLog2Res", "exportPath",
                   "exportUnselectedFilters", "lastOpenedProjectId", "latestIgnoredVersion", "materialNormalFormat",
                   "materialWorkflowType", "meshAOMixingMode", "meshAOPath", "meshChosenByUser",
                   "meshNormalMixingMode", "meshNormalPath", "meshPath", "assetLoadLockerCacheSize",
                   "privacySendStatistics", "renderableCacheFolderPath", "shaderDisplacementAmplitude",
                   "shaderDisplacementMode", "shaderDisplacementQuality", "shaderDoubleSidedEnabled",
                   "shaderNumberOfSamples", "shaderShadowsEnabled", "shaderShadowsNumberPerFrame",
                   "shaderShadowsOpacity", "shaderUseMipmapsForAlpha", "skipExistingFilesCheckExpirationTime",
                   "textureOffset", "textureRotation", "textureScale", "thumbnailCacheFolderPath",
                   "userEnvironmentMapPaths", "userMeshPaths", "viewportLogResolution"})},
        };
        return rows;
    }();
    return table;
}

// The value records written inline (no "Fields"), with their members.
const std::map<QString, QSet<QString>>& valueKeys()
{
    // These records have no "Fields" object, so "className" and "classVersion" stand among their
    // members and belong to the set.
    static const std::map<QString, QSet<QString>> table{
        {QStringLiteral("Tev::RenderableBase::WorkflowChannel"),
         keys({"className", "classVersion", "pixelFormat", "default", "label", "usage"})},
        {QStringLiteral("Tev::RenderableBase::Usage"), keys({"className", "classVersion", "resolvedName", "baseUsage"})},
    };
    return table;
}

// Checks every record of a document against the key table; returns the
// class names of the records seen.
QSet<QString> checkRecordKeys(const QJsonValue& value, const QString& path)
{
    QSet<QString> seen;
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        // Elements are walked with their index in the path, so a failure names the very record, as
        // in "/Fields/assets[1]".
        for (int i = 0; i < array.size(); ++i)
            seen += checkRecordKeys(array[i], path + QStringLiteral("[%1]").arg(i));
        return seen;
    }
    // Numbers, strings, booleans and null hold no records and end the descent.
    if (!value.isObject())
        return seen;
    const QJsonObject object = value.toObject();
    // Empty for an object without a class name. Such an object matches no row of the value table
    // and is just passed through.
    const QString className = object.value(QStringLiteral("className")).toString();
    // The "Fields" member is what marks an object as a record, and then its class must be known.
    // Objects without it may be plain data, so an unknown one is no failure there.
    if (object.contains(QStringLiteral("Fields"))) {
        const auto row = recordKeys().find(className);
        if (row == recordKeys().end()) {
            // Reports and goes on, so that one run shows all records of unknown classes. The class
            // is not added to the result.
            ADD_FAILURE() << path.toStdString() << ": record of unknown class " << className.toStdString();
        } else {
            seen.insert(className);
            const QStringList written = object.value(QStringLiteral("Fields")).toObject().keys();
            // Both directions at once: a key that is missing and a key that is too many each make
            // the sets differ.
            EXPECT_EQ(QSet<QString>(written.begin(), written.end()), row->second)
                << path.toStdString() << " (" << className.toStdString() << ")";
        }
    } else if (const auto row = valueKeys().find(className); row != valueKeys().end()) {
        seen.insert(className);
        // The whole object is compared here, not a "Fields" part.
        const QStringList written = object.keys();
        EXPECT_EQ(QSet<QString>(written.begin(), written.end()), row->second) << path.toStdString();
    }
    // Goes into every member, whether or not the object was a record, so records nested inside
    // "Fields" are checked in the same way.
    for (auto it = object.begin(); it != object.end(); ++it)
        seen += checkRecordKeys(it.value(), path + QLatin1Char('/') + it.key());
    return seen;
}

// Each test gets a fixture of its own, so files and results don't pass from one test to the next.
class GoldenDocuments : public ::testing::Test {
protected:
    // Reads the golden file into a new record, writes the record and reads
    // that back into another one: both writes must give the golden document.
    template <class Record>
    void roundTrip(const char* golden)
    {
        const QJsonValue expected = readJson(goldenPath(golden));
        // Guards the comparison below against a golden file that can't be read. The ASSERT leaves
        // only this function: the calling test goes on, with `seen` as it was before.
        ASSERT_TRUE(expected.isObject()) << golden;
        const QString first = folder.filePath(QStringLiteral("first.json"));
        const QString second = folder.filePath(QStringLiteral("second.json"));
        {
            // The block ends the first record's life before the second is made; what the second
            // one writes can come only from the file.
            Record record;
            Tev::Data::loadObjectFromFile(QUrl::fromLocalFile(goldenPath(golden)), record);
            Tev::Data::saveObjectToFile(record, QUrl::fromLocalFile(first));
        }
        const QJsonValue written = readJson(first);
        // Golden file against written file: finds what the record failed to read, left out or
        // added by itself.
        EXPECT_EQ(differences(expected, written), QStringList()) << golden;
        {
            Record record;
            Tev::Data::loadObjectFromFile(QUrl::fromLocalFile(first), record);
            Tev::Data::saveObjectToFile(record, QUrl::fromLocalFile(second));
        }
        // Written file against its own second writing: finds values that change each time they
        // pass through a file.
        EXPECT_EQ(differences(written, readJson(second)), QStringList()) << golden;
        // Looks at the document the record wrote, not at the golden one, and replaces the result
        // of an earlier round trip.
        seen = checkRecordKeys(written, QString());
    }

    // Removed with its files when the fixture is destroyed.
    QTemporaryDir folder;
    // The classes found by the latest roundTrip, so a test has to check it before it calls
    // roundTrip again.
    QSet<QString> seen;
};

} // namespace

TEST_F(GoldenDocuments, AssetDatabaseWithCollectionsAndMetaData)
{
    roundTrip<Tev::Assets::AssetDatabase>("assetdatabase.json");
    // An exact set: it proves that the golden file really contains every kind of record this test
    // is meant to cover.
    EXPECT_EQ(seen, keys({"Tev::Assets::AssetDatabase", "Tev::Assets::AssetReference", "Tev::Assets::CollectionAsset",
                          "Tev::Assets::LinkedCollectionAsset", "Tev::Assets::MetaData",
                          "Tev::Assets::MetaDataItem"}));

    // The database file functions write the same document.
    Tev::Assets::AssetDatabase database;
    Tev::Assets::readDatabaseFile(QUrl::fromLocalFile(goldenPath("assetdatabase.json")), database);
    // ASSERT, because the second asset is taken next.
    ASSERT_EQ(database.assets.size(), 2u);
    // The list holds assets of different classes. The cast succeeds only if the reader made this
    // one from the class name in the file; a plain collection would give null here.
    auto* linked = qobject_cast<Tev::Assets::LinkedCollectionAsset*>(database.assets[1]);
    ASSERT_TRUE(linked);
    // Single values are looked at as well, because a round trip alone would not show a value that
    // is kept in the wrong field and written back from there.
    EXPECT_EQ(linked->folderUrl.value(), QUrl(QStringLiteral("file:///scans/bricks")));
    EXPECT_EQ(linked->filter.value(), QStringLiteral("*.png"));
    EXPECT_TRUE(linked->recursive.value());
    ASSERT_EQ(database.metaDataList.size(), 1u);
    EXPECT_EQ(database.metaDataList[0]->getItem(QStringLiteral("Rating"))->value.value(), QVariant(4));
    const QString path = folder.filePath(QStringLiteral("database.json"));
    Tev::Assets::writeDatabaseFile(database, QUrl::fromLocalFile(path));
    // Compared with the golden file itself, so these two functions have to agree with the general
    // ones used by roundTrip.
    EXPECT_EQ(differences(readJson(goldenPath("assetdatabase.json")), readJson(path)), QStringList());
}

TEST_F(GoldenDocuments, RenderableDescriptions)
{
    roundTrip<Tev::RenderableBase::RenderableIODesc>("renderabledescriptions.json");
    EXPECT_EQ(seen, keys({"Tev::RenderableBase::RenderableIODesc", "Tev::RenderableBase::ParameterDesc",
                          "Tev::RenderableBase::InputDesc", "Tev::RenderableBase::OutputDesc"}));
    // The second document has inline records: the channel and the usage are found through the
    // value table, the workflow through its "Fields".
    roundTrip<Tev::RenderableBase::WorkflowData>("workflowdata.json");
    EXPECT_EQ(seen, keys({"Tev::RenderableBase::WorkflowData", "Tev::RenderableBase::WorkflowChannel",
                          "Tev::RenderableBase::Usage"}));
}

TEST_F(GoldenDocuments, LayerStackTreeWithAPreset)
{
    roundTrip<Tev::MetaCompositing::Tree>("layerstack.json");
    // The preset sits inside a node of the tree, so seeing its class shows that the nested records
    // were written out in full.
    EXPECT_EQ(seen, keys({"Tev::MetaCompositing::Tree", "Tev::MetaCompositing::TreeNode",
                          "Tev::RenderableBase::RenderablePreset"}));
}

TEST_F(GoldenDocuments, ProjectWithASessionOfOneDocument)
{
    roundTrip<Tev::Assets::ProjectAsset>("project.json");
    // The references turn up as records of their own, with only their two keys.
    EXPECT_EQ(seen, keys({"Tev::Assets::ProjectAsset", "Tev::CrucProject::Session", "Tev::CrucProject::Document",
                          "Tev::Assets::AssetReference"}));
}

TEST_F(GoldenDocuments, UserSettings)
{
    roundTrip<Tev::Settings::UserSettingsDataObject>("usersettings.json");
    // The settings hold no nested records; any other class here would be a failure.
    EXPECT_EQ(seen, keys({"Tev::Settings::UserSettingsDataObject"}));
}

TEST_F(GoldenDocuments, ExportTasksWriteTheirClassesAndNoFieldValue)
{
    roundTrip<Tev::MaterialUtils::ExportTaskData>("exporttask.json");
    EXPECT_EQ(seen, keys({"Tev::MaterialUtils::ExportTaskData"}));
    roundTrip<Tev::MaterialUtils::ExportTaskListData>("exporttasklist.json");
    EXPECT_EQ(seen, keys({"Tev::MaterialUtils::ExportTaskListData"}));

    // A filled task in a list writes the same documents: nothing it holds is kept.
    Tev::MaterialUtils::ExportTaskListData list;
    auto* task = new Tev::MaterialUtils::ExportTaskData(&list);
    Tev::Assets::AssetReference material("bricks", QString(), Tev::Assets::AssetReference::Scope::Persistent);
    // Each field gets a value of its own here, so one that began to be written would show up as an
    // unexpected member.
    task->id = 7;
    task->exportType = Tev::MaterialUtils::ExportType::VGRAR;
    task->contentType = Tev::MaterialUtils::ContentType::Material;
    task->status = Tev::MaterialUtils::ExportStatus::Finished;
    task->name = QStringLiteral("bricks");
    task->folderPath = QStringLiteral("/exports");
    task->numberOfFiles = 3;
    task->numberOfExportedFiles = 3;
    task->materialData = &material;
    // A task inside the task's own list, so that the nested level is filled too.
    task->subtasks.value()->tasks.append(new Tev::MaterialUtils::ExportTaskData(task->subtasks.value()));
    list.tasks.append(task);
    const QString taskPath = folder.filePath(QStringLiteral("task.json"));
    const QString listPath = folder.filePath(QStringLiteral("list.json"));
    Tev::Data::saveObjectToFile(*task, QUrl::fromLocalFile(taskPath));
    Tev::Data::saveObjectToFile(list, QUrl::fromLocalFile(listPath));
    // The golden file that an unfilled task has to match is used again for the filled one.
    EXPECT_EQ(differences(readJson(goldenPath("exporttask.json")), readJson(taskPath)), QStringList());
    EXPECT_EQ(differences(readJson(goldenPath("exporttasklist.json")), readJson(listPath)), QStringList());
    // `material` is declared after `list` and so is destroyed before it. Cleared here, the task
    // doesn't go on pointing at a reference that is gone.
    task->materialData = nullptr;

    // The field names: the names change events carry.
    QStringList names = task->fieldNames();
    // Sorted so that the check depends on the names and not on the order in which the fields are
    // declared.
    names.sort();
    EXPECT_EQ(names, QStringList({"contentType", "exportType", "folderPath", "id", "materialData", "name",
                                  "numberOfExportedFiles", "numberOfFiles", "status", "subtasks"}));
    EXPECT_EQ(list.fieldNames(), QStringList({"tasks"}));

    // The older class names make the same records.
    for (const char* alias : {"Tev::MaterialUtils::v2::ExportTaskData", "Tev::MaterialUtils::v2::ExportTaskListData"}) {
        // The object is asked for by its alias but must report the present class.
        std::unique_ptr<QObject> made(Tev::Data::newObjectInstance(QString::fromLatin1(alias)));
        ASSERT_TRUE(made) << alias;
        // The expected name is the alias without its "v2::" part:
        // "Tev::MaterialUtils::v2::ExportTaskData" gives "Tev::MaterialUtils::ExportTaskData".
        EXPECT_EQ(QString::fromLatin1(made->metaObject()->className()),
                  QString::fromLatin1(alias).remove(QStringLiteral("v2::")))
            << alias;
    }
}

TEST(RecordKeys, EngineServiceAndSimpleAssetRecordsWriteTheirKeysWithTheirLetterCase)
{
    // Made by class name, as the asset database makes them when it reads.
    for (const char* name : {"Tev::Sorbex::SorbexArchiveAsset", "Tev::Sorbex::SorbexMaterialAsset",
                             "Tev::Sorbex::SorbexFilterAsset", "Tev::SimpleAssets::RenderablePresetAsset",
                             "Tev::Filters::CppFilterAsset"}) {
        std::unique_ptr<QObject> object(Tev::Data::newObjectInstance(QString::fromLatin1(name)));
        // A second view of the same object; ownership stays with the unique_ptr. A failed creation
        // also ends in a null here, so the next check covers both cases.
        auto* record = qobject_cast<Tev::Data::SerializableData*>(object.get());
        ASSERT_TRUE(record) << name;
        // A new folder for each class, so a write that fails can't be hidden by the file of the
        // class before.
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("record.json"));
        Tev::Data::saveObjectToFile(*record, QUrl::fromLocalFile(path));
        // Wrong keys are reported inside checkRecordKeys. Looking for the class in its result also
        // catches a file that was not written, since that gives an empty set and no failure of its
        // own.
        EXPECT_TRUE(checkRecordKeys(readJson(path), QString()).contains(QString::fromLatin1(name))) << name;
    }
}
