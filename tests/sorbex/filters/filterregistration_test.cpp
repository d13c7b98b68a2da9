// Filters registered from archives cooked by cruccooker: a "Filters" folder
// with archives in both letter cases, a project file, an archive in a
// sub-folder and a categories file; filters of one name; archives that are
// missing or damaged.
#include "GraphPackageKit.h"
#include "SorbexTestKit.h"

#include "sorbex/SorbexLogger.h"
#include "sorbex/assets/SorbexArchiveAsset.h"
#include "sorbex/assets/SorbexFilterAsset.h"
#include "sorbex/filters/FilterManager.h"
#include "sorbex/filters/FilterRegistration.h"

#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"

#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

using namespace Tev::Sorbex;
using SorbexTest::GraphRecipe;
using Tev::Assets::AssetReference;

namespace {

// The tests look filters up by label, not by identifier: the graph "blur" is found as "Folder
// Blur". Labels must therefore be chosen with care, while the identifier is only passed to the
// recipe.
GraphRecipe filter(const QString& identifier, const QString& label)
{
    GraphRecipe graph;
    graph.kind = GraphRecipe::Filter;
    graph.identifier = identifier;
    graph.label = label;
    graph.userTags = QStringLiteral("crucivel::type=filter");
    return graph;
}

// The counterpart that must not be registered: it keeps the recipe's default kind and sets no user
// tags. Label and identifier are equal, so one lookup covers both.
GraphRecipe material(const QString& identifier)
{
    GraphRecipe graph;
    graph.identifier = identifier;
    graph.label = identifier;
    return graph;
}

// The library, linker and folder are new for each test, but FilterManager::instance() is shared by
// all tests of the process. Each test therefore uses labels of its own, such as "Folder Blur",
// "Twin" and "Fuzzed", so that names registered by one test do not disturb the counts of another.
class FilterRegistration : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without the
    // linker.
    void SetUp() override { ASSERT_TRUE(linker.loaded()) << linker.error(); }

    // Returns the path of the cooked archive, or an empty string when cooking fails, which callers
    // must check before using it.
    QString cook(const QString& relativePath, const QList<GraphRecipe>& graphs)
    {
        const QString path = QDir(folder.path()).filePath(relativePath);
        // Creates all missing parent folders, so a relative path such as "Filters/sub/c.vgrar"
        // works without further setup.
        QDir().mkpath(QFileInfo(path).absolutePath());
        return SorbexTest::cookPackage(QStringLiteral("Registered"), graphs, path) ? path : QString();
    }
    // The filter assets of the name, as the manager lists them.
    std::vector<SorbexFilterAsset*> filtersNamed(const QString& name)
    {
        std::vector<SorbexFilterAsset*> result;
        // References are resolved in this test's own database. One that gives no asset, or an
        // asset of another type, is dropped by the cast, so the size of the result counts filter
        // assets only.
        for (const AssetReference* reference : FilterManager::instance().filters(name))
            if (auto* asset = qobject_cast<SorbexFilterAsset*>(library.service().getAsset(reference)))
                result.push_back(asset);
        return result;
    }

    SorbexTest::GraphLibrary library;
    SorbexTest::ScopedLinker linker;
    QTemporaryDir folder;
};

} // namespace

