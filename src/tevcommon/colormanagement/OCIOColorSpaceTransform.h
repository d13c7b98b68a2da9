// A colour-space transform carried out by an OpenColorIO processor. Its CPU
// processor is made once at construction, since asking the processor for one
// per row would rebuild and optimise the op chain every time. All operations
// are const and safe to call from several threads at once.
#pragma once

#include "colormanagement/ColorSpaceTransform.h"

#include <OpenColorIO/OpenColorIO.h>

#include <mutex>

namespace Tev::ColorManagement {

class OCIOColorSpaceTransform final : public ColorSpaceTransform {
public:
    explicit OCIOColorSpaceTransform(OCIO_NAMESPACE::ConstProcessorRcPtr processor);

    bool isNoOp() const override;
    void applyRGB(float* rgb) const override;
    void apply(uint32_t width, uint32_t height, int64_t rowPitch, float* pixels) const override;
    // GLSL 1.3 from the processor's single-3D-LUT GPU path, shaped as
    // vec4 name(in vec4 inPixel, const sampler3D lut3d): the table is sampled
    // through the parameter, not through a uniform of its own.
    std::string getGpuShaderText(const ShaderDescription& description) const override;
    // Writes lut3DEdgeLength^3 RGB triples (blue fastest, as the text samples
    // them) when the processor needs a table; nothing otherwise.
    void getGpuLut3D(const ShaderDescription& description, float* lut) const override;
    void hashGpuShaderTextCacheId(const ShaderDescription& description, CacheIdHasher& hasher) const override;
    void hashGpuLut3DCacheId(const ShaderDescription& description, CacheIdHasher& hasher) const override;
    // Half rows go through the processor's own half-in, half-out form, which
    // stays in half where the library does (16-bit indexed tables for 1D work).
    bool hasHalfPath() const override { return true; }
    void applyHalf(uint32_t width, uint32_t height, int64_t rowPitch, uint8_t* pixels) const override;

    const OCIO_NAMESPACE::ConstProcessorRcPtr& processor() const { return m_processor; }

private:
    OCIO_NAMESPACE::GpuShaderDescRcPtr extractShader(const ShaderDescription& description) const;

    OCIO_NAMESPACE::ConstProcessorRcPtr m_processor;
    OCIO_NAMESPACE::ConstCPUProcessorRcPtr m_cpuProcessor;
    // Made on first use: most transforms never see a half image.
    mutable std::once_flag m_halfProcessorMade;
    mutable OCIO_NAMESPACE::ConstCPUProcessorRcPtr m_halfProcessor;
};

} // namespace Tev::ColorManagement
