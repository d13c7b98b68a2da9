// Archive and graph assets over archives cooked by cruccooker from
// hand-written packages: children by user tag with stable ids and preset
// children, metadata from the graph descriptions, re-imported archives whose
// graphs continue the old ones, damaged archives, user tags, and the
// documents of older graph assets.
#include "GraphPackageKit.h"
#include "SorbexTestKit.h"

#include "sorbex/GraphInfo.h"
#include "sorbex/Package.h"
#include "sorbex/SorbexLogger.h"
#include "sorbex/assets/GraphAsset.h"
#include "sorbex/assets/SorbexArchiveAsset.h"
#include "sorbex/assets/SorbexAssetsRegistration.h"
#include "sorbex/assets/SorbexFilterAsset.h"
#include "sorbex/assets/SorbexMaterialAsset.h"
#include "sorbex/evaluation/RenderRefusals.h"

#include "simpleassets/RenderablePresetAsset.h"

#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/control/TreeControl.h"
#include "metacompositing/registration/MetaCompositingRegistration.h"
#include "metacompositing/tree/Tree.h"

#include "assets/AssetDatabase.h"
#include "assets/AssetDatabaseService.h"
#include "assets/AssetsLogger.h"
#include "assets/LoadLockerCache.h"
#include "assets/MetaData.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"
#include "core/messaging/MessagingService.h"
#include "core/Exception.h"
#include "core/files/FileUtils.h"
#include "data/serialization/ClassRegistry.h"
#include "data/serialization/ObjectSerialization.h"
#include "renderablebase/descriptions/RenderableIODesc.h"

#include "support/CookedDamage.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

using namespace Tev::Sorbex;
using SorbexTest::GraphRecipe;
using Tev::Assets::Asset;
using Tev::Assets::AssetReference;
using Tev::SimpleAssets::RenderablePresetAsset;
using ParameterError = Tev::Exception::Exception<1, Tev::Exception::ParameterException>;

namespace {

GraphRecipe levelFilter(const QString& identifier = QStringLiteral("levels"))
{
    GraphRecipe graph;
    graph.kind = GraphRecipe::Filter;
    graph.identifier = identifier;
    graph.label = QStringLiteral("Level It");
    graph.userTags = QStringLiteral("crucivel::type=filter;crucivel::filter::type=Colour");
    graph.keywords = QStringLiteral("warm;;stone;warm");
    return graph;
}

GraphRecipe plainMaterial(const QString& identifier = QStringLiteral("plain"))
{
    GraphRecipe graph;
    graph.identifier = identifier;
    graph.label = QStringLiteral("Plain");
    graph.author = QStringLiteral("Sorbex");
    graph.category = QStringLiteral("Solids");
    graph.description = QStringLiteral("One colour");
    graph.userTags = QStringLiteral("crucivel::type=Filter");
    graph.withPreset = true;
    return graph;
}

class GraphAssets : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(linker.loaded()) << linker.error(); }

    SorbexArchiveAsset* importArchive(const QString& name, const QList<GraphRecipe>& graphs, int* status = nullptr)
    {
        const QString path = QDir(folder.path()).filePath(name);
        if (!SorbexTest::cookPackage(QStringLiteral("GraphAssets"), graphs, path))
            return nullptr;
        return importFile(path, status);
    }
    SorbexArchiveAsset* importFile(const QString& path, int* status = nullptr)
    {
        const AssetReference* reference =
            library.service().getOrCreateReference(QUrl::fromLocalFile(path), SorbexArchiveAsset::typeName(), status);
        auto* archive = qobject_cast<SorbexArchiveAsset*>(library.service().getAsset(reference));
        if (archive)
            archive->discoverChildrenRecursively();
        return archive;
    }
    template <class T>
    std::vector<T*> childrenOf(const Asset& asset)
    {
        std::vector<T*> result;
        for (AssetReference* reference : asset.children.values())
            if (auto* child = qobject_cast<T*>(library.service().getAsset(reference)))
                result.push_back(child);
        return result;
    }

    SorbexTest::GraphLibrary library;
    SorbexTest::ScopedLinker linker;
    QTemporaryDir folder;
};

} // namespace

TEST_F(GraphAssets, AnArchiveGivesAFilterAndAMaterialWithStableIdsAndPresets)
{
    SorbexArchiveAsset* archive = importArchive(QStringLiteral("mixed.vgrar"), {levelFilter(), plainMaterial()});
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(archive->children.size(), 2);
    const std::vector<SorbexFilterAsset*> filters = childrenOf<SorbexFilterAsset>(*archive);
    // "Filter" is not "filter": a material.
    const std::vector<SorbexMaterialAsset*> materials = childrenOf<SorbexMaterialAsset>(*archive);
    ASSERT_EQ(filters.size(), 1u);
    ASSERT_EQ(materials.size(), 1u);

    const SorbexFilterAsset& filter = *filters[0];
    EXPECT_EQ(filter.name.value(), QStringLiteral("Level It"));
    EXPECT_EQ(filter.graphName.value(), QStringLiteral("Level It"));
    EXPECT_EQ(filter.filterType.value(), QStringLiteral("Colour"));
    EXPECT_TRUE(filter.filterVariationType.value().isEmpty());
    EXPECT_EQ(filter.assetKind(), QStringLiteral("filter"));
    EXPECT_TRUE(filter.urlInPackage.value().endsWith(QStringLiteral("/levels")));
    EXPECT_TRUE(AssetReference::equals(filter.archiveReference.value(), archive->ownReference()));
    ASSERT_NE(filter.ioDesc.value(), nullptr);
    EXPECT_EQ(filter.ioDesc.value()->parent(), &filter);
    EXPECT_EQ(filter.ioDesc.value()->outputs.size(), 1);
    EXPECT_TRUE(filter.isExternalFileAvailable());
    EXPECT_EQ(filter.externalFileUrl(), archive->assetExternalFileURL.value());

    // Ids: the archive's id followed by the graph's URL.
    const QByteArray expected =
        Tev::CrucBase::FileUtils::hashBytes(archive->ownReference()->id() + filter.urlInPackage.value().toUtf8());
    EXPECT_EQ(filter.ownReference()->id(), expected);
    EXPECT_EQ(filter.generateId(), expected);
    EXPECT_NE(materials[0]->ownReference()->id(), expected);

    // The material's preset is a child preset asset of the graph asset.
    const SorbexMaterialAsset& material = *materials[0];
    EXPECT_EQ(material.assetKind(), QStringLiteral("material"));
    const std::vector<RenderablePresetAsset*> presets = childrenOf<RenderablePresetAsset>(material);
    ASSERT_EQ(presets.size(), 1u);
    EXPECT_EQ(presets[0]->name.value(), QStringLiteral("Plain - Strong"));
    EXPECT_EQ(presets[0]->origin.value(), RenderablePresetAsset::VGRAR);
    EXPECT_TRUE(AssetReference::equals(presets[0]->preset.value()->assetRef.value(), material.ownReference()));
    ASSERT_EQ(presets[0]->preset.value()->tweaks.size(), 1);
    EXPECT_FLOAT_EQ(presets[0]->preset.value()->tweaks.values().begin().value().toFloat(), 0.75f);
    EXPECT_TRUE(childrenOf<RenderablePresetAsset>(filter).empty());

    // The same archive again: the same children, discovered once.
    SorbexArchiveAsset* again = importFile(archive->assetExternalFileURL.value().toLocalFile());
    EXPECT_EQ(again, archive);
    EXPECT_EQ(again->children.size(), 2);
}

