// Counts the open graph views per UV tile and tells listeners when a tile
// gets its first user and when it loses its last one. The no-tile
// coordinate is never counted. Used on the thread that edits the graph data.
#pragma once

#include "core/values/UVTile.h"

#include <QObject>

#include <map>
#include <vector>

namespace Tev::VGRDataControl {

// The order of every tile list of the data control: by v, then by u.
bool tileOrderLess(const Tev::Core::UVTileCoordinate& a, const Tev::Core::UVTileCoordinate& b);

class UVTileUsageRecorder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void useTile(Tev::Core::UVTileCoordinate tile);
    void unuseTile(Tev::Core::UVTileCoordinate tile);
    int useCount(Tev::Core::UVTileCoordinate tile) const;
    // The tiles in use, ordered by v, then by u.
    std::vector<Tev::Core::UVTileCoordinate> usedTiles() const;

signals:
    void signalUseTile(Tev::Core::UVTileCoordinate tile);
    void signalUnuseTile(Tev::Core::UVTileCoordinate tile);

private:
    std::map<Tev::Core::UVTileCoordinate, int> m_uses;
};

} // namespace Tev::VGRDataControl
