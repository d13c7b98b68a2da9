/*
 * Stores the run's input views by value and turns each absent optional view into a default one, so
 * later code tests isEmpty instead of null pointers. The cropped views and the output window stay
 * unset until applyCrop.
 */
#include "kir/pm/SimpleSamplerServer.h"

namespace Velmora::PM {

namespace {

// Copying the view object lets applyCrop reassign the member without changing the caller's own
// view object.
KIR::View copyOrFresh(const KIR::View* view)
{
    return view ? *view : KIR::View();
}

} // namespace

SimpleSamplerServer::SimpleSamplerServer(const KIR::View& source0, const KIR::View* source1,
                                         const KIR::View& mask, const KIR::View* secondary0,
                                         const KIR::View* secondary1, const KIR::View* target,
                                         const KIR::View* borderedView, const KIR::View* scaled0,
                                         const KIR::View* scaled1, const KIR::View* scaled2)
    : sources{source0, copyOrFresh(source1)}
    , holeMask(mask)
    , scaled{copyOrFresh(scaled0), copyOrFresh(scaled1), copyOrFresh(scaled2)}
    , secondary{copyOrFresh(secondary0), copyOrFresh(secondary1)}
    , outputTarget(copyOrFresh(target))
    , bordered(copyOrFresh(borderedView))
{
}

SimpleSamplerServer::~SimpleSamplerServer() = default;

} // namespace Velmora::PM
