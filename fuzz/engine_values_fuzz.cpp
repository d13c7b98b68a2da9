// The engine's reading of the values in a linked binary: a binary rendered
// through the engine's calls on a graphics device (Mesa's OpenGL without a
// display), two host images lent to its image inputs, every output fetched.
// The seeds are valid binaries of every node kind; under libFuzzer the
// mutator below rewrites their numbers (the words of the node records, the
// constant data and the initial values) with values no cooker of ours
// writes: negative, zero, NaN, infinite, huge, tiny, all bits set. The
// structure stays valid, so each mutation reaches the pass that reads it.
#include "EngineFuzzSupport.h"

#include "engine/binary/linked_binary.h"
#include "tests/engine/GlTestContext.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr int imageSide = 16;

struct Lent {
    GLuint textures[2] = {0, 0};
    SorbexImageInput records[2] = {};
};

Lent& lent()
{
    static Lent images = [] {
        Lent made;
        for (int i = 0; i < 2; ++i) {
            std::vector<float> pixels(size_t(4) * imageSide * imageSide);
            for (size_t p = 0; p < pixels.size(); ++p)
                pixels[p] = float((p * (i ? 37 : 11) + 5) % 97) / 96.0f;
            glGenTextures(1, &made.textures[i]);
            glBindTexture(GL_TEXTURE_2D, made.textures[i]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, imageSide, imageSide, 0, GL_RGBA, GL_FLOAT, pixels.data());
            glBindTexture(GL_TEXTURE_2D, 0);
            made.records[i].textureName = made.textures[i];
            made.records[i].platform = SORBEX_PLATFORM_OGL3;
        }
        return made;
    }();
    return images;
}

// Image inputs of even index show the first image, odd ones the second.
void onLock(engine_handle*, void*, uint32_t input, const void** value, uint32_t*)
{
    if (!*value)
        *value = &lent().records[input & 1];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool current = [] {
        Tev::Fuzz::require(Tev::Test::GlTestContext::makeCurrent().empty(), "a surfaceless OpenGL context");
        return true;
    }();
    (void)current;
    engine_context* context = Tev::Fuzz::engineContext(true);
    sorbex::api_context_set_callback(context, 9, reinterpret_cast<sorbex_callback>(onLock));
    lent();

    // Hosts hand over binaries on their own aligned allocation.
    std::vector<uint64_t> aligned((size + 7) / 8 + 1);
    std::memcpy(aligned.data(), data, size);
    engine_handle* handle = nullptr;
    if (sorbex::api_handle_init(&handle, context, aligned.data(), size, nullptr) != SORBEX_OK)
        return 0;
    // Mutated sizes stay small enough to render thousands of binaries.
    sorbex::api_handle_set_max_node_size(handle, 7, 7);
    handle_summary summary{};
    sorbex::api_handle_get_desc(handle, &summary);
    for (uint32_t i = 0; i < summary.inputCount; ++i) {
        input_summary input{};
        if (sorbex::api_handle_get_input_desc(handle, i, &input) == SORBEX_OK && input.type == SORBEX_TYPE_IMAGE)
            sorbex::api_handle_push_set_input(handle, 0, i, SORBEX_TYPE_IMAGE, &lent().records[i & 1], nullptr);
    }
    if (sorbex::api_handle_push_outputs(handle, 0, nullptr, 0, nullptr) == SORBEX_OK &&
        sorbex::api_handle_start(handle, 0) == SORBEX_OK) {
        for (uint32_t i = 0; i < summary.outputCount; ++i) {
            output_summary output{};
            if (sorbex::api_handle_get_output_desc(handle, i, &output) != SORBEX_OK)
                continue;
            if (output.type == SORBEX_TYPE_IMAGE) {
                uint32_t name = 0;
                if (sorbex::api_handle_get_outputs(handle, 0, i, 1, &name) == SORBEX_OK && name) {
                    GLuint texture = name;
                    glDeleteTextures(1, &texture);
                }
            } else {
                uint32_t value[8] = {};
                sorbex::api_handle_get_outputs(handle, SORBEX_READ_NUMERIC, i, 1, value);
            }
        }
    }
    Tev::Fuzz::require(sorbex::api_handle_release(handle) == SORBEX_OK, "a rendered handle releases");
    return 0;
}

