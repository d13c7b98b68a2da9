// The images of one synthesis run on the client side: copies of the input
// views, the cropped working views, and the plane sets that hold the hole
// mask's crop, the result and the resampled pyramid levels.
#pragma once

#include "vlmrpm/ClientInterfaces.h"
#include "vlmrpm/MipMapInterface.h"

#include "kir/CPUAlignedPlanes.h"
#include "kir/View.h"

namespace Velmora::PM {

class SimpleSamplerServer {
public:
    // Absent optional views are null.
    SimpleSamplerServer(const KIR::View& source0, const KIR::View* source1, const KIR::View& holeMask,
                        const KIR::View* secondary0, const KIR::View* secondary1, const KIR::View* outputTarget,
                        const KIR::View* bordered, const KIR::View* scaled0, const KIR::View* scaled1,
                        const KIR::View* scaled2);
    SimpleSamplerServer(const SimpleSamplerServer&) = delete;
    SimpleSamplerServer& operator=(const SimpleSamplerServer&) = delete;
    virtual ~SimpleSamplerServer();

    static bool isEmpty(const KIR::View& view) { return view.width == 0 || view.height == 0 || !view.planes; }

    KIR::View sources[2];
    KIR::View holeMask;
    KIR::View scaled[3];
    KIR::View secondary[2];
    KIR::View outputTarget;
    KIR::View bordered;
    KIR::CPUAlignedRecycledPlanes holeStorage;
    KIR::View croppedSources[2];
    KIR::View outputWindow;
    KIR::View* output = nullptr;
    KIR::CPUAlignedRecycledPlanes outputStorage;
    // Indexed like the parameter object's views.
    KIR::CPUAlignedRecycledPlanes resampled[ViewCount];
    MipMapInterface mipMaps[ViewCount];
};

} // namespace Velmora::PM
