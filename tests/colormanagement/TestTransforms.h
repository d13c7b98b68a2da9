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

// Leaves every value as it is, by the half way as well as by float, and
// counts the calls of each way.
class IdentityHalfTransform : public RecordingTransform {
public:
    bool hasHalfPath() const override { return true; }
    void applyHalf(uint32_t width, uint32_t height, int64_t rowPitch, uint8_t* pixels) const override
    {
        ++m_halfCalls;
        m_halfRows += static_cast<int>(height);
        const uint8_t* row = pixels;
        for (uint32_t y = 0; y < height; ++y, row += rowPitch) {
            std::lock_guard<std::mutex> lock(m_halfMutex);
            const size_t first = m_halfSeen.size();
            m_halfSeen.resize(first + 4 * width);
            std::memcpy(&m_halfSeen[first], row, 8 * static_cast<size_t>(width));
        }
    }

    int halfCalls() const { return m_halfCalls; }
    int halfRows() const { return m_halfRows; }
    // Every half that reached applyHalf, four per pixel.
    std::vector<uint16_t> halfSeen() const
    {
        std::lock_guard<std::mutex> lock(m_halfMutex);
        return m_halfSeen;
    }

private:
    mutable std::mutex m_halfMutex; // applyHalf may run on several threads
    mutable std::vector<uint16_t> m_halfSeen;
    mutable std::atomic<int> m_halfCalls{0};
    mutable std::atomic<int> m_halfRows{0};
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
