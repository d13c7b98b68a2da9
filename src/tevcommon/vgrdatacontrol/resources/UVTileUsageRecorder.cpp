/*
 * Keeps a use count per UV tile in one map and emits a signal only when a count leaves zero or
 * returns to it. A tile without users has no map entry, and each useTile needs its own unuseTile
 * for the release signal to come at the right moment.
 */
#include "vgrdatacontrol/resources/UVTileUsageRecorder.h"

#include <algorithm>

namespace Tev::VGRDataControl {

void UVTileUsageRecorder::useTile(Tev::Core::UVTileCoordinate tile)
{
    if (tile == Tev::Core::UVTile::noTile)
        return;
    if (++m_uses[tile] == 1)
        emit signalUseTile(tile);
}

void UVTileUsageRecorder::unuseTile(Tev::Core::UVTileCoordinate tile)
{
    const auto found = m_uses.find(tile);
    if (tile == Tev::Core::UVTile::noTile || found == m_uses.end() || found->second <= 0)
        return;
    if (--found->second == 0) {
        m_uses.erase(found);
        // The entry is gone before the signal goes out, so a slot that asks useCount gets 0.
        emit signalUnuseTile(tile);
    }
}

int UVTileUsageRecorder::useCount(Tev::Core::UVTileCoordinate tile) const
{
    const auto found = m_uses.find(tile);
    return found == m_uses.end() ? 0 : found->second;
}

std::vector<Tev::Core::UVTileCoordinate> UVTileUsageRecorder::usedTiles() const
{
    std::vector<Tev::Core::UVTileCoordinate> tiles;
    for (const auto& [tile, count] : m_uses) {
        if (count != 0)
            tiles.push_back(tile);
    }
    std::sort(tiles.begin(), tiles.end(), tileOrderLess);
    return tiles;
}

bool tileOrderLess(const Tev::Core::UVTileCoordinate& a, const Tev::Core::UVTileCoordinate& b)
{
    return a.v != b.v ? a.v < b.v : a.u < b.u;
}

} // namespace Tev::VGRDataControl
