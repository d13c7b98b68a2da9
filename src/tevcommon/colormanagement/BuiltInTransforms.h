// The three built-in transforms (identity, sRGB decoding, sRGB encoding), each
// one process-wide stateless object that any number of threads may use at once.
#pragma once

#include "colormanagement/ColorSpaceTransform.h"

namespace Tev::ColorManagement {

class NoOpColorSpaceTransform final : public ColorSpaceTransform {
public:
    bool isNoOp() const override { return true; }
    void applyRGB(float*) const override {}
    void apply(uint32_t, uint32_t, int64_t, float*) const override {}
    std::string getGpuShaderText(const ShaderDescription& description) const override;
    void getGpuLut3D(const ShaderDescription&, float*) const override {}
    void hashGpuShaderTextCacheId(const ShaderDescription& description, CacheIdHasher& hasher) const override;
    void hashGpuLut3DCacheId(const ShaderDescription& description, CacheIdHasher& hasher) const override;
};

class sRGBToLinearsRGBColorSpaceTransform final : public ColorSpaceTransform {
public:
    bool isNoOp() const override { return false; }
    void applyRGB(float* rgb) const override;
    void apply(uint32_t width, uint32_t height, int64_t rowPitch, float* pixels) const override;
    // The pass-through function: no shader of this system decodes on the GPU.
    std::string getGpuShaderText(const ShaderDescription& description) const override;
    void getGpuLut3D(const ShaderDescription&, float*) const override {}
    void hashGpuShaderTextCacheId(const ShaderDescription& description, CacheIdHasher& hasher) const override;
    void hashGpuLut3DCacheId(const ShaderDescription& description, CacheIdHasher& hasher) const override;
};

class LinearsRGBTosRGBColorSpaceTransform final : public ColorSpaceTransform {
public:
    bool isNoOp() const override { return false; }
    void applyRGB(float* rgb) const override;
    void apply(uint32_t width, uint32_t height, int64_t rowPitch, float* pixels) const override;
    std::string getGpuShaderText(const ShaderDescription& description) const override;
    void getGpuLut3D(const ShaderDescription&, float*) const override {}
    void hashGpuShaderTextCacheId(const ShaderDescription& description, CacheIdHasher& hasher) const override;
    void hashGpuLut3DCacheId(const ShaderDescription& description, CacheIdHasher& hasher) const override;
};

// Each call returns a new pointer to the process-wide instance; the pointer
// never deletes it.
ColorSpaceTransformSPtr noOpTransform();
ColorSpaceTransformSPtr sRGBToLinearsRGBTransform();
ColorSpaceTransformSPtr linearsRGBTosRGBTransform();

} // namespace Tev::ColorManagement
