// Tessellates the SVG bytes of one vector resource into the geometry record
// that an assembly block holds, handing back the reader's messages.
#pragma once

#include "cooker/blocks/AsmStream.h"
#include "cooker/svg/SvgTypes.h"

#include <vector>

class QBuffer;

namespace Tev::Cooker::Detail {

struct VectorResourceOptions {
    // Flattening step of curves, in document units.
    float tolerance = 4.0f;
    // The drawing is the mask of another node: geometry only, no colours.
    bool mask = false;
    // Colours are written as the mean of their channels.
    bool grayscale = false;
};

using VectorMessage = Svg::SvgMessage;

// Appends the record at the stream's position. True when the reader recorded
// no error; `messages`, when given, is replaced by the reader's messages.
bool readVectorResource(AsmStream& stream, QBuffer& device, const VectorResourceOptions& options,
                        std::vector<VectorMessage>* messages);

} // namespace Tev::Cooker::Detail
