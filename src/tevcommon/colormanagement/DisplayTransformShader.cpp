/*
 * Builds the GLSL for a display transform as text and computes the identifiers under which that
 * text and its 3D table can be cached. The text holds the colour space function first, when there
 * is a transform, then a wrapper that picks the channel view, scales, offsets and calls it. The
 * two identifiers hash different inputs, so a change of view alters the text's identifier and
 * leaves the table's as it was.
 */
#include "colormanagement/DisplayTransform.h"

namespace Tev::ColorManagement {

namespace {

const char* channelViewLine(int32_t view)
{
    switch (view) {
    case DisplayTransform::RGBA: return "    outPixel = inPixel;\n";
    case DisplayTransform::Red: return "    outPixel = inPixel.rrra;\n";
    case DisplayTransform::Green: return "    outPixel = inPixel.ggga;\n";
    case DisplayTransform::Blue: return "    outPixel = inPixel.bbba;\n";
    case DisplayTransform::Alpha: return "    outPixel = inPixel.aaaa;\n";
    default: return "";
    }
}

} // namespace

std::string DisplayTransform::getGpuShaderText(const ShaderDescription& description) const
{
    std::string text;
    if (m_transform) {
        // The copy keeps the table size but takes the fixed name that the wrapper calls; GLSL
        // needs the callee declared first.
        ShaderDescription inner = description;
        inner.functionName = "applyColorSpaceXform";
        text += m_transform->shaderText(inner);
        text += "\n";
    }
    text += "vec4 " + description.functionName + "(\n";
    text += "    in vec4 inPixel,\n"
            "    in vec4 inChannelScale,\n"
            "    in vec4 inChannelOffset,\n"
            "    const sampler3D lut3d)\n"
            "{\n";
    const char* viewLine = channelViewLine(m_channelView);
    if (*viewLine == '\0') {
        // An unknown view converts nothing on the CPU; the GPU does the same
        // rather than return an unassigned value.
        text += "    return inPixel;\n"
                "}\n";
        return text;
    }
    text += "    vec4 outPixel;\n";
    text += viewLine;
    // Scale comes before offset: 0.5 with scale 2 and offset -0.25 gives 0.75. Only alpha is
    // clamped, so colours above 1 reach the transform.
    text += "    outPixel = outPixel * inChannelScale;\n"
            "    outPixel = outPixel + inChannelOffset;\n"
            "    outPixel.a = clamp(outPixel.a, 0.0, 1.0);\n";
    // The alpha view is not a colour, so a scaled and offset alpha of 0.4 comes out as 0.4 in all
    // four channels.
    if (m_transform && m_channelView != Alpha)
        text += "    outPixel = applyColorSpaceXform(outPixel, lut3d);\n";
    text += "    return outPixel;\n"
            "}\n";
    return text;
}

// Scale and offset are arguments of the generated function, so they stay out of the hash and can
// change without new text.
CacheId DisplayTransform::getGpuShaderTextCacheId(const ShaderDescription& description) const
{
    CacheIdHasher hasher;
    hasher.update(description.functionName.data(), description.functionName.size());
    hasher.updateLittleEndian32(static_cast<uint32_t>(m_channelView));
    if (m_transform) {
        m_transform->hashGpuShaderTextCacheId(description, hasher);
    } else {
        static const char noTransform[] = "no color space transform";
        hasher.update(noTransform, sizeof noTransform - 1);
    }
    return hasher.digest();
}

CacheId DisplayTransform::getGpuLut3DCacheId(const ShaderDescription& description) const
{
    CacheIdHasher hasher;
    hasher.updateLittleEndian32(static_cast<uint32_t>(description.lut3DEdgeLength));
    if (m_transform) {
        m_transform->hashGpuLut3DCacheId(description, hasher);
    } else {
        static const char noLut[] = "no 3d lut";
        hasher.update(noLut, sizeof noLut - 1);
    }
    return hasher.digest();
}

} // namespace Tev::ColorManagement
