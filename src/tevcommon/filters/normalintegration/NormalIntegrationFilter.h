// The built-in filter "Normal to Height": integrates the slopes a normal map
// implies into a height map normalised to [0, 1]: the border pixels as one
// closed ring through a small sparse least-squares system, then the inside
// as a Poisson problem with the border heights as Dirichlet values.
// Stateless after construction: compute may run on any thread, also twice
// at once.
#pragma once

#include "filters/base/FilterBase.h"

#include "renderablebase/descriptions/RenderableIODesc.h"

#include <QString>

#include <cstdint>

namespace Tev::Surfaces {
class Surface;
}

namespace Tev::Filters {

class NormalIntegrationFilter : public FilterBase {
public:
    static constexpr uint32_t NormalInputUid = 15;
    static constexpr uint32_t HeightOutputUid = 17;
    static const QString& filterName();

    NormalIntegrationFilter();
    ~NormalIntegrationFilter() override;

    const Tev::RenderableBase::RenderableIODesc& getIODesc() const override;
    // {17: height} from the first input of the normal usage; empty without
    // one, and empty with a logged error when the map cannot be integrated.
    // A map that is not on the CPU throws the surface's error.
    Tev::RenderableBase::Results compute(const Tev::RenderableBase::Results& inputs) override;

private:
    Tev::RenderableBase::RenderableIODesc m_ioDesc;
};

// How a normal map holds its normals. The stack's channels, the image files
// and the 3D view hold a component c as (c + 1) / 2, in whatever pixel
// format; only a map tagged signed holds c itself. The green of a
// right-handed map points up the image, the others' down its rows, as the
// integration reads it.
struct NormalEncoding {
    bool offset = true;
    bool greenUp = false;
    // The encoding the surface's colour space tags.
    static NormalEncoding of(const Tev::RenderableBase::CrucSurface& normals);
};

// The heights (one float channel, the normals' size) of a normal map in any
// pixel format, its three channels decoded as `encoding` says. False when
// the map cannot be integrated: smaller than 2 × 2, a singular border
// system, a solver that cannot run or non-finite heights. Constant heights
// (a flat map) give zeros instead of a division by zero.
bool integrateNormals(const Tev::Surfaces::Surface& normals, Tev::Surfaces::Surface& heights,
                      NormalEncoding encoding);

} // namespace Tev::Filters