TEST_F(GraphAssets, MetadataComesFromTheDescriptionWithoutOverwritingTheUser)
{
    SorbexArchiveAsset* archive = importArchive(QStringLiteral("meta.vgrar"), {levelFilter(), plainMaterial()});
    ASSERT_NE(archive, nullptr);
    SorbexMaterialAsset* material = childrenOf<SorbexMaterialAsset>(*archive).at(0);
    SorbexFilterAsset* filter = childrenOf<SorbexFilterAsset>(*archive).at(0);
    Tev::Assets::MetaData* metaData = library.service().getMetaData(material->ownReference());
    ASSERT_NE(metaData, nullptr);
    EXPECT_EQ(metaData->getItem(QStringLiteral("Author"))->value.value().toString(), QStringLiteral("Sorbex"));
    EXPECT_EQ(metaData->getItem(QStringLiteral("Category"))->value.value().toString(), QStringLiteral("Solids"));
    EXPECT_EQ(metaData->getItem(QStringLiteral("Description"))->value.value().toString(), QStringLiteral("One colour"));
    EXPECT_FALSE(material->fillDefaultMetaData(*metaData));

    Tev::Assets::MetaDataItem* author = metaData->getItem(QStringLiteral("Author"));
    author->value = QStringLiteral("Me");
    author->modifiedByUser = true;
    metaData->getItem(QStringLiteral("Category"))->value = QStringLiteral("Old");
    EXPECT_TRUE(material->fillDefaultMetaData(*metaData));
    EXPECT_EQ(author->value.value().toString(), QStringLiteral("Me"));
    EXPECT_EQ(metaData->getItem(QStringLiteral("Category"))->value.value().toString(), QStringLiteral("Solids"));

    // Keywords join the tags once each, the existing ones first.
    Tev::Assets::MetaData* filterData = library.service().getMetaData(filter->ownReference());
    Tev::Assets::MetaDataItem* tags = filterData->getItem(QStringLiteral("Tags"));
    tags->value = QStringList{QStringLiteral("stone"), QStringLiteral("moss")};
    EXPECT_TRUE(filter->fillDefaultMetaData(*filterData));
    EXPECT_EQ(tags->value.value().toStringList(),
              (QStringList{QStringLiteral("stone"), QStringLiteral("moss"), QStringLiteral("warm")}));
    EXPECT_FALSE(filter->fillDefaultMetaData(*filterData));

    // A preset's metadata starts from its graph's; the cooked description
    // carries no preset descriptions, so nothing more is set.
    RenderablePresetAsset* preset = childrenOf<RenderablePresetAsset>(*material).at(0);
    Tev::Assets::MetaData* presetData = library.service().getMetaData(preset->ownReference());
    ASSERT_NE(presetData, nullptr);
    presetData->getItem(QStringLiteral("Author"))->value = QString();
    EXPECT_FALSE(preset->fillDefaultMetaData(*presetData));
    EXPECT_EQ(presetData->getItem(QStringLiteral("Author"))->value.value().toString(), QStringLiteral("Sorbex"));
    EXPECT_EQ(presetData->getItem(QStringLiteral("Description"))->value.value().toString(), QStringLiteral("One colour"));
}

TEST_F(GraphAssets, AReimportedArchiveMakesItsGraphsTheNextVersions)
{
    SorbexArchiveAsset* single = importArchive(QStringLiteral("single.vgrar"), {levelFilter(QStringLiteral("before"))});
    ASSERT_NE(single, nullptr);
    SorbexFilterAsset* before = childrenOf<SorbexFilterAsset>(*single).at(0);
    int status = 0;
    SorbexArchiveAsset* renamed =
        importArchive(QStringLiteral("single.vgrar"), {levelFilter(QStringLiteral("after"))}, &status);
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(status, 1);
    ASSERT_NE(renamed, single);
    renamed->adoptPreviousVersion();
    SorbexFilterAsset* after = childrenOf<SorbexFilterAsset>(*renamed).at(0);
    EXPECT_NE(after->urlInPackage.value(), before->urlInPackage.value());
    EXPECT_TRUE(AssetReference::equals(before->nextVersion.value(), after->ownReference()));

    // With two graphs only the graph whose URL stayed is linked.
    SorbexArchiveAsset* pair =
        importArchive(QStringLiteral("pair.vgrar"), {levelFilter(QStringLiteral("kept")), plainMaterial(QStringLiteral("gone"))});
    ASSERT_NE(pair, nullptr);
    SorbexArchiveAsset* next = importArchive(
        QStringLiteral("pair.vgrar"), {levelFilter(QStringLiteral("kept")), plainMaterial(QStringLiteral("new"))}, &status);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(status, 1);
    next->adoptPreviousVersion();
    EXPECT_TRUE(AssetReference::equals(childrenOf<SorbexFilterAsset>(*pair).at(0)->nextVersion.value(),
                                       childrenOf<SorbexFilterAsset>(*next).at(0)->ownReference()));
    EXPECT_EQ(childrenOf<SorbexMaterialAsset>(*pair).at(0)->nextVersion.value(), nullptr);
}

// Re-imported through the database alone, with its one graph renamed: the new
// graph continues the old one and keeps what the user wrote about it.
TEST_F(GraphAssets, ARenamedGraphKeepsTheUsersRatingAndDescription)
{
    SorbexArchiveAsset* first = importArchive(QStringLiteral("rated.vgrar"), {levelFilter(QStringLiteral("before"))});
    ASSERT_NE(first, nullptr);
    SorbexFilterAsset* before = childrenOf<SorbexFilterAsset>(*first).at(0);
    Tev::Assets::MetaData* old = library.service().getMetaData(before->ownReference());
    ASSERT_NE(old, nullptr);
    for (const auto& item : {std::make_pair(QStringLiteral("Rating"), QVariant(4)),
                             std::make_pair(QStringLiteral("Description"), QVariant(QStringLiteral("my favourite")))}) {
        Tev::Assets::MetaDataItem* entry = old->getItem(item.first);
        ASSERT_NE(entry, nullptr);
        entry->value = item.second;
        entry->modifiedByUser = true;
    }

    int status = 0;
    SorbexArchiveAsset* renamed =
        importArchive(QStringLiteral("rated.vgrar"), {levelFilter(QStringLiteral("after"))}, &status);
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(status, 1);
    SorbexFilterAsset* after = childrenOf<SorbexFilterAsset>(*renamed).at(0);
    ASSERT_NE(after->urlInPackage.value(), before->urlInPackage.value());
    EXPECT_TRUE(AssetReference::equals(before->nextVersion.value(), after->ownReference()));
    Tev::Assets::MetaData* kept = library.service().getMetaData(after->ownReference());
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->getItem(QStringLiteral("Rating"))->value.value().toInt(), 4);
    EXPECT_EQ(kept->getItem(QStringLiteral("Description"))->value.value().toString(), QStringLiteral("my favourite"));
    EXPECT_EQ(library.service().getUpToDateAsset(before), after);
}

