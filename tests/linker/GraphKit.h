// Assembly records of the node kinds the linker links, written as the cooker
// lays them out, and the small graphs the tests share.
#pragma once

#include "AssemblyBuilder.h"

#include <array>

namespace LinkerTest {

constexpr uint32_t kColour = 1; // opcode offset of a colour node

// A uniform colour node, its colour inline.
inline std::vector<Item> uniformNode(std::array<float, 4> rgba, unsigned log2Size, bool colour = true)
{
    std::vector<Item> r = {word(recordHeader(12 + (colour ? kColour : 0), log2Size, log2Size, 0, 1u << 24))};
    for (unsigned i = 0; i < (colour ? 4u : 1u); ++i)
        r.push_back(floatWord(rgba[i]));
    return r;
}

// A bitmap node with raw 8-bit RGBA pixels.
inline std::vector<Item> bitmapNode(const std::vector<uint8_t>& rgba, unsigned log2Size)
{
    return {word(recordHeader(33, log2Size, log2Size, 0, 3u << 24)), data(rgba)};
}

// A bitmap node that shows the graph image input `uid`.
inline std::vector<Item> inputBitmapNode(uint32_t uid, unsigned log2Size, bool colour = true)
{
    return {word(recordHeader(32 + (colour ? kColour : 0), log2Size, log2Size)), word(uid)};
}

// Levels with the five values inline (colour instances), clamping.
inline std::vector<Item> levelsNode(uint32_t input, unsigned log2Size, float inLow, float inHigh, float mid,
                                    float outLow, float outHigh)
{
    std::vector<Item> r = {word(recordHeader(31, log2Size, log2Size)), word(0x155), word(input)};
    for (float v : {inLow, inHigh, mid, outLow, outHigh})
        for (int k = 0; k < 4; ++k)
            r.push_back(floatWord(v));
    return r;
}

// A blend of `source` over `destination`, opacity inline.
inline std::vector<Item> blendNode(uint32_t destination, uint32_t source, unsigned log2Size, unsigned mode,
                                   float opacity, unsigned colourBlending = 1, bool alphaBlending = true)
{
    const uint32_t w = mode | 1u << 4 | (alphaBlending ? 0x100u : 0u) | colourBlending << 11;
    return {word(recordHeader(3, log2Size, log2Size)), word(w), word(destination), word(source), floatWord(opacity)};
}

// RGBA 8-bit pixels of a size, a fixed pattern.
inline std::vector<uint8_t> patternPixels(unsigned log2Size)
{
    const unsigned side = 1u << log2Size;
    std::vector<uint8_t> p(size_t(side) * side * 4);
    for (unsigned y = 0; y < side; ++y)
        for (unsigned x = 0; x < side; ++x) {
            uint8_t* q = &p[(size_t(y) * side + x) * 4];
            q[0] = uint8_t(x * 255 / (side - 1));
            q[1] = uint8_t(y * 255 / (side - 1));
            q[2] = uint8_t((x * 37 + y * 91) & 0xFF);
            q[3] = uint8_t(128 + ((x + y) & 127));
        }
    return p;
}

// The graph of the render check: bitmap -> levels -> blend (uniform colour
// over it) -> output `outputUid`.
inline AssemblyBuilder chainGraph(unsigned log2Size, uint32_t outputUid = 100)
{
    AssemblyBuilder b;
    const uint32_t bitmap = b.addNode(bitmapNode(patternPixels(log2Size), log2Size));
    const uint32_t levels = b.addNode(levelsNode(bitmap, log2Size, 0.1f, 0.9f, 0.5f, 0.05f, 0.95f));
    const uint32_t uniform = b.addNode(uniformNode({0.8f, 0.3f, 0.1f, 1.0f}, log2Size));
    const uint32_t blend = b.addNode(blendNode(levels, uniform, log2Size, 3, 0.6f));
    b.outputs.push_back({outputUid, 0x01, blend});
    return b;
}

} // namespace LinkerTest
