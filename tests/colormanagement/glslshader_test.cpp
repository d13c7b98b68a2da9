/*
 * Checks the GLSL text that display transforms hand to a renderer, first as strings and then by
 * compiling it. The text tests build DisplayTransform objects directly from built-in transforms,
 * while the fixture tests ask an OCIO engine for theirs, using a configuration from a test folder.
 * Compile tests wrap the generated function in a small fragment shader and need a working EGL
 * context first. The remaining tests compare the 3D table with a reference curve and check which
 * changes alter the cache identifiers.
 */
#include "EglContext.h"
#include "OcioFixture.h"

#include "colormanagement/BuiltInTransforms.h"
#include "colormanagement/DisplayTransform.h"
#include "colormanagement/OCIOColorManagementEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Tev::ColorManagement;
using Tev::ColorManagement::Test::EglContext;
using Tev::ColorManagement::Test::OcioConfigFolder;

namespace {

// A whole fragment shader around the display function, as a renderer would write it.
std::string fragmentShader(const std::string& displayFunction, const std::string& name)
{
    // GLSL accepts nothing but comments and white space before #version, so the generated function
    // is pasted after it. `name` has to equal the functionName given in the ShaderDescription, or
    // main() calls a function that does not exist.
    return "#version 130\n" + displayFunction +
           "uniform sampler3D displayLut;\n"
           "uniform vec4 channelScale;\n"
           "uniform vec4 channelOffset;\n"
           "out vec4 fragColor;\n"
           "void main()\n"
           "{\n"
           "    fragColor = " + name + "(vec4(0.25, 0.5, 0.75, 1.0), channelScale, channelOffset, displayLut);\n"
           "}\n";
}

// Counts matches by restarting the search one character after the last hit, so overlapping matches
// count too: "aa" occurs twice in "aaa".
size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class GlslShader : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test reaches `engine`
        // while it is still null.
        ASSERT_TRUE(folder.isValid());
        engine = std::make_unique<OCIOColorManagementEngine>(folder.configPath(), OCIOEngineSettings());
        engine->initialize();
    }

    // Declared before the engine, and therefore destroyed after it: the configuration folder
    // outlives the engine that was created from its path.
    OcioConfigFolder folder;
    std::unique_ptr<OCIOColorManagementEngine> engine;
};

} // namespace

TEST(DisplayShaderText, LinesFollowTheViewAndTheTransform)
{
    const ShaderDescription description{"display", 32};
    DisplayTransform plain;
    // With no colour transform the function is just scale, then offset, then the alpha clamp. The
    // order matters: 0.5 with scale 2 and offset 0.1 gives 1.1, while offsetting first would give
    // 1.2.
    EXPECT_EQ(plain.getGpuShaderText(description), "vec4 display(\n"
                                                   "    in vec4 inPixel,\n"
                                                   "    in vec4 inChannelScale,\n"
                                                   "    in vec4 inChannelOffset,\n"
                                                   "    const sampler3D lut3d)\n"
                                                   "{\n"
                                                   "    vec4 outPixel;\n"
                                                   "    outPixel = inPixel;\n"
                                                   "    outPixel = outPixel * inChannelScale;\n"
                                                   "    outPixel = outPixel + inChannelOffset;\n"
                                                   "    outPixel.a = clamp(outPixel.a, 0.0, 1.0);\n"
                                                   "    return outPixel;\n"
                                                   "}\n");

    DisplayTransform encoding(linearsRGBTosRGBTransform());
    const std::string withTransform = encoding.getGpuShaderText(description);
    // rfind with position 0 can match at the start alone, which makes this a prefix test. The
    // transform's own function has to come first because GLSL needs a function declared before it
    // is called. It goes by a fixed inner name, whereas the description's name belongs to the
    // outer function.
    EXPECT_EQ(withTransform.rfind(linearsRGBTosRGBTransform()->shaderText(ShaderDescription{"applyColorSpaceXform", 32}) +
                                      "\nvec4 display(\n",
                                  0),
              0u);
    EXPECT_EQ(count(withTransform, "    outPixel = applyColorSpaceXform(outPixel, lut3d);\n"), 1u);

    // Indexed by the channel view number, 0 to 4. The single-channel views copy one component into
    // r, g and b; the first three keep the pixel's alpha as the fourth component.
    const char* viewLines[] = {"    outPixel = inPixel;\n", "    outPixel = inPixel.rrra;\n",
                               "    outPixel = inPixel.ggga;\n", "    outPixel = inPixel.bbba;\n",
                               "    outPixel = inPixel.aaaa;\n"};
    for (int32_t view = 0; view <= 4; ++view) {
        encoding.setChannelView(view);
        const std::string text = encoding.getGpuShaderText(description);
        EXPECT_EQ(count(text, viewLines[view]), 1u) << view;
        // This pattern matches the call and not the definition, whose parameter list begins
        // differently. The alpha view shows data that is not a colour, so the call disappears, yet
        // the definition stays in the text, as the next check shows.
        EXPECT_EQ(count(text, "applyColorSpaceXform(outPixel"), view == DisplayTransform::Alpha ? 0u : 1u) << view;
        EXPECT_EQ(count(text, "vec4 applyColorSpaceXform("), 1u);
    }
    EXPECT_EQ(plain.getGpuShaderText(description).find("applyColorSpaceXform"), std::string::npos);

    // An unknown view converts nothing, as on the CPU, instead of returning an unassigned value.
    encoding.setChannelView(5);
    const std::string unknownView = encoding.getGpuShaderText(description);
    EXPECT_NE(unknownView.find("    const sampler3D lut3d)\n{\n    return inPixel;\n}\n"), std::string::npos);
    // The search starts at the header of the display function, since the transform's function
    // placed before it may use the name outPixel itself.
    EXPECT_EQ(unknownView.find("outPixel", unknownView.find("vec4 display(")), std::string::npos);
}

