// The binary baking options of old mesh resources: the dialog-state upgrade,
// the converter records, and the package updater that makes them readable
// on an imported package (its options list, or its settings tree as every
// file that meets it has it).
#include "BinaryOptionBlobs.h"

#include "vgrdata/content/Options.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/Resource.h"
#include "vgrdata/content/Tree.h"
#include "vgrdatacontrol/updaters/BakingOptions.h"
#include "vgrdatacontrol/reading/InterfaceDB.h"
#include "vgrdatacontrol/updaters/PackageUpdater20173.h"
#include "vgrdatacontrol/packages/PackageTreeUtils.h"
#include "vgrdatacontrol/reading/VGRImporter.h"

#include <QBuffer>
#include <QSize>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using namespace Tev::VGRDataControl;
using namespace Tev::Test;
using Tev::VGRData::Content::Package;
using Tev::VGRData::Content::Resource;

namespace {

// This id is used both to build converters and as the one isDetailMeshConverter must accept; the
// id "Other" must be refused.
const QByteArray NormalFromDetail("BakerMeshConverterGLMapBakerManager.NormalFromDetail");

// Builds the smallest state the upgrade works on. The version is always written, even when it is
// 0, which is not the same case as a state without the key.
QVariantMap dialogState(int version, const QVariantList& converters)
{
    return {{QStringLiteral("version"), version}, {QStringLiteral("converters"), converters}};
}

// Every step falls back to an empty value: a missing key, an empty list or an entry that is not a
// map gives an empty map. A wrong upgrade therefore shows up as a failed comparison in the caller,
// not as a crash.
QVariantMap firstConverter(const QVariantMap& state)
{
    return state.value(QStringLiteral("converters")).toList().value(0).toMap();
}

TEST(BakingDialogState, UpgradesEachOlderVersionToFour)
{
    // Without a version key there is no step to start from, so the state must come back untouched:
    // the old path key stays and no version is added.
    const QVariantMap noVersion{{QStringLiteral("converters"), QVariantList{QVariantMap{{QStringLiteral("resourceFilePath"), QStringLiteral("c:/out")}}}}};
    EXPECT_EQ(upgradeDialogState(noVersion), noVersion);

    // Version 1: the path becomes a URL with an upper-case drive letter, and
    // the output size of version 2 grows by the old border of 5.
    const QVariantMap v1 = upgradeDialogState(dialogState(
        1, {QVariantMap{{QStringLiteral("resourceFilePath"), QStringLiteral("c:/out")},
                        {QStringLiteral("properties"), QVariantMap{{QStringLiteral("AbstractMapBaker.OutputSize"), 6}}}},
            QStringLiteral("not a map")}));
    EXPECT_EQ(v1.value(QStringLiteral("version")), QVariant(4));
    // Two entries went in, but the second is a plain string. The upgrade drops entries that are
    // not maps, so one is left.
    ASSERT_EQ(v1.value(QStringLiteral("converters")).toList().size(), 1);
    const QVariantMap converter = firstConverter(v1);
    // The path moves to the new key and does not stay beside it, so a reader can't find two
    // locations that disagree.
    EXPECT_FALSE(converter.contains(QStringLiteral("resourceFilePath")));
    // The drive letter is upper-cased before parsing; a URL keeps its scheme in lower case.
    EXPECT_EQ(converter.value(QStringLiteral("resourceFileUrl")), QVariant(QUrl(QStringLiteral("C:/out"), QUrl::TolerantMode)));
    // The single number becomes a square size with the border added to each side: 6 + 5 = 11,
    // hence 11 by 11.
    EXPECT_EQ(converter.value(QStringLiteral("properties")).toMap().value(QStringLiteral("AbstractMapBaker.OutputSize")),
              QVariant(QSize(11, 11)));

    // Starting at version 2 must give the same size as starting at version 1, which shows the
    // border is added once and not once per step.
    const QVariantMap v2 = upgradeDialogState(dialogState(
        2, {QVariantMap{{QStringLiteral("properties"), QVariantMap{{QStringLiteral("AbstractMapBaker.OutputSize"), 6}}}}}));
    EXPECT_EQ(firstConverter(v2).value(QStringLiteral("properties")).toMap().value(QStringLiteral("AbstractMapBaker.OutputSize")),
              QVariant(QSize(11, 11)));

    // From version 3 on, only the version number moves. The plain 6 neither gains the border nor
    // turns into a QSize, so code that reads this property has to cope with both types.
    const QVariantMap v3 = upgradeDialogState(dialogState(
        3, {QVariantMap{{QStringLiteral("properties"), QVariantMap{{QStringLiteral("AbstractMapBaker.OutputSize"), 6}}}}}));
    EXPECT_EQ(v3.value(QStringLiteral("version")), QVariant(4));
    EXPECT_EQ(firstConverter(v3).value(QStringLiteral("properties")).toMap().value(QStringLiteral("AbstractMapBaker.OutputSize")),
              QVariant(6));
}

TEST(BakingDialogState, ReadsConvertersAndDropsThoseWithoutIdentity)
{
    // Five converters go in and three come out. The survivors keep their order, which the indexes
    // below rely on.
    QVariantMap relative = converterMap(QStringLiteral("Relative"), NormalFromDetail);
    relative.insert(QStringLiteral("resourceFilePath"), QStringLiteral("out/maps"));
    // The method is stored as text here and must still arrive as the number 7.
    relative.insert(QStringLiteral("resourceMethod"), QStringLiteral("7"));
    relative.insert(QStringLiteral("inSubFolder"), true);
    // This converter has a name, but its id is stored as a string and not as a byte array. That
    // counts as having no id, so it is dropped just like the one with the empty name.
    QVariantMap textId = converterMap(QStringLiteral("TextId"), {});
    textId.insert(QStringLiteral("meshConverterID"), QStringLiteral("Stored.As.Text"));
    QVariantMap local = converterMap(QStringLiteral("Local"), "Other");
    local.insert(QStringLiteral("resourceFilePath"), QStringLiteral("/data/out"));
    const BakingConverterEntries entries = readConverterEntries(dialogState(
        1, {relative, converterMap(QString(), NormalFromDetail), textId, local,
            converterMap(QStringLiteral("Http"), "Web")}));
    // The assert stops the test before the indexing below could run past the end.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0]->identifier, QStringLiteral("Relative"));
    EXPECT_EQ(entries[0]->resourceLocation, QStringLiteral("out/maps"));
    EXPECT_EQ(entries[0]->resourceMethod, 7);
    EXPECT_TRUE(entries[0]->inSubFolder);
    // The answer depends on the converter id alone here: this entry has the detail id, while
    // "Local" carries another id and gives false.
    EXPECT_TRUE(isDetailMeshConverter(*entries[0]));
    EXPECT_EQ(entries[1]->identifier, QStringLiteral("Local"));
    EXPECT_EQ(entries[1]->resourceLocation, QStringLiteral("/data/out"));
    EXPECT_FALSE(isDetailMeshConverter(*entries[1]));
    // No path was set for this converter. An empty location is a valid result and does not cause
    // the entry to be dropped.
    EXPECT_EQ(entries[2]->resourceLocation, QString());
}

TEST(BakingDialogState, FixesPackageUrlsOfProperties)
{
    // One property per case: "a" has two slashes and a query, "b" already has three, "c" has an
    // upper-case scheme, "d" is a list, "e" holds no value and "f" is not text.
    QVariantMap properties{{QStringLiteral("a"), QStringLiteral("pkg://foo?x")},
                           {QStringLiteral("b"), QStringLiteral("pkg:///foo")},
                           {QStringLiteral("c"), QStringLiteral("PKG://foo")},
                           {QStringLiteral("d"), QStringList{QStringLiteral("pkg://m"), QStringLiteral("n")}},
                           {QStringLiteral("e"), QVariant()},
                           {QStringLiteral("f"), 2.5}};
    fixPropertyPackageUrls(properties);
    const QVariantMap expected{{QStringLiteral("a"), QStringLiteral("pkg:///foo?x")},
                               {QStringLiteral("b"), QStringLiteral("pkg:///foo")},
                               {QStringLiteral("c"), QStringLiteral("PKG://foo")},
                               {QStringLiteral("d"), QStringList{QStringLiteral("pkg:///m"), QStringLiteral("n")}},
                               {QStringLiteral("f"), 2.5}};
    EXPECT_EQ(properties, expected);
}

// Dialog states 0 to 3 through the whole blob, in a Qt 4 and a Qt 5 stream.
TEST(BakingDialogState, SceneOptionsOfEveryStateVersionAndStreamVersion)
{
    // QVariant values are laid out differently by stream version, so the reader has to follow the
    // version the blob was written with. Both must lead to the same options.
    for (const qint32 streamVersion : {qint32(QDataStream::Qt_4_8), qint32(QDataStream::Qt_5_15)}) {
        for (int version = 0; version <= 3; ++version) {
            QVariantMap converter = converterMap(QStringLiteral("Normal [1]"), NormalFromDetail,
                                                 {{QStringLiteral("AbstractMapBaker.OutputSize"), 6}});
            // The old path key is put into states of all four versions, and the location is
            // expected to be empty for each of them.
            converter.insert(QStringLiteral("resourceFilePath"), QStringLiteral("c:/out"));
            // The scene reader takes decoded bytes, while the helper returns base64 text as it
            // stands in a package, so the test decodes it first.
            const BakingSceneOptions options = readBakingSceneOptions(
                QByteArray::fromBase64(bakingSceneOptionsBlob(dialogState(version, {converter}), streamVersion)));
            // These numbers belong to the blob around the dialog state, so they stay the same
            // whatever version the state has.
            EXPECT_EQ(options.format, 1);
            EXPECT_EQ(options.version, 2);
            EXPECT_EQ(options.resourcePath, QStringLiteral("scenes/chair.obj"));
            ASSERT_EQ(options.converters.size(), 1u) << version;
            const BakingConverterEntry& entry = *options.converters[0];
            const QVariant size = entry.properties.value(QStringLiteral("AbstractMapBaker.OutputSize"));
            // Versions 0, 1 and 2 pass through the step that adds the border, 6 + 5 = 11; version
            // 3 is past it and keeps 6. Version 0 is upgraded, unlike a state with no version key.
            EXPECT_EQ(size, version < 3 ? QVariant(QSize(11, 11)) : QVariant(6)) << version;
            // Only the step to version 2 turns the path into a URL; its scheme is the drive.
            EXPECT_EQ(entry.resourceLocation, QString()) << version;
        }
    }
    // Unlike the scene reader above, this one is given the helper's text as it is, with no
    // decoding in the caller.
    EXPECT_EQ(readBakingConverterId(bakingResourceOptionsBlob("Some.Converter")), QStringLiteral("Some.Converter"));
    EXPECT_EQ(readBakingConverterId(bakingResourceOptionsBlob(QByteArray())), QString());
    // Bytes that are not a readable stream give options without converters. The updater relies on
    // this kind of result to go on with a damaged option.
    EXPECT_TRUE(readBakingSceneOptions(QByteArray("not a stream")).converters.empty());
}

// Wraps the given elements in a minimal package and imports it from memory. Returns null after
// recording a failure, so callers must check the result before using it.
std::unique_ptr<Package> importPackage(const QByteArray& body)
{
    // The body goes in as raw XML. The updater version written here is higher than the 1.1.0.20173
    // that runUpdater later looks up and calls directly.
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><package><identifier v=\"p\"/>"
                      "<formatVersion v=\"1.1.0.201904\"/><updaterVersion v=\"1.1.0.201904\"/>"
                      "<fileUID v=\"{5c0a1d2e-0000-4000-8000-000000000173}\"/><versionUID v=\"0\"/><dependencies/><content>" +
                      body + "</content></package>";
    // The buffer refers to the byte array and does not copy it, so the text has to outlive the
    // import.
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    VGRImporter importer;
    auto report = QSharedPointer<Tev::Core::Report>::create();
    std::unique_ptr<Tev::Data::BaseObject> root(importer.import(&buffer, report, nullptr));
    // The cast gives null both for a failed import and for a root of another type. In either case
    // the first pointer still owns the object and frees it on return.
    auto* package = dynamic_cast<Package*>(root.get());
    if (!package) {
        ADD_FAILURE() << report->toText(2).toStdString();
        return nullptr;
    }
    // Ownership is given up only after the cast has succeeded. Without this line two smart
    // pointers would delete the same package.
    root.release();
    return std::unique_ptr<Package>(package);
}

// Values are written into the attribute without escaping, so they must not contain quotes,
// ampersands or angle brackets; base64 text meets this.
QByteArray listResource(const char* identifier, unsigned int uid, const QList<QPair<QString, QByteArray>>& options)
{
    QByteArray text = QByteArray("<resource><identifier v=\"") + identifier + "\"/><uid v=\"" + QByteArray::number(uid) +
                      "\"/><type v=\"bitmap\"/><format v=\"png\"/><filepath v=\"a.png\"/><options>";
    for (const auto& option : options)
        text += "<option><name v=\"" + option.first.toUtf8() + "\"/><value v=\"" + option.second + "\"/></option>";
    return text + "</options></resource>";
}

// Counterpart of listResource for a scene whose settings live in a tree. All leaves are placed at
// the top level, and values are unescaped here too.
QByteArray treeResource(const char* identifier, unsigned int uid, const QList<QPair<QString, QByteArray>>& leaves)
{
    QByteArray text = QByteArray("<resourceScene><identifier v=\"") + identifier + "\"/><uid v=\"" +
                      QByteArray::number(uid) + "\"/><type v=\"scene\"/><format v=\"obj\"/><filepath v=\"m.obj\"/><tree>";
    for (const auto& leaf : leaves)
        text += "<treestr><name v=\"" + leaf.first.toUtf8() + "\"/><value v=\"" + leaf.second + "\"/></treestr>";
    return text + "</tree></resourceScene>";
}

// Collects the resources in pre-order, which for these flat packages is the order in the XML, so
// tests can address them by index. The pointers belong to the package and are valid only while it
// lives.
QList<Resource*> resources(Package& package)
{
    QList<Resource*> result;
    visitObjectTree(
        &package,
        [&result](Tev::Data::BaseObject* object) {
            if (auto* resource = dynamic_cast<Resource*>(object))
                result.append(resource);
            // Returned for every object, whether it is a resource or not, so that the walk goes on
            // to the end.
            return true;
        },
        PreOrder);
    return result;
}

// Keeps the stored order, so comparing the result checks the sequence of the options as well as
// their content.
QStringList optionTexts(const Resource& resource)
{
    QStringList texts;
    for (std::size_t index = 0; index < resource.options.count(); ++index) {
        const auto* option = resource.options.elementAt(index);
        texts << QString::fromStdString(option->name.value() + "=" + option->value.value());
    }
    return texts;
}

// Flattens the tree by recursion, joining the names with slashes: a leaf "size" of 2 in the list
// "meshes" under "bakingresourcemeshesmodel" becomes "bakingresourcemeshesmodel/meshes/size=2".
// Empty lists and nodes of other types add no text, so a test can't notice them here.
void collectLeaves(const Tev::VGRData::Content::Tree& tree, const QString& prefix, QStringList& texts)
{
    for (std::size_t index = 0; index < tree.count(); ++index) {
        const auto* node = tree.elementAt(index);
        const QString name = prefix + QString::fromStdString(node->name.value());
        if (const auto* list = dynamic_cast<const Tev::VGRData::Content::TreeList*>(node))
            collectLeaves(list->tree, name + QLatin1Char('/'), texts);
        else if (const auto* leaf = dynamic_cast<const Tev::VGRData::Content::TreeValueStr*>(node))
            texts << name + QLatin1Char('=') + QString::fromStdString(leaf->value.value());
    }
}

QStringList treeTexts(const Resource& resource)
{
    QStringList texts;
    collectLeaves(resource.tree, QString(), texts);
    return texts;
}

// Runs one pass of a single updater, picked by its version from the registered components, so no
// other updater can affect the result. It also checks that the updater reported nothing, which
// covers the undecodable option too.
bool runUpdater(Package& package, int pass)
{
    auto database = InterfaceDB::create();
    for (const auto& updater : database->componentList<IPackageUpdater>()->components()) {
        if (updater->updaterVersion() == Version{1, 1, 0, 20173}) {
            auto item = QSharedPointer<Tev::Core::Report>::create(QStringLiteral("heading"), 0);
            const bool result = updater->update(pass, &package, QString(), item, nullptr);
            EXPECT_TRUE(item->children().isEmpty());
            return result;
        }
    }
    // Reached only when no registered updater has this version. The recorded failure tells this
    // apart from an updater that returned false.
    ADD_FAILURE() << "1.1.0.20173 is not registered";
    return false;
}

// The state is already at version 4, so its sizes and URL are given in their final form and no
// upgrade step alters them. The first converter fills nearly everything; the second leaves most of
// it out to show the defaults.
QVariantMap fullDialogState()
{
    QVariantMap normal = converterMap(
        QStringLiteral("Normal [1]"), NormalFromDetail,
        {{QStringLiteral("MaxHeight"), 2.5},
         {QStringLiteral("MaxDepth"), 0.25},
         {QStringLiteral("FilterMethod"), -3},
         {QStringLiteral("HiPolyMesh"), QStringList{QStringLiteral("pkg://hi.obj"), QStringLiteral("b.obj")}},
         {QStringLiteral("IgnoreBackface"), true},
         {QStringLiteral("SubSampling"), 4},
         {QStringLiteral("SmoothNormals"), true},
         {QStringLiteral("AbstractMapBaker.OutputSize"), QSize(11, 12)},
         {QStringLiteral("AbstractMapBaker.DilationWidth"), 8},
         {QStringLiteral("AbstractMapBaker.UVSet"), 1},
         {QStringLiteral("InvertGreen"), true}});
    normal.insert(QStringLiteral("resourceName"), QStringLiteral("$(mesh)_normal"));
    normal.insert(QStringLiteral("resourceFileUrl"), QUrl::fromLocalFile(QStringLiteral("/out/maps")));
    normal.insert(QStringLiteral("format"), QStringLiteral("png"));
    normal.insert(QStringLiteral("inSubFolder"), true);
    normal.insert(QStringLiteral("resourceMethod"), 2);
    normal.insert(QStringLiteral("isSelected"), true);
    // No output size or format is given, so the expected leaves are -1 for both sides and an empty
    // format.
    QVariantMap vectorial = converterMap(QStringLiteral("Vector [1]"), "VectorialMeshConverter",
                                         {{QStringLiteral("MaxDepth"), 0.5},
                                          {QStringLiteral("AbstractMapBaker.ApplyDiffusion"), true}});
    vectorial.insert(QStringLiteral("overrideParamsCommonToAllBakers"), true);
    return dialogState(4, {normal, vectorial});
}

// Every block of the readable options, in order, in the settings tree.
TEST(PackageUpdater20173, WritesEveryBlockIntoTheSettingsTree)
{
    auto package = importPackage(treeResource("chair", 10, {{QStringLiteral("flipNormals"), "0"},
                                                            {QStringLiteral("BakingSceneResourceOptions"),
                                                             bakingSceneOptionsBlob(fullDialogState())}}));
    ASSERT_TRUE(package);
    // Indexing with value gives null for an empty list, which the next assert catches.
    Resource* chair = resources(*package).value(0);
    ASSERT_TRUE(chair);
    // Taken before pass 0 to prove that this pass succeeds without touching the tree; the
    // rewriting happens in pass 1.
    const QStringList before = treeTexts(*chair);
    EXPECT_TRUE(runUpdater(*package, 0));
    EXPECT_EQ(treeTexts(*chair), before);

    EXPECT_TRUE(runUpdater(*package, 1));
    // The blocks before the converter list take their values from the first converter: rear is
    // 0.25 and not the second one's 0.5, and applyDiffusion stays false. Numbers there have six
    // decimals, while a converter's own property is written as plain 0.5. Lists count from 1 and
    // end with a size leaf. The original binary option is absent, so it must have been removed.
    const QStringList expected{
        "flipNormals=0",
        "bakingresourceoutputmodel/folder=/out/maps",
        "bakingresourceoutputmodel/nameScheme=$(mesh)_normal",
        "bakingresourceoutputmodel/placeIntoSpecificFolder=true",
        "bakingresourceoutputmodel/resourceMethod=2",
        "bakingresourcemeshesmodel/cagepath=",
        "bakingresourcemeshesmodel/distanceWith=true",
        "bakingresourcemeshesmodel/frontal=2.500000",
        "bakingresourcemeshesmodel/ignoreBackface=true",
        "bakingresourcemeshesmodel/invertSkew=false",
        "bakingresourcemeshesmodel/matchBy=-3",
        "bakingresourcemeshesmodel/meshes/1/mesh=pkg:///hi.obj",
        "bakingresourcemeshesmodel/meshes/2/mesh=b.obj",
        "bakingresourcemeshesmodel/meshes/size=2",
        "bakingresourcemeshesmodel/rear=0.250000",
        "bakingresourcemeshesmodel/relativeToBb=false",
        "bakingresourcemeshesmodel/useSkew=false",
        "bakingresourcemeshesmodel/skewpath=",
        "bakingresourcemeshesmodel/useLowAsHighPoly=false",
        "bakingresourcedefaultvaluesmodel/applyDiffusion=false",
        "bakingresourcedefaultvaluesmodel/dilationWidth=8",
        "bakingresourcedefaultvaluesmodel/outputSize/height=12",
        "bakingresourcedefaultvaluesmodel/outputSize/width=11",
        "bakingresourcedefaultvaluesmodel/uvSet=1",
        "bakingresourcedefaultvaluesmodel/averageNormals=true",
        "bakingresourcedefaultvaluesmodel/subsampling=4",
        "bakingresourcedefaultvaluesmodel/format=Portable Network Graphics (*.png)",
        "bakingresourcemodel/converters/1/converterid=BakerMeshConverterGLMapBakerManager.NormalFromDetail",
        "bakingresourcemodel/converters/1/format=png",
        "bakingresourcemodel/converters/1/identifier=Normal [1]",
        "bakingresourcemodel/converters/1/imagemeshconverter/properties/1/id=AbstractMapBaker.UVSet",
        "bakingresourcemodel/converters/1/imagemeshconverter/properties/1/value=1",
        "bakingresourcemodel/converters/1/imagemeshconverter/properties/2/id=InvertGreen",
        "bakingresourcemodel/converters/1/imagemeshconverter/properties/2/value=true",
        "bakingresourcemodel/converters/1/imagemeshconverter/properties/3/id=SmoothNormals",
        "bakingresourcemodel/converters/1/imagemeshconverter/properties/3/value=true",
        "bakingresourcemodel/converters/1/imagemeshconverter/properties/4/id=SubSampling",
        "bakingresourcemodel/converters/1/imagemeshconverter/properties/4/value=4",
        "bakingresourcemodel/converters/1/imagemeshconverter/properties/size=4",
        "bakingresourcemodel/converters/1/isselected=true",
        "bakingresourcemodel/converters/1/outputSize/height=12",
        "bakingresourcemodel/converters/1/outputSize/width=11",
        "bakingresourcemodel/converters/1/guiProperties/1/isOverriden=false",
        "bakingresourcemodel/converters/1/guiProperties/2/isOverriden=false",
        "bakingresourcemodel/converters/1/guiProperties/3/isOverriden=false",
        "bakingresourcemodel/converters/1/guiProperties/4/isOverriden=false",
        "bakingresourcemodel/converters/1/guiProperties/size=4",
        "bakingresourcemodel/converters/2/converterid=VectorialMeshConverter",
        "bakingresourcemodel/converters/2/format=",
        "bakingresourcemodel/converters/2/identifier=Vector [1]",
        "bakingresourcemodel/converters/2/vectorialmeshconverter/properties/1/id=MaxDepth",
        "bakingresourcemodel/converters/2/vectorialmeshconverter/properties/1/value=0.5",
        "bakingresourcemodel/converters/2/vectorialmeshconverter/properties/size=1",
        "bakingresourcemodel/converters/2/isselected=false",
        "bakingresourcemodel/converters/2/outputSize/height=-1",
        "bakingresourcemodel/converters/2/outputSize/width=-1",
        "bakingresourcemodel/converters/2/guiProperties/1/isOverriden=true",
        "bakingresourcemodel/converters/2/guiProperties/2/isOverriden=false",
        "bakingresourcemodel/converters/2/guiProperties/3/isOverriden=false",
        "bakingresourcemodel/converters/2/guiProperties/4/isOverriden=true",
        "bakingresourcemodel/converters/2/guiProperties/size=4",
        "bakingresourcemodel/converters/size=2",
    };
    // The tree groups leaves by their lists, so compare as sets and check
    // the list order separately.
    QStringList got = treeTexts(*chair);
    // Sorting copies keeps duplicates, so a leaf written twice still fails the comparison.
    QStringList sortedGot = got;
    QStringList sortedExpected = expected;
    std::sort(sortedGot.begin(), sortedGot.end());
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(sortedGot, sortedExpected);
    // First-level lists appear in block order after the resource's own leaf.
    QStringList heads;
    // Only the direct children of the tree are read, giving one name per block.
    for (std::size_t index = 0; index < chair->tree.count(); ++index)
        heads << QString::fromStdString(chair->tree.elementAt(index)->name.value());
    EXPECT_EQ(heads, (QStringList{"flipNormals", "bakingresourceoutputmodel", "bakingresourcemeshesmodel",
                                  "bakingresourcedefaultvaluesmodel", "bakingresourcemodel"}));
}

// The option-list form keeps the Part's flat order; converter records are
// matched to the dialog's identifiers, the last one inserted first.
TEST(PackageUpdater20173, MatchesProducedResourcesToConverterIdentifiers)
{
    // Both converters share one id, so a produced resource can't be told apart by id alone and the
    // order of matching decides between A and B.
    const QByteArray id("Shared.Converter");
    const QByteArray produced = bakingResourceOptionsBlob(id);
    const QByteArray state = bakingSceneOptionsBlob(dialogState(
        4, {converterMap(QStringLiteral("A"), id), converterMap(QStringLiteral("B"), id)}));
    // Document order matters. "early" comes before any state, so nothing can match it. "mesh" then
    // supplies A and B; "first" takes B, "second" takes A, and "third" finds none left.
    auto package = importPackage(
        listResource("early", 1, {{QStringLiteral("BakingResourceOptions"), produced}}) +
        listResource("mesh", 2, {{QStringLiteral("keep"), "1"}, {QStringLiteral("BakingSceneResourceOptions"), state}}) +
        listResource("first", 3, {{QStringLiteral("BakingResourceOptions"), produced},
                                  {QStringLiteral("BakingSceneResourceOptions"), state}}) +
        listResource("second", 4, {{QStringLiteral("BakingResourceOptions"), produced}}) +
        listResource("third", 5, {{QStringLiteral("BakingResourceOptions"), produced}}) +
        listResource("broken", 6, {{QStringLiteral("BakingSceneResourceOptions"), "%%%"}}));
    ASSERT_TRUE(package);
    // Pass 1 is run on its own here, so it can't depend on pass 0 having been run before.
    ASSERT_TRUE(runUpdater(*package, 1));
    const QList<Resource*> all = resources(*package);
    ASSERT_EQ(all.size(), 6);
    // A produced resource without a match loses its binary option altogether and is not left with
    // an unreadable value.
    EXPECT_EQ(optionTexts(*all[0]), QStringList());
    const QStringList mesh = optionTexts(*all[1]);
    // Options that have nothing to do with baking stay in place, and the readable ones follow
    // them.
    EXPECT_EQ(mesh.first(), QStringLiteral("keep=1"));
    // The dialog state has no location for A or B, so the folder is written as an empty value and
    // not left out.
    EXPECT_EQ(mesh.at(1), QStringLiteral("bakingresourceoutputmodel/folder="));
    EXPECT_EQ(mesh.last(), QStringLiteral("bakingresourcemodel/converters/size=2"));
    // Only the first baking option of a resource is looked at.
    EXPECT_EQ(optionTexts(*all[2]), (QStringList{"BakingResourceOptions=B", "BakingSceneResourceOptions=" + QString::fromLatin1(state)}));
    // B was used up by "first", so the remaining record for the same id is A.
    EXPECT_EQ(optionTexts(*all[3]), QStringList{"BakingResourceOptions=A"});
    // Each record serves one resource. Had the second option of "first" been read as well, A and B
    // would have been available again and this list would not be empty.
    EXPECT_EQ(optionTexts(*all[4]), QStringList());
    // What does not decode still gives the fixed options.
    EXPECT_EQ(optionTexts(*all[5]), (QStringList{"bakingresourcedefaultvaluesmodel/format=Portable Network Graphics (*.png)",
                                                 "bakingresourcemodel/converters/size=0"}));
}

} // namespace
