/*
 * Counts the uses of each UV tile and signals only the first use and the last release.
 */
#include "vgrdatacontrol/UVTileUsageRecorder.h"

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
    // A release without a matching use is ignored, so counts never go negative.
    if (tile == Tev::Core::UVTile::noTile || found == m_uses.end() || found->second <= 0)
        return;
    if (--found->second == 0) {
        // Erased before the signal, so slots already see a count of zero.
        m_uses.erase(found);
        emit signalUnuseTile(tile);
    }
}

int UVTileUsageRecorder::useCount(Tev::Core::UVTileCoordinate tile) const
{
    const auto found = m_uses.find(tile);
    return found == m_uses.end() ? 0 : found->second;
}

} // namespace Tev::VGRDataControl
