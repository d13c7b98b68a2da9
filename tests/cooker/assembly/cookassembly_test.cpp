#include "AssemblyFixtureFiles.h"
#include "CookerFixture.h"
#include "CookerTestSupport.h"

#include "cooker/assembly/AssemblyBackEnd.h"
#include "core/files/MurmurHash3.h"
#include "image/core/Surface.h"
#include "image/codecs/freeimage/FreeimageSurfaceCodecFactory.h"
#include "image/codecs/SurfaceCodecManager.h"
#include "vgrdatacontrol/reading/CookedAssembly.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace Tev::Cooker::Detail {
namespace {

using Tev::Cooker::Test::CookerFixture;
using Tev::Cooker::Test::registerCodecs;
using Tev::Cooker::Test::writeAssemblyFixtureFiles;

uint32_t u32(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

uint32_t u32(const uint8_t* at)
{
    uint32_t value = 0;
    std::memcpy(&value, at, 4);
    return value;
}

// One cook of the listed packages through the load, resolution and assembly
// stages, and the assembly read back.
struct Cook {
    // `edit` changes the loaded graph before it is resolved, as a changed
    // package would.
    explicit Cook(CookerFixture& fixture, std::vector<Tev::VGRData::Content::Package*> packages,
                  const std::function<void(HandleImpl&)>& edit = {})
        : handle(fixture.context), backEnd(handle)
    {
        registerCodecs();
        OutList outList;
        for (auto* package : packages)
            outList.addPackage(package);
        handle.setBackEnd(&backEnd);
        loaded = handle.load(fixture.packages(), outList, {}, 0);
        if (loaded && edit)
            edit(handle);
        loaded = loaded && handle.resolve() && handle.assemble(bytes, uid);
        if (loaded)
            assembly.load(errors, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0);
    }

    const uint8_t* record(const CompNodeStruct& node) const
    {
        const auto& nodes = assembly.definitions().front()->definition.variants.front().nodes;
        return nodes.at(size_t(node.asmIndex));
    }

    HandleImpl handle;
    AssemblyBackEnd backEnd;
    std::string bytes;
    uint32_t uid = 0;
    bool loaded = false;
    Qmx::Asm::ErrorList errors;
    Qmx::Asm::Assembly assembly;
};

class CookAssembly : public ::testing::Test, protected CookerFixture {
protected:
    CookAssembly() : CookerFixture(QStringLiteral("resolve_a.vgr"))
    {
        second = addPackage(QStringLiteral("resolve_b.vgr"), 3200);
    }
    Tev::VGRData::Content::Package* second = nullptr;
};

TEST_F(CookAssembly, HeaderAndGraphBlockReadBack)
{
    Cook cook(*this, {package, second});
    ASSERT_TRUE(cook.loaded);
    const std::string& bytes = cook.bytes;
    ASSERT_GE(bytes.size(), 56u);
    EXPECT_EQ(bytes.substr(0, 4), "VGAM");
    EXPECT_EQ(bytes.size() % 4, 0u);
    EXPECT_EQ(u32(bytes, 8), 0x1EE36727u);
    EXPECT_EQ(u32(bytes, 12), cook.uid);
    EXPECT_EQ(u32(bytes, 16), bytes.size());
    EXPECT_EQ(u32(bytes, 20), 28u);
    EXPECT_EQ(u32(bytes, 24), 0u);
    EXPECT_EQ(u32(bytes, 28), bytes.size() - 28);
    EXPECT_EQ(u32(bytes, 32), 0x00010002u);
    EXPECT_EQ(u32(bytes, 52), 0u);
    // Value processors raise the highest feature bit.
    EXPECT_EQ(u32(bytes, 4), 0x00060000u);

    ASSERT_TRUE(cook.errors.empty()) << cook.errors.messages().front().text;
    ASSERT_EQ(cook.assembly.definitions().size(), 1u);
    const auto& definition = cook.assembly.definitions().front()->definition;
    GraphStruct& root = *cook.handle.rootGraph();
    // The reader names the graph block's first list by what it binds.
    ASSERT_EQ(definition.inputIdentifiers.size(), root.outputs.size());
    for (size_t i = 0; i < root.outputs.size(); ++i)
        EXPECT_EQ(definition.inputIdentifiers[i], root.outputs[i]->uid);
    ASSERT_EQ(definition.outputs.size(), root.inputs.size());
    const auto& variant = definition.variants.front();
    ASSERT_EQ(variant.nodes.size(), root.nodes.size());
    for (const CompNodePtr& node : root.nodes) {
        const uint32_t header = u32(cook.record(*node));
        EXPECT_NE(header & 0x80000u, 0u) << node->key;
        if (node->filter != nullptr && node->filter->identifier() == QLatin1String("blend")) {
            EXPECT_EQ(header & 0xFFu, node->valueType == TypeColor ? 3u : 2u);
        }
    }
    for (size_t i = 0; i < variant.inputBindings.size(); ++i) {
        const auto& binding = variant.inputBindings[i];
        EXPECT_LT(binding.value, root.nodes.size());
    }

    // A package without metadata gives no extra file, not even the index.
    ExternalFiles files;
    cook.handle.addMetadataEntries(files);
    EXPECT_TRUE(files.empty());

    // The same second, another assembly: another uid.
    Cook again(*this, {package, second});
    ASSERT_TRUE(again.loaded);
    EXPECT_NE(again.uid, cook.uid);
}

} // namespace
} // namespace Tev::Cooker::Detail

namespace Tev::Cooker::Detail {
namespace {

// The hand-written package with one node of every filter type, bitmaps of
// every kind, a drawing, a text in DejaVu Sans and metadata leaves.
class CookEveryFilter : public ::testing::Test, protected CookerFixture {
protected:
    CookEveryFilter() : CookerFixture(QStringLiteral("assembly_fixture.vgr"))
    {
        writeAssemblyFixtureFiles(harness.dir.path());
    }

