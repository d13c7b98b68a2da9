#include "core/values/UVTile.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <optional>

namespace Tev::Core::UVTile {

namespace {

// The standard signed decimal conversion: leading blanks, an optional sign,
// digits, stopping at the first other character.
std::optional<int32_t> toInt32(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE || value < std::numeric_limits<int32_t>::min()
        || value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(value);
}

} // namespace

std::string toString(const UVTileCoordinate& tile)
{
    if (tile == noTile)
        return std::string();
    if (tile == allTiles)
        return "all";
    return std::to_string(tile.u) + 'x' + std::to_string(tile.v);
}

UVTileCoordinate parse(const std::string& text)
{
    if (text.empty())
        return noTile;
    if (text == "all")
        return allTiles;
    const size_t x = text.find('x');
    if (x == std::string::npos)
        return noTile;
    const auto u = toInt32(text.substr(0, x));
    const auto v = toInt32(text.substr(x + 1));
    if (!u || !v)
        return noTile;
    return UVTileCoordinate{*u, *v};
}

std::string listToString(const std::vector<UVTileCoordinate>& tiles)
{
    std::string text;
    for (const UVTileCoordinate& tile : tiles) {
        if (!text.empty())
            text += ' ';
        text += toString(tile);
    }
    return text;
}

std::vector<UVTileCoordinate> parseList(const std::string& text)
{
    std::vector<UVTileCoordinate> tiles;
    for (const std::string& piece : split(text, ' ', true)) {
        if (piece == "all") {
            tiles.push_back(allTiles);
            continue;
        }
        const std::vector<std::string> numbers = split(piece, 'x', true);
        if (numbers.size() != 2)
            continue;
        const int v = std::stoi(numbers[1]);
        const int u = std::stoi(numbers[0]);
        tiles.push_back(UVTileCoordinate{u, v});
    }
    return tiles;
}

std::vector<std::string> split(const std::string& text, char separator, bool dropEmpty)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        std::string piece = text.substr(start, end - start);
        if (!piece.empty() || !dropEmpty)
            pieces.push_back(std::move(piece));
        start = end + 1;
    }
    return pieces;
}

} // namespace Tev::Core::UVTile
