// The output of one SVG import: an assembly stream over the caller's output,
// counting alignment from the record's first byte, and whether colours are
// written or only the geometry (a mask).
#pragma once

#include "cooker/blocks/AsmStream.h"

#include <ostream>

namespace Tev::Cooker::Detail::Svg {

struct SvgRecordWriter {
    explicit SvgRecordWriter(std::ostream& output, int coloursSwitch = 1) : stream(output), colours(coloursSwitch) {}

    AsmStream stream;
    int colours = 1; // 1: colour and gradient commands; 0: geometry only
};

} // namespace Tev::Cooker::Detail::Svg
