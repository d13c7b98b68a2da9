// Colour-space transforms for tests: one that records what reaches it and
// writes chosen values, so kernels can be checked independently of any curve.
#pragma once

#include "colormanagement/ColorSpaceTransform.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

namespace Tev::ColorManagement::Test {

class RecordingTransform : public ColorSpaceTransform {
public:
    // Called per pixel (four floats) after the input was recorded.
    std::function<void(float*)> change;

    bool isNoOp() const override { return false; }
    void applyRGB(float*) const override {}
    void apply(uint32_t width, uint32_t height, int64_t rowPitch, float* pixels) const override
    {
        ++m_calls;
        uint8_t* row = reinterpret_cast<uint8_t*>(pixels);
        for (uint32_t y = 0; y < height; ++y, row += rowPitch) {
            float* p = reinterpret_cast<float*>(row);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_seen.insert(m_seen.end(), p, p + 4 * width);
            }
            if (change) {
                for (uint32_t x = 0; x < width; ++x)
                    change(p + 4 * x);
            }
        }
    }
    std::string getGpuShaderText(const ShaderDescription&) const override { return std::string(); }
    void getGpuLut3D(const ShaderDescription&, float*) const override {}
    void hashGpuShaderTextCacheId(const ShaderDescription&, CacheIdHasher&) const override {}
    void hashGpuLut3DCacheId(const ShaderDescription&, CacheIdHasher&) const override {}

    // Every pixel that reached apply, four floats each.
    std::vector<float> seen() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }
    int calls() const { return m_calls; }

private:
    mutable std::mutex m_mutex; // apply may run on several threads
    mutable std::vector<float> m_seen;
    mutable std::atomic<int> m_calls{0};
};

// Writes the same four values into every pixel.
inline void setPixel(float* p, float r, float g, float b, float a)
{
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

} // namespace Tev::ColorManagement::Test
