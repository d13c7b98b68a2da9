// A chain of ten per-pixel levels nodes over a 2048 x 2048 four-channel float
// image, drawn by the engine on the current OpenGL driver, against the same
// arithmetic done by OpenCV on the CPU; prints both times and their ratio.
// The chain runs twice on the engine: pass by pass, and as a linked graph
// scheduled by a handle from a host image to a delivered output.
// Run by hand: engine_node_chain_bench [iterations]

#include "BenchGlContext.h"
#include "BinaryBuilder.h"

#include "engine/handle/command_queue.h"
#include "engine/handle/engine_context.h"
#include "engine/handle/engine_handle.h"
#include "engine/passes/colour_passes.h"
#include "engine/handle/render_loop.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <opencv2/core.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr unsigned log2Size = 11;
constexpr int side = 1 << log2Size;
constexpr int chainLength = 10;
// With mid at 0.4, below one half, the OpenCV chain takes the first branch of its exponent; both
// engine chains are fed these same five numbers, so a change here reaches all three measurements.
constexpr float inputLow = 0.1f, inputHigh = 0.9f, mid = 0.4f, outputLow = 0.05f, outputHigh = 0.95f;

using EngineBench::makeContextCurrent;
using EngineBench::seconds;

// Returns seconds per iteration, or -1.0 as soon as a pass yields no view. The source stays the
// caller's: it is read again at the start of each iteration and is never released here.
double engineChain(engine_context* context, sorbex::texture_view* source, int iterations)
{
    sorbex::levels_record record{};
    record.header.kind = 31;
    // Both sides go into one byte as base-two logarithms, one per four bits: 11 << 4 | 11 = 0xBB.
    record.header.size = uint8_t(log2Size << 4 | log2Size);
    record.header.depth = 3;
    for (int c = 0; c < 4; ++c) {
        record.input_low[c] = inputLow;
        record.input_high[c] = inputHigh;
        record.mid[c] = mid;
        record.output_low[c] = outputLow;
        record.output_high[c] = outputHigh;
    }
    record.clamp = 1;
    sorbex::gl_render_context& render = context->gl.render;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i) {
        sorbex::texture_view* current = source;
        for (int n = 0; n < chainLength; ++n) {
            sorbex::scheduler_node node;
            node.params = reinterpret_cast<uint8_t*>(&record);
            node.inputs[0] = {sorbex::input_slot_result, 0, current};
            sorbex::node_result result;
            sorbex::node_pass_state state{context, nullptr, &result};
            sorbex::run_node_pass(state, node, 0);
            // Each intermediate goes back to the pool once the pass that read it has run, so a
            // chain of ten holds at most two of them at a time. The source is excluded because the
            // next iteration needs it.
            if (current != source)
                sorbex::texture_pool_release(*render.textures, current);
            current = result.view;
            if (!current)
                return -1.0;
        }
        // GL calls may return before the work is done; without this wait the clock would mostly
        // measure the issuing of commands.
        glFinish();
        sorbex::texture_pool_release(*render.textures, current);
    }
    return seconds(std::chrono::steady_clock::now() - start) / iterations;
}

// Has static storage because the callback hands out its address, which must stay valid after the
// callback returns.
SorbexImageInput g_lent{};

void lendSource(engine_handle*, void*, uint32_t, const void** value, uint32_t*)
{
    *value = &g_lent;
}

uint32_t floatWord(float f)
{
    // Copies the bit pattern instead of converting the value, so 0.5f becomes 0x3F000000 and not
    // 0.
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The same chain as a linked graph: image input, ten levels nodes, one float
// output, rendered by the handle's loop on this thread.
double scheduledChain(engine_context* context, sorbex::texture_view* source, int iterations)
{
    Tev::Test::BinaryBuilder b;
    b.initialValues = {0, 0};
    Tev::Test::BinaryInput image;
    image.type = 5;
    image.valueSlot = 16;
    image.uid = 1;
    image.affected = {0};
    b.inputs.push_back(image);
    // Node 0, the image node. Its single parameter word, 16, is the value slot given to the image
    // input above.
    b.nodes.push_back({Tev::Test::nodeRecord(33, log2Size, log2Size, 0x08, 0xC0, {16}), {}, false});
    for (int n = 0; n < chainLength; ++n) {
        // The image node has index 0, so levels node n sits at index n + 1 and reads index n,
        // named both in its first word and in its list of inputs.
        std::vector<uint32_t> words = {uint32_t(n)};
        // Every value is written four times, once per channel, in the order of the record fields
        // in engineChain: 1 + 5 * 4 = 21 words a node.
        for (float v : {inputLow, inputHigh, mid, outputLow, outputHigh})
            words.insert(words.end(), 4, floatWord(v));
        b.nodes.push_back({Tev::Test::nodeRecord(31, log2Size, log2Size, 0x0C, 0x2B, words), {uint32_t(n)}, false});
    }
    // The last field is the index of the node delivered: 10, the last of the eleven nodes 0 to 10.
    b.outputs.push_back({1, 64, 1, false, 5, uint32_t(chainLength)});
    const Tev::Test::AlignedBytes bytes(b.build());
    engine_handle* handle = nullptr;
    if (sorbex::handle_init(context, &handle, bytes.data(), bytes.size(), nullptr) != 0)
        return -1.0;
    g_lent.textureName = source->texture->name;
    g_lent.platform = SORBEX_PLATFORM_OGL3;
    context->callbacks[9] = reinterpret_cast<sorbex_callback>(lendSource);
    double result = 0.0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations && result >= 0.0; ++i) {
        uint32_t name = 0;
        // The order matters: request the output, run the loop, then fetch the texture name. The
        // first failing call skips the rest, and a name of 0 counts as failure too.
        if (sorbex::push_outputs(*handle, 0, nullptr, 0, nullptr) != 0 || sorbex::handle_start(*handle, 0) != 0 ||
            sorbex::handle_get_outputs(*handle, 0, 0, 1, &name) != 0 || !name)
            result = -1.0;
        glFinish();
        GLuint texture = name;
        // The delivered texture is deleted here in each iteration, so they don't pile up over a
        // run. After a failure the name may be 0, which glDeleteTextures ignores.
        glDeleteTextures(1, &texture);
    }
    if (result >= 0.0)
        result = seconds(std::chrono::steady_clock::now() - start) / iterations;
    // The context outlives this handle, so the callback is taken out again on the way to the
    // release.
    context->callbacks[9] = nullptr;
    sorbex::handle_release(handle);
    return result;
}

