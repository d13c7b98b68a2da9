// Entry point of the cooker's vector-resource step: converts the bytes of one
// SVG resource into a vector shape record on the given output.
//
// Imports must not overlap in the process (see SvgTesselator).
#pragma once

#include "cooker/svg/SvgTypes.h"

#include <cstdint>
#include <ostream>
#include <vector>

class QBuffer;

namespace Tev::Cooker::Detail::Svg {

struct SvgImportSettings {
    float step = 4.0f;             // flattening step of curves, in document units
    std::uint8_t coloursOff = 0;   // write geometry only (a mask)
    std::uint8_t grayscale = 0;    // write colours as the mean of their channels
};

// Reads, resolves and writes the document; the record always ends with its
// end command. Messages are copied to `messages` when given. True when no
// error message was reported.
bool importSvgResource(std::ostream& output, QBuffer& source, const SvgImportSettings& settings,
                       std::vector<SvgMessage>* messages = nullptr);

} // namespace Tev::Cooker::Detail::Svg
