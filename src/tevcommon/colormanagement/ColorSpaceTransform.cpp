/*
 * Implements the conversions and cache identifiers that all transforms share, on top of the
 * virtual apply and hash methods. Pixels go either directly to apply or through the row kernels,
 * and identifiers combine a common part with what the derived class adds.
 */
#include "colormanagement/ColorSpaceTransform.h"
#include "colormanagement/HalfRows.h"
#include "colormanagement/RowKernels.h"

#include <memory>

namespace Tev::ColorManagement {

void ColorSpaceTransform::applyToPixels(uint32_t width, uint32_t height, PixelFormat format, int32_t premultiplied,
                                        int64_t rowPitch, uint8_t* data) const
{
    if (isNoOp())
        return;
    // Rows of this format without premultiplied alpha already have the layout apply expects, so
    // they need no kernel.
    if (format == 18 && !premultiplied) {
        apply(width, height, rowPitch, reinterpret_cast<float*>(data));
        return;
    }
    static const float unitScale[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    static const float zeroOffset[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const TransformRowContext context{this, width, rowPitch};
    // The flag is passed for both input and output, so pixels keep the alpha convention they came
    // with.
    applyTransformToRows(context, width, height, format, premultiplied, premultiplied, unitScale, zeroOffset, rowPitch,
                         data);
}

void ColorSpaceTransform::applyHalf(uint32_t width, uint32_t height, int64_t rowPitch, uint8_t* pixels) const
{
    const size_t count = static_cast<size_t>(width) * 4;
    // One row of scratch space, owned by the call, so threads do not share it; a width of 100
    // needs 400 floats.
    const std::unique_ptr<float[]> floats(new float[count]);
    for (uint32_t y = 0; y < height; ++y, pixels += rowPitch) {
        halfRowToFloat(pixels, floats.get(), count);
        apply(width, 1, static_cast<int64_t>(count * sizeof(float)), floats.get());
        floatRowToHalf(floats.get(), pixels, count);
    }
}

CacheId ColorSpaceTransform::getGpuShaderTextCacheId(const ShaderDescription& description) const
{
    CacheIdHasher hasher;
    // The generated function carries this name, so texts that differ only by name need different
    // identifiers.
    hasher.update(description.functionName.data(), description.functionName.size());
    hashGpuShaderTextCacheId(description, hasher);
    return hasher.digest();
}

CacheId ColorSpaceTransform::getGpuLut3DCacheId(const ShaderDescription& description) const
{
    CacheIdHasher hasher;
    hasher.updateLittleEndian32(static_cast<uint32_t>(description.lut3DEdgeLength));
    hashGpuLut3DCacheId(description, hasher);
    return hasher.digest();
}

} // namespace Tev::ColorManagement