// The replay build renames the entry point with a macro and has no
// libFuzzer; the mutator is libFuzzer's alone.
#ifndef LLVMFuzzerTestOneInput

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

// Where the numbers of a binary lie: the words of each node record after
// its header, the header's size and flag bytes, the constant data and the
// initial values.
struct NumberSpans {
    std::vector<std::pair<size_t, size_t>> words; // [begin, end) of 32-bit words
    std::vector<size_t> headerBytes;
};

NumberSpans numbersOf(const uint8_t* data, size_t size)
{
    NumberSpans spans;
    std::vector<uint64_t> aligned((size + 7) / 8 + 1);
    std::memcpy(aligned.data(), data, size);
    const auto* base = reinterpret_cast<const uint8_t*>(aligned.data());
    sorbex::binary_view view;
    if (sorbex::parse_binary(base, size, view) != 0)
        return spans;
    std::vector<size_t> starts;
    for (uint32_t n = 0; n < view.node_count; ++n)
        starts.push_back(size_t(view.node_record(n) - base));
    std::vector<size_t> sorted = starts;
    std::sort(sorted.begin(), sorted.end());
    for (size_t start : starts) {
        const auto next = std::upper_bound(sorted.begin(), sorted.end(), start);
        const size_t end = next == sorted.end() ? size : *next;
        for (size_t b = 1; b < 4 && start + b < end; ++b)
            spans.headerBytes.push_back(start + b);
        if (start + 4 < end)
            spans.words.emplace_back(start + 4, end);
    }
    const sorbex::code_record& c = view.code;
    if (c.constant_data_size)
        spans.words.emplace_back(c.constant_data_offset, size_t(c.constant_data_offset) + c.constant_data_size);
    if (c.initial_values_size)
        spans.words.emplace_back(c.initial_values_offset, size_t(c.initial_values_offset) + c.initial_values_size);
    return spans;
}

uint32_t bitsOf(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

uint32_t interestingWord(std::minstd_rand& random)
{
    static const uint32_t words[] = {
        bitsOf(-0.5f), bitsOf(-1.0f), bitsOf(0.0f), bitsOf(-0.0f), bitsOf(std::numeric_limits<float>::quiet_NaN()),
        bitsOf(HUGE_VALF), bitsOf(-HUGE_VALF), bitsOf(1e30f), bitsOf(-1e30f), bitsOf(3.0e38f), bitsOf(1e-40f),
        bitsOf(0.5f), bitsOf(1.0f), bitsOf(1.5f), bitsOf(2.0f), bitsOf(65536.0f), bitsOf(2147483648.0f),
        bitsOf(-2147483648.0f), bitsOf(4294967296.0f), 0u, 1u, 2u, 3u, 15u, 16u, 255u, 256u, 0xFFFFu, 0x10000u,
        0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFFFF0000u, 0x00008000u, 0x7FFF7FFFu, 0x80008000u,
    };
    return words[random() % (sizeof words / sizeof words[0])];
}

} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    std::minstd_rand random(seed);
    const NumberSpans spans = numbersOf(data, size);
    // A binary that no longer parses, and one in eight of the others, goes
    // to libFuzzer's own byte mutations.
    if (spans.words.empty() || random() % 8 == 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    const unsigned changes = 1 + unsigned(random() % 3);
    for (unsigned i = 0; i < changes; ++i) {
        if (!spans.headerBytes.empty() && random() % 6 == 0) {
            const size_t at = spans.headerBytes[random() % spans.headerBytes.size()];
            data[at] = uint8_t(data[at] ^ (1u << (random() % 8)));
            continue;
        }
        const auto& span = spans.words[random() % spans.words.size()];
        if (span.second <= span.first + 1)
            continue;
        // Any byte offset: 16-bit fields (packed keys, positions) sit between
        // the words too.
        const size_t room = span.second - span.first;
        const size_t at = span.first + (room >= 4 ? random() % (room - 3) : 0);
        const uint32_t word = interestingWord(random);
        const size_t bytes = std::min<size_t>(room, random() % 4 == 0 ? 2 : 4);
        std::memcpy(data + at, &word, bytes);
    }
    return size;
}

#endif