    CompNodeStruct* nodeOf(const Cook& cook, const char* filter, int skip = 0) const
    {
        for (const CompNodePtr& node : cook.handle.rootGraph()->nodes) {
            if (node->filter != nullptr && node->filter->identifier() == QLatin1String(filter) && skip-- == 0)
                return node.get();
        }
        return nullptr;
    }
};

TEST_F(CookEveryFilter, EveryFilterTypeCooksToAnAssemblyTheReaderParses)
{
    Cook cook(*this, {package});
    ASSERT_TRUE(cook.loaded);
    ASSERT_TRUE(cook.errors.empty()) << cook.errors.messages().front().text;
    // The one problem of the package: a bitmap node naming the drawing.
    QStringList messages;
    for (const Errors::Entry& entry : cook.handle.errors().entries())
        messages << entry.message;
    EXPECT_EQ(messages, QStringList{QStringLiteral("The type of resource is invalid. You must use a bitmap resource")});
    EXPECT_EQ(u32(cook.bytes, 4), 0x00060000u);
    const auto& definition = cook.assembly.definitions().front()->definition;
    ASSERT_EQ(definition.variants.front().nodes.size(), cook.handle.rootGraph()->nodes.size());

    struct Expected {
        const char* filter;
        uint32_t opcode;
    } expected[] = {{"gradient", 1}, {"blend", 3}, {"transformation", 5}, {"grayscaleconversion", 6},
                    {"shuffle", 7}, {"fxmaps", 9}, {"svg", 11}, {"uniform", 13}, {"warp", 15}, {"emboss", 17},
                    {"motionblur", 19}, {"blur", 21}, {"dirmotionblur", 23}, {"directionalwarp", 25},
                    {"sharpen", 27}, {"hsl", 29}, {"levels", 31}, {"bitmap", 33}, {"text", 35}, {"normal", 37},
                    {"dyngradient", 39}, {"pixelprocessor", 41}, {"distance", 43}, {"curve", 45},
                    {"valueprocessor", 40}};
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.filter);
        CompNodeStruct* node = nodeOf(cook, e.filter);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(u32(cook.record(*node)) & 0xFFu, e.opcode);
    }
}

TEST_F(CookEveryFilter, BitmapsKeepTheirPixelsRawOrAsJpeg)
{
    Cook cook(*this, {package});
    ASSERT_TRUE(cook.loaded);
    const auto& unpacked = *cook.assembly.definitions().front()->unpacked;
    struct Expected {
        const char* resource;
        uint32_t code;
    } expected[] = {{"rgba_image", 3}, {"jpeg_image", 9}, {"deep_image", 3}, {"float_image", 2 | 32}, {"drawing", 3}};
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.resource);
        CompNodeStruct* node = nullptr;
        for (int i = 0; i < 5; ++i) {
            CompNodeStruct* bitmap = nodeOf(cook, "bitmap", i);
            const ParamPtr* path = bitmap != nullptr ? bitmap->parameters.find("bitmapresourcepath") : nullptr;
            if (path != nullptr && std::get<ResourceSPtr>((*path)->value)->url.contains(QLatin1String(e.resource)))
                node = bitmap;
        }
        ASSERT_NE(node, nullptr);
        const uint8_t* record = cook.record(*node);
        // The float file on a float node keeps 32-bit floats.
        EXPECT_EQ(u32(record) >> 24, e.code);
        const uint32_t data = u32(record + 4);
        if (std::strcmp(e.resource, "drawing") == 0) {
            // Not a bitmap: nothing usable, a zero offset.
            EXPECT_EQ(data, 0u);
            continue;
        }
        ASSERT_GT(data, 0u);
        if (e.code == 9) {
            // A length, then a JPEG stream.
            const uint8_t* block = Qmx::Asm::resolveOffset(unpacked, data);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(block[4], 0xFF);
            EXPECT_EQ(block[5], 0xD8);
            EXPECT_GT(u32(record + 8), 0u);
        }
    }
    EXPECT_GT(cook.handle.compressedImageBytes(), 0u);
}