// The archive written again and found so by bringing it up to date (as a
// linked folder's synchronisation does for its graphs): the graph of the new
// content continues the old one, as when the file is imported again. Before,
// the new archive's graphs were discovered but continued nothing, and the old
// graph stayed its own newest version.
TEST_F(GraphAssets, AnArchiveFoundChangedWhenBroughtUpToDateContinuesItsGraphs)
{
    SorbexArchiveAsset* first = importArchive(QStringLiteral("changed.vgrar"), {levelFilter(QStringLiteral("level"))});
    ASSERT_NE(first, nullptr);
    SorbexFilterAsset* before = childrenOf<SorbexFilterAsset>(*first).at(0);
    const QString path = QDir(folder.path()).filePath(QStringLiteral("changed.vgrar"));
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(SorbexTest::cookPackage(QStringLiteral("GraphAssetsRebuilt"), {levelFilter(QStringLiteral("level"))},
                                        path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    file.close();

    Asset* newest = library.service().getUpToDateAsset(first);
    ASSERT_NE(newest, first);
    auto* rebuilt = qobject_cast<SorbexArchiveAsset*>(newest);
    ASSERT_NE(rebuilt, nullptr);
    ASSERT_EQ(childrenOf<SorbexFilterAsset>(*rebuilt).size(), 1u);
    SorbexFilterAsset* after = childrenOf<SorbexFilterAsset>(*rebuilt).at(0);
    EXPECT_TRUE(AssetReference::equals(before->nextVersion.value(), after->ownReference()));
    EXPECT_EQ(library.service().getUpToDateAsset(before), after);
}

TEST_F(GraphAssets, ADamagedArchiveHasNoChildren)
{
    const QString path = QDir(folder.path()).filePath(QStringLiteral("damaged.vgrar"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("7z\xbc\xaf\x27\x1c not really an archive");
    file.close();
    Tev::Test::LogCapture log(sorbexLogger());
    SorbexArchiveAsset* archive = importFile(path);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->children.size(), 0);
    EXPECT_EQ(archive->package(), nullptr);
    EXPECT_FALSE(log.messages().empty());
}

// The linker refuses a whole archive for one damaged image block, and the
// library then shows none of its materials: the window hears which material
// and what is wrong, in words, the material's name read from the archive's
// own description. A file that is no archive names none.
TEST_F(GraphAssets, ARefusedArchiveIsToldInWordsNamingItsMaterial)
{
    const QString sound = QDir(folder.path()).filePath(QStringLiteral("jpeg.vgrar"));
    ASSERT_TRUE(SorbexTest::cookWithCruccooker(QStringLiteral("../cookkit/tinted_levels_jpeg.vgr"),
                                               QStringLiteral("TintedLevelsJpeg"), sound));
    const QString cut = QDir(folder.path()).filePath(QStringLiteral("cut.vgrar"));
    ASSERT_TRUE(Tev::Test::writeDamagedArchive(sound, cut, Tev::Test::JpegDamage::Cut));
    // Its description hides 300,000 start tags in a processing instruction,
    // which the screening refuses: the archive reads and offers nothing.
    const QString hidden = QDir(folder.path()).filePath(QStringLiteral("hidden.vgrar"));
    ASSERT_TRUE(Tev::Test::writeArchiveWithDescription(sound, hidden, [](QByteArray& description) {
        return Tev::Test::hideNestingInAnInstruction(description, 300000);
    }));
    const QString garbage = QDir(folder.path()).filePath(QStringLiteral("garbage.vgrar"));
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(300, 'x'));
    file.close();

    const std::pair<QString, QString> cases[] = {
        {cut, QStringLiteral("The material \"Tinted levels\" of \"cut.vgrar\" cannot be opened: one of its images is "
                             "damaged: its JPEG data is cut short or corrupted")},
        {garbage, QStringLiteral("The materials of \"garbage.vgrar\" cannot be opened: it might be corrupted "
                                 "(archive: not a readable 7z container)")},
        {hidden, QStringLiteral("The materials of \"hidden.vgrar\" cannot be opened: its description is refused: "
                                "Processing instructions are not accepted (line 1, column 900048)")},
    };
    RenderRefusals refusals;
    Tev::Test::LogCapture log(sorbexLogger());
    for (const auto& [path, message] : cases) {
        SCOPED_TRACE(path.toStdString());
        QStringList told;
        const QMetaObject::Connection heard = QObject::connect(
            &refusals, &RenderRefusals::refused, [&told](const QString& text) { told.append(text); });
        SorbexArchiveAsset* archive = importFile(path);
        ASSERT_NE(archive, nullptr);
        EXPECT_EQ(archive->children.size(), 0);
        QCoreApplication::processEvents();
        QObject::disconnect(heard);
        EXPECT_EQ(told.join(QLatin1Char('\n')).toStdString(), message.toStdString()) << "said once";
    }
}

// An archive of a few kilobytes may describe its material in tens of
// megabytes: three of them in the library made a file the next start refused
// as too large, and the library no longer opened. Every text an archive brings
// is kept at a size the window can show, once in the library: the library the
// archives leave is small, and a fresh database reads it.
TEST_F(GraphAssets, HugeTextsOfArchivesLeaveALibraryThatOpens)
{
    const QString sound = QDir(folder.path()).filePath(QStringLiteral("sound.vgrar"));
    ASSERT_TRUE(SorbexTest::cookPackage(QStringLiteral("GraphAssetsHuge"), {plainMaterial()}, sound));
    const qint64 MiB = 1024 * 1024;
    struct Case {
        const char* file;
        QByteArray found; // an attribute of the cooked description
        bool kept;        // else the huge one takes its place
        QByteArray name;
        const char* item;
        qint64 size;
        bool list;
    };
    const Case cases[] = {
        {"description1.vgrar", R"(description="One colour")", false, "description", "Description", 60 * MiB, false},
        {"description2.vgrar", R"(description="One colour")", false, "description", "Description", 60 * MiB, false},
        {"description3.vgrar", R"(description="One colour")", false, "description", "Description", 60 * MiB, false},
        {"keywords.vgrar", R"(author="Sorbex")", true, "keywords", "Tags", 40 * MiB, true},
        {"author.vgrar", R"(author="Sorbex")", false, "author", "Author", 20 * MiB, false},
    };
    // Distinct texts, so that each archive's copy is told apart in the library.
    const auto hugeText = [](int index, qint64 size, bool list) {
        QByteArray text = list ? QByteArray() : "Told by archive " + QByteArray::number(index) + ": ";
        text.reserve(int(size) + 32);
        for (int item = 0; text.size() < size; ++item)
            text += list ? "oak" + QByteArray::number(index) + "x" + QByteArray::number(item) + ";"
                         : "Weathered oak " + QByteArray::number(index) + " ";
        return text;
    };
    std::vector<SorbexArchiveAsset*> archives;
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = QDir(folder.path()).filePath(QString::fromLatin1(c.file));
        const int number = index++;
        bool replaced = false;
        ASSERT_TRUE(Tev::Test::writeArchiveWithDescription(sound, path, [&](QByteArray& description) {
            const int at = description.indexOf(c.found);
            if (at < 0)
                return false;
            description.replace(at, c.found.size(),
                                (c.kept ? c.found + ' ' : QByteArray()) + c.name + "=\""
                                    + hugeText(number, c.size, c.list) + '"');
            replaced = true;
            return true;
        }));
        ASSERT_TRUE(replaced) << "no " << c.found.toStdString() << " in the cooked description";
        ASSERT_LT(QFileInfo(path).size(), 4 * MiB) << "an archive of a few kilobytes or megabytes";
        SorbexArchiveAsset* archive = importFile(path);
        ASSERT_NE(archive, nullptr);
        ASSERT_EQ(childrenOf<SorbexMaterialAsset>(*archive).size(), 1u);
        archives.push_back(archive);
    }

    index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SorbexMaterialAsset* material = childrenOf<SorbexMaterialAsset>(*archives[std::size_t(index)]).at(0);
        const Tev::Assets::MetaData* metaData = library.service().getMetaData(material->ownReference());
        ASSERT_NE(metaData, nullptr);
        const QVariant value = metaData->getItem(QString::fromLatin1(c.item))->value.value();
        // The start of the text is enough to tell what was kept of it.
        const QByteArray huge = hugeText(index++, 32768, c.list);
        if (c.list) {
            // Whole keywords only, up to the bound.
            const QStringList tags = value.toStringList();
            const QByteArray joined = tags.join(QLatin1Char(';')).toUtf8();
            EXPECT_LE(joined.size(), 4096);
            EXPECT_GT(joined.size(), 4000);
            EXPECT_TRUE(huge.startsWith(joined + ';'));
        } else {
            const std::size_t limit = std::strcmp(c.item, "Description") == 0 ? 16384 : 1024;
            EXPECT_EQ(value.toString().toUtf8(), huge.left(int(limit)) + "\xE2\x80\xA6");
        }
    }

    // A text the user gave a preset is the user's, even where it reads as
    // the material's does.
    RenderablePresetAsset* preset = childrenOf<RenderablePresetAsset>(
        *childrenOf<SorbexMaterialAsset>(*archives[0]).at(0)).at(0);
    Tev::Assets::MetaDataItem* category =
        library.service().getMetaData(preset->ownReference())->getItem(QStringLiteral("Category"));
    ASSERT_EQ(category->value.value().toString(), QStringLiteral("Solids"));
    category->modifiedByUser = true;

    library.service().save();
    const QString saved = Tev::Assets::databaseFilePath();
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    file.close();
    EXPECT_LT(text.size(), MiB);
    // One copy of each text: each material's preset starts its metadata from
    // its material's, and the library keeps what it took from there once.
    index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QByteArray start = c.list ? "\"oak" + QByteArray::number(index++) + "x7\""
                                        : "Told by archive " + QByteArray::number(index++) + ": ";
        EXPECT_EQ(text.count(start), 1) << start.toStdString();
    }

    // Read again, every record holds what it held, the presets' texts too.
    Tev::Assets::AssetDatabase fresh;
    ASSERT_NO_THROW(Tev::Assets::readDatabaseFile(QUrl::fromLocalFile(saved), fresh));
    EXPECT_EQ(fresh.assets.size(), library.service().getDatabase()->assets.size());
    ASSERT_EQ(fresh.metaDataList.size(), library.service().getDatabase()->metaDataList.size());
    int presets = 0;
    for (const Tev::Assets::MetaData* record : library.service().getDatabase()->metaDataList) {
        const QByteArray id = record->assetRef.value()->id();
        presets += qobject_cast<RenderablePresetAsset*>(library.service().getAsset(record->assetRef.value())) ? 1 : 0;
        const Tev::Assets::MetaData* read = nullptr;
        for (const Tev::Assets::MetaData* candidate : fresh.metaDataList)
            if (candidate->assetRef.value()->id() == id)
                read = candidate;
        ASSERT_NE(read, nullptr);
        for (const char* name : {"Description", "Author", "Category", "Tags"}) {
            const Tev::Assets::MetaDataItem* item = read->getItem(QString::fromLatin1(name));
            EXPECT_EQ(item->value.value(), record->getItem(QString::fromLatin1(name))->value.value())
                << name << " of " << record->assetRef.value()->debugStringOfAsset().toStdString();
            EXPECT_EQ(item->modifiedByUser.value(), record->getItem(QString::fromLatin1(name))->modifiedByUser.value());
        }
    }
    EXPECT_EQ(presets, 5);
}

