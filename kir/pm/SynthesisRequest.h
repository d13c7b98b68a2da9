// What a caller hands one synthesis run, and the statistics it gets back.
#pragma once

#include "vlmrpm/ClientInterfaces.h"

#include "kir/MemoryAllocator.h"
#include "kir/View.h"

#include <cstdint>
#include <map>
#include <string>

namespace Velmora::PM {

struct SynthesisRequest {
    KIR::LimitedByteMemoryAllocatorBase* allocator = nullptr; // required
    // "-memlimit" (KiB), "-search_crop_factor", "-hole_search_window"; also
    // handed to the library.
    std::map<std::string, std::string>* options = nullptr;
    ClientProgressAbortBase* progress = nullptr; // null: never aborts
    KIR::View* secondary[2] = {};
    // When given and not empty, the first source; the image argument then
    // receives the result.
    KIR::View* source = nullptr;
    KIR::View* source1 = nullptr;
    KIR::View* scaled[3] = {};
    KIR::View* bordered = nullptr;
    InputOutputStreamBase* stream = nullptr;
    std::int32_t streamMode = 2; // 2: no stream; 1: the library writes the field; 0: it reads it

    // Written by the run.
    double seconds = 0.0;
    std::uint64_t holePixels = 0;
    std::uint64_t holeBoundsArea = 0;
    std::uint64_t outputPixels = 0;
    std::uint64_t samplesPerPixel = 0;
    std::uint64_t bytesPerSample = 0;
};

} // namespace Velmora::PM