TEST_F(FilterRegistration, TheArchivesOfAFiltersFolderBecomeFiltersFiledByCategory)
{
    // One archive with two filters and a material shows that each graph is judged by itself and
    // not the archive as a whole.
    ASSERT_FALSE(cook(QStringLiteral("Filters/a.vgrar"),
                      {filter(QStringLiteral("blur"), QStringLiteral("Folder Blur")),
                       filter(QStringLiteral("sharpen"), QStringLiteral("Folder Sharpen")), material(QStringLiteral("m"))})
                     .isEmpty());
    // The extension in capitals must be accepted like the one in small letters, also where file
    // names are case-sensitive.
    ASSERT_FALSE(cook(QStringLiteral("Filters/B.VGRAR"), {filter(QStringLiteral("i2m"), QStringLiteral("Folder Image"))})
                     .isEmpty());
    // This archive would register if the search went down into sub-folders.
    ASSERT_FALSE(cook(QStringLiteral("Filters/sub/c.vgrar"), {filter(QStringLiteral("hidden"), QStringLiteral("Folder Hidden"))})
                     .isEmpty());
    const QString filters = QDir(folder.path()).filePath(QStringLiteral("Filters"));
    {
        // Both files live in a block of their own, so they are closed and their text is on disk
        // before the manager reads the folder.
        QFile project(QDir(filters).filePath(QStringLiteral("project.vgr")));
        ASSERT_TRUE(project.open(QIODevice::WriteOnly));
        // The project holds a graph made as a filter, so its absence later shows that project
        // files are passed over, not that there was nothing to find.
        project.write(SorbexTest::packageText(QStringLiteral("Project"), {filter(QStringLiteral("p"), QStringLiteral("Folder Project"))})
                          .toUtf8());
        QFile categories(QDir(filters).filePath(QStringLiteral("categories.json")));
        ASSERT_TRUE(categories.open(QIODevice::WriteOnly));
        // "Folder Sharpen" is left out on purpose for the check of a filter without a category.
        categories.write(R"({"Folder Blur": "Folder Detail", "Folder Image": "Folder Material"})");
    }

    FilterManager& manager = FilterManager::instance();
    // The categories are read before the folder because registering also creates the descriptions,
    // and these are filed by the categories known at that moment.
    manager.readBuiltinCategories(QUrl::fromLocalFile(QDir(filters).filePath(QStringLiteral("categories.json"))));
    registerFilterArchivesInFolder(QUrl::fromLocalFile(filters));

    for (const char* name : {"Folder Blur", "Folder Sharpen", "Folder Image"}) {
        SCOPED_TRACE(name);
        const std::vector<SorbexFilterAsset*> assets = filtersNamed(QString::fromLatin1(name));
        // This must be fatal, since the next line reads the first element.
        ASSERT_EQ(assets.size(), 1u);
        EXPECT_EQ(assets[0]->name.value(), QString::fromLatin1(name));
    }
    EXPECT_TRUE(filtersNamed(QStringLiteral("Folder Hidden")).empty());
    EXPECT_TRUE(filtersNamed(QStringLiteral("Folder Project")).empty());
    EXPECT_TRUE(filtersNamed(QStringLiteral("m")).empty());

    Tev::Assets::CollectionAsset* root = manager.builtinFiltersCollection();
    Tev::Assets::CollectionAsset* detail =
        Tev::Assets::CollectionControl::getSubCollection(root, QStringLiteral("Folder Detail"));
    Tev::Assets::CollectionAsset* materials =
        Tev::Assets::CollectionControl::getSubCollection(root, QStringLiteral("Folder Material"));
    ASSERT_TRUE(detail && materials);
    // The descriptions are fetched from the database by id. Asking the manager with
    // getOrCreateFilterDesc would create a missing one and hide that registration had not done so.
    const auto* blurDesc = library.service().getAssetById("filterDesc://folder blur");
    const auto* imageDesc = library.service().getAssetById("filterDesc://folder image");
    const auto* sharpenDesc = library.service().getAssetById("filterDesc://folder sharpen");
    ASSERT_TRUE(blurDesc && imageDesc && sharpenDesc);
    EXPECT_EQ(blurDesc->name.value(), QStringLiteral("Folder Blur"));
    EXPECT_TRUE(Tev::Assets::CollectionControl::containsAsset(detail, blurDesc->ownReference()));
    EXPECT_TRUE(Tev::Assets::CollectionControl::containsAsset(materials, imageDesc->ownReference()));
    // Without a category the description exists but stays outside the root collection.
    EXPECT_EQ(Tev::Assets::CollectionControl::getParentCollection(sharpenDesc->ownReference(), root), nullptr);
}