TEST(DisplayShaderText, BuiltInFunctionsCompileForEveryView)
{
    EglContext context;
    // GL calls need a current context, so `context` has to stay alive for the whole test even
    // though the compile function is static and never mentions it.
    ASSERT_TRUE(context.isValid()) << context.error();
    const ShaderDescription description{"displayPixel", 32};
    const ColorSpaceTransformSPtr transforms[] = {nullptr, noOpTransform(), sRGBToLinearsRGBTransform(),
                                                  linearsRGBTosRGBTransform()};
    for (const ColorSpaceTransformSPtr& transform : transforms) {
        // 7 stands for an unknown view, whose body is the early return of inPixel; that form has
        // to compile as well.
        for (int32_t view : {0, 1, 2, 3, 4, 7}) {
            DisplayTransform display(transform);
            display.setChannelView(view);
            const std::string source = fragmentShader(display.getGpuShaderText(description), "displayPixel");
            // An empty result means the shader compiled; otherwise the string differs and the full
            // source is printed with the failure.
            EXPECT_EQ(EglContext::compileFragmentShader(source), "") << source;
        }
    }
    // The check does catch a broken function.
    EXPECT_NE(EglContext::compileFragmentShader("#version 130\nvec4 f( { }\n"), "");
}

TEST_F(GlslShader, OcioFunctionSamplesTheTableItIsGiven)
{
    const ShaderDescription description{"filmView", 17};
    const auto film = engine->createDisplayTransform("Film", "Film");
    const std::string text = film->getGpuShaderText(description);
    // The sampler arrives as a parameter and the text declares no uniform of its own, so the
    // caller decides which texture is bound. The match stops before the sampler's name, which is
    // left open.
    EXPECT_NE(text.find("vec4 filmView(in vec4 inPixel, const sampler3D "), std::string::npos) << text;
    EXPECT_EQ(text.find("uniform sampler3D"), std::string::npos) << text;

    // 17 entries per axis with three floats each, 14739 in total. The fill of -1 lies far from the
    // expected results, so entries left unwritten would show up in the comparisons.
    std::vector<float> lut(17 * 17 * 17 * 3, -1.0f);
    film->getGpuLut3D(description, lut.data());
    // Blue runs fastest, red slowest; the grey diagonal follows the film curve.
    for (int i = 0; i < 17; ++i) {
        // With equal indices on all axes the offset is 3 * 307 * i: 921 for i = 1 and 14736 for i
        // = 16, the last entry. Seventeen samples span 0 to 1 in sixteen steps, hence i / 16.
        const size_t at = 3 * (static_cast<size_t>(i) + 17 * i + 17 * 17 * i);
        const double x = i / 16.0;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(lut[at + c], Tev::ColorManagement::Test::filmReference(x), 2e-3) << i;
    }
    // The diagonal looks the same whichever axis runs fastest, so this corner settles the order.
    // Offset 13872 is red at index 16 with green and blue at 0; with the axes swapped it would
    // hold the blue corner instead.
    const size_t redOnly = 3 * 16 * 17 * 17; // (1, 0, 0)
    EXPECT_NEAR(lut[redOnly], 1.0, 2e-3);
    EXPECT_NEAR(lut[redOnly + 1], 0.0, 2e-3);
}

TEST_F(GlslShader, OcioDisplayFunctionCompiles)
{
    EglContext context;
    ASSERT_TRUE(context.isValid()) << context.error();
    const ShaderDescription description{"viewPixel", 32};
    // The first entry spells out the pair type because it cannot be deduced from nested braces;
    // the other two are converted to it.
    for (const auto& [display, view] : {std::pair<std::string, std::string>{"Film", "Film"},
                                        {"sRGB", "Standard"},
                                        {"sRGB", "Raw"}}) {
        const DisplayTransformSPtr transform = engine->makeDisplayTransform(display, view);
        for (int32_t channelView : {0, 4}) {
            transform->setChannelView(channelView);
            const std::string source = fragmentShader(transform->getGpuShaderText(description), "viewPixel");
            EXPECT_EQ(EglContext::compileFragmentShader(source), "") << source;
        }
    }
}

TEST_F(GlslShader, OcioCacheIdentifiersFollowTheProcessing)
{
    const ShaderDescription description{"viewPixel", 32};
    const auto film = engine->createDisplayTransform("Film", "Film");
    // Requested a second time with the same names, so the identifiers must depend on the
    // processing and not on the particular request.
    const auto filmAgain = engine->createDisplayTransform("Film", "Film");
    const auto standard = engine->createDisplayTransform("sRGB", "Standard");
    EXPECT_EQ(film->getGpuShaderTextCacheId(description), filmAgain->getGpuShaderTextCacheId(description));
    EXPECT_EQ(film->getGpuLut3DCacheId(description), filmAgain->getGpuLut3DCacheId(description));
    EXPECT_NE(film->getGpuShaderTextCacheId(description), standard->getGpuShaderTextCacheId(description));
    EXPECT_NE(film->getGpuLut3DCacheId(description), standard->getGpuLut3DCacheId(description));
    // The table identifier covers the edge length, as a table of 32 entries per axis cannot stand
    // in for one of 33.
    EXPECT_NE(film->getGpuLut3DCacheId(description), film->getGpuLut3DCacheId(ShaderDescription{"viewPixel", 33}));
    // The function name is part of the shader text, so a cached text under another name would not
    // match the caller's main().
    EXPECT_NE(film->getGpuShaderTextCacheId(description),
              film->getGpuShaderTextCacheId(ShaderDescription{"otherName", 32}));
}
