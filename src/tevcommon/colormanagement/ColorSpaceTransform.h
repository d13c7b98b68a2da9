// The interface of every colour conversion an engine hands out: single colours,
// RGBA float images, pixels of every kernel format, GLSL text, a 3D lookup table
// and cache identifiers. All operations are const and safe to call from several
// threads at once on one object.
#pragma once

#include "colormanagement/CacheId.h"
#include "colormanagement/PixelFormat.h"
#include "colormanagement/ShaderDescription.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tev::ColorManagement {

class ColorSpaceTransform {
public:
    virtual ~ColorSpaceTransform() = default;

    virtual bool isNoOp() const = 0;
    // Converts one colour (three floats R, G, B) in place.
    virtual void applyRGB(float* rgb) const = 0;
    // Converts `height` rows of `width` four-float RGBA pixels in place; each
    // row starts `rowPitch` bytes after the previous one.
    virtual void apply(uint32_t width, uint32_t height, int64_t rowPitch, float* pixels) const = 0;
    // A GLSL function named after the description, taking (vec4, sampler3D).
    virtual std::string getGpuShaderText(const ShaderDescription& description) const = 0;
    // Fills lut3DEdgeLength^3 RGB float triples when the transform has a table.
    virtual void getGpuLut3D(const ShaderDescription& description, float* lut) const = 0;
    virtual void hashGpuShaderTextCacheId(const ShaderDescription& description, CacheIdHasher& hasher) const = 0;
    virtual void hashGpuLut3DCacheId(const ShaderDescription& description, CacheIdHasher& hasher) const = 0;

    // Whether applyHalf does better than widening to float: the pixel kernels
    // then hand it half rows instead of float ones.
    virtual bool hasHalfPath() const { return false; }
    // Converts `height` rows of `width` RGBA half pixels in place, like apply;
    // rows need not be two-byte aligned. The kernels pass only colour
    // components that are finite and not below zero, and alpha within [0, 1].
    // This form widens each row to float and narrows it back.
    virtual void applyHalf(uint32_t width, uint32_t height, int64_t rowPitch, uint8_t* pixels) const;

    std::string shaderText(const ShaderDescription& description) const { return getGpuShaderText(description); }
    CacheId getGpuShaderTextCacheId(const ShaderDescription& description) const;
    CacheId getGpuLut3DCacheId(const ShaderDescription& description) const;
    void applyRGBColor(float* rgb) const { applyRGB(rgb); }

    // Converts pixels of a kernel format code in place; `premultiplied` (non-zero)
    // says that colour is premultiplied by alpha. The caller guarantees `height`
    // rows of `width` pixels at data, data + rowPitch, ...
    void applyToPixels(uint32_t width, uint32_t height, PixelFormat format, int32_t premultiplied,
                       int64_t rowPitch, uint8_t* data) const;

protected:
    ColorSpaceTransform() = default;
};

using ColorSpaceTransformSPtr = std::shared_ptr<const ColorSpaceTransform>;

} // namespace Tev::ColorManagement