double openCvChain(const cv::Mat& source, int iterations)
{
    const float g = (mid - 0.5f) * 16.0f;
    // For mid = 0.4, g = -1.6 and the exponent is 1 / 2.6, about 0.385, which brightens the
    // midtones. At mid = 0.5 both forms would give 1.
    const double exponent = mid < 0.5f ? 1.0 / (1.0 - g) : 1.0 + g;
    cv::Mat a, b;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i) {
        const cv::Mat* current = &source;
        for (int n = 0; n < chainLength; ++n) {
            // Even steps write a and odd steps write b, so a step never overwrites the image it
            // reads. The first iteration allocates both; later ones reuse the memory.
            cv::Mat& out = (n % 2) ? b : a;
            // Computes (v - 0.1) / 0.8 as 1.25 * v - 0.125. An input of 0.5 stays 0.5, becomes
            // about 0.766 after the power, and leaves the step below as 0.9 * 0.766 + 0.05, about
            // 0.74.
            current->convertTo(out, CV_32F, 1.0 / (inputHigh - inputLow), -inputLow / (inputHigh - inputLow));
            // The clamp has to come before the power: a pixel under 0.1 is negative at this point,
            // and the exponent is fractional.
            cv::max(out, 0.0, out);
            cv::min(out, 1.0, out);
            cv::pow(out, exponent, out);
            out.convertTo(out, CV_32F, outputHigh - outputLow, outputLow);
            current = &out;
        }
    }
    return seconds(std::chrono::steady_clock::now() - start) / iterations;
}

} // namespace

int main(int argc, char** argv)
{
    // Text that isn't a number reads as 0 and is raised to 1, which also keeps the divisions by
    // the iteration count defined.
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (!makeContextCurrent()) {
        std::fprintf(stderr, "no surfaceless OpenGL 3.3 context\n");
        return 1;
    }
    engine_context* context = nullptr;
    static int device = 1;
    if (sorbex::context_init(&context, &device, 0x10009, -1) != 0) {
        std::fprintf(stderr, "engine context set-up failed\n");
        return 1;
    }
    cv::Mat image(side, side, CV_32FC4);
    cv::randu(image, 0.0, 1.0);
    sorbex::pixel_region region;
    region.log2_width = region.log2_height = uint8_t(log2Size);
    region.format = sorbex::format_rgba32f;
    region.row_pitch = size_t(side) * 16;
    sorbex::texture_view* source = sorbex::texture_upload(context->gl.render, 0x42, image.data, region, 15);
    if (!source) {
        std::fprintf(stderr, "upload failed\n");
        return 1;
    }

    engineChain(context, source, 1); // programs built, pool warm
    const double engine = engineChain(context, source, iterations);
    scheduledChain(context, source, 1);
    const double scheduled = scheduledChain(context, source, iterations);
    openCvChain(image, 1);
    const double cpu = openCvChain(image, iterations);
    // The source goes back to its pool while the context that holds the pool still exists, and
    // ahead of the failure check, so both exits have released it.
    sorbex::texture_pool_release(*context->gl.render.textures, source);
    sorbex::context_release(context);
    if (engine < 0 || scheduled < 0) {
        std::fprintf(stderr, "a levels pass or the scheduled graph produced no result\n");
        return 1;
    }
    std::printf("%d levels nodes, %d x %d RGBA float, %d iterations\n", chainLength, side, side, iterations);
    std::printf("engine (%s): %.1f ms per chain\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                engine * 1e3);
    std::printf("OpenCV (CPU, %d threads): %.1f ms per chain\n", cv::getNumThreads(), cpu * 1e3);
    std::printf("engine, scheduled graph with delivery: %.1f ms per chain\n", scheduled * 1e3);
    std::printf("engine / OpenCV time ratio: %.2f (scheduled graph: %.2f)\n", engine / cpu, scheduled / cpu);
    return 0;
}
