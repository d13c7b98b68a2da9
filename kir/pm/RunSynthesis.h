// Fills the hole of an image with the patch-match library: finds the hole,
// crops everything to a search rectangle around it, installs the run's
// allocator in the library, lets the library's director run and copies the
// result back. Runs must not overlap (the installed allocator is process-wide).
#pragma once

#include "kir/pm/SynthesisRequest.h"

#include "vlmrpm/SynthesisParameters.h"

#include "kir/View.h"

namespace Velmora::PM {

// The result ends in `image` (the first source, or the output target when
// request.source is given). `holeMask`: one byte per pixel of its first
// plane, non-zero to be filled. Errors of the library and of KIR pass
// through unchanged.
void RunSynthesis(SynthesisParameters& parameters, const KIR::View& image, const KIR::View& holeMask,
                  SynthesisRequest& request);
void RunSynthesisWithOptions(KIR::LimitedByteMemoryAllocatorBase* allocator, SynthesisParameters& parameters,
                             const KIR::View& image, const KIR::View& holeMask,
                             std::map<std::string, std::string>* options);

} // namespace Velmora::PM
