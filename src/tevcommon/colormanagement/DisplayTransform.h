// The display processor: channel view, channel scale and offset, exposure and
// alpha convention around a colour-space transform toward the display, carried
// out on pixels in memory or as a GLSL function. isNoOp, applyToPixels and the
// GLSL operations only read it, so several threads may convert disjoint rows at
// once; the setters must not run meanwhile.
#pragma once

#include "colormanagement/CacheId.h"
#include "colormanagement/ColorSpaceTransform.h"
#include "colormanagement/PixelFormat.h"
#include "colormanagement/ShaderDescription.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tev::ColorManagement {

class DisplayTransform {
public:
    enum ChannelView : int32_t { RGBA = 0, Red = 1, Green = 2, Blue = 3, Alpha = 4 };

    DisplayTransform() = default;
    explicit DisplayTransform(ColorSpaceTransformSPtr transform);

    const ColorSpaceTransformSPtr& transform() const { return m_transform; }
    int32_t channelView() const { return m_channelView; }
    float* channelScale() { return m_channelScale; }
    const float* channelScale() const { return m_channelScale; }
    float exposure() const { return m_exposure; }
    float* channelOffset() { return m_channelOffset; }
    const float* channelOffset() const { return m_channelOffset; }
    int32_t unpremultiplyInput() const { return m_unpremultiplyInput; }
    int32_t premultiplyOutput() const { return m_premultiplyOutput; }

    void setTransform(ColorSpaceTransformSPtr transform) { m_transform = std::move(transform); }
    // Values outside 0-4 are kept; conversion then leaves pixels unchanged.
    void setChannelView(int32_t view) { m_channelView = view; }
    void setChannelScale(const float* scale);
    void setExposure(float exposure) { m_exposure = exposure; }
    void setChannelOffset(const float* offset);
    void setUnpremultiplyInput(int32_t value) { m_unpremultiplyInput = value; }
    void setPremultiplyOutput(int32_t value) { m_premultiplyOutput = value; }

    // Forwarded to the colour-space transform; nothing happens without one.
    void applyRGB(float* rgb) const;
    void apply(uint32_t width, uint32_t height, int64_t rowPitch, float* pixels) const;
    void getGpuLut3D(const ShaderDescription& description, float* lut) const;

    bool isNoOp() const;
    void applyToPixels(uint32_t width, uint32_t height, PixelFormat format, int64_t rowPitch, uint8_t* data) const;

    // GLSL: vec4 name(in vec4 inPixel, in vec4 inChannelScale, in vec4 inChannelOffset, const sampler3D lut3d).
    std::string getGpuShaderText(const ShaderDescription& description) const;
    CacheId getGpuShaderTextCacheId(const ShaderDescription& description) const;
    CacheId getGpuLut3DCacheId(const ShaderDescription& description) const;

private:
    ColorSpaceTransformSPtr m_transform;
    int32_t m_channelView = RGBA;
    float m_channelScale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float m_exposure = 0.0f;
    float m_channelOffset[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t m_unpremultiplyInput = 0;
    int32_t m_premultiplyOutput = 0;
};

using DisplayTransformSPtr = std::shared_ptr<DisplayTransform>;

} // namespace Tev::ColorManagement
