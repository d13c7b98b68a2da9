// Links a generated 300-node cooked graph (raw bitmaps, then every node kind
// the linker maps in turn: levels, blends, transformations, uniform colours,
// gradients, shuffles, warps, emboss, motion and directional blurs, blurs,
// directional warps, sharpen, hsl, grayscale conversions, normals, dynamic
// gradients, distances, curves, pixel processors, FX-maps, vector shapes,
// texts with an embedded font, value processors with numeric outputs, JPEG
// bitmaps with an alpha JPEG, blends through a rectangle and through a vector
// mask, and bitmaps showing a host image input; a third of the levels and
// uniform colours with parameter programs) and compares the time with
// reading the same cooked archive from memory with the 7z reader; prints both
// times and their ratio, then the time of the binary's first render on the
// engine library (surfaceless EGL, llvmpipe without a GPU).
// Run by hand: linker_link_bench [iterations]

#include "AssemblyBuilder.h"
#include "BenchGlContext.h"
#include "EngineLibrary.h"
#include "GraphKit.h"
#include "LinkerLibrary.h"

#include "archive/SevenZipReader.h"
#include "bytecode/Instruction.h"
#include "bytecode/ProgramWriter.h"
#include "bytecode/Value.h"
#include "cooker/assembly/JpegBlockEncoder.h"
#include "cooker/svg/SvgImport.h"

#include <QBuffer>

#include <epoxy/gl.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

using namespace LinkerTest;

namespace {

constexpr unsigned kNodes = 300;
constexpr unsigned kBitmaps = 20;
constexpr unsigned kLog2Size = 7;
constexpr unsigned kKinds = 28;
// Kinds whose node gives no image: never an image input of another node.
constexpr unsigned kValueKind = 23;
constexpr uint32_t kImageInputUid = 5;

bool isValueNode(uint32_t node)
{
    return node >= kBitmaps && node % kKinds == kValueKind;
}

void putWord(std::vector<uint8_t>& out, uint32_t w)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(w >> (8 * i)));
}

