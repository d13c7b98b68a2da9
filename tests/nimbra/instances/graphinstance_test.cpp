/*
 * Checks how an instance of a cooked graph mirrors its description, marks outputs dirty when
 * inputs change, links outputs through format overrides and cleans up when its construction fails.
 * The LiveGraph fixture gives a test one graph with outputs 11 to 13 and inputs 21 to 26, with the
 * outputs already clean, so a test sees just the marks its own steps cause. Reading the marks with
 * takeDirty also clears them, which makes the order of those reads part of what is expected.
 */
#include "CountingCallbacks.h"
#include "LivePackage.h"

#include "nimbra/instances/GraphInstance.h"
#include "nimbra/instances/InputImage.h"
#include "nimbra/instances/InputInstanceNumerical.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Nimbra;

namespace {

class LiveGraph : public ::testing::Test {
protected:
    // The ASSERT guards graphs[0]: when it fails here, GoogleTest skips the test body, so no test
    // meets a null instance. The loop discards whatever marks construction left, as takeDirty
    // clears the mark it returns.
    void SetUp() override
    {
        package = NimbraTest::loadCookedPackage("live.xml");
        ASSERT_EQ(package->graphs.size(), 1u);
        instance = std::make_unique<GraphInstance>(package->graphs[0]);
        for (const OutputInstancePtr& output : instance->outputs())
            output->takeDirty();
    }

    // The uid must exist, since inputByUid gives null for an unknown one and the result is
    // dereferenced at once. A wrong T makes the reference cast throw std::bad_cast, which fails
    // the test.
    template <class T>
    InputInstanceNumerical<T>& numeric(std::uint32_t uid)
    {
        return dynamic_cast<InputInstanceNumerical<T>&>(*instance->inputByUid(uid));
    }

    // Which of outputs 11, 12, 13 are dirty, as "11 12 13" with "-" for clean;
    // reading clears them.
    std::string takeDirty()
    {
        // Every entry ends in a space, the last one too: 11 and 12 dirty with 13 clean reads "11
        // 12 - ".
        std::string text;
        for (std::uint32_t uid : {11u, 12u, 13u})
            text += instance->outputByUid(uid)->takeDirty() ? std::to_string(uid) + " " : "- ";
        return text;
    }

    // Declared before the instance and so destroyed after it: an instance lowers liveInstances in
    // its package when it goes.
    std::unique_ptr<PackageDesc> package;
    std::unique_ptr<GraphInstance> instance;
};

} // namespace

TEST_F(LiveGraph, InstanceMirrorsTheDescriptionAndCountsInItsPackage)
{
    EXPECT_NE(instance->uid() & 0x80000000u, 0u);
    EXPECT_EQ(package->liveInstances, 1u);
    {
        GraphInstance second(package->graphs[0]);
        EXPECT_EQ(second.uid(), instance->uid() + 1);
        EXPECT_EQ(package->liveInstances, 2u);
    }
    EXPECT_EQ(package->liveInstances, 1u);

    ASSERT_EQ(instance->outputs().size(), 3u);
    ASSERT_EQ(instance->imageOutputs().size(), 2u);
    ASSERT_EQ(instance->valueOutputs().size(), 1u);
    EXPECT_EQ(instance->imageOutputs()[1]->desc()->uid, 12u);
    EXPECT_EQ(instance->valueOutputs()[0]->desc()->uid, 13u);
    ASSERT_EQ(instance->inputs().size(), 6u);
    EXPECT_EQ(instance->inputByUid(26), instance->inputs()[5].get());
    EXPECT_EQ(instance->inputByUid(99), nullptr);
    EXPECT_EQ(instance->outputByUid(99), nullptr);

    EXPECT_EQ(numeric<float>(21).getValue(), 0.25f);
    EXPECT_EQ(numeric<Math::Vector2<int>>(22).getValue(), (Math::Vector2<int>{2, 3}));
    EXPECT_EQ(numeric<Math::Vector2<float>>(24).getValue(), (Math::Vector2<float>{0.0f, 1.0f}));
    auto& title = dynamic_cast<InputInstanceString&>(*instance->inputByUid(25));
    EXPECT_EQ(title.getString(), "abc");

    EXPECT_EQ(instance->outputByUid(11)->desc()->mainChannel(), 1);
    EXPECT_EQ(instance->outputByUid(11)->desc()->mainChannelName(), "baseColor");
    EXPECT_EQ(instance->outputByUid(12)->desc()->mainChannel(), 36);
    EXPECT_EQ(instance->outputByUid(12)->desc()->mainChannelName(), "UNKNOWN");
    EXPECT_STREQ(getChannelUseNames()[34], "metallic");
}