// An archive of a few kilobytes may describe thousands of presets, each kept
// as an asset with its record in the library: four such in the starter
// materials made a library past its bound, which was then never saved. What
// one package adds in presets is bounded, in count and in the size of their
// texts, the rest left out and said in words; the library the archives leave
// is saved and read again, small.
TEST_F(GraphAssets, APackageAddsAtMostItsShareOfPresetsToTheLibrary)
{
    const QString sound = QDir(folder.path()).filePath(QStringLiteral("sound.vgrar"));
    ASSERT_TRUE(SorbexTest::cookPackage(QStringLiteral("GraphAssetsPresets"), {plainMaterial()}, sound));
    struct Case {
        const char* file;
        int presets;
        int descriptionSize;
        std::size_t offered;
    };
    // A preset of the first costs 16 KiB and some bytes of texts: the size
    // bound comes first. Those of the second are small: the count does.
    const std::size_t bySize = maximumPackagePresetTextSize / (16384 + 64);
    const Case cases[] = {
        {"long.vgrar", 600, 16384, bySize},
        {"many.vgrar", 4050, 8, maximumPackagePresets},
        {"few.vgrar", 40, 8, 40},
    };
    RenderRefusals refusals;
    QStringList told;
    QObject::connect(&refusals, &RenderRefusals::refused, [&told](const QString& text) { told.append(text); });
    std::size_t presetsInLibrary = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = QDir(folder.path()).filePath(QString::fromLatin1(c.file));
        ASSERT_TRUE(Tev::Test::writeArchiveWithDescription(sound, path, [&](QByteArray& description) {
            const int start = description.indexOf("<vgrpreset ");
            const int end = description.indexOf("</vgrpreset>", start);
            if (start < 0 || end < 0)
                return false;
            const QByteArray preset = description.mid(start, end + 12 - start);
            const int label = preset.indexOf("label=\"Strong\"");
            if (label < 0)
                return false;
            QByteArray presets;
            for (int index = 0; index < c.presets; ++index) {
                QByteArray copy = preset;
                const QByteArray number = QByteArray::number(index);
                copy.replace(label, 14,
                             "label=\"Strong " + number + "\" description=\"" + number + ' '
                                 + QByteArray(c.descriptionSize - number.size() - 1, 'w') + '"');
                presets += copy;
            }
            description.replace(start, preset.size(), presets);
            return true;
        }));
        ASSERT_LT(QFileInfo(path).size(), 4 * 1024 * 1024);
        // No cache keeps the archive loaded between its uses, as when the
        // program's cache holds other assets.
        Tev::Test::LogCapture log(sorbexLogger());
        const int cacheSize = library.service().loadLockerCache()->maxSize();
        library.service().loadLockerCache()->setMaxSize(0);
        SorbexArchiveAsset* archive = importFile(path);
        library.service().loadLockerCache()->setMaxSize(cacheSize);
        ASSERT_NE(archive, nullptr);
        const std::vector<SorbexMaterialAsset*> materials = childrenOf<SorbexMaterialAsset>(*archive);
        ASSERT_EQ(materials.size(), 1u);
        const std::vector<RenderablePresetAsset*> presets = childrenOf<RenderablePresetAsset>(*materials[0]);
        ASSERT_EQ(presets.size(), c.offered);
        // The archive is read for its graphs and their presets' records a few
        // times, not twice a record (129 and 515 times here before; each
        // reading of such an archive says what it leaves out).
        if (c.offered < std::size_t(c.presets)) {
            const std::vector<std::string> logged = log.messages();
            EXPECT_LE(std::count_if(logged.begin(), logged.end(),
                                    [](const std::string& line) {
                                        return line.find("Package::create()") != std::string::npos;
                                    }),
                      8);
        }
        presetsInLibrary += presets.size();
        // The first ones of the description, each with its own text.
        EXPECT_EQ(presets.back()->presetName.value(), QStringLiteral("Strong %1").arg(c.offered - 1));
        const Tev::Assets::MetaData* record = library.service().getMetaData(presets.back()->ownReference());
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->getItem(QStringLiteral("Description"))->value.value().toString().size(),
                  c.descriptionSize);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(told.join(QLatin1Char('\n')).toStdString(),
              QStringLiteral("\"long.vgrar\" describes 600 presets: the library keeps its first %1, as many as one "
                             "archive may add to it.\n"
                             "\"many.vgrar\" describes 4050 presets: the library keeps its first %2, as many as one "
                             "archive may add to it.")
                  .arg(bySize)
                  .arg(maximumPackagePresets)
                  .toStdString());

    library.service().save();
    const QString saved = Tev::Assets::databaseFilePath();
    ASSERT_TRUE(QFileInfo::exists(saved)) << "the library is saved";
    // Each archive adds a few megabytes at most, a hundredth of what a
    // library may hold.
    EXPECT_LT(QFileInfo(saved).size(), 3 * 4 * 1024 * 1024);
    Tev::Assets::AssetDatabase fresh;
    ASSERT_NO_THROW(Tev::Assets::readDatabaseFile(QUrl::fromLocalFile(saved), fresh));
    std::size_t presetsRead = 0;
    for (const Asset* asset : fresh.assets)
        presetsRead += qobject_cast<const RenderablePresetAsset*>(asset) ? 1 : 0;
    EXPECT_EQ(presetsRead, presetsInLibrary);
}

