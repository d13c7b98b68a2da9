/*
 * Checks the text form of tile coordinates in both directions, for one tile and for lists, and the
 * splitting of a text at a separator. A single text that cannot be read gives noTile, while a list
 * with a bad number throws.
 */
#include "core/values/UVTile.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Tev::Core;
using Tiles = std::vector<UVTileCoordinate>;

TEST(UVTile, TextOfOneTile)
{
    EXPECT_EQ(UVTile::toString({10, 20}), "10x20");
    EXPECT_EQ(UVTile::toString({-1, 2}), "-1x2");
    EXPECT_EQ(UVTile::toString(UVTile::noTile), "");
    EXPECT_EQ(UVTile::toString(UVTile::allTiles), "all");

    struct Case {
        const char* text;
        UVTileCoordinate expected;
    };
    // "all" is matched by exact case, spaces before a number are skipped and a third part is
    // ignored. 3000000000 is past 2147483647, the largest 32-bit signed value.
    const Case cases[] = {
        {"10x20", {10, 20}}, {"-1x2", {-1, 2}},           {"all", UVTile::allTiles},  {"ALL", UVTile::noTile},
        {"x5", UVTile::noTile}, {"5x", UVTile::noTile},   {"", UVTile::noTile},       {" 3x 4", {3, 4}},
        {"1x2x3", {1, 2}},      {"3000000000x1", UVTile::noTile}, {"7", UVTile::noTile},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UVTile::parse(c.text), c.expected) << c.text;
}

TEST(UVTile, ListsOfTiles)
{
    EXPECT_EQ(UVTile::parseList("1x0  all 2x1"), (Tiles{{1, 0}, UVTile::allTiles, {2, 1}}));
    // A list drops an item of three parts, although parse() above reads "1x2x3" as {1, 2}.
    EXPECT_EQ(UVTile::parseList("1x0x2 3x4"), (Tiles{{3, 4}}));
    EXPECT_TRUE(UVTile::parseList("").empty());
    EXPECT_THROW(UVTile::parseList("ax1"), std::invalid_argument);
    EXPECT_THROW(UVTile::parseList("1x99999999999"), std::out_of_range);

    EXPECT_EQ(UVTile::listToString({{1, 0}, UVTile::allTiles}), "1x0 all");
    EXPECT_EQ(UVTile::listToString({UVTile::noTile, {1, 0}}), "1x0");
    // The separator after "1x0" stays though noTile adds no text; in first place noTile leaves
    // none.
    EXPECT_EQ(UVTile::listToString({{1, 0}, UVTile::noTile}), "1x0 ");
    EXPECT_EQ(UVTile::listToString({}), "");

    const Tiles round = {{0, 0}, {-3, 7}, UVTile::allTiles, {0, 0}};
    EXPECT_EQ(UVTile::parseList(UVTile::listToString(round)), round);

    EXPECT_EQ(UVTile::split("a,,b,", ',', false), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(UVTile::split("a,,b,", ',', true), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(UVTile::split("", ',', false).empty());
}
