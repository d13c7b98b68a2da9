// UDIM numbers of UV tiles, the substitution of "$(udim)" and the tiles
// found on disk for a path pattern.
#include "ResourcePackage.h"

#include "vgrdatacontrol/resources/ResourceContext.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace {

using Tev::Core::UVTileCoordinate;
using Tev::VGRDataControl::ResourceContext;

TEST(ResourceContextTest, ResolvesUdimNumbersOfTilesAndFallsBackTo1001)
{
    // The number is 1001 + u + 10 * v for u from 0 to 9 and v from 0 up, so {3, 2} gives 1001 + 3
    // + 20 = 1024. A u of 10 would collide with the next row and falls back to 1001, as negative
    // coordinates do. {0, 6554} sums to 66541, which wraps to 1005 and is accepted.
    const struct {
        UVTileCoordinate tile;
        const char* expected;
    } cases[] = {
        {{0, 0}, "a_1001.png"},   {{9, 0}, "a_1010.png"},    {{0, 1}, "a_1011.png"},    {{3, 2}, "a_1024.png"},
        {{10, 0}, "a_1001.png"},  {{0, -1}, "a_1001.png"},   {{-1, 0}, "a_1001.png"},
        // Sums are taken in 16 bits: 65541 wraps to 5, which is no UDIM number.
        {{0, 6454}, "a_1001.png"}, {{0, 6453}, "a_65531.png"}, {{0, 6554}, "a_1005.png"},
    };
    for (const auto& sample : cases) {
        SCOPED_TRACE(Tev::Core::UVTile::toString(sample.tile));
        EXPECT_EQ(ResourceContext(sample.tile).resolvePath(QStringLiteral("a_$(udim).png")),
                  QString::fromLatin1(sample.expected));
    }
    // Each occurrence is replaced, in folder names too, and the variable name is case-sensitive.
    EXPECT_EQ(ResourceContext({3, 2}).resolvePath(QStringLiteral("$(udim)/b_$(udim)")), QStringLiteral("1024/b_1024"));
    EXPECT_EQ(ResourceContext({3, 2}).resolvePath(QStringLiteral("a_$(UDIM).png")), QStringLiteral("a_$(UDIM).png"));
}

TEST(ResourceContextTest, TheDefaultContextWarnsOnlyWhenThePathNeedsATile)
{
    Tev::Test::DebugCapture capture;
    const std::string warning = "No context for resolving the resource, defaulting to the first uv tile";
    EXPECT_EQ(ResourceContext::firstUvTile().resolvePath(QStringLiteral("a_$(udim).png")), QStringLiteral("a_1001.png"));
    // The default context resolves like {0, 0} but is not valid, and that is what triggers the
    // warning. A path without the variable or an explicit {0, 0} leaves the count at 1.
    EXPECT_EQ(capture.count(warning), 1);
    EXPECT_EQ(ResourceContext::firstUvTile().resolvePath(QStringLiteral("a.png")), QStringLiteral("a.png"));
    EXPECT_EQ(ResourceContext({0, 0}).resolvePath(QStringLiteral("a_$(udim).png")), QStringLiteral("a_1001.png"));
    EXPECT_EQ(capture.count(warning), 1);
    EXPECT_FALSE(ResourceContext::firstUvTile().isValid());
    EXPECT_TRUE(ResourceContext({0, 0}).isValid());
    // A hash that combined u and v symmetrically would give these two tiles the same value.
    EXPECT_NE(qHash(ResourceContext({0, 1})), qHash(ResourceContext({1, 0})));
}

TEST(ResourceContextTest, FindsTheTilesOfAPatternOnDisk)
{
    QTemporaryDir dir;
    // Only two names match: 1001 is {0, 0}, and 1012 is 1001 + 1 + 10, hence {1, 1}. 0999 and 1000
    // lie below the first UDIM number, "abc" is no number, and the jpg differs outside the
    // variable.
    for (const char* name : {"t.1001.png", "t.1012.png", "t.0999.png", "t.abc.png", "t.1001.jpg", "t.1000.png"}) {
        QFile file(QDir(dir.path()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString pattern = QDir(dir.path()).filePath(QStringLiteral("t.$(udim).png"));
    std::set<std::pair<int, int>> found;
    for (const ResourceContext& tile : Tev::VGRDataControl::udimTiles(pattern))
        found.insert({tile.uvTile.u, tile.uvTile.v});
    EXPECT_EQ(found, (std::set<std::pair<int, int>>{{0, 0}, {1, 1}}));
    QStringList paths = Tev::VGRDataControl::udimTilePaths(pattern);
    // Sorting keeps the check independent of the order in which the folder is listed.
    paths.sort();
    EXPECT_EQ(paths, (QStringList{QDir(dir.path()).filePath(QStringLiteral("t.1001.png")),
                                  QDir(dir.path()).filePath(QStringLiteral("t.1012.png"))}));

    // Without the variable: the file itself, or nothing.
    const auto plain = Tev::VGRDataControl::udimTiles(QDir(dir.path()).filePath(QStringLiteral("t.1001.png")));
    ASSERT_EQ(plain.size(), 1);
    // The single result for an existing plain file is a context without a tile, so callers must
    // check isValid before using its coordinates.
    EXPECT_FALSE(plain.front().isValid());
    EXPECT_TRUE(Tev::VGRDataControl::udimTiles(QDir(dir.path()).filePath(QStringLiteral("missing.png"))).isEmpty());
    // The upper-case form is no variable, so the path is taken literally and no such file exists.
    EXPECT_TRUE(Tev::VGRDataControl::udimTiles(QDir(dir.path()).filePath(QStringLiteral("t.$(UDIM).png"))).isEmpty());
    EXPECT_TRUE(Tev::VGRDataControl::udimTiles(QStringLiteral("/no/such/folder/t.$(udim).png")).isEmpty());
}

TEST(ResourceContextTest, ThePathVariablePatternCapturesTheName)
{
    // The pattern matches any variable name, not just udim, and its first group holds the name
    // without "$(" and ")".
    QString name = QStringLiteral("a_$(udim)_$(frame).png");
    EXPECT_EQ(name.replace(Tev::VGRDataControl::pathVariablePattern(), QStringLiteral("[\\1]")),
              QStringLiteral("a_[udim]_[frame].png"));
}

} // namespace
