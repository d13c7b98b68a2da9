// Resamples one view of a client to the sizes of the pyramid levels. The
// resampled plane sets belong to the client and are recycled between levels.
#pragma once

#include "vlmrpm/SynthesisParameters.h"

#include "kir/CPUAlignedPlanes.h"
#include "kir/View.h"

namespace Velmora::PM {

class MipMapInterface {
public:
    MipMapInterface();
    MipMapInterface(const MipMapInterface&) = delete;
    MipMapInterface& operator=(const MipMapInterface&) = delete;
    ~MipMapInterface();

    void initialize(const KIR::View& view);
    // Checks that the view can be resampled to `size`; nothing is kept, since
    // the target plane sets are the client's.
    void preAllocateBuffers(const KIR::View& view, const KIR::Point2<unsigned int>& size,
                            const KIR::Point2<unsigned int>* secondSize);
    // (Re)creates `out` with the initialised view resampled to `size`;
    // `level` is not used.
    void resample(KIR::CPUAlignedRecycledPlanes& out, const KIR::Point2<unsigned int>& size, RescalingFilter filter,
                  unsigned level);

private:
    KIR::View m_view;
    bool m_initialized = false;
};

} // namespace Velmora::PM
