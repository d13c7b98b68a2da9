/*
 * Holds the display settings and applies them to pixels in memory. applyToPixels leaves early when
 * isNoOp finds nothing to do, otherwise folds exposure into the channel scale and picks the row
 * function for the channel view. applyRGB and apply run the inner transform alone, without view,
 * scale, offset or exposure.
 */
#include "colormanagement/DisplayTransform.h"

#include "colormanagement/RowKernels.h"

#include <cmath>
#include <cstring>

namespace Tev::ColorManagement {

DisplayTransform::DisplayTransform(ColorSpaceTransformSPtr transform)
    : m_transform(std::move(transform))
{
}

void DisplayTransform::setChannelScale(const float* scale)
{
    // Copies four floats, so the caller's array need not outlive the call, but it must not overlap
    // the member.
    std::memcpy(m_channelScale, scale, sizeof m_channelScale);
}

void DisplayTransform::setChannelOffset(const float* offset)
{
    std::memcpy(m_channelOffset, offset, sizeof m_channelOffset);
}

void DisplayTransform::applyRGB(float* rgb) const
{
    if (m_transform)
        m_transform->applyRGB(rgb);
}

void DisplayTransform::apply(uint32_t width, uint32_t height, int64_t rowPitch, float* pixels) const
{
    if (m_transform)
        m_transform->apply(width, height, rowPitch, pixels);
}

void DisplayTransform::getGpuLut3D(const ShaderDescription& description, float* lut) const
{
    if (m_transform)
        m_transform->getGpuLut3D(description, lut);
}

bool DisplayTransform::isNoOp() const
{
    // Equal alpha flags count as cancelling out, even when both are set. They are compared as
    // integers, so 1 and 2 differ although both are non-zero.
    if (m_unpremultiplyInput != m_premultiplyOutput || m_channelView != RGBA || m_exposure != 0.0f)
        return false;
    for (int i = 0; i < 4; ++i) {
        if (m_channelScale[i] != 1.0f || m_channelOffset[i] != 0.0f)
            return false;
    }
    return !m_transform || m_transform->isNoOp();
}

void DisplayTransform::applyToPixels(uint32_t width, uint32_t height, PixelFormat format, int64_t rowPitch,
                                     uint8_t* data) const
{
    if (isNoOp())
        return;
    // Each exposure step doubles the colour: a scale of 0.5 at exposure 2 becomes 0.5 * 4 = 2.
    // Alpha's scale and all offsets are left out of this.
    const float factor = std::pow(2.0f, m_exposure);
    const float scale[4] = {m_channelScale[0] * factor, m_channelScale[1] * factor, m_channelScale[2] * factor,
                            m_channelScale[3]};
    const DisplayRowContext context{this, width, rowPitch};
    // A template argument must be a constant, so the run-time view is mapped here; each number has
    // to match its ChannelView value.
    switch (m_channelView) {
    case RGBA:
        applyDisplayToRows<0>(context, width, height, format, m_unpremultiplyInput, m_premultiplyOutput, scale,
                              m_channelOffset, rowPitch, data);
        break;
    case Red:
        applyDisplayToRows<1>(context, width, height, format, m_unpremultiplyInput, m_premultiplyOutput, scale,
                              m_channelOffset, rowPitch, data);
        break;
    case Green:
        applyDisplayToRows<2>(context, width, height, format, m_unpremultiplyInput, m_premultiplyOutput, scale,
                              m_channelOffset, rowPitch, data);
        break;
    case Blue:
        applyDisplayToRows<3>(context, width, height, format, m_unpremultiplyInput, m_premultiplyOutput, scale,
                              m_channelOffset, rowPitch, data);
        break;
    case Alpha:
        applyDisplayToRows<4>(context, width, height, format, m_unpremultiplyInput, m_premultiplyOutput, scale,
                              m_channelOffset, rowPitch, data);
        break;
    default:
        break;
    }
}

} // namespace Tev::ColorManagement