TEST_F(CookEveryFilter, TextIsStoredAsUtf16CodeUnitsWithItsFontOnce)
{
    Cook cook(*this, {package});
    ASSERT_TRUE(cook.loaded);
    const auto& unpacked = *cook.assembly.definitions().front()->unpacked;
    const uint8_t* record = cook.record(*nodeOf(cook, "text"));
    const uint32_t textOffset = u32(record + 12);
    const uint32_t fontOffset = u32(record + 16);
    std::u16string text;
    ASSERT_TRUE(Qmx::Asm::readAssemblyText(unpacked, textOffset, text));
    // The clef lies outside the first plane: two code units.
    EXPECT_EQ(text, u"H\u00e9llo \U0001D11E");
    EXPECT_EQ(text.size(), 8u);

    QFile font(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    ASSERT_TRUE(font.open(QIODevice::ReadOnly));
    const QByteArray fontBytes = font.readAll();
    uint32_t hash = 0;
    Tev::CrucBase::FileUtils::MurmurHash3_x86_32(fontBytes.constData(), fontBytes.size(), 0, &hash);
    const uint8_t* block = Qmx::Asm::resolveOffset(unpacked, fontOffset);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(u32(block), hash);
    EXPECT_EQ(u32(block + 4), uint32_t(fontBytes.size()));
    EXPECT_EQ(std::memcmp(block + 8, fontBytes.constData(), size_t(fontBytes.size())), 0);
}

TEST_F(CookEveryFilter, DrawingsAreTessellatedIntoTheAssembly)
{
    Cook cook(*this, {package});
    ASSERT_TRUE(cook.loaded);
    const uint8_t* svg = cook.record(*nodeOf(cook, "svg"));
    EXPECT_GT(u32(svg + 4), 0u);
    // The blend with a vector mask: mask kind 2 in its blend word.
    const uint8_t* masked = cook.record(*nodeOf(cook, "blend", 1));
    EXPECT_EQ((u32(masked + 4) >> 6) & 3u, 2u);
}

TEST_F(CookEveryFilter, MetadataNamesOnlyResourcesOfThePackage)
{
    Cook cook(*this, {package});
    ASSERT_TRUE(cook.loaded);
    ExternalFiles files;
    cook.handle.addMetadataEntries(files);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0]->path(), "resources/0/rgba.png");
    EXPECT_EQ(files[1]->path(), "resources/1/rgba.png");
    EXPECT_EQ(files[2]->path(), "metadata.json");
    QFile source(QDir(harness.dir.path()).filePath(QStringLiteral("assembly_fixture.resources/rgba.png")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    EXPECT_EQ(QByteArray(files[1]->data(), int(files[1]->size())), bytes);
    const QByteArray json(files[2]->data(), int(files[2]->size()));
    EXPECT_EQ(json, QByteArray("{\n    \"again\": \"resources/1/rgba.png\",\n    \"author\": \"Tester\",\n"
                               "    \"preview\": \"resources/0/rgba.png\"\n}\n"));
}


TEST_F(CookEveryFilter, RecordsOfTheLayouts)
{
    Cook cook(*this, {package});
    ASSERT_TRUE(cook.loaded);
    const auto& unpacked = *cook.assembly.definitions().front()->unpacked;
    auto at = [&](uint32_t offset) { return Qmx::Asm::resolveOffset(unpacked, offset); };

    // Gradient: two integer keys with midpoints; the negative one is 0x8000.
    const uint8_t* gradient = cook.record(*nodeOf(cook, "gradient"));
    EXPECT_EQ(u32(gradient) >> 24 & 3u, 1u);
    EXPECT_EQ(u32(gradient + 8), 2u);
    const uint8_t* keys = at(u32(gradient + 12));
    ASSERT_NE(keys, nullptr);
    const uint8_t second[] = {0xFF, 0xFF, 255, 128, 0, 255, 0x00, 0x80};
    EXPECT_EQ(std::memcmp(keys + 8, second, sizeof second), 0);

    // FX-map: the root quadrant leads four times to one node (bit 17, one
    // child) and draws built-in pattern 1; the leaf reached twice is stored once.
    const uint8_t* fxmaps = cook.record(*nodeOf(cook, "fxmaps"));
    const uint8_t* root = at(u32(fxmaps + 8));
    ASSERT_NE(root, nullptr);
    const uint32_t rootWord = u32(root);
    EXPECT_EQ(rootWord & 3u, 0u);
    EXPECT_EQ(rootWord & (1u << 17), 1u << 17);
    EXPECT_EQ(rootWord & (1u << 16), 0u);
    EXPECT_EQ(rootWord >> 6 & 3u, 1u);
    EXPECT_EQ(rootWord >> 8 & 0xFFu, 1u);
    // Word, parameter block, then the one child: the switch.
    const uint8_t* markov = at(u32(root + 8));
    ASSERT_NE(markov, nullptr);
    EXPECT_EQ(u32(markov) & 3u, 1u);
    const uint8_t* add = at(u32(markov + 4));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(u32(add) & 3u, 3u);
    EXPECT_EQ(u32(add) >> 8 & 0xFFFFFu, 4u);
    const uint32_t leafFromAdd = u32(add + 4);
    EXPECT_EQ(u32(markov + 8), leafFromAdd);
    const uint8_t* leaf = at(leafFromAdd);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(u32(leaf) >> 8 & 0xFFu, 15u);

    // Shuffle of colour inputs keeps its selectors; its header presets bit 24.
    const uint8_t* shuffle = cook.record(*nodeOf(cook, "shuffle"));
    EXPECT_EQ(u32(shuffle) & (1u << 24), 1u << 24);
    EXPECT_EQ(shuffle[4], 1);
    EXPECT_EQ(shuffle[7], 7);

    // Uniform: the colour constant inline, its kind in bits 24-25.
    const uint8_t* uniform = cook.record(*nodeOf(cook, "uniform"));
    EXPECT_EQ(u32(uniform) >> 24 & 3u, 1u);
    float colour[4];
    std::memcpy(colour, uniform + 4, sizeof colour);
    EXPECT_FLOAT_EQ(colour[0], 0.2f);
    EXPECT_FLOAT_EQ(colour[3], 1.0f);

    // Blend with a rectangle mask: components 0, 2, 1, 3 as 16-bit words.
    const uint8_t* blend = cook.record(*nodeOf(cook, "blend", 0));
    const uint32_t blendWord = u32(blend + 4);
    const uint8_t* masked = blend;
    if ((blendWord >> 6 & 3u) != 1u) {
        masked = cook.record(*nodeOf(cook, "blend", 1));
    }
    EXPECT_EQ(u32(masked + 4) & 0xFu, 2u);
    EXPECT_EQ(u32(masked + 4) >> 6 & 3u, 1u);
}

TEST_F(CookEveryFilter, ParameterValuesAsPlainWordsOrPrograms)
{
    Cook cook(*this, {package});
    ASSERT_TRUE(cook.loaded);
    CompNodeStruct& uniform = *nodeOf(cook, "uniform");
    CompNodeStruct& blur = *nodeOf(cook, "blur");
    auto written = [](AsmStreamBlock& block) { return block.bytes(); };

    // "intensity" left at its default: nothing with flags 7, the value with 6.
    AsmStreamBlock skip(0), plain(0);
    EXPECT_EQ(cook.backEnd.writeParameter<ValueInstance::Float>(uniform, uniform, 7, "opacity", skip.stream()), None);
    EXPECT_TRUE(written(skip).empty());
    EXPECT_EQ(cook.backEnd.writeParameter<ValueInstance::Float>(blur, blur, 6, "intensity", plain.stream()), Constant);
    EXPECT_EQ(written(plain).size(), 4u);

    // Flags 4: a constant is still a one-instruction program in a block.
    const size_t blocks = cook.handle.assemblyBuffer().blockCount();
    AsmStreamBlock program(0);
    EXPECT_EQ(cook.backEnd.writeParameter<ValueInstance::Float>(blur, blur, 4, "intensity", program.stream()),
              Dynamic);
    EXPECT_EQ(program.length(), 4u);
    EXPECT_EQ(cook.handle.assemblyBuffer().blockCount(), blocks + 1);

    // A boolean is one byte, even off the word boundary; a word after it pads.
    AsmStreamBlock flags(0);
    flags.stream().writeUInt8(9);
    EXPECT_EQ(cook.backEnd.writeParameter<ValueInstance::Bool>(blur, blur, 6, "alphablending", flags.stream()),
              Constant);
    EXPECT_EQ(flags.length(), 2u);
    flags.stream().writeFloat(1.0f);
    EXPECT_EQ(flags.length(), 8u);

    // A variable receives the constant and the stream stays as it was.
    AsmStreamBlock untouched(0);
    float intensity = -1.0f;
    EXPECT_EQ(cook.backEnd.writeParameter<ValueInstance::Float>(blur, blur, 6, "intensity", untouched.stream(),
                                                                &intensity),
              Constant);
    EXPECT_FLOAT_EQ(intensity, 3.0f);
    EXPECT_EQ(untouched.length(), 0u);
}
} // namespace
} // namespace Tev::Cooker::Detail

// ---- The cooked package linked by the linker library and rendered by the
// OpenGL engine library ----

#include "DeviceContext.h"
#include "EngineLibrary.h"
#include "CpuReferences.h"
#include "GlPixels.h"
#include "GpuWorkRecorder.h"
#include "HostImages.h"
#include "LinkerLibrary.h"

#include "linker/LinkSession.h"
#include "linker/LinkerFailure.h"
#include "engine/binary/linked_binary.h"

#include <epoxy/gl.h>

#include <jpeglib.h>

#include <cmath>
#include <csetjmp>
#include <map>
#include <set>

