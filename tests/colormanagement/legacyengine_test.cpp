/*
 * Pins down the fixed names, transforms and error messages of the legacy engine, and the 8-bit
 * table that thumbnails use. An engine has to be initialized before it is queried, which the
 * fixture does in SetUp; one test checks the state before that call. Transforms are mostly
 * compared by address with the shared built-in objects. The fixture's log handler collects
 * messages, so tests can require an exact list of errors or none at all.
 */
#include "EngineLog.h"

#include "colormanagement/BuiltInTransforms.h"
#include "colormanagement/LegacyColorManagementEngine.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Tev::ColorManagement;
using Tev::ColorManagement::Test::CollectingLogHandler;

namespace {

class LegacyEngine : public ::testing::Test {
protected:
    void SetUp() override { engine.initialize(); }

    // Members are initialized in the order they are declared, and the engine's initializer reads
    // `log`, so the handler has to stay above it.
    std::shared_ptr<CollectingLogHandler> log = std::make_shared<CollectingLogHandler>();
    LegacyColorManagementEngine engine{log};
};

} // namespace

TEST_F(LegacyEngine, NamesAndDefaults)
{
    EXPECT_EQ(engine.getName(), "legacy");
    EXPECT_EQ(engine.getColorSpaceNames(), (NameList{"sRGB", "Linear", "Raw"}));
    EXPECT_EQ(engine.getDisplayNames(), NameList{"default"});
    EXPECT_EQ(engine.getViewNames("default"), (NameList{"sRGB", "Linear"}));
    // An unknown display name is no error here: it gets the same views and default index as the
    // real one.
    EXPECT_EQ(engine.getViewNames("no such display"), engine.getViewNames("default"));
    EXPECT_EQ(engine.getDefaultViewIndex("no such display"), 0);
    EXPECT_EQ(engine.getDefaultColorSpaceName(), "sRGB");
    EXPECT_EQ(engine.getDataColorSpaceName(), "Raw");
    EXPECT_EQ(engine.getDefaultDisplayName(), "default");
    EXPECT_EQ(engine.getDefaultViewName("default"), "sRGB");
    EXPECT_TRUE(engine.getDefaultDisplayTransform()->isNoOp());
    EXPECT_TRUE(engine.getColorPickingToSceneLinearTransform()->isNoOp());
    EXPECT_TRUE(engine.getSceneLinearToColorPickingTransform()->isNoOp());
}

TEST_F(LegacyEngine, ColorSpacePairs)
{
    // Addresses are kept for comparison, so the cases demand the shared built-in object itself and
    // would reject an equal copy.
    const ColorSpaceTransform* decode = sRGBToLinearsRGBTransform().get();
    const ColorSpaceTransform* encode = linearsRGBTosRGBTransform().get();
    const ColorSpaceTransform* noOp = noOpTransform().get();
    struct Case {
        const char* source;
        const char* destination;
        const ColorSpaceTransform* expected;
    };
    // Raw acts like sRGB: going to Linear decodes, coming from Linear encodes, and between the two
    // nothing happens. Equal names give the no-op before the name is looked at, so even the
    // unknown Foo to Foo passes without a log entry.
    const Case cases[] = {{"sRGB", "Linear", decode}, {"sRGB", "Raw", noOp},      {"Linear", "sRGB", encode},
                          {"Linear", "Raw", encode},  {"Raw", "sRGB", noOp},      {"Raw", "Linear", decode},
                          {"Linear", "Linear", noOp}, {"Foo", "Foo", noOp}};
    for (const Case& c : cases) {
        EXPECT_EQ(engine.createColorSpaceTransform(c.source, c.destination).get(), c.expected)
            << c.source << " to " << c.destination;
        // Asked through the second entry point as well, which has to return the same object as the
        // create call.
        EXPECT_EQ(engine.getColorSpaceTransform(c.source, c.destination).get(), c.expected);
    }
    EXPECT_TRUE(log->errors.empty());
    EXPECT_TRUE(log->infos.empty());
}

TEST_F(LegacyEngine, UnknownPairsAndViewsAreLoggedAndGiveTheNoOp)
{
    EXPECT_TRUE(engine.getColorSpaceTransform("Foo", "sRGB")->isNoOp());
    // Names are case sensitive, so "srgb" counts as unknown although "sRGB" exists.
    EXPECT_TRUE(engine.createColorSpaceTransform("srgb", "Linear")->isNoOp());
    EXPECT_EQ(engine.createDisplayTransform("anything", "Linear").get(), linearsRGBTosRGBTransform().get());
    EXPECT_TRUE(engine.createDisplayTransform("default", "linear")->isNoOp());
    // Three entries for four requests: the display name "anything" is ignored and adds none. Order
    // and wording are both compared, so changing a message means changing this list.
    EXPECT_EQ(log->errors, (std::vector<std::string>{"Cannot create transform between colorspaces Foo and sRGB",
                                                     "Cannot create transform between colorspaces srgb and Linear",
                                                     "Cannot create display transform for unknown view linear"}));
}

