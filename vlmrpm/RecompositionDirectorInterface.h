// Runs one hole synthesis through a client's parameter object: reads the
// images at every pyramid level, fills the hole coarse to fine and writes
// the result where the client says. All its memory comes from the allocator
// installed in the library and is given back before `direct` returns.
#pragma once

#include "vlmrpm/ClientInterfaces.h"
#include "vlmrpm/SynthesisParameters.h"

#include <cstdint>
#include <map>
#include <string>

namespace Velmora::PM {

// What the last `direct` did.
struct SynthesisStatistics {
    unsigned levels = 0;
    unsigned iterations = 0;
    std::uint64_t candidates = 0;
    std::uint64_t holePixels = 0;
    // Mean squared difference per sample (samples scaled to 0 ... 1) between
    // each patch touching the hole and its match, in the final image.
    double meanDistance = 0.0;
};

class RecompositionDirectorInterface {
public:
    // Exception for a null parameter object or one of another layout.
    RecompositionDirectorInterface(PatchMatchClientInputImageParamsBase* params, ClientProgressAbortBase& progress,
                                   PatchCompareMethod method, std::map<std::string, std::string>* options);
    RecompositionDirectorInterface(const RecompositionDirectorInterface&) = delete;
    RecompositionDirectorInterface& operator=(const RecompositionDirectorInterface&) = delete;
    ~RecompositionDirectorInterface();

    // Completes `parameters`: its fields left at zero that mean nothing at
    // zero get the director's values; the compare method is the director's.
    void getSynthesisParameters(SynthesisParameters& parameters) const;
    void setSynthesisParameters(const SynthesisParameters& parameters);
    // Throws Exception on bad input, an abort or a failing client.
    void direct(WhatResolutionToRun resolution);

    const SynthesisStatistics& statistics() const { return m_statistics; }

private:
    PatchMatchClientInputImageParamsBase* m_params;
    ClientProgressAbortBase& m_progress;
    std::map<std::string, std::string>* m_options;
    SynthesisParameters m_parameters;
    SynthesisStatistics m_statistics;
};

} // namespace Velmora::PM
