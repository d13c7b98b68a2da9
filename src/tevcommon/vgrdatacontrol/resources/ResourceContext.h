// The UV tile that one read of resource bytes is made for, the arithmetic
// between a tile and its UDIM number, the substitution of "$(udim)" in a
// path and the discovery of the tile files present on disk. Stateless and
// re-entrant; tile discovery reads the file system in the calling thread.
#pragma once

#include "core/values/UVTile.h"
#include "data/SecuredObject.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace Tev::VGRData::Content {
class Resource;
}

namespace Tev::VGRDataControl {

class ResourceContext {
public:
    ResourceContext() = default;
    explicit ResourceContext(Tev::Core::UVTileCoordinate tile) : uvTile(tile) {}

    // The default context: no tile; "$(udim)" resolves to 1001.
    static ResourceContext firstUvTile() { return ResourceContext(); }

    bool isValid() const { return uvTile != Tev::Core::UVTile::noTile; }
    bool operator==(const ResourceContext& other) const { return uvTile == other.uvTile; }
    bool operator!=(const ResourceContext& other) const { return !(*this == other); }

    // 1001 for the default context and for every tile that has no UDIM
    // number (u outside 0..9, negative v, a 16-bit sum of 1000 or less).
    quint16 udimNumber() const;
    static ResourceContext fromUdimNumber(quint16 number);

    // Plain text replacement; never looks at the disk.
    QString resolvePath(const QString& path) const;

    // The raw path of the resource (through its listener) resolved for this
    // context; empty for a dead or detached resource.
    QString resolvedPathOf(const Tev::Data::SecuredPtr<Tev::VGRData::Content::Resource>& resource) const;

    Tev::Core::UVTileCoordinate uvTile = Tev::Core::UVTile::noTile;
};

uint qHash(const ResourceContext& context, uint seed = 0);

// The tiles whose files exist for a path pattern, in directory order; only
// the file-name part may hold the variable. A path without the variable
// gives the default context when the file exists.
QList<ResourceContext> udimTiles(const QString& path);
QStringList udimTilePaths(const QString& path);
// Matches any "$(name)" variable and captures the name.
QRegularExpression pathVariablePattern();

} // namespace Tev::VGRDataControl