// A preset's text left out of the saved library as its material's comes back
// from the material's record; a text of its own stays, empty too, where the
// material's was edited to read otherwise. A library an older version wrote,
// which left texts out as empty texts, reads as it did: every empty text the
// user had not edited is the material's.
TEST_F(GraphAssets, APresetsEmptyTextStaysEmptyAndAnOlderLibraryReadsAsBefore)
{
    GraphRecipe graph = plainMaterial();
    graph.description.clear();
    SorbexArchiveAsset* archive = importArchive(QStringLiteral("plain.vgrar"), {graph});
    ASSERT_NE(archive, nullptr);
    SorbexMaterialAsset* material = childrenOf<SorbexMaterialAsset>(*archive).at(0);
    RenderablePresetAsset* preset = childrenOf<RenderablePresetAsset>(*material).at(0);
    Tev::Assets::MetaDataItem* edited =
        library.service().getMetaData(material->ownReference())->getItem(QStringLiteral("Description"));
    edited->value = QStringLiteral("Mine");
    edited->modifiedByUser = true;
    const Tev::Assets::MetaData* presetRecord = library.service().getMetaData(preset->ownReference());
    ASSERT_EQ(presetRecord->getItem(QStringLiteral("Description"))->value.value(), QVariant(QString()));
    ASSERT_EQ(presetRecord->getItem(QStringLiteral("Author"))->value.value(), QVariant(QStringLiteral("Sorbex")));

    library.service().save();
    const QString saved = Tev::Assets::databaseFilePath();
    const auto presetTexts = [&](const QString& path) {
        Tev::Assets::AssetDatabase fresh;
        Tev::Assets::readDatabaseFile(QUrl::fromLocalFile(path), fresh);
        for (const Tev::Assets::MetaData* record : fresh.metaDataList) {
            if (record->assetRef.value()->id() != preset->ownReference()->id())
                continue;
            QStringList texts;
            for (const char* name : {"Description", "Author", "Category"}) {
                const Tev::Assets::MetaDataItem* item = record->getItem(QString::fromLatin1(name));
                texts << (item ? item->value.value().toString() : QStringLiteral("<none>"));
                EXPECT_FALSE(item && item->sameAsSource.value()) << "the mark stays in the file";
            }
            return texts.join(QLatin1Char('|')).toStdString();
        }
        return std::string("<no record>");
    };
    EXPECT_EQ(presetTexts(saved), "|Sorbex|Solids");

    // The same library as an older version wrote it: no marks, items of
    // version 100.
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    file.close();
    ASSERT_TRUE(text.contains("\"sameAsSource\""));
    std::function<QJsonValue(const QJsonValue&)> older = [&older](const QJsonValue& value) -> QJsonValue {
        if (value.isArray()) {
            QJsonArray array;
            for (const QJsonValue& element : value.toArray())
                array.append(older(element));
            return array;
        }
        if (!value.isObject())
            return value;
        QJsonObject object = value.toObject();
        const bool item = object.value(QStringLiteral("className")).toString() == QLatin1String("Tev::Assets::MetaDataItem");
        for (auto member = object.begin(); member != object.end(); ++member)
            member.value() = older(member.value());
        if (item) {
            object[QStringLiteral("classVersion")] = 100;
            QJsonObject fields = object.value(QStringLiteral("Fields")).toObject();
            fields.remove(QStringLiteral("sameAsSource"));
            object[QStringLiteral("Fields")] = fields;
        }
        return object;
    };
    const QByteArray oldText =
        QJsonDocument(older(QJsonDocument::fromJson(text).object()).toObject()).toJson(QJsonDocument::Compact);
    ASSERT_FALSE(oldText.contains("\"sameAsSource\""));
    ASSERT_TRUE(oldText.contains("\"Tev::Assets::MetaDataItem\",\"classVersion\":100"));
    const QString oldPath = QDir(folder.path()).filePath(QStringLiteral("older.json"));
    QFile oldFile(oldPath);
    ASSERT_TRUE(oldFile.open(QIODevice::WriteOnly));
    oldFile.write(oldText);
    oldFile.close();
    EXPECT_EQ(presetTexts(oldPath), "Mine|Sorbex|Solids");
}