// Input 21 alters output 11, input 22 alters 11 and 12, input 23 alters 13. A mark comes only from
// a value that differs from the present one, whether it arrives through setValue, fromString or
// reset.
TEST_F(LiveGraph, NewValuesMarkTheOutputsTheyAlter)
{
    auto& roughness = numeric<float>(21);
    auto& tiling = numeric<Math::Vector2<int>>(22);
    EXPECT_EQ(takeDirty(), "- - - ");

    roughness.setValue(0.25f); // equal: no change
    EXPECT_EQ(takeDirty(), "- - - ");
    EXPECT_FALSE(roughness.isNonDefault());
    roughness.setValue(0.5f);
    EXPECT_TRUE(roughness.isNonDefault());
    EXPECT_EQ(takeDirty(), "11 - - ");
    roughness.reset();
    EXPECT_EQ(roughness.getValue(), 0.25f);
    EXPECT_EQ(takeDirty(), "11 - - ");
    roughness.reset();
    EXPECT_EQ(takeDirty(), "- - - ");

    EXPECT_TRUE(tiling.fromString("4,5"));
    EXPECT_EQ(takeDirty(), "11 12 - ");
    EXPECT_TRUE(tiling.fromString("4,5,6")); // same value: true, nothing marked
    EXPECT_EQ(takeDirty(), "- - - ");
    // Text with too few components is refused as a whole, so {4, 5} stays. An empty component
    // before a comma is taken as 0, which turns ",9" into {0, 9}.
    EXPECT_FALSE(tiling.fromString("7"));
    EXPECT_EQ(tiling.getValue(), (Math::Vector2<int>{4, 5}));
    EXPECT_TRUE(tiling.fromString(",9"));
    EXPECT_EQ(tiling.getValue(), (Math::Vector2<int>{0, 9}));
    EXPECT_EQ(takeDirty(), "11 12 - ");

    numeric<int>(23).setValue(1);
    EXPECT_EQ(takeDirty(), "- - 13 ");

    auto& title = dynamic_cast<InputInstanceString&>(*instance->inputByUid(25));
    // For text, isModified works as a flag that a read clears: the first call after a change
    // answers true, the next false. No sent value is compared, hence the null argument.
    EXPECT_TRUE(title.isModified(nullptr)); // the starting text is sent once
    EXPECT_FALSE(title.isModified(nullptr));
    title.setString("abc");
    EXPECT_FALSE(title.isModified(nullptr));
    title.setString("wall");
    EXPECT_TRUE(title.isNonDefault());
    EXPECT_TRUE(title.isModified(nullptr));
    title.reset();
    EXPECT_EQ(title.getString(), "abc");
    EXPECT_TRUE(title.isModified(nullptr));
    EXPECT_EQ(takeDirty(), "- - - "); // alters nothing
}

