// The engine image input made from a surface: the OpenGL texture of a GPU
// surface, else a copy of the pixels of a CPU surface in the engine's pixel
// format. Any thread; the surface is only read.
#pragma once

#include "renderablebase/CrucSurface.h"

#include "nimbra/instances/InputImage.h"

#include <cstdint>

namespace Tev::Sorbex {

// The engine pixel format and channel order of a surface format; false for
// formats the engines do not take (0, two- and three-channel formats).
bool enginePixelFormatOf(uint32_t surfaceFormat, uint8_t& pixelFormat, uint8_t& channelOrder);

// From the surface's CPU pixels (read by the blend engines) or its texture
// (read by the GPU engine, and by the blend engines through their caller's
// context). Null when the surface lacks that memory or its CPU format has no
// engine form.
Nimbra::InputImageSPtr makeEngineInputImageFromCPU(const RenderableBase::CrucSurfaceSPtr& surface);
Nimbra::InputImageSPtr makeEngineInputImageFromGPU(const RenderableBase::CrucSurfaceSPtr& surface);

} // namespace Tev::Sorbex