namespace {

// The cooked package of one material rewritten with `copies` graphs (each
// its own URL, a description of `descriptionSize` and keywords of
// `keywordsSize`) and `presets` presets of the first with descriptions of
// `presetDescriptionSize`.
bool writeRewrittenPackage(const QString& sound, const QString& path, int copies, int descriptionSize, int presets,
                           int presetDescriptionSize, int keywordsSize = 0)
{
    return bool(Tev::Test::writeArchiveWithDescription(sound, path, [&](QByteArray& description) {
        const int presetStart = description.indexOf("<vgrpreset ");
        const int presetEnd = description.indexOf("</vgrpreset>", presetStart);
        if (presetStart < 0 || presetEnd < 0)
            return false;
        const QByteArray preset = description.mid(presetStart, presetEnd + 12 - presetStart);
        const int label = preset.indexOf("label=\"Strong\"");
        if (label < 0)
            return false;
        QByteArray presetCopies;
        for (int index = 0; index < presets; ++index) {
            QByteArray copy = preset;
            const QByteArray number = QByteArray::number(index);
            copy.replace(label, 14,
                         "label=\"Strong " + number + "\" description=\""
                             + QByteArray(presetDescriptionSize, 'p') + '"');
            presetCopies += copy;
        }
        description.replace(presetStart, preset.size(), presetCopies);

        const int start = description.indexOf("<graph ");
        const int end = description.indexOf("</graph>", start);
        if (start < 0 || end < 0)
            return false;
        const QByteArray graph = description.mid(start, end + 8 - start);
        const QByteArray url = "pkgurl=\"pkg://plain\"";
        const QByteArray text = "description=\"One colour\"";
        if (graph.indexOf(url) < 0 || graph.indexOf(text) < 0)
            return false;
        QByteArray graphs;
        for (int index = 0; index < copies; ++index) {
            QByteArray copy = graph;
            const QByteArray number = QByteArray::number(index);
            copy.replace(copy.indexOf(text), text.size(),
                         "description=\"" + number + ' ' + QByteArray(descriptionSize, 'g') + '"');
            copy.replace(copy.indexOf(url), url.size(),
                         "pkgurl=\"pkg://plain" + number + '"'
                             + (keywordsSize > 0 ? " keywords=\"" + QByteArray(keywordsSize, 'k') + '"' : QByteArray()));
            // Only the first keeps its presets: the graphs are what is counted.
            if (index > 0) {
                const int from = copy.indexOf("<vgrpresets ");
                const int to = copy.indexOf("</vgrpresets>");
                if (from >= 0 && to > from)
                    copy.replace(from, to + 13 - from, "<vgrpresets count=\"0\"></vgrpresets>");
            }
            graphs += copy;
        }
        description.replace(start, graph.size(), graphs);
        return true;
    }));
}

} // namespace

// An archive of a few kilobytes may describe thousands of graphs, each with
// its record, inputs and outputs in the library, and a 16 KiB description:
// what one package adds in sum is bounded, its graphs past the bound left
// out and said in words, and the library it leaves is saved small.
TEST_F(GraphAssets, APackageAddsAtMostItsShareOfGraphsToTheLibrary)
{
    const QString sound = QDir(folder.path()).filePath(QStringLiteral("sound.vgrar"));
    ASSERT_TRUE(SorbexTest::cookPackage(QStringLiteral("GraphAssetsGraphs"), {plainMaterial()}, sound));
    struct Case {
        const char* file;
        int graphs;
        int descriptionSize;
        int keywordsSize;
    };
    // The first by the size of what it adds, the second by the count of its
    // graphs, the third whole.
    const Case cases[] = {
        {"wide.vgrar", 3000, 16000, 4000},
        {"many.vgrar", 2000, 8, 0},
        {"three.vgrar", 3, 16000, 4000},
    };
    RenderRefusals refusals;
    QStringList told;
    QObject::connect(&refusals, &RenderRefusals::refused, [&told](const QString& text) { told.append(text); });
    std::vector<std::size_t> offered;
    const QString saved = Tev::Assets::databaseFilePath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = QDir(folder.path()).filePath(QString::fromLatin1(c.file));
        ASSERT_TRUE(writeRewrittenPackage(sound, path, c.graphs, c.descriptionSize, 1, 8, c.keywordsSize));
        ASSERT_LT(QFileInfo(path).size(), 4 * 1024 * 1024);
        const PackageSPtr package = Package::create(QUrl::fromLocalFile(path));
        ASSERT_EQ(package->graphCount().described, std::size_t(c.graphs));
        // The graphs offered are the first ones, within both bounds.
        std::size_t cost = 0;
        std::size_t expected = 0;
        for (const Nimbra::GraphDesc& graph : package->desc()->graphs) {
            const std::size_t graphCost = packageLibraryCost(graph)
                                          + (expected == 0 ? packageLibraryCost(graph.presets[0]) : 0);
            if (expected == maximumPackageGraphs || cost + graphCost > maximumPackageLibrarySize)
                break;
            cost += graphCost;
            ++expected;
        }
        EXPECT_EQ(package->graphCount().offered, expected);
        EXPECT_EQ(package->getGraphUrls().size(), expected);
        offered.push_back(expected);

        library.service().save();
        const qint64 before = QFileInfo(saved).size();
        SorbexArchiveAsset* archive = importFile(path);
        ASSERT_NE(archive, nullptr);
        const std::vector<SorbexMaterialAsset*> materials = childrenOf<SorbexMaterialAsset>(*archive);
        ASSERT_EQ(materials.size(), expected);
        EXPECT_EQ(materials.back()->urlInPackage.value(), QStringLiteral("pkg://plain%1").arg(expected - 1));
        // What the package adds to the saved library stays within its share:
        // the costs counted for a record are no less than what it takes.
        library.service().save();
        EXPECT_LE(QFileInfo(saved).size() - before, qint64(cost)) << "what the library grew by";
    }
    EXPECT_LT(offered[0], maximumPackageGraphs);
    EXPECT_EQ(offered[1], maximumPackageGraphs);
    EXPECT_EQ(offered[2], 3u);
    QCoreApplication::processEvents();
    EXPECT_EQ(told.join(QLatin1Char('\n')).toStdString(),
              QStringLiteral("\"wide.vgrar\" describes 3000 materials: the library keeps its first %1, as much as one "
                             "archive may add to it.\n"
                             "\"many.vgrar\" describes 2000 materials: the library keeps its first %2, as much as one "
                             "archive may add to it.")
                  .arg(offered[0])
                  .arg(offered[1])
                  .toStdString());
}