namespace Tev::Cooker::Detail {
namespace {

using Vec4 = std::array<float, 4>;

// Every output of one cook, linked alone and rendered once: RGBA float
// pixels and the size the engine gave each, by output uid.
struct RenderedOutput {
    uint32_t width = 0, height = 0;
    std::vector<float> pixels;
    float values[4] = {NAN, NAN, NAN, NAN}; // a numeric output's
};

std::map<uint32_t, RenderedOutput> linkAndRender(const std::string& assembly, std::string& failure)
{
    std::map<uint32_t, RenderedOutput> rendered;
    LinkerTest::LinkerSession linker(12);
    if (const int code = linker.push(assembly); code != 0) {
        failure = "the linker refused the cooked assembly with " + std::to_string(code);
        return rendered;
    }
    std::string binary;
    if (const int code = linker.link(binary); code != 0) {
        failure = "link failed with " + std::to_string(code);
        return rendered;
    }
    Tev::Test::EngineLibrary& engine = Tev::Test::EngineLibrary::instance();
    engine_context* context = nullptr;
    if (!Tev::Test::openDeviceContext(context)) {
        failure = "no device context";
        return rendered;
    }
    engine_handle* handle = nullptr;
    if (engine.sorbexHandleInit(&handle, context, binary.data(), binary.size(), nullptr) != 0u || !handle) {
        failure = "the engine refused the linked binary";
    } else {
        handle_summary summary{};
        EXPECT_EQ(engine.sorbexHandleGetDesc(handle, &summary), 0u);
        EXPECT_EQ(engine.sorbexHandlePushOutputs(handle, 0, nullptr, 0, nullptr), 0u);
        EXPECT_EQ(engine.sorbexHandleStart(handle, 0), 0u);
        for (uint32_t i = 0; i < summary.outputCount; ++i) {
            output_summary output{};
            EXPECT_EQ(engine.sorbexHandleGetOutputDesc(handle, i, &output), 0u);
            RenderedOutput& out = rendered[output.uid];
            out.width = output.width;
            out.height = output.height;
            if (output.pixelFormat == 0xFF) { // a value, no texture
                EXPECT_EQ(engine.sorbexHandleGetOutputs(handle, 0x10, i, 1, out.values), 0u) << output.uid;
                continue;
            }
            uint32_t name = 0;
            EXPECT_EQ(engine.sorbexHandleGetOutputs(handle, 0, i, 1, &name), 0u) << output.uid;
            if (name)
                out.pixels = Tev::Test::takeRgbaFloat(name, size_t(output.width) * output.height, NAN);
        }
        EXPECT_EQ(engine.sorbexHandleRelease(handle), 0u);
    }
    EXPECT_EQ(engine.sorbexContextRelease(context), 0u);
    return rendered;
}

// A compressed image block of the assembly (its byte count, then a baseline
// JPEG) decoded from its quantised coefficients, which the JPEG library
// reads: each block's inverse DCT in double precision from its definition,
// samples clamped to 0..255 but not rounded, chroma read once per 2 x 2
// pixels of a half-size plane, and the colour conversion rounded once. The
// library's own pixels round after the inverse DCT and again after the
// conversion, two steps of 8 bits away at worst. Empty when it does not decode.
struct DecodedJpeg {
    uint32_t width = 0, height = 0, components = 0;
    std::vector<uint8_t> samples;
};

struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void onJpegError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}

// Reads the block through `info`, whose errors jump out of it.
DecodedJpeg readJpeg(jpeg_decompress_struct& info, const uint8_t* block)
{
    DecodedJpeg out;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, block + 4, static_cast<unsigned long>(u32(block)));
    jpeg_read_header(&info, TRUE);
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&info);
    out.width = info.image_width;
    out.height = info.image_height;
    out.components = uint32_t(info.num_components);
    double basis[8][8]; // C(u) cos((2x + 1) u pi / 16) / 2
    for (int x = 0; x < 8; ++x)
        for (int u = 0; u < 8; ++u)
            basis[x][u] = (u == 0 ? std::sqrt(0.5) : 1.0) * std::cos((2 * x + 1) * u * M_PI / 16.0) / 2.0;
    struct Plane {
        size_t width = 0;
        std::vector<float> samples;
    };
    std::vector<Plane> planes(out.components);
    for (uint32_t c = 0; c < out.components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        Plane& plane = planes[c];
        plane.width = size_t(component.width_in_blocks) * 8;
        plane.samples.resize(plane.width * component.height_in_blocks * 8);
        for (JDIMENSION by = 0; by < component.height_in_blocks; ++by) {
            JBLOCKARRAY row = (*info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&info),
                                                               coefficients[c], by, 1, FALSE);
            for (JDIMENSION bx = 0; bx < component.width_in_blocks; ++bx) {
                double f[64];
                for (int k = 0; k < 64; ++k)
                    f[k] = double(row[0][bx][k]) * component.quant_table->quantval[k];
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) {
                        double sum = 0.0;
                        for (int v = 0; v < 8; ++v)
                            for (int u = 0; u < 8; ++u)
                                sum += basis[x][u] * basis[y][v] * f[8 * v + u];
                        plane.samples[(by * 8 + size_t(y)) * plane.width + bx * 8 + size_t(x)] =
                            float(std::clamp(sum + 128.0, 0.0, 255.0));
                    }
            }
        }
    }
    const auto rounded = [](double v) { return uint8_t(std::clamp(std::floor(v + 0.5), 0.0, 255.0)); };
    out.samples.resize(size_t(out.width) * out.height * out.components);
    for (uint32_t y = 0; y < out.height; ++y)
        for (uint32_t x = 0; x < out.width; ++x) {
            uint8_t* pixel = &out.samples[(size_t(y) * out.width + x) * out.components];
            const double luma = planes[0].samples[y * planes[0].width + x];
            if (out.components == 1) {
                pixel[0] = rounded(luma);
                continue;
            }
            const auto chroma = [&](uint32_t c) {
                const jpeg_component_info& component = info.comp_info[c];
                const uint32_t cx = x * uint32_t(component.h_samp_factor) / uint32_t(info.max_h_samp_factor);
                const uint32_t cy = y * uint32_t(component.v_samp_factor) / uint32_t(info.max_v_samp_factor);
                return double(planes[c].samples[cy * planes[c].width + cx]) - 128.0;
            };
            const double cb = chroma(1), cr = chroma(2);
            pixel[0] = rounded(luma + 1.402 * cr);
            pixel[1] = rounded(luma - 0.344136 * cb - 0.714136 * cr);
            pixel[2] = rounded(luma + 1.772 * cb);
        }
    jpeg_finish_decompress(&info);
    return out;
}

