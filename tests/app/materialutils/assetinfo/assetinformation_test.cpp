// What the lists show of one asset: display names of image, archive and other
// assets, file and thumbnail URLs, whether the thumbnail exists, and the walk
// to the newest version through good and broken "nextVersion" chains.
#include "MaterialUtilsTestKit.h"

#include "assets/materialutils/MaterialUtilsLogger.h"
#include "materialutils/assetinfo/AssetInformation.h"

#include "assets/AssetReference.h"
#include "assets/collections/CollectionAsset.h"
#include "simpleassets/ImageAsset.h"
#include "sorbex/assets/SorbexArchiveAsset.h"

#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Tev::MaterialUtils;
using Tev::Assets::Asset;
using Tev::Assets::CollectionAsset;

TEST(AssetInformation, DisplayNamesAndFileUrls)
{
    MaterialUtilsTest::Library library;
    struct Case {
        QString typeName;
        QString name;
        QString url;
        QString displayName;
    };
    // The archive's URL tells one decoding from two: %C3%BC becomes "ü" and %25 becomes "%",
    // leaving "%23" in the name, which a second pass would turn into "#". The collection's name
    // and URL differ in their capital, so "Wood" can only come from the name.
    const Case cases[] = {
        {Tev::SimpleAssets::ImageAsset::typeName(), "Scan 12", "file:///scans/rock%20wall.png", "rock wall.png"},
        {Tev::Sorbex::SorbexArchiveAsset::typeName(), "pack", "file:///lib/W%C3%BCrfel%2523.vgrar", "Würfel%23.vgrar"},
        {CollectionAsset::typeName(), "Wood", "file:///lib/wood", "Wood"},
    };
    int i = 0;
    for (const Case& c : cases) {
        Asset* asset = library.makeAsset(c.typeName, QByteArray("asset") + QByteArray::number(++i));
        // Has to follow makeAsset, which names the asset after its id, here "asset1" to "asset3".
        asset->name = c.name;
        asset->assetExternalFileURL = QUrl(c.url);
        EXPECT_EQ(assetDisplayName(*asset), c.displayName) << c.url.toStdString();
        EXPECT_EQ(assetFileUrl(*asset), QUrl(c.url));
    }
}

TEST(AssetInformation, ThumbnailUrlNamesTheExpectedFileWhetherItExistsOrNot)
{
    MaterialUtilsTest::Library library;
    Asset* asset = library.collection("thumbnailed");
    const QString path = asset->thumbnailFilePath();
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(asset->thumbnailUrl(), QUrl::fromLocalFile(path));
    EXPECT_FALSE(assetHasThumbnail(*asset));

    // A folder in its place is no thumbnail.
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_FALSE(assetHasThumbnail(*asset));
    // The folder has to go first, or the file of the same path could not be opened for writing.
    ASSERT_TRUE(QDir().rmdir(path));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("png");
    file.close();
    EXPECT_TRUE(assetHasThumbnail(*asset));
    EXPECT_EQ(asset->thumbnailUrl(), QUrl::fromLocalFile(path));
    QFile::remove(path);
}

TEST(AssetInformation, NewestVersionFollowsTheChainAndStopsAtBrokenLinks)
{
    MaterialUtilsTest::Library library;
    // The link holds only an id, so it can name an asset that was never made, as the cases with
    // "X" need.
    auto link = [](Asset* from, const QByteArray& to) {
        from->nextVersion = new Tev::Assets::AssetReference(to, QString(), Tev::Assets::AssetReference::Scope::Persistent, from);
    };
    // An empty `expected` stands for a null result; `warnings` is the complete list of messages,
    // in order.
    struct Case {
        const char* name;
        std::vector<std::pair<QByteArray, QByteArray>> links;
        QByteArray expected;
        std::vector<std::string> warnings;
    };
    // The last case never returns to A: the walk goes A, B, C and then B again. Comparing each
    // step with the start alone would not end it, so the versions already passed have to be known.
    // Its warning names both the asset with the bad link, C, and the start, A.
    const Case cases[] = {
        {"no newer version", {}, QByteArray(), {}},
        {"one step", {{"A", "B"}}, "B", {}},
        {"two steps", {{"A", "B"}, {"B", "C"}}, "C", {}},
        {"a self link", {{"A", "A"}}, QByteArray(), {"The asset A has a nextVersion that is equal to itself!"}},
        {"a missing next version", {{"A", "X"}}, QByteArray(), {"The asset A has a nextVersion that is not in the database."}},
        {"a missing link further on", {{"A", "B"}, {"B", "X"}}, QByteArray(),
         {"The asset B has a nextVersion that is not in the database."}},
        {"a loop back to the start", {{"A", "B"}, {"B", "A"}}, QByteArray(),
         {"The asset B has a nextVersion that leads back to an earlier version of A."}},
        {"a loop further on", {{"A", "B"}, {"B", "C"}, {"C", "B"}}, QByteArray(),
         {"The asset C has a nextVersion that leads back to an earlier version of A."}},
    };
    int round = 0;
    for (const Case& c : cases) {
        // Fresh ids per case: "A" of round 3 is "3A".
        const QByteArray prefix = QByteArray::number(++round);
        QHash<QByteArray, Asset*> assets;
        for (const char* id : {"A", "B", "C"}) {
            Asset* asset = library.collection(prefix + id);
            // Replaces the prefixed id that makeAsset gave as the name, so that the expected
            // warnings can say "A" in each round.
            asset->name = QString::fromLatin1(id);
            assets.insert(id, asset);
        }
        // The target gets the round's prefix too: in the fifth case "X" becomes "5X", which no
        // asset has, while A, B and C exist in each round.
        for (const auto& [from, to] : c.links)
            link(assets.value(from), prefix + to);
        // Created after the assets and links, and anew for each case, so the messages compared are
        // those of this walk.
        Tev::Test::LogCapture log(materialUtilsLogger());
        const Tev::Assets::AssetReference* newest = upToDateAssetReference(*assets.value("A"));
        // A broken chain gives null and not the last good version: with A to B to a missing X, B
        // exists but is not returned.
        if (c.expected.isEmpty()) {
            EXPECT_EQ(newest, nullptr) << c.name;
        } else {
            // ASSERT leaves the test here, before the null pointer would be read on the next line.
            ASSERT_NE(newest, nullptr) << c.name;
            EXPECT_EQ(newest->id(), prefix + c.expected) << c.name;
        }
        // Comparing whole lists also makes a stray warning fail the good chains, and a repeated
        // one the loops.
        EXPECT_EQ(log.messages(), c.warnings) << c.name;
        for (const auto& line : log.lines()) {
            EXPECT_EQ(line.tag, "AssetInfo");
            EXPECT_EQ(line.severity, Tev::Logger::Warning);
        }
    }
}