TEST(NumericInputInstance, TextAndRawBytes)
{
    struct Case {
        const char* text;
        bool accepted;
        int value;
    };
    // Rejected text leaves the default 7 in place. A number is read from the front and the rest
    // dropped ("12abc" gives 12), leading blanks are skipped, and 999999999999 is refused because
    // it exceeds the int range.
    const Case cases[] = {
        {"12abc", true, 12}, {"abc", false, 7}, {"", false, 7}, {"  -3", true, -3}, {"999999999999", false, 7},
    };
    InputDescNumerical<int> desc;
    desc.defaultValue = 7;
    for (const Case& c : cases) {
        InputInstanceNumerical<int> instance(&desc, nullptr);
        EXPECT_EQ(instance.fromString(c.text), c.accepted) << c.text;
        EXPECT_EQ(instance.getValue(), c.value) << c.text;
    }

    InputDescNumerical<float> floatDesc;
    InputInstanceNumerical<float> tenth(&floatDesc, nullptr);
    tenth.setValue(0.1f);
    EXPECT_EQ(tenth.toString(), "0.1");
    tenth.setValue(1e-7f);
    EXPECT_EQ(tenth.toString(), "1e-07");

    InputDescNumerical<Math::Vector2<float>> vectorDesc;
    InputInstanceNumerical<Math::Vector2<float>> pair(&vectorDesc, nullptr);
    pair.setValue({0.5f, 2.0f});
    EXPECT_EQ(pair.toString(), "0.5,2");
    EXPECT_TRUE(pair.fromString("0.25, 1e2"));
    EXPECT_EQ(pair.getValue(), (Math::Vector2<float>{0.25f, 100.0f}));

    InputDescNumerical<Math::Vector3<float>> vector3Desc;
    InputInstanceNumerical<Math::Vector3<float>> triple(&vector3Desc, nullptr);
    EXPECT_EQ(triple.getRawSize(), 12u);
    const float sent[3] = {0.0f, 0.0f, 0.0f};
    // For numbers the argument matters: the value is compared with the caller's copy of what was
    // sent. Only the third component differs in the next step, so a comparison that stopped short
    // of 12 bytes would miss it.
    EXPECT_FALSE(triple.isModified(sent));
    triple.setValue({0.0f, 0.0f, 1.0f});
    EXPECT_TRUE(triple.isModified(sent));
    InputDescNumerical<Math::Vector4<int>> vector4Desc;
    EXPECT_EQ(InputInstanceNumerical<Math::Vector4<int>>(&vector4Desc, nullptr).getRawSize(), 16u);

    EXPECT_EQ(Details::componentCountOfType(InputType_Float3), 3u);
    EXPECT_EQ(Details::componentCountOfType(InputType_Integer2), 2u);
    EXPECT_EQ(Details::componentCountOfType(InputType_Image), 0u);
}

TEST_F(LiveGraph, ImageInputsReportNewImagesAndReplacedContent)
{
    auto& mask = dynamic_cast<InputInstanceImage&>(*instance->inputByUid(26));
    EXPECT_FALSE(mask.isNonDefault());
    EXPECT_FALSE(mask.isModified(nullptr));

    InputImageSPtr image = InputImage::create(TextureInputDescription::openGl(7));
    mask.setImage(image);
    EXPECT_TRUE(mask.isNonDefault());
    EXPECT_EQ(takeDirty(), "11 12 - ");
    EXPECT_TRUE(mask.isModified(nullptr));
    EXPECT_FALSE(mask.isModified(nullptr));
    mask.setImage(image);
    EXPECT_EQ(takeDirty(), "- - - ");
    EXPECT_FALSE(mask.isModified(nullptr));

    {
        // Opening and closing an access counts as new content even though nothing is written here,
        // so isModified is true again for the same image. The inner block ends the access before
        // that question is asked.
        InputImage::ScopedAccess access(image);
        EXPECT_EQ(access.getDescription()->textureName(), 7u);
        EXPECT_EQ(access.getPixelBytes(), 0u);
    }
    EXPECT_TRUE(mask.isModified(nullptr));
    EXPECT_FALSE(mask.isModified(nullptr));

    mask.reset();
    EXPECT_EQ(mask.getImage(), nullptr);
    // The local variable is the one owner left, so reset made the input drop its reference.
    EXPECT_EQ(image.use_count(), 1);
    EXPECT_EQ(takeDirty(), "11 12 - ");
    EXPECT_TRUE(mask.isModified(nullptr));
}

TEST_F(LiveGraph, FormatOverridesLinkSourcesAndInvalidateDependents)
{
    OutputInstance& basecolor = *instance->outputByUid(11);
    OutputInstance& height = *instance->outputByUid(12);
    OutputInstance& coverage = *instance->outputByUid(13);

    OutputFormat format;
    format.components[0].sourceOutputUid = 12;
    format.components[1].sourceOutputUid = 4242;
    coverage.setFormatOverride(format); // numeric: nothing at all
    EXPECT_FALSE(coverage.isFormatOverrideSet());
    EXPECT_FALSE(coverage.isDirty());

    basecolor.setFormatOverride(format);
    EXPECT_TRUE(basecolor.isFormatOverrideSet());
    // The uid 4242 belongs to no output and was replaced by 0, while the untouched component keeps
    // its default.
    EXPECT_EQ(basecolor.formatOverride().components[1].sourceOutputUid, 0u);
    EXPECT_EQ(basecolor.formatOverride().components[2].sourceOutputUid, OutputFormatSelf);
    ASSERT_EQ(height.dependents().size(), 1u);
    EXPECT_EQ(takeDirty(), "11 - - ");

    // Input 24 does not alter 11 itself; the mark on 11 comes through the link from its source,
    // 12.
    numeric<Math::Vector2<float>>(24).setValue({0.5f, 0.5f}); // alters height only
    EXPECT_EQ(takeDirty(), "11 12 - ");

    // Setting an override again replaces the old links: with component 0 at 0 and component 1
    // still unknown, 11 no longer draws on 12 and leaves its dependents.
    format.components[0].sourceOutputUid = 0;
    basecolor.setFormatOverride(format);
    EXPECT_TRUE(height.dependents().empty());
}