TEST_F(FilterRegistration, AnArchiveGivesTheNamesOfItsFilters)
{
    // Two filters share one label, so the returned set holds one name while the manager lists two
    // assets. The material adds nothing to either.
    const QString twins = cook(QStringLiteral("twins.vgrar"), {filter(QStringLiteral("one"), QStringLiteral("Twin")),
                                                               filter(QStringLiteral("two"), QStringLiteral("Twin")),
                                                               material(QStringLiteral("plain"))});
    ASSERT_FALSE(twins.isEmpty());
    EXPECT_EQ(registerFiltersFromDir(QUrl::fromLocalFile(twins)), QSet<QString>{QStringLiteral("Twin")});
    EXPECT_EQ(filtersNamed(QStringLiteral("Twin")).size(), 2u);
    // Again: the same children, registered again without duplicates.
    EXPECT_EQ(registerFiltersFromDir(QUrl::fromLocalFile(twins)), QSet<QString>{QStringLiteral("Twin")});
    // A count of 4 here would mean that the second pass had added the same children once more.
    EXPECT_EQ(filtersNamed(QStringLiteral("Twin")).size(), 2u);
}

TEST_F(FilterRegistration, MissingAndDamagedArchivesRegisterNothing)
{
    // The path is only put together; no file is created there.
    const QUrl missing = QUrl::fromLocalFile(QDir(folder.path()).filePath(QStringLiteral("missing.vgrar")));
    Tev::Test::LogCapture log(sorbexLogger());
    EXPECT_TRUE(registerFiltersFromDir(missing).isEmpty());
    // Fatal, because back() must not be called on an empty list. Only the last message is
    // compared, which leaves room for others logged on the way.
    ASSERT_FALSE(log.messages().empty());
    EXPECT_EQ(log.messages().back(), "registerFiltersFromDir(): " + missing.toString().toStdString() +
                                         " is not a valid VGRAR file.");

    const QString damaged = QDir(folder.path()).filePath(QStringLiteral("damaged.vgrar"));
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The explicit length 6 takes just the leading bytes, and 200 equal bytes follow. The file of
    // 206 bytes exists and can be opened, so this takes another path than the missing file.
    file.write(QByteArray("7z\xbc\xaf\x27\x1c", 6) + QByteArray(200, '\x5a'));
    // Closing writes out buffered bytes, so the registration sees the whole file.
    file.close();
    EXPECT_TRUE(registerFiltersFromDir(QUrl::fromLocalFile(damaged)).isEmpty());
    // A folder that does not exist registers nothing either.
    registerFilterArchivesInFolder(QUrl::fromLocalFile(QDir(folder.path()).filePath(QStringLiteral("none"))));
}

TEST_F(FilterRegistration, TruncatedAndMutatedArchivesNeverRegisterAStrangeFilter)
{
    const QString good = cook(QStringLiteral("good.vgrar"), {filter(QStringLiteral("f"), QStringLiteral("Fuzzed"))});
    ASSERT_FALSE(good.isEmpty());
    QFile source(good);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    // A size above zero is also needed by the remainders below, which divide by it.
    ASSERT_GT(bytes.size(), 64);
    // The fixed seed gives the same sequence of numbers on every run, so a failure reported with
    // its round number can be repeated with the same archive bytes.
    std::mt19937 random(608);
    for (int i = 0; i < 60; ++i) {
        QByteArray damaged = bytes;
        // Rounds 0, 3, 6 and so on up to 57 are cut short, 20 of 60; the other 40 get changed
        // bytes.
        if (i % 3 == 0) {
            // The remainder lies between 0 and size - 1, so the copy is always shorter than the
            // archive and may be empty.
            damaged.truncate(int(random() % uint32_t(bytes.size())));
        } else {
            // Changes 1 to 8 bytes. A position may be hit twice, and the new value may equal the
            // old one, so a copy can even come out unchanged.
            for (int flips = 1 + int(random() % 8); flips > 0; --flips)
                damaged[int(random() % uint32_t(bytes.size()))] = char(random() & 0xff);
        }
        // Each round has a path of its own, so nothing remembered for an earlier path can affect
        // the result.
        const QString path = QDir(folder.path()).filePath(QStringLiteral("damaged%1.vgrar").arg(i));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
        file.close();
        const QSet<QString> names = registerFiltersFromDir(QUrl::fromLocalFile(path));
        // A flipped byte may leave the archive readable: then it is the filter it was.
        EXPECT_TRUE(names.isEmpty() || names == QSet<QString>{QStringLiteral("Fuzzed")}) << i;
    }
}