DecodedJpeg decodeJpegBlock(const uint8_t* block)
{
    JpegFailure failure{};
    jpeg_decompress_struct info{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = &onJpegError;
    if (setjmp(failure.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return DecodedJpeg();
    }
    DecodedJpeg out = readJpeg(info, block);
    jpeg_destroy_decompress(&info);
    return out;
}

float worstAgainst(const RenderedOutput& out, const std::function<Vec4(uint32_t, uint32_t)>& want)
{
    float worst = 0.0f;
    for (uint32_t y = 0; y < out.height; ++y)
        for (uint32_t x = 0; x < out.width; ++x) {
            const Vec4 w = want(x, y);
            for (size_t c = 0; c < 4; ++c) {
                const float got = out.pixels[(size_t(y) * out.width + x) * 4 + c];
                worst = std::isfinite(got) ? std::max(worst, std::fabs(got - w[c])) : INFINITY;
            }
        }
    return worst;
}

TEST_F(CookEveryFilter, EveryNodeLinksAndRendersOnTheEngine)
{
    ASSERT_TRUE(LinkerTest::LinkerLibrary::instance().missing.empty())
        << LinkerTest::LinkerLibrary::instance().missing;
    Cook cook(*this, {package});
    ASSERT_TRUE(cook.loaded);
    // The linker's own reader names what it refuses.
    try {
        SorbexLinker::translateAssembly(reinterpret_cast<const uint8_t*>(cook.bytes.data()), cook.bytes.size());
    } catch (const SorbexLinker::LinkerFailure& e) {
        FAIL() << e.code() << " " << e.what();
    }
    std::string failure;
    const std::map<uint32_t, RenderedOutput> rendered = linkAndRender(cook.bytes, failure);
    ASSERT_EQ(failure, "");

    // Every published output comes back; every image is finite everywhere.
    // The cooked uids are the package's mixed with the graph's hash, so the
    // outputs are named by their identifiers below.
    const GraphStruct& root = *cook.handle.rootGraph();
    ASSERT_EQ(rendered.size(), root.outputs.size());
    std::map<std::string, const RenderedOutput*> named;
    for (const GraphOutputEntry& entry : root.outputNodes) {
        SCOPED_TRACE(entry.node->filter ? entry.node->filter->identifier().toStdString() : std::string("?"));
        const auto found = rendered.find(entry.output->uid);
        ASSERT_NE(found, rendered.end()) << entry.output->uid;
        named[entry.output->identifier != nullptr ? entry.output->identifier : ""] = &found->second;
        if (entry.output->ioType != 5)
            continue;
        const RenderedOutput& out = found->second;
        ASSERT_EQ(out.pixels.size(), size_t(out.width) * out.height * 4);
        EXPECT_TRUE(std::all_of(out.pixels.begin(), out.pixels.end(), [](float v) { return std::isfinite(v); }));
    }

    // The nodes whose output needs no input image against their CPU values.
    const float byte = 1.0f / 255.0f + 1e-4f;
    const auto constant = [](Vec4 v) { return [v](uint32_t, uint32_t) { return v; }; };
    EXPECT_LE(worstAgainst(*named.at("out_4370"), constant({0.2f, 0.4f, 0.6f, 1.0f})), byte) << "uniform";
    EXPECT_LE(worstAgainst(*named.at("out_4510"), constant({1.0f, 0.0f, 0.0f, 1.0f})), byte) << "pixelprocessor";
    EXPECT_LE(worstAgainst(*named.at("out_4560"), constant({0.25f, 0.5f, 0.75f, 1.0f})), byte) << "16-bit bitmap";
    // The float file on a float node keeps its red of 2 and gets an opaque
    // alpha.
    EXPECT_LE(worstAgainst(*named.at("out_4570"), constant({2.0f, 0.5f, 0.25f, 1.0f})), 1e-3f) << "float bitmap";

    // The JPEG-cooked file: its colour and alpha streams, as the cook wrote
    // them, decoded here. JPEG is lossy, so the reference is the decode of
    // those bytes, not the source file; one step of 8 bits is left for the
    // rounding of the colour conversion.
    const auto& unpacked = *cook.assembly.definitions().front()->unpacked;
    const CompNodeStruct* jpegNode = nullptr;
    for (const GraphOutputEntry& entry : root.outputNodes)
        if (entry.output->identifier != nullptr && std::strcmp(entry.output->identifier, "out_4550") == 0)
            jpegNode = entry.node.get();
    ASSERT_NE(jpegNode, nullptr);
    const uint8_t* jpegRecord = cook.record(*jpegNode);
    ASSERT_EQ(u32(jpegRecord) >> 24, 9u) << "a colour and an alpha JPEG";
    const uint8_t* colourBlock = Qmx::Asm::resolveOffset(unpacked, u32(jpegRecord + 4));
    const uint8_t* alphaBlock = Qmx::Asm::resolveOffset(unpacked, u32(jpegRecord + 8));
    ASSERT_TRUE(colourBlock != nullptr && alphaBlock != nullptr);
    const DecodedJpeg colour = decodeJpegBlock(colourBlock), alpha = decodeJpegBlock(alphaBlock);
    const RenderedOutput& jpeg = *named.at("out_4550");
    ASSERT_EQ(colour.components, 3u);
    ASSERT_EQ(alpha.components, 1u);
    ASSERT_EQ(colour.width, jpeg.width);
    ASSERT_EQ(colour.height, jpeg.height);
    ASSERT_EQ(alpha.width, jpeg.width);
    ASSERT_EQ(alpha.height, jpeg.height);
    EXPECT_LE(worstAgainst(jpeg,
                           [&](uint32_t x, uint32_t y) {
                               const size_t at = size_t(y) * jpeg.width + x;
                               const uint8_t* rgb = &colour.samples[3 * at];
                               return Vec4{rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f,
                                           alpha.samples[at] / 255.0f};
                           }),
              byte)
        << "JPEG bitmap";
    // The decode itself is near the stretched source: its left half is
    // transparent, its right half opaque.
    EXPECT_LT(alpha.samples[size_t(jpeg.height / 2) * jpeg.width + 1], 16u);
    EXPECT_GT(alpha.samples[size_t(jpeg.height / 2) * jpeg.width + jpeg.width - 2], 239u);
    // The value processor's number reaches its output through the processor
    // the cooker puts in front of a numeric output, which reads its slot.
    EXPECT_EQ(named.at("out_4540")->values[0], 0.5f) << "valueprocessor";
    // The 8 x 8 file is stretched bilinearly (the node's default resize),
    // pixel centres on pixel centres, edges held.
    const RenderedOutput& rgba = *named.at("out_4470");
    const auto stretched = [](uint32_t at, uint32_t size, float (*texel)(int)) {
        const float f = std::clamp((at + 0.5f) * 8.0f / float(size) - 0.5f, 0.0f, 7.0f);
        const int i = std::min(int(f), 6);
        return texel(i) + (texel(i + 1) - texel(i)) * (f - float(i));
    };
    EXPECT_LE(worstAgainst(rgba,
                           [&](uint32_t x, uint32_t y) {
                               const auto ramp = [](int i) { return float(i * 30) / 255.0f; };
                               const auto alpha = [](int i) { return i < 4 ? 0.0f : 1.0f; };
                               return Vec4{stretched(x, rgba.width, ramp), stretched(y, rgba.height, ramp),
                                           90 / 255.0f, stretched(x, rgba.width, alpha)};
                           }),
              byte)
        << "8-bit bitmap";
}


// An FX-map of one square, a drawing of one rectangle and a text, cooked at
// 32 x 32 float pixels, against references computed here: the square's and
// rectangle's boxes, and the grey text as its two values mixed by the glyph
// coverage of the same text drawn white on black.
class CookDrawnNodes : public ::testing::Test, protected CookerFixture {
protected:
    CookDrawnNodes() : CookerFixture(QStringLiteral("drawn_nodes.vgr")) { writeAssemblyFixtureFiles(harness.dir.path()); }
};

TEST_F(CookDrawnNodes, OutputsMatchTheirCpuReferences)
{
    ASSERT_TRUE(LinkerTest::LinkerLibrary::instance().missing.empty());
    Cook cook(*this, {package});
    ASSERT_TRUE(cook.loaded);
    std::string failure;
    const std::map<uint32_t, RenderedOutput> rendered = linkAndRender(cook.bytes, failure);
    ASSERT_EQ(failure, "");
    std::map<std::string, const RenderedOutput*> named;
    for (const GraphOutputEntry& entry : cook.handle.rootGraph()->outputNodes) {
        const auto found = rendered.find(entry.output->uid);
        ASSERT_NE(found, rendered.end()) << entry.output->identifier;
        ASSERT_EQ(found->second.width, 32u);
        ASSERT_EQ(found->second.height, 32u);
        ASSERT_EQ(found->second.pixels.size(), size_t(32 * 32 * 4));
        named[entry.output->identifier] = &found->second;
    }
    const auto box = [](uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1, Vec4 in) {
        return [=](uint32_t x, uint32_t y) {
            return x >= x0 && x < x1 && y >= y0 && y < y1 ? in : Vec4{0.0f, 0.0f, 0.0f, 0.0f};
        };
    };
    const float tolerance = 1e-3f;
    // The root square of size (0.5, 0.25) at the centre, in its opacity
    // colour, over the empty background.
    EXPECT_LE(worstAgainst(*named.at("fxmap"), box(8, 24, 12, 20, {0.25f, 0.5f, 0.75f, 1.0f})), tolerance) << "fxmap";
    EXPECT_LE(worstAgainst(*named.at("svg"), box(4, 24, 8, 20, {1.0f, 128 / 255.0f, 0.0f, 1.0f})), tolerance)
        << "svg";

    const RenderedOutput& coverage = *named.at("text_coverage");
    size_t inked = 0, bare = 0;
    for (size_t i = 0; i < coverage.pixels.size(); i += 4) {
        inked += coverage.pixels[i] > 0.5f;
        bare += coverage.pixels[i] == 0.0f;
        EXPECT_EQ(coverage.pixels[i + 3], 1.0f);
    }
    EXPECT_GT(inked, 5u);
    EXPECT_GT(bare, size_t(32 * 32 / 2));
    const RenderedOutput& grey = *named.at("text_grey");
    float worst = 0.0f;
    for (size_t i = 0; i < grey.pixels.size(); i += 4) {
        const float c = coverage.pixels[i];
        worst = std::max(worst, std::fabs(grey.pixels[i] - (0.2f * (1.0f - c) + 0.75f * c)));
    }
    EXPECT_LE(worst, tolerance) << "text";
}

// ---- A tweak changed between two cooks of the package ----

// The uniform colour is changed and the package cooked again: linked in the
// same linker session, the cache mapping lets the new handle take every
// other image result from the old one, so of the image nodes only the
// uniform colour is computed.
TEST_F(CookEveryFilter, ChangedTweakRelinksAndRecomputesOnlyItsNode)
{
    ASSERT_TRUE(LinkerTest::LinkerLibrary::instance().missing.empty());
    const auto colour = [](std::array<float, 4> value) {
        return [value](HandleImpl& handle) {
            for (const GraphSPtr& graph : handle.loadedGraphs())
                for (const CompNodePtr& node : graph->nodes)
                    if (node->filter != nullptr && node->filter->identifier() == QLatin1String("uniform")) {
                        ParamPtr* parameter = node->parameters.find("outputcolor");
                        ASSERT_NE(parameter, nullptr);
                        (*parameter)->value = value;
                    }
        };
    };
    Cook first(*this, {package}, colour({0.2f, 0.4f, 0.6f, 1.0f}));
    Cook second(*this, {package}, colour({0.9f, 0.1f, 0.3f, 1.0f}));
    ASSERT_TRUE(first.loaded && second.loaded);
    ASSERT_NE(first.bytes, second.bytes);

    Tev::Test::EngineLibrary& engine = Tev::Test::EngineLibrary::instance();
    engine_context* context = nullptr;
    ASSERT_TRUE(Tev::Test::openDeviceContext(context));
    Tev::Test::GpuWorkRecorder recorder;
    recorder.listenTo(context);
    const resource_settings running = Tev::Test::GpuWorkRecorder::settings(false);
    const auto load = [&](const std::string& binary) {
        engine_handle* handle = nullptr;
        EXPECT_EQ(engine.sorbexHandleInit(&handle, context, binary.data(), binary.size(), &running), 0u);
        return handle;
    };
    const auto render = [&](engine_handle* handle, bool keep) {
        std::vector<uint32_t> out = recorder.render(handle, keep);
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    };

    LinkerTest::LinkerSession linker;
    std::string before, after;
    ASSERT_EQ(linker.push(first.bytes), 0);
    ASSERT_EQ(linker.link(before), 0);
    engine_handle* old = load(before);
    ASSERT_NE(old, nullptr);
    const std::vector<uint32_t> everything = render(old, true);
    EXPECT_GT(everything.size(), 20u) << "a first render computes the nodes";

    // A new link starts from nothing pushed or selected.
    LinkerTest::LinkerLibrary& lib = LinkerTest::LinkerLibrary::instance();
    ASSERT_EQ(lib.sorbexLinkerHandleSelectOutputs(linker.handle, SORBEX_LINKER_SELECT_RESET, 0), 0);
    ASSERT_EQ(linker.push(second.bytes), 0);
    ASSERT_EQ(lib.sorbexLinkerHandleSelectOutputs(linker.handle, SORBEX_LINKER_SELECT_ALL, 0), 0);
    ASSERT_EQ(linker.link(after), 0);
    const void* mapping = nullptr;
    ASSERT_EQ(lib.sorbexLinkerHandleGetCacheMapping(linker.handle, &mapping, 0, nullptr), 0);
    engine_handle* relinked = load(after);
    ASSERT_NE(relinked, nullptr);
    EXPECT_EQ(engine.sorbexHandleTransferCache(relinked, old, mapping), 0u);
    EXPECT_EQ(engine.sorbexHandleRelease(old), 0u);
    // The changed node is the one behind the uniform colour's output. The
    // processor behind the numeric output keeps no result between jobs in
    // the engine (its numbers live in no texture), so it runs again, and with
    // it the value processor whose slot it reads.
    uint32_t uniformUid = 0;
    for (const GraphOutputEntry& entry : second.handle.rootGraph()->outputNodes)
        if (entry.output->identifier != nullptr && std::strcmp(entry.output->identifier, "out_4370") == 0)
            uniformUid = entry.output->uid;
    sorbex::binary_view view;
    ASSERT_EQ(sorbex::parse_binary(reinterpret_cast<const uint8_t*>(after.data()), after.size(), view), 0);
    std::vector<uint32_t> dirty = Tev::Test::nodesOfKind(after.data(), after.size(), 40);
    for (uint32_t i = 0; i < view.output_count; ++i)
        if (view.output(i).uid == uniformUid)
            dirty.push_back(view.output(i).node);
    std::sort(dirty.begin(), dirty.end());
    ASSERT_EQ(dirty.size(), 3u);
    EXPECT_EQ(render(relinked, false), dirty) << "only the uniform colour and the value processors";
    EXPECT_EQ(engine.sorbexHandleRelease(relinked), 0u);
    EXPECT_EQ(engine.sorbexContextRelease(context), 0u);
}


// ---- Filters fed by host images, against their CPU references ----

namespace Cpu = Tev::Test::Cpu;

class CookWiredFilters : public ::testing::Test, protected CookerFixture {
protected:
    // The vector mask is the every-filter package's square drawing.
    CookWiredFilters() : CookerFixture(QStringLiteral("wired_filters.vgr"))
    {
        writeAssemblyFixtureFiles(harness.dir.path());
    }
};

// Bilinear filtering at (u, v) with the texels outside the image in the
// matte colour (0, 0, 0, 0), as a transform that does not tile reads them.
Vec4 sampleOverMatte(const Cpu::Image& image, float u, float v)
{
    const auto texel = [&](int x, int y) {
        const bool outside = x < 0 || y < 0 || x >= Cpu::imageSize || y >= Cpu::imageSize;
        return outside ? Vec4{0.0f, 0.0f, 0.0f, 0.0f} : image.texel(x, y, false, false);
    };
    const double x = double(u) * Cpu::imageSize - 0.5, y = double(v) * Cpu::imageSize - 0.5;
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    const Vec4 a = texel(x0, y0), b = texel(x0 + 1, y0), c = texel(x0, y0 + 1), d = texel(x0 + 1, y0 + 1);
    Vec4 out;
    for (size_t i = 0; i < 4; ++i)
        out[i] = float((a[i] * (1 - fx) + b[i] * fx) * (1 - fy) + (c[i] * (1 - fx) + d[i] * fx) * fy);
    return out;
}

// Filters reading the graph's two image inputs, cooked at 16 x 16 float
// pixels (the graph's own size and format), linked, rendered from two host
// images, and compared with the CPU references the linker's own filter
// tests use for the same settings.
TEST_F(CookWiredFilters, OutputsMatchTheirCpuReferences)
{
    ASSERT_TRUE(LinkerTest::LinkerLibrary::instance().missing.empty());
    Cook cook(*this, {package});
    ASSERT_TRUE(cook.loaded);
    const GraphStruct& root = *cook.handle.rootGraph();

    Cpu::HostImages images;
    images.inputs.a.pixels = Tev::Test::randomFloats(size_t(4) * Cpu::imageSize * Cpu::imageSize, 17);
    images.inputs.b.pixels = Tev::Test::randomFloats(size_t(4) * Cpu::imageSize * Cpu::imageSize, 29);
    // The binary lists the inputs by ascending uid, as the cook keeps them.
    for (const auto& input : root.inputs)
        images.imageOfInput.push_back(std::strcmp(input.second->identifier, "b") == 0 ? 1 : 0);
    ASSERT_EQ(images.imageOfInput.size(), 2u);

    LinkerTest::LinkerSession linker;
    std::string binary;
    ASSERT_EQ(linker.push(cook.bytes), 0);
    ASSERT_EQ(linker.link(binary), 0);
    sorbex::binary_view view;
    ASSERT_EQ(sorbex::parse_binary(reinterpret_cast<const uint8_t*>(binary.data()), binary.size(), view), 0);

    Tev::Test::EngineLibrary& engine = Tev::Test::EngineLibrary::instance();
    engine_context* context = nullptr;
    ASSERT_TRUE(Tev::Test::openDeviceContext(context));
    images.lendTo(context);
    engine_handle* handle = nullptr;
    ASSERT_EQ(engine.sorbexHandleInit(&handle, context, binary.data(), binary.size(), nullptr), 0u);
    EXPECT_EQ(engine.sorbexHandlePushOutputs(handle, 0, nullptr, 0, nullptr), 0u);
    EXPECT_EQ(engine.sorbexHandleStart(handle, 0), 0u);

    struct Case {
        const char* output;
        bool colour;
        Cpu::Reference reference;
    };
    const Case cases[] = {
        // Source a, destination b.
        {"blend_multiply", true, Cpu::multiplyStraightAlpha(0.7f)},
        // Subtract at half opacity inside the rectangle (0.1, 0.2) to (0.9,
        // 0.8), stored in 1/32768 of the size and cut down to whole texels:
        // columns 1 to 13, rows 3 to 11; the destination elsewhere.
        {"blend_rectangle", true,
         Cpu::straightAlphaBlend(
             0.5f, [](float s, float b) { return b - s; }, Cpu::texelBox(1, 14, 3, 12))},
        // Multiply through the square drawing: (4, 8) to (24, 20) of a 32-unit
        // document, texels 2 to 11 across and 4 to 9 down.
        {"blend_vector", true,
         Cpu::straightAlphaBlend(
             0.7f, [](float s, float b) { return s * b; }, Cpu::texelBox(2, 12, 4, 10))},
        {"hsl", true,
         [](float u, float v, const Cpu::Inputs& in) {
             return Cpu::hslReference(in.a.sample(u, v), 0.583333f, 0.6f, 0.4f);
         }},
        {"transformation", true, [](float u, float v, const Cpu::Inputs& in) { return in.a.sample(u, v); }},
        // Matrix 0.5 about the centre, offset (0.25, 0): the pixel (u, v)
        // reads a at (0.5 u + 0.5, 0.5 v + 0.25), bilinear, the right edge
        // over the matte colour.
        {"transformation_zoom", true,
         [](float u, float v, const Cpu::Inputs& in) {
             return sampleOverMatte(in.a, 0.5f * u + 0.5f, 0.5f * v + 0.25f);
         }},
        // The grayscale filters read a's mean, its "height", through the conversion.
        {"grayscale", false,
         [](float u, float v, const Cpu::Inputs& in) {
             const float h = in.a.height(u, v);
             return Vec4{h, h, h, h};
         }},
        {"dyngradient", true,
         [](float u, float v, const Cpu::Inputs& in) { return Cpu::imageGradient(u, v, in, 0, 0.333333f, false); }},
        {"normal", true,
         [](float u, float v, const Cpu::Inputs& in) {
             const auto g = in.a.gradient(u, v);
             float n[3] = {-g[0] * 3.0f * Cpu::neighbourhoodUnit, g[1] * 3.0f * Cpu::neighbourhoodUnit, 1.0f};
             const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
             return Vec4{n[0] / len * 0.5f + 0.5f, n[1] / len * 0.5f + 0.5f, n[2] / len * 0.5f + 0.5f,
                         in.a.height(u, v)};
         }},
        // Gradient and intensity inputs read b's mean: the references see
        // that conversion as image b.
        {"warp", true,
         [](float u, float v, const Cpu::Inputs& in) {
             const auto g = in.b.gradient(u, v);
             const float d = 1.0f / Cpu::imageSize, k = 24.0f * Cpu::neighbourhoodUnit * d;
             return in.a.sample(u + k * g[0], v + k * g[1]);
         }},
        {"emboss", true, Cpu::emboss(40.0f, 0.125f, {0.9f, 0.9f, 0.9f, 0}, {0.2f, 0.2f, 0.2f, 0})},
        {"motionblur", true, Cpu::turnedWarp(1, 1, 30.0f, 0.2f, 0)},
        {"blur", true, Cpu::blurred(1.0)},
        {"dirmotionblur", true,
         [](float u, float v, const Cpu::Inputs& in) {
             return Cpu::box([&](int tx, int ty) { return in.a.texel(tx, ty, false, false); }, Cpu::texelOf(u),
                             Cpu::texelOf(v), 3.5, false);
         }},
        {"directionalwarp", true, Cpu::directionalWarp(1, 1, 20.0f, 0.1f)},
        {"sharpen", true, Cpu::sharpen(0.8f, 0.8f)},
        {"shuffle", true,
         [](float u, float v, const Cpu::Inputs& in) {
             const Vec4 a = in.a.sample(u, v), b = in.b.sample(u, v);
             return Vec4{b[0], b[1], b[2], a[3]};
         }},
        // Two keys with their midpoints at the default: no interpolation
        // field is stored, so the ramp over a's mean eases in and out.
        {"gradient", true,
         [](float u, float v, const Cpu::Inputs& in) {
             const float h = in.a.height(u, v);
             return Cpu::mix({1.0f, 0.0f, 0.2f, 1.0f}, {0.0f, 0.8f, 0.4f, 0.0f}, (3.0f - 2.0f * h) * h * h);
         }},
        // A straight curve from 0.2 to 0.8 over a's mean.
        {"curve", false,
         [](float u, float v, const Cpu::Inputs& in) {
             const float c = 0.2f + 0.6f * in.a.height(u, v);
             return Vec4{c, c, c, c};
         }},
        // Input range to 0..1 (clamped), bent by the mid point (0.6 gives the
        // power 1 + 16 x 0.1), then onto the output range.
        {"levels", true,
         [](float u, float v, const Cpu::Inputs& in) {
             Vec4 t = in.a.sample(u, v);
             for (float& c : t)
                 c = 0.05f + 0.9f * std::pow(Cpu::clamp01((c - 0.1f) / 0.8f), 2.6f);
             return t;
         }},
        // One minus the distance to the nearest texel whose mean passes one
        // half, in units of the distance parameter's pixels.
        {"distance", false,
         [](float u, float v, const Cpu::Inputs& in) {
             const int x = Cpu::texelOf(u), y = Cpu::texelOf(v);
             double best = 1e30;
             for (int sy = 0; sy < Cpu::imageSize; ++sy)
                 for (int sx = 0; sx < Cpu::imageSize; ++sx) {
                     const Vec4 t = in.a.texel(sx, sy, false, false);
                     if ((t[0] + t[1] + t[2]) / 3.0f > 0.5f)
                         best = std::min(best, std::hypot(double(sx - x), double(sy - y)));
                 }
             const float d = float(1.0 - best * 16.0 / 100.0);
             return Vec4{d, d, d, d};
         }},
    };
    Cpu::Inputs greyB{images.inputs.a, images.inputs.b};
    for (size_t p = 0; p < greyB.b.pixels.size(); p += 4) {
        const float h = (greyB.b.pixels[p] + greyB.b.pixels[p + 1] + greyB.b.pixels[p + 2]) / 3.0f;
        greyB.b.pixels[p] = greyB.b.pixels[p + 1] = greyB.b.pixels[p + 2] = h;
    }
    const std::set<std::string> readGreyB = {"warp", "emboss", "motionblur", "directionalwarp"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const Cpu::Inputs& inputs = readGreyB.count(c.output) ? greyB : images.inputs;
        uint32_t uid = 0;
        for (const GraphOutputEntry& entry : root.outputNodes)
            if (entry.output->identifier != nullptr && std::strcmp(entry.output->identifier, c.output) == 0)
                uid = entry.output->uid;
        uint32_t index = view.output_count;
        for (uint32_t i = 0; i < view.output_count; ++i)
            if (view.output(i).uid == uid)
                index = i;
        ASSERT_LT(index, view.output_count);
        output_summary summary{};
        ASSERT_EQ(engine.sorbexHandleGetOutputDesc(handle, index, &summary), 0u);
        ASSERT_EQ(summary.width, uint32_t(Cpu::imageSize));
        ASSERT_EQ(summary.height, uint32_t(Cpu::imageSize));
        uint32_t name = 0;
        ASSERT_EQ(engine.sorbexHandleGetOutputs(handle, 0, index, 1, &name), 0u);
        ASSERT_NE(name, 0u);
        const std::vector<float> pixels =
            Tev::Test::takeRgbaFloat(name, size_t(Cpu::imageSize) * Cpu::imageSize, NAN);
        float worst = 0.0f;
        for (int y = 0; y < Cpu::imageSize; ++y)
            for (int x = 0; x < Cpu::imageSize; ++x) {
                const Vec4 want = c.reference((x + 0.5f) / Cpu::imageSize, (y + 0.5f) / Cpu::imageSize, inputs);
                for (size_t ch = 0; ch < (c.colour ? 4u : 1u); ++ch) {
                    const float got = pixels[size_t(y * Cpu::imageSize + x) * 4 + ch];
                    worst = std::isfinite(got) ? std::max(worst, std::fabs(got - want[ch])) : INFINITY;
                }
            }
        EXPECT_LE(worst, 1e-3f);
    }
    EXPECT_EQ(engine.sorbexHandleRelease(handle), 0u);
    images.releaseTextures();
    EXPECT_EQ(engine.sorbexContextRelease(context), 0u);
}

} // namespace
} // namespace Tev::Cooker::Detail
