// What the engine service makes of an engine output: the surface pixel format
// of an engine output format, the colour space of an output, and the CPU
// copy of an engine pixel buffer. Stateless; any thread.
#pragma once

#include "engine/api/SorbexEngine.h"
#include "image/core/Surface.h"

#include <QString>

#include <cstdint>

namespace Tev::Sorbex {

// By the layout (bits 2-3) and component (bits 4 and 6) of an engine output
// format: RGBA 5/10/18/14, RGBx or RGB 3/9/17/13, luminance 1/7/15/11.
uint32_t surfaceFormatOfOutputFormat(int32_t engineFormat);
bool isFloatOutputFormat(int32_t engineFormat);
// Layouts RGBx, RGB and luminance.
bool isGrayScaleOutputFormat(int32_t engineFormat);

// The colour-space code of an output: a "colorspace" item of the user tag
// when it names one, else by the usage kind.
int outputColorSpace(uint8_t baseUsage, const QString& userTag, bool isFloat);

// The engine's pixel buffer in a new 64-byte aligned surface; an 8-bit RGBA
// buffer of another channel order is reordered into RGBA. Throws
// std::invalid_argument for layouts without a surface format.
Tev::Surfaces::Surface surfaceFromEngineTexture(const SorbexTexture& texture);

} // namespace Tev::Sorbex