TEST_F(LiveGraph, AddedOutputsTakeFreshUidsAndTheirSourcesAlteringInputs)
{
    const OutputDesc& heightDesc = *instance->outputByUid(12)->desc();
    OutputFormat format;
    OutputInstance* first = instance->addOutput(format, heightDesc);
    EXPECT_TRUE(first->isAddedOutput());
    EXPECT_GE(first->desc()->uid, 0x80000001u);
    // The format was left at its defaults, and those self references now name 12, the output whose
    // description was passed, not the new output's own uid.
    EXPECT_EQ(first->formatOverride().components[3].sourceOutputUid, 12u);
    EXPECT_EQ(std::vector<std::uint32_t>(first->desc()->alteringInputs.begin(), first->desc()->alteringInputs.end()),
              (std::vector<std::uint32_t>{22, 24, 26}));

    // With this list emptied, altering inputs can come only from the sources. Output 11 brings 21,
    // 22 and 26, output 12 brings 22, 24 and 26; the merged list is in order and names 22 and 26
    // once.
    OutputDesc bare = heightDesc;
    bare.alteringInputs.clear();
    format.components[0].sourceOutputUid = 11;
    format.components[1].sourceOutputUid = 12;
    format.components[2].sourceOutputUid = 0;
    format.components[3].sourceOutputUid = 0;
    OutputInstance* second = instance->addOutput(format, bare);
    EXPECT_EQ(second->desc()->uid, first->desc()->uid + 1);
    EXPECT_EQ(std::vector<std::uint32_t>(second->desc()->alteringInputs.begin(), second->desc()->alteringInputs.end()),
              (std::vector<std::uint32_t>{21, 22, 24, 26}));

    ASSERT_EQ(instance->outputs().size(), 5u);
    EXPECT_EQ(instance->imageOutputs().size(), 4u);
    // Added outputs appear in the lists but not in the lookup by uid, so callers need the pointer
    // addOutput returned.
    EXPECT_EQ(instance->outputByUid(second->desc()->uid), nullptr);
    // Added outputs follow their sources.
    second->takeDirty();
    instance->outputByUid(11)->invalidate();
    EXPECT_TRUE(second->isDirty());
}

namespace {

// Refuses every allocation after the first `limit`.
class LimitedCallbacks : public NimbraTest::CountingCallbacks {
public:
    void* memoryAlloc(std::uint64_t size, std::uint64_t alignment) override
    {
        // Must be set before the base call, which acts on it. With limit 2, requests made while
        // the count is 0 and 1 pass and the next is refused.
        refuse = allocations >= limit;
        return CountingCallbacks::memoryAlloc(size, alignment);
    }
    std::uint64_t limit = 0;
};

} // namespace

// Each round lets one more allocation pass than the last, so the failure moves step by step
// through the constructor until a round succeeds. An object whose constructor throws gets no
// destructor call, so liveInstances and the memory must be restored on the way out of the
// constructor.
TEST(GraphInstance, FailedConstructionGivesEverythingBack)
{
    auto package = NimbraTest::loadCookedPackage("live.xml");
    ASSERT_EQ(package->graphs.size(), 1u);
    for (std::uint64_t allowed = 0;; ++allowed) {
        bool built = false;
        // Lives outside the inner block so that its records can be read once the instance is gone.
        // The instance dies inside the try, while these hooks are still installed, and so gives
        // its memory back to the hooks that supplied it.
        LimitedCallbacks hooks;
        hooks.limit = allowed;
        {
            NimbraTest::ScopedCallbacks installed(&hooks);
            try {
                GraphInstance instance(package->graphs[0]);
                built = true;
            } catch (const std::bad_alloc&) {
            }
        }
        EXPECT_EQ(package->liveInstances, 0u) << allowed;
        EXPECT_TRUE(hooks.live.empty()) << allowed;
        if (built)
            break;
        ASSERT_LT(allowed, 1000u);
    }
}
