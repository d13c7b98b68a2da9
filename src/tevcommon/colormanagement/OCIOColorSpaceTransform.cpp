/*
 * Runs one OpenColorIO processor over pixels in place on the CPU, or hands it out as GLSL with a
 * 3D table. Float pixels use a CPU processor made at construction, half pixels one made on first
 * use. Shader text, table values and the text's identifier all go through extractShader, which
 * builds a new shader description on each call.
 */
#include "colormanagement/OCIOColorSpaceTransform.h"

#include <cstring>

namespace OCIO = OCIO_NAMESPACE;

namespace Tev::ColorManagement {

namespace {

// Resumes behind the inserted text, so a replacement that contains the search text is not matched
// again. The search text must not be empty: it would match everywhere and the loop would not end.
void replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

// The parameter has been moved from by the second initialiser, which therefore reads the member;
// m_processor has to be declared ahead of m_cpuProcessor.
OCIOColorSpaceTransform::OCIOColorSpaceTransform(OCIO::ConstProcessorRcPtr processor)
    : m_processor(std::move(processor))
    , m_cpuProcessor(m_processor->getDefaultCPUProcessor())
{
}

bool OCIOColorSpaceTransform::isNoOp() const
{
    return m_processor->isNoOp();
}

void OCIOColorSpaceTransform::applyRGB(float* rgb) const
{
    m_cpuProcessor->applyRGB(rgb);
}

void OCIOColorSpaceTransform::apply(uint32_t width, uint32_t height, int64_t rowPitch, float* pixels) const
{
    if (width == 0 || height == 0)
        return;
    // The automatic strides give 4 bytes a channel and 16 a pixel. rowPitch is in bytes and may
    // include padding: a tight row of 100 pixels takes 1600.
    OCIO::PackedImageDesc image(pixels, static_cast<long>(width), static_cast<long>(height), 4, OCIO::BIT_DEPTH_F32,
                                OCIO::AutoStride, OCIO::AutoStride, static_cast<ptrdiff_t>(rowPitch));
    m_cpuProcessor->apply(image);
}

void OCIOColorSpaceTransform::applyHalf(uint32_t width, uint32_t height, int64_t rowPitch, uint8_t* pixels) const
{
    if (width == 0 || height == 0)
        return;
    // Bit depths are fixed when a CPU processor is made, so half pixels need their own. Concurrent
    // first calls wait for one creation; if it throws, the next call tries again.
    std::call_once(m_halfProcessorMade, [this] {
        m_halfProcessor = m_processor->getOptimizedCPUProcessor(OCIO::BIT_DEPTH_F16, OCIO::BIT_DEPTH_F16,
                                                                OCIO::OPTIMIZATION_DEFAULT);
    });
    OCIO::PackedImageDesc image(pixels, static_cast<long>(width), static_cast<long>(height),
                                OCIO::CHANNEL_ORDERING_RGBA, OCIO::BIT_DEPTH_F16, OCIO::AutoStride, OCIO::AutoStride,
                                static_cast<ptrdiff_t>(rowPitch));
    m_halfProcessor->apply(image);
}

OCIO::GpuShaderDescRcPtr OCIOColorSpaceTransform::extractShader(const ShaderDescription& description) const
{
    OCIO::GpuShaderDescRcPtr shader = OCIO::GpuShaderDesc::CreateShaderDesc();
    shader->setLanguage(OCIO::GPU_LANGUAGE_GLSL_1_3);
    shader->setFunctionName(description.functionName.c_str());
    // The legacy processor bakes what needs a table into a single 3D one of the given edge length,
    // so callers look at texture 0 only.
    const OCIO::ConstGPUProcessorRcPtr gpu = m_processor->getOptimizedLegacyGPUProcessor(
        OCIO::OPTIMIZATION_DEFAULT, static_cast<unsigned>(description.lut3DEdgeLength));
    gpu->extractGpuShaderInfo(shader);
    return shader;
}

std::string OCIOColorSpaceTransform::getGpuShaderText(const ShaderDescription& description) const
{
    const OCIO::GpuShaderDescRcPtr shader = extractShader(description);
    std::string text = shader->getShaderText();

    // Kept when there is no table: the function still gets its second parameter, so the wrapper
    // can call it the same way.
    std::string samplerName = "lut3d";
    if (shader->getNum3DTextures() > 0) {
        const char* textureName = nullptr;
        const char* sampler = nullptr;
        unsigned edge = 0;
        OCIO::Interpolation interpolation = OCIO::INTERP_LINEAR;
        shader->get3DTexture(0, textureName, sampler, edge, interpolation);
        samplerName = sampler;
        replaceAll(text, "uniform sampler3D " + samplerName + ";\n", std::string());
    }
    // The library's function takes the pixel only and samples the table by the
    // sampler's name; that name becomes the function's second parameter.
    const std::string signature =
        "vec4 " + description.functionName + "(in vec4 inPixel, const sampler3D " + samplerName + ")";
    // The two calls cover both spellings of the parameter; text rewritten by the first no longer
    // matches the second.
    replaceAll(text, "vec4 " + description.functionName + "(in vec4 inPixel)", signature);
    replaceAll(text, "vec4 " + description.functionName + "(vec4 inPixel)", signature);
    return text;
}

// An edge length of 32 means 32 * 32 * 32 * 3 = 98304 floats. Without a table, or with one of
// another edge length, lut is left untouched.
void OCIOColorSpaceTransform::getGpuLut3D(const ShaderDescription& description, float* lut) const
{
    const OCIO::GpuShaderDescRcPtr shader = extractShader(description);
    if (shader->getNum3DTextures() == 0)
        return;
    const char* textureName = nullptr;
    const char* samplerName = nullptr;
    unsigned edge = 0;
    OCIO::Interpolation interpolation = OCIO::INTERP_LINEAR;
    shader->get3DTexture(0, textureName, samplerName, edge, interpolation);
    const float* values = nullptr;
    shader->get3DTextureValues(0, values);
    // The caller made room for the edge length it asked for, and no more.
    if (values && edge == static_cast<unsigned>(description.lut3DEdgeLength))
        std::memcpy(lut, values, sizeof(float) * 3 * static_cast<size_t>(edge) * edge * edge);
}

void OCIOColorSpaceTransform::hashGpuShaderTextCacheId(const ShaderDescription& description,
                                                       CacheIdHasher& hasher) const
{
    const OCIO::GpuShaderDescRcPtr shader = extractShader(description);
    const char* id = shader->getCacheID();
    hasher.update(id, std::strlen(id));
}

void OCIOColorSpaceTransform::hashGpuLut3DCacheId(const ShaderDescription& description, CacheIdHasher& hasher) const
{
    // The table is a function of the processing and the edge length (already
    // hashed by the caller); the legacy GPU processor's identifier names the first.
    const OCIO::ConstGPUProcessorRcPtr gpu = m_processor->getOptimizedLegacyGPUProcessor(
        OCIO::OPTIMIZATION_DEFAULT, static_cast<unsigned>(description.lut3DEdgeLength));
    // The string belongs to gpu, which has to stay alive until the hasher has read it.
    const char* id = gpu->getCacheID();
    hasher.update(id, std::strlen(id));
}

} // namespace Tev::ColorManagement