TEST(LegacyEngineWithoutHandler, ErrorsAreDropped)
{
    // Built without a log handler, so the failing request below has to get past its error report
    // with nowhere to send it and still return the no-op.
    LegacyColorManagementEngine engine;
    engine.initialize();
    EXPECT_TRUE(engine.createColorSpaceTransform("a", "b")->isNoOp());
}

TEST(ColorManagementEngine, NameSetIsFilledByInitialize)
{
    LegacyColorManagementEngine engine;
    // The set of names is empty and the thumbnail transform null until initialize() has run, so
    // earlier callers have to expect both.
    EXPECT_FALSE(engine.hasColorSpace("sRGB"));
    EXPECT_FALSE(engine.getThumbnailTransform());
    engine.initialize();
    for (const char* name : {"sRGB", "Linear", "Raw"})
        EXPECT_TRUE(engine.hasColorSpace(name)) << name;
    EXPECT_FALSE(engine.hasColorSpace("srgb"));
    EXPECT_FALSE(engine.hasColorSpace(""));
}

TEST(ColorManagementEngine, MakeDisplayTransformWrapsTheViewTransform)
{
    LegacyColorManagementEngine engine;
    engine.initialize();
    const DisplayTransformSPtr display = engine.makeDisplayTransform("default", "Linear");
    EXPECT_EQ(display->transform().get(), linearsRGBTosRGBTransform().get());
    EXPECT_EQ(display->channelView(), DisplayTransform::RGBA);
    EXPECT_EQ(display->exposure(), 0.0f);
    EXPECT_TRUE(engine.makeDisplayTransform("default", "sRGB")->isNoOp());
}

TEST(ThumbnailTransform, DefaultViewOfTheLegacyEngineHasNoTable)
{
    LegacyColorManagementEngine engine;
    engine.initialize();
    const ThumbnailTransformSPtr thumbnail = engine.getThumbnailTransform();
    ASSERT_TRUE(thumbnail);
    EXPECT_TRUE(thumbnail->isNoOp());
    std::vector<uint8_t> pixels = {1, 2, 3, 4};
    // The arguments are width, height, layout and row pitch in bytes. A no-op thumbnail returns
    // with the pixels as they were.
    thumbnail->apply(1, 1, 4, 4, pixels.data());
    EXPECT_EQ(pixels, (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(ThumbnailTransform, LinearViewTableAndLayouts)
{
    const ThumbnailTransform thumbnail(*linearsRGBTosRGBTransform());
    ASSERT_FALSE(thumbnail.isNoOp());
    EXPECT_EQ(thumbnail.table()[0], 0);
    // The sRGB curve takes 1/255 to about 0.0498, or 12.7 on the 8-bit scale; the table is
    // expected to hold 12 and not 13. Both ends map to themselves.
    EXPECT_EQ(thumbnail.table()[1], 12);
    EXPECT_EQ(thumbnail.table()[255], 255);
    const uint8_t t = thumbnail.table()[1];

    // Layout 0 has one byte per pixel, 2 has three, and 4 and 6 have four, with the untouched byte
    // last in 4 and first in 6. The odd layouts listed here leave the whole buffer alone.
    struct Case {
        uint32_t layout;
        std::vector<uint8_t> expected;
    };
    // Two pixels per row, two rows with a pitch of 9: bytes past the pixels stay.
    const Case cases[] = {
        {0, {t, t, 1, 1, 1, 1, 1, 1, 1}},
        {2, {t, t, t, t, t, t, 1, 1, 1}},
        {4, {t, t, t, 1, t, t, t, 1, 1}},
        {6, {1, t, t, t, 1, t, t, t, 1}},
        {1, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {3, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {5, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {7, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        // All bytes start as 1, so converted ones become t = 12 and anything skipped is still 1.
        std::vector<uint8_t> pixels(18, 1);
        thumbnail.apply(2, 2, c.layout, 9, pixels.data());
        // The second row begins at byte 9. Stepping by the packed size, 8 bytes for layout 4,
        // would convert the wrong bytes, and this comparison would show it.
        std::vector<uint8_t> secondRow(pixels.begin() + 9, pixels.end());
        EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 9), c.expected) << c.layout;
        EXPECT_EQ(secondRow, c.expected) << c.layout;
    }
}