namespace {

// Tells what the window would be told.
class ToldMessages : public Tev::CrucBase::MessagingService_ {
public:
    ToldMessages() { Tev::CrucBase::setMessagingService(this); }
    ~ToldMessages() override { Tev::CrucBase::leaveMessagingService(this); }
    bool requestConfirmation(const std::string&) override { return false; }
    void showInformation(int, const std::string& text) override { told.push_back(text); }
    std::vector<std::string> told;
};

} // namespace

// Outside archives in the starter materials that together would pass what a
// library may hold made every save refused, the user's stack saved meanwhile
// with it: the library is saved without what those archives brought (made
// again from their files at the next start), the largest first and only as
// much as it takes, and never without the user's own: their stack, their
// collection and what it holds of an archive, their edit of an archive's
// material. A smaller bound stands for the library's own.
TEST_F(GraphAssets, OutsideArchivesPastTheLibrarysBoundAreLeftOutOfItsSaveNeverTheUsersWork)
{
    Tev::MetaCompositing::registerTypes();
    Tev::Assets::AssetDatabaseService& service = library.service();
    const QString sound = QDir(folder.path()).filePath(QStringLiteral("sound.vgrar"));
    ASSERT_TRUE(SorbexTest::cookPackage(QStringLiteral("GraphAssetsLeftOut"), {plainMaterial()}, sound));
    const QByteArray starterId = "collection://graphassetsstarter";
    Tev::Assets::CollectionAsset* starter = service.getCollectionAsset(starterId);
    Tev::Assets::CollectionAsset* starterFolder =
        Tev::Assets::CollectionControl::getOrCreateSubCollection(starter, QStringLiteral("Outside"));
    Tev::Assets::CollectionAsset* mine = service.getCollectionAsset("collection://graphassetsmine");
    ASSERT_TRUE(starter && starterFolder && mine);
    service.setRefilledAtStart(starterId);

    // Four outside archives of one material each, the last the largest:
    // the user keeps the first in a collection of theirs and edits the
    // second's material.
    struct Outside {
        const char* file;
        int presets;
        SorbexMaterialAsset* material = nullptr;
    };
    Outside outside[] = {{"kept.vgrar", 200}, {"edited.vgrar", 201}, {"small.vgrar", 20}, {"large.vgrar", 250}};
    for (Outside& archive : outside) {
        const QString path = QDir(folder.path()).filePath(QString::fromLatin1(archive.file));
        ASSERT_TRUE(writeRewrittenPackage(sound, path, 1, 8, archive.presets, 4000)) << archive.file;
        SorbexArchiveAsset* asset = importFile(path);
        ASSERT_NE(asset, nullptr);
        archive.material = childrenOf<SorbexMaterialAsset>(*asset).at(0);
        Tev::Assets::CollectionControl::addAsset(starterFolder, archive.material->ownReference());
    }
    Tev::Assets::CollectionControl::addAsset(mine, outside[0].material->ownReference());
    Tev::Assets::MetaDataItem* edited =
        service.getMetaData(outside[1].material->ownReference())->getItem(QStringLiteral("Author"));
    edited->value = QStringLiteral("Me");
    edited->modifiedByUser = true;
    Tev::MetaCompositing::Tree tree;
    Tev::Assets::AssetReference* stack = Tev::MetaCompositing::TreeControl::createTreeReference(
        tree, QStringLiteral("mywork"), false);
    ASSERT_NE(stack, nullptr);
    const QByteArray stackId = stack->id();
    Tev::Assets::CollectionControl::addAsset(mine, stack);

    const QString saved = Tev::Assets::databaseFilePath();
    service.save();
    const qint64 whole = QFileInfo(saved).size();
    ASSERT_GT(whole, 4 * 1024 * 1024);
    QFile::remove(saved);
    // Past the bound by a third of what the largest archive adds: that one
    // alone is left out.
    const qint64 bound = whole - 300 * 1024;
    struct BoundBack {
        Tev::Assets::AssetDatabaseService& service;
        ~BoundBack() { service.setMaximumFileSize(Tev::Assets::maximumDatabaseFileSize); }
    } boundBack{service};
    service.setMaximumFileSize(bound);
    ToldMessages window;
    Tev::Test::LogCapture log(Tev::Assets::assetsLogger());
    service.save();
    ASSERT_TRUE(QFileInfo::exists(saved)) << "the library is saved";
    EXPECT_LE(QFileInfo(saved).size(), bound);
    ASSERT_EQ(window.told.size(), 1u);
    EXPECT_EQ(window.told[0],
              QStringLiteral("The library would hold more than the %1 bytes it may hold: the materials of 1 outside "
                             "archive(s) (\"large.vgrar\") are left out of its save, and read again from their files "
                             "at the next start. Your own stacks, collections, presets and edits are saved.")
                  .arg(bound)
                  .toStdString());
    const std::vector<std::string> logged = log.messages();
    EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const std::string& line) {
        return line.find("without the entries of 1 outside archive(s), made again from their files at the next "
                         "start: large.vgrar") != std::string::npos;
    })) << ::testing::PrintToString(logged);
    // The same left out again is not told again.
    service.save();
    EXPECT_EQ(window.told.size(), 1u);

    // Read as the next start reads it.
    Tev::Assets::AssetDatabase fresh;
    ASSERT_NO_THROW(Tev::Assets::readDatabaseFile(QUrl::fromLocalFile(saved), fresh));
    QHash<QByteArray, const Asset*> read;
    for (const Asset* asset : fresh.assets)
        read.insert(asset->ownReference()->id(), asset);
    const auto* readStack = qobject_cast<const Tev::MetaCompositing::TreeAsset*>(read.value(stackId));
    ASSERT_NE(readStack, nullptr) << "the user's stack is in the library";
    EXPECT_EQ(readStack->name.value(), QStringLiteral("mywork"));
    const auto members = [&read](const QByteArray& id) {
        QList<QByteArray> ids;
        const auto* collection = qobject_cast<const Tev::Assets::CollectionAsset*>(read.value(id));
        for (const AssetReference* member : collection ? collection->collectionAssetAssets.values()
                                                        : std::vector<AssetReference*>())
            ids.append(member->id());
        return ids;
    };
    EXPECT_EQ(members("collection://graphassetsmine"),
              (QList<QByteArray>{outside[0].material->ownReference()->id(), stackId}));
    EXPECT_EQ(members(starterFolder->ownReference()->id()),
              (QList<QByteArray>{outside[0].material->ownReference()->id(),
                                 outside[1].material->ownReference()->id(),
                                 outside[2].material->ownReference()->id()}));
    for (int index = 0; index < 4; ++index) {
        SCOPED_TRACE(outside[index].file);
        const bool kept = index < 3;
        EXPECT_EQ(read.contains(outside[index].material->ownReference()->id()), kept);
        EXPECT_EQ(read.contains(outside[index].material->archiveReference.value()->id()), kept);
        std::size_t presets = 0;
        for (const AssetReference* child : outside[index].material->children.values())
            presets += read.contains(child->id()) ? 1 : 0;
        EXPECT_EQ(presets, kept ? std::size_t(outside[index].presets) : 0u);
    }
    int records = 0;
    for (const Tev::Assets::MetaData* record : fresh.metaDataList) {
        const QByteArray id = record->assetRef.value()->id();
        records += read.contains(id) ? 1 : 0;
        if (id == outside[1].material->ownReference()->id()) {
            EXPECT_EQ(record->getItem(QStringLiteral("Author"))->value.value().toString(), QStringLiteral("Me"));
        }
    }
    EXPECT_EQ(records, fresh.metaDataList.size()) << "no record is left without its asset";

    // The library as the next start reads it holds the user's work the same
    // way: at a bound below it, the one archive nothing holds is left out.
    const QString again = QDir(folder.path()).filePath(QStringLiteral("again.json"));
    Tev::Assets::LeftOutOfLibrary leftOut;
    Tev::Assets::writeDatabaseFile(fresh, QUrl::fromLocalFile(again), QFileInfo(saved).size() - 1, {starterId},
                                   leftOut);
    EXPECT_EQ(leftOut.files, QStringList{QStringLiteral("small.vgrar")});
    EXPECT_EQ(leftOut.savedSize, QFileInfo(again).size());

    // Within the bound again, nothing is left out.
    service.setMaximumFileSize(Tev::Assets::maximumDatabaseFileSize);
    service.save();
    EXPECT_EQ(QFileInfo(saved).size(), whole);
}

