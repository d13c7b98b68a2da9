// A chain of ten per-pixel levels nodes over a 2048 x 2048 four-channel float
// image, drawn by the engine on the current OpenGL driver, against the same
// arithmetic done by OpenCV on the CPU; prints both times and their ratio.
// Run by hand: engine_node_chain_bench [iterations]

#include "engine/engine_context.h"
#include "engine/passes/colour_passes.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <opencv2/core.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr unsigned log2Size = 11;
constexpr int side = 1 << log2Size;
constexpr int chainLength = 10;
constexpr float inputLow = 0.1f, inputHigh = 0.9f, mid = 0.4f, outputLow = 0.05f, outputHigh = 0.95f;

bool makeContextCurrent()
{
    const EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor) || !eglBindAPI(EGL_OPENGL_API))
        return false;
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    const EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    return context != EGL_NO_CONTEXT && eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double engineChain(engine_context* context, sorbex::texture_view* source, int iterations)
{
    sorbex::levels_record record{};
    record.header.kind = 31;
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
            if (current != source)
                sorbex::texture_pool_release(*render.textures, current);
            current = result.view;
            if (!current)
                return -1.0;
        }
        glFinish();
        sorbex::texture_pool_release(*render.textures, current);
    }
    return seconds(std::chrono::steady_clock::now() - start) / iterations;
}

double openCvChain(const cv::Mat& source, int iterations)
{
    const float g = (mid - 0.5f) * 16.0f;
    const double exponent = mid < 0.5f ? 1.0 / (1.0 - g) : 1.0 + g;
    cv::Mat a, b;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i) {
        const cv::Mat* current = &source;
        for (int n = 0; n < chainLength; ++n) {
            cv::Mat& out = (n % 2) ? b : a;
            current->convertTo(out, CV_32F, 1.0 / (inputHigh - inputLow), -inputLow / (inputHigh - inputLow));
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
    openCvChain(image, 1);
    const double cpu = openCvChain(image, iterations);
    sorbex::texture_pool_release(*context->gl.render.textures, source);
    sorbex::context_release(context);
    if (engine < 0) {
        std::fprintf(stderr, "a levels pass produced no result\n");
        return 1;
    }
    std::printf("%d levels nodes, %d x %d RGBA float, %d iterations\n", chainLength, side, side, iterations);
    std::printf("engine (%s): %.1f ms per chain\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                engine * 1e3);
    std::printf("OpenCV (CPU, %d threads): %.1f ms per chain\n", cv::getNumThreads(), cpu * 1e3);
    std::printf("engine / OpenCV time ratio: %.2f\n", engine / cpu);
    return 0;
}