// The cooker's shape record of a small SVG document, from its own import;
// geometry only for a mask.
std::vector<uint8_t> importedShapes(bool mask = false)
{
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"128\" height=\"128\">"
                     "<linearGradient id='g' gradientUnits='userSpaceOnUse' x1='0' x2='128'>"
                     "<stop offset='0' stop-color='red'/><stop offset='1' stop-color='blue'/></linearGradient>"
                     "<rect x='16' y='32' width='32' height='48' fill='rgb(255,128,0)'/>"
                     "<circle cx='88' cy='64' r='30' fill='url(#g)'/></svg>";
    QBuffer buffer(&svg);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    std::ostringstream output;
    Tev::Cooker::Detail::Svg::SvgImportSettings settings;
    settings.coloursOff = mask ? 1 : 0;
    if (!Tev::Cooker::Detail::Svg::importSvgResource(output, buffer, settings))
        return {};
    const std::string bytes = output.str();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The cooker's text block (UTF-16 code units as words after their count) and
// font block (hash, length, the font file).
std::vector<uint8_t> textBlock(const std::u16string& text)
{
    std::vector<uint8_t> out;
    putWord(out, uint32_t(text.size()));
    for (char16_t c : text)
        putWord(out, c);
    return out;
}

std::vector<uint8_t> fontBlock()
{
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    const std::vector<uint8_t> font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> out;
    putWord(out, 0x44332211u);
    putWord(out, uint32_t(font.size()));
    out.insert(out.end(), font.begin(), font.end());
    return out;
}

// A colour pixel processor's per-pixel function: its image input sampled at
// twice the position, mixed half and half with (x, the graph input, 0, y).
std::vector<uint8_t> processorProgram(uint32_t inputUid)
{
    using namespace Tev::Bytecode;
    Tev::Test::ProgramWriter p;
    const uint16_t pos = p.emit(OpStaticVariable, TypeFloat2, {}, {8});
    const uint16_t scaled = p.emit(OpMul, TypeFloat2, {pos, p.constantFloat({2.0f, 2.0f})});
    const uint16_t texel = p.emit(OpSampleCol, TypeFloat4, {scaled}, {0, 1});
    const uint16_t input = p.input(inputUid, TypeFloat1);
    const uint16_t y = p.emit(OpStaticVariable, TypeFloat1, {}, {9});
    const uint16_t mixed = p.emit(OpFloat4FromScalars, TypeFloat4, {pos, input, NoRegister, y});
    p.emit(OpLerp, TypeFloat4, {texel, mixed, p.constantFloat({0.5f})});
    return p.bytes();
}

// A value processor's function: the graph input doubled, plus one.
std::vector<uint8_t> valueProgram(uint32_t inputUid)
{
    using namespace Tev::Bytecode;
    Tev::Test::ProgramWriter p;
    const uint16_t input = p.input(inputUid, TypeFloat1);
    const uint16_t doubled = p.emit(OpMul, TypeFloat1, {input, p.constantFloat({2.0f})});
    p.emit(OpAdd, TypeFloat1, {doubled, p.constantFloat({1.0f})});
    return p.bytes();
}

// The cooker's compressed image blocks of a JPEG bitmap: the colour of the
// pattern pixels, then their alpha, each encoded by the cooker's encoder.
std::vector<Item> jpegBitmapNode(unsigned log2Size)
{
    const std::vector<uint8_t> rgba = patternPixels(log2Size);
    const size_t count = rgba.size() / 4;
    std::vector<uint8_t> rgb, alpha;
    for (size_t p = 0; p < count; ++p) {
        rgb.insert(rgb.end(), rgba.begin() + std::ptrdiff_t(4 * p), rgba.begin() + std::ptrdiff_t(4 * p + 3));
        alpha.push_back(uint8_t(p * 3));
    }
    Tev::Cooker::Detail::JpegEncoderSettings settings;
    settings.width = settings.height = uint16_t(1u << log2Size);
    settings.quality = 90;
    settings.pitch = uint64_t(settings.width) * 3;
    std::vector<uint8_t> colourBlock, alphaBlock;
    if (!Tev::Cooker::Detail::JpegBlockEncoder(settings).encode(colourBlock, rgb.data()))
        return {};
    settings.grayscale = 1;
    settings.pitch = settings.width;
    if (!Tev::Cooker::Detail::JpegBlockEncoder(settings).encode(alphaBlock, alpha.data()))
        return {};
    return {word(recordHeader(33, log2Size, log2Size, 0, 9u << 24)), data(colourBlock), data(alphaBlock)};
}

std::string generatedGraph()
{
    AssemblyBuilder b;
    for (uint32_t uid = 1; uid <= 4; ++uid)
        b.inputs.push_back({uid, 0, {0x3F000000}});
    b.inputs.push_back({kImageInputUid, 5, {}});
    for (unsigned i = 0; i < kBitmaps; ++i)
        b.addNode(bitmapNode(patternPixels(kLog2Size), kLog2Size));
    // Curve and gradient data shared by the nodes that need them.
    std::vector<uint8_t> curve;
    for (unsigned k = 0; k < 5; ++k) {
        const uint32_t two = 2;
        const float points[12] = {0, 0.1f, 0, 0.1f, 0, 0.1f, 1, 0.9f, 1, 0.9f, 1, 0.9f};
        curve.insert(curve.end(), reinterpret_cast<const uint8_t*>(&two), reinterpret_cast<const uint8_t*>(&two) + 4);
        curve.insert(curve.end(), reinterpret_cast<const uint8_t*>(points),
                     reinterpret_cast<const uint8_t*>(points) + sizeof points);
    }
    const std::vector<uint8_t> keys = {0, 0, 255, 0, 51, 255, 0xFF, 0xFF, 0, 204, 102, 0};
    const std::vector<uint8_t> shapes = importedShapes();
    const std::vector<uint8_t> maskShapes = importedShapes(true);
    const std::vector<Item> jpeg = jpegBitmapNode(kLog2Size);
    const std::vector<uint8_t> font = fontBlock();
    // FX-map tree: a centred square with one child square in each quadrant.
    constexpr uint32_t kSquarePattern = 1u << 6, kOneChild = 1u << 17;
    const std::vector<Item> quadrant = {word(kSquarePattern | 1u << 19 | 1u << 25),
                                        block({floatWord(0.6f), floatWord(0.5f), floatWord(0.5f)})};
    const std::vector<Item> tree = {word(kSquarePattern | kOneChild | 1u << 25),
                                    block({floatWord(0.5f), floatWord(0.25f)}), block(quadrant)};
    const unsigned s = kLog2Size;
    // A value processor's node is never an image input: the node before it
    // stands in.
    const auto imageNode = [](uint32_t node) { return isValueNode(node) ? node - 1 : node; };
    for (unsigned i = kBitmaps; i < kNodes; ++i) {
        const uint32_t previous = imageNode(i - 1);
        const uint32_t other = imageNode((i * 7919) % (i - 1));
        const bool programmed = i % 3 == 0;
        switch (i % kKinds) {
        case 0: {
            std::vector<Item> r = {word(recordHeader(31, s, s)), word(programmed ? 0x156 : 0x155), word(previous)};
            Tev::Test::ProgramWriter p;
            const uint16_t v = p.input(1 + i % 4, 4);
            p.emit(15, 7, {v, v, v, v});
            for (unsigned k = 0; k < 5; ++k) {
                if (k == 0 && programmed) {
                    r.push_back(program(p.bytes()));
                    continue;
                }
                for (int c = 0; c < 4; ++c)
                    r.push_back(floatWord(k == 1 || k == 4 ? 0.9f : 0.1f));
            }
            b.addNode(r);
            break;
        }
        case 1:
            b.addNode(blendNode(previous, other, s, i % 8, 0.5f));
            break;
        case 2:
            // Bilinear (word bit 5, the cooker's default), the matrix inline.
            b.addNode({word(recordHeader(5, s, s, 0, 3u << 24)), word(31 | 1 << 5 | 1 << 6), word(previous),
                       floatWord(0.9f), floatWord(0.1f), floatWord(-0.1f), floatWord(0.9f)});
            break;
        case 3: {
            Tev::Test::ProgramWriter p;
            const uint16_t v = p.input(1 + i % 4, 4);
            p.emit(15, 7, {v, v, v, v});
            if (programmed)
                b.addNode({word(recordHeader(13, s, s, 0, 2u << 24)), program(p.bytes())});
            else
                b.addNode(uniformNode({0.2f, 0.4f, 0.6f, 1.0f}, s));
            break;
        }
        case 4:
            b.addNode({word(recordHeader(1, s, s, 0, 1u << 26)), word(previous), word(2), data(keys)});
            break;
        case 5:
            b.addNode({word(recordHeader(7, s, s, 0, 1u << 24)), word(0x03060504u), word(previous), word(other)});
            break;
        case 6:
            b.addNode({word(recordHeader(15, s, s, 0, 1u << 29)), word(previous), word(other), floatWord(2.0f)});
            break;
        case 7:
            b.addNode({word(recordHeader(17, s, s)), word(1u << 1), word(previous), word(other), floatWord(4.0f)});
            break;
        case 8:
            b.addNode({word(recordHeader(19, s, s)), word(1u), word(previous), word(other), floatWord(20.0f)});
            break;
        case 9:
            b.addNode({word(recordHeader(21, s, s, 0, 1u << 28)), word(previous), floatWord(8.0f)});
            break;
        case 10:
            b.addNode({word(recordHeader(23, s, s)), word(1u | 1u << 2), word(previous), floatWord(6.0f),
                       floatWord(0.1f)});
            break;
        case 11:
            b.addNode({word(recordHeader(25, s, s)), word(1u << 1), word(previous), word(other), floatWord(5.0f)});
            break;
        case 12:
            b.addNode({word(recordHeader(27, s, s, 0, 1u << 28)), word(previous), floatWord(0.5f)});
            break;
        case 13:
            b.addNode({word(recordHeader(29, s, s, 0, 1u << 24)), word(previous), floatWord(0.55f)});
            break;
        case 14:
            b.addNode({word(recordHeader(6, s, s)), word(previous)});
            break;
        case 15:
            b.addNode({word(recordHeader(37, s, s)), word(1u | 1u << 4), word(previous), floatWord(2.0f)});
            break;
        case 16:
            b.addNode({word(recordHeader(39, s, s, 0, 1u << 25)), word(previous), word(other), floatWord(0.5f)});
            break;
        case 17:
            b.addNode({word(recordHeader(43, s, s)), word(1u | 1u << 2), word(previous), word(other),
                       floatWord(30.0f)});
            break;
        case 18:
            b.addNode({word(recordHeader(45, s, s)), word(previous), word(10), data(curve)});
            break;
        case 19:
            b.addNode({word(recordHeader(41, s, s, 0, 1u << 22)), word(1), word(previous), word(4242 + i),
                       program(processorProgram(1 + i % 4))});
            break;
        case 20:
            b.addNode({word(recordHeader(8, s, s, 0, 1u << 22)), word(1u | 1u << 2), block(tree), word(i),
                       floatWord(0.1f), floatWord(0.5f)});
            break;
        case 21:
            b.addNode({word(recordHeader(11, s, s, 0, 1u << 25)), data(shapes), floatWord(0.2f), floatWord(0.3f),
                       floatWord(0.4f), floatWord(1.0f)});
            break;
        case 22: {
            // Background and front colour, "position" and "fontsize" inline,
            // "matrix22" the default, centred.
            const uint32_t textWord = 1u << 2 | 1u << 4 | 1u << 6 | 1u << 8 | 1u << 12;
            b.addNode({word(recordHeader(34, s, s)), word(textWord), word(0), data(textBlock(u"Sorbex")), data(font),
                       floatWord(0.1f), floatWord(0.9f), floatWord(0.0f), floatWord(0.0f), floatWord(0.25f)});
            break;
        }
        case kValueKind:
            // One value word, no image input, no seed.
            b.addNode({word(recordHeader(40, 0, 0)), word(1u << 16), program(valueProgram(1 + i % 4))});
            break;
        case 24:
            b.addNode(jpeg);
            break;
        case 25: {
            // Multiply, opacity inline, straight colours merged, the
            // rectangle (0.125, 0.25) to (0.75, 0.875) in 1/32768.
            const uint32_t w = 3u | 1u << 4 | 1u << 6 | 2u << 11;
            b.addNode({word(recordHeader(3, s, s)), word(w), word(previous), word(other), floatWord(0.8f),
                       half(4096), half(8192), half(24576), half(28672)});
            break;
        }
        case 26: {
            // Copy through the shapes of the drawing, opacity inline.
            const uint32_t w = 0u | 1u << 4 | 2u << 6 | 0x100u | 1u << 11;
            b.addNode({word(recordHeader(3, s, s)), word(w), word(previous), word(other), floatWord(1.0f),
                       data(maskShapes)});
            break;
        }
        default:
            // No texture is lent for the input: the host image is missing and
            // the node clears to transparent black.
            b.addNode(inputBitmapNode(kImageInputUid, s));
            break;
        }
    }
    // Every node is an output, so the whole graph is linked; a value
    // processor's is numeric (one float).
    for (uint32_t k = 0; k < kNodes; ++k)
        b.outputs.push_back({1000 + k, isValueNode(k) ? 0x20000u : 0x01u, k});
    return b.build();
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main(int argc, char** argv)
{
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    LinkerLibrary& lib = LinkerLibrary::instance();
    if (!lib.missing.empty()) {
        std::fprintf(stderr, "linker library: %s\n", lib.missing.c_str());
        return 1;
    }
    const std::string assembly = generatedGraph();
    const std::string archive = cookedArchive(assembly, "<package/>");
    std::printf("graph: %u nodes, assembly %zu bytes, archive %zu bytes\n", kNodes, assembly.size(), archive.size());

    LinkerSession session;
    size_t binarySize = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i) {
        lib.sorbexLinkerHandleSelectOutputs(session.handle, 2, 0);
        if (session.push(assembly) != 0)
            return 2;
        lib.sorbexLinkerHandleSelectOutputs(session.handle, 0, 0);
        const void* binary = nullptr;
        uint64_t size = 0;
        if (lib.sorbexLinkerHandleLink(session.handle, &binary, &size) != 0)
            return 3;
        binarySize = size_t(size);
    }
    const double link = seconds(std::chrono::steady_clock::now() - start) / iterations;

    start = std::chrono::steady_clock::now();
    size_t unpacked = 0;
    for (int i = 0; i < iterations; ++i) {
        QByteArray data = QByteArray::fromRawData(archive.data(), int(archive.size()));
        QBuffer device(&data);
        Tev::Archive::SevenZipReader reader(&device);
        if (!reader.open())
            return 4;
        unsigned count = 0;
        reader.entryCount(count);
        unpacked = 0;
        for (unsigned e = 0; e < count; ++e) {
            QByteArray bytes;
            reader.extractEntry(e, bytes);
            unpacked += size_t(bytes.size());
        }
    }
    const double read = seconds(std::chrono::steady_clock::now() - start) / iterations;

    start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i)
        if (lib.sorbexLinkerHandlePushAssemblyMemory(session.handle, archive.data(), archive.size()) != 0)
            return 5;
    const double unpack = seconds(std::chrono::steady_clock::now() - start) / iterations;

    std::printf("push and link: %.3f ms (binary %zu bytes)\n", link * 1e3, binarySize);
    std::printf("read the cooked archive from memory (7z reader, %zu bytes out): %.3f ms\n", unpacked, read * 1e3);
    std::printf("unpack the cooked archive through the linker (checks the assembly): %.3f ms\n", unpack * 1e3);
    std::printf("link / read ratio: %.2f\n", link / read);

    // First render of the linked binary: a new engine handle computing every
    // output once (each render is on a fresh handle, so nothing is cached).
    Tev::Test::EngineLibrary& engine = Tev::Test::EngineLibrary::instance();
    if (!engine.missing.empty() || !EngineBench::makeContextCurrent()) {
        std::fprintf(stderr, "no engine library or surfaceless OpenGL 3.3 context: no render time\n");
        return 0;
    }
    engine_context* context = nullptr;
    static uint8_t device[16] = {};
    if (engine.sorbexContextInitImpl(&context, device, 0x10009, -1) != 0)
        return 6;
    lib.sorbexLinkerHandleSelectOutputs(session.handle, 2, 0);
    session.push(assembly);
    lib.sorbexLinkerHandleSelectOutputs(session.handle, 0, 0);
    const void* binary = nullptr;
    uint64_t size = 0;
    if (lib.sorbexLinkerHandleLink(session.handle, &binary, &size) != 0)
        return 7;
    const int renders = std::max(1, iterations / 10);
    double render = 0.0;
    for (int i = 0; i < renders; ++i) {
        engine_handle* handle = nullptr;
        if (engine.sorbexHandleInit(&handle, context, binary, size, nullptr) != 0)
            return 8;
        start = std::chrono::steady_clock::now();
        if (engine.sorbexHandlePushOutputs(handle, 0, nullptr, 0, nullptr) != 0 ||
            engine.sorbexHandleStart(handle, 0) != 0)
            return 9;
        glFinish();
        render += seconds(std::chrono::steady_clock::now() - start);
        if (i == 0) {
            // A time is only worth quoting when every output was made.
            unsigned missing = 0;
            for (uint32_t k = 0; k < kNodes; ++k) {
                if (isValueNode(k)) {
                    float value[4] = {NAN, NAN, NAN, NAN};
                    if (engine.sorbexHandleGetOutputs(handle, 0x10, k, 1, value) != 0 || !std::isfinite(value[0]))
                        ++missing;
                    continue;
                }
                uint32_t name = 0;
                if (engine.sorbexHandleGetOutputs(handle, 0, k, 1, &name) != 0 || !name)
                    ++missing;
                if (name) {
                    GLuint texture = name;
                    glDeleteTextures(1, &texture);
                }
            }
            if (missing) {
                std::fprintf(stderr, "%u outputs were not computed\n", missing);
                return 10;
            }
        }
        engine.sorbexHandleRelease(handle);
    }
    std::printf("first render of all %u outputs (%ux%u nodes): %.1f ms\n", kNodes, 1u << kLog2Size, 1u << kLog2Size,
                render / renders * 1e3);
    engine.sorbexContextRelease(context);
    return 0;
}