TEST_F(GraphAssets, TweakedInstancesNeedTheirArchive)
{
    SorbexArchiveAsset* archive = importArchive(QStringLiteral("tweak.vgrar"), {levelFilter()});
    ASSERT_NE(archive, nullptr);
    SorbexFilterAsset* filter = childrenOf<SorbexFilterAsset>(*archive).at(0);
    {
        const Tev::Assets::LoadLocker lock = archive->lockLoaded();
        const GraphInstanceSPtr instance = filter->createTweakedGraphInstance();
        ASSERT_NE(instance, nullptr);
        EXPECT_NE(instance->engineInstance(), nullptr);
    }
    auto* orphan = qobject_cast<SorbexFilterAsset*>(library.service().createAsset(QByteArray(), SorbexFilterAsset::typeName()));
    EXPECT_THROW(orphan->createTweakedGraphInstance(), ParameterError);
    EXPECT_EQ(orphan->graphInfo(), nullptr);
    EXPECT_TRUE(orphan->discoverChildren().isEmpty());
    // It never joined the database, so it is the test's to delete.
    library.service().deleteAsset(orphan);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(UserTags, OnlyKeyValueItemsCount)
{
    struct Case {
        const char* tag;
        const char* type;
        bool hasType;
    };
    const Case cases[] = {
        {"crucivel::type=filter", "filter", true},
        {"crucivel::type= filter", " filter", true},
        {"crucivel::type=material;crucivel::type=filter", "filter", true},
        {"crucivel::type", "", false},
        {"crucivel::type=a=b", "", false},
        {"other=1;;crucivel::type=", "", true},
        {"", "", false},
    };
    for (const Case& c : cases) {
        const QHash<QString, QString> items = parseUserTag(QString::fromLatin1(c.tag));
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(items.contains(QStringLiteral("crucivel::type")), c.hasType);
        EXPECT_EQ(items.value(QStringLiteral("crucivel::type")), QString::fromLatin1(c.type));
    }
}

TEST_F(GraphAssets, OlderDocumentsOfGraphAssetsAreUpgraded)
{
    SorbexArchiveAsset* archive = importArchive(QStringLiteral("doc.vgrar"), {levelFilter()});
    ASSERT_NE(archive, nullptr);
    SorbexFilterAsset* filter = childrenOf<SorbexFilterAsset>(*archive).at(0);
    const QString path = QDir(folder.path()).filePath(QStringLiteral("filter.json"));
    Tev::Data::saveObjectToFile(*filter, QUrl::fromLocalFile(path));

    // Version 100 stored the URL under another class name.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    QJsonObject object = root.value(QStringLiteral("CrucivelObject")).toObject();
    object.insert(QStringLiteral("classVersion"), 100);
    QJsonObject fields = object.value(QStringLiteral("Fields")).toObject();
    QJsonObject url = fields.value(QStringLiteral("urlInPackage")).toObject();
    url.insert(QStringLiteral("className"), QStringLiteral("QUrl"));
    fields.insert(QStringLiteral("urlInPackage"), url);
    object.insert(QStringLiteral("Fields"), fields);
    root.insert(QStringLiteral("CrucivelObject"), object);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(root).toJson());
    file.close();

    SorbexFilterAsset loaded;
    Tev::Data::loadObjectFromFile(QUrl::fromLocalFile(path), loaded);
    EXPECT_EQ(loaded.urlInPackage.value(), filter->urlInPackage.value());
    EXPECT_EQ(loaded.filterType.value(), QStringLiteral("Colour"));

    EXPECT_EQ(Tev::Data::resolveClassName(QStringLiteral("Tev::Sorbex::v2::SorbexFilterAsset")),
              SorbexFilterAsset::typeName());
    EXPECT_EQ(Tev::Data::getClassVersion(SorbexArchiveAsset::typeName()), 100);
    EXPECT_EQ(Tev::Data::getClassVersion(SorbexMaterialAsset::typeName()), 200);
    // Registering again does nothing.
    registerSorbexTypes();
}
