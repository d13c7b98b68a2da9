// UV tile coordinates and their text form ("1x0", "all", "" for no tile).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Tev::Core {

struct UVTileCoordinate {
    int32_t u = 0;
    int32_t v = 0;

    bool operator==(const UVTileCoordinate& other) const { return u == other.u && v == other.v; }
    bool operator!=(const UVTileCoordinate& other) const { return !(*this == other); }
    bool operator<(const UVTileCoordinate& other) const { return u != other.u ? u < other.u : v < other.v; }
};

namespace UVTile {

inline constexpr UVTileCoordinate noTile{2147483647, 2147483647};
inline constexpr UVTileCoordinate allTiles{-2147483647, -2147483647};

std::string toString(const UVTileCoordinate& tile);
UVTileCoordinate parse(const std::string& text);
std::string listToString(const std::vector<UVTileCoordinate>& tiles);
// Throws std::invalid_argument or std::out_of_range for a "<u>x<v>" piece whose numbers do not convert.
std::vector<UVTileCoordinate> parseList(const std::string& text);
std::vector<std::string> split(const std::string& text, char separator, bool dropEmpty);

} // namespace UVTile
} // namespace Tev::Core
