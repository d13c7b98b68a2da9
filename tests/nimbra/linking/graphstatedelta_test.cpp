/*
 * Checks the difference between a graph state and its instance: how it is built, which flags each
 * change carries, and how two deltas merge. The fixture's push builds a delta and applies it, so a
 * second push with no edits must come out empty. Images and strings in a delta are named by index
 * into the delta's own lists, not into the state's slots, and merging has to move those indices
 * along with the objects. The merge tests build deltas by hand and need no state.
 */
#include "LinkingGraph.h"

#include "nimbra/instances/GraphInstance.h"
#include "nimbra/linking/GraphState.h"
#include "nimbra/linking/GraphStateDelta.h"
#include "nimbra/instances/InputImage.h"
#include "nimbra/instances/InputInstanceNumerical.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Nimbra;
using namespace Nimbra::Details;

namespace {

using Delta = GraphStateDelta;

template <class T>
T valueOf(const EngineInputValue& value)
{
    T out;
    // T may be smaller than the stored value, in which case only its first component is read.
    std::memcpy(&out, value.value, sizeof(T));
    return out;
}

EngineInputValue floatValue(float number)
{
    EngineInputValue value;
    value.typeWord = InputType_Float;
    std::memcpy(value.value, &number, 4);
    return value;
}

Delta::InputChange floatChange(std::uint64_t index, float from, float to)
{
    Delta::InputChange change;
    change.inputIndex = index;
    change.oldValue = floatValue(from);
    change.newValue = floatValue(to);
    return change;
}

// "index:old>new" per change.
std::string describe(const Delta& delta)
{
    // Values are read as floats, so the text has meaning only for float changes. Each change ends
    // with a space, which is why the expected strings do too, and a delta without input changes
    // gives an empty string.
    std::string text;
    for (const Delta::InputChange& change : delta.inputChanges) {
        char line[64];
        // The cast makes the argument match %llu whatever type the platform uses for 64-bit
        // integers.
        std::snprintf(line, sizeof(line), "%llu:%g>%g ", static_cast<unsigned long long>(change.inputIndex),
                      valueOf<float>(change.oldValue), valueOf<float>(change.newValue));
        text += line;
    }
    return text;
}

Delta floatDelta(std::initializer_list<Delta::InputChange> changes)
{
    Delta delta;
    delta.inputChanges.assign(changes.begin(), changes.end());
    return delta;
}

class Deltas : public ::testing::Test {
protected:
    // The state starts out different from the instance, so tests about a later edit call push once
    // beforehand to clear those first differences.
    void SetUp() override
    {
        package = NimbraTest::loadLinkingPackage("ASM");
        ASSERT_EQ(package->graphs.size(), 1u);
        instance = std::make_unique<GraphInstance>(package->graphs[0]);
        state = makeGraphState(*instance);
    }

    // Builds the delta of the instance against the state and applies it, as
    // a job does.
    Delta push()
    {
        Delta delta;
        delta.build(*state, *instance);
        // Without this step the next build would find the same differences again.
        state->apply(delta);
        return delta;
    }

    template <class T>
    InputInstanceNumerical<T>& numeric(std::uint32_t uid)
    {
        return dynamic_cast<InputInstanceNumerical<T>&>(*instance->inputByUid(uid));
    }
    InputInstanceImage& source() { return dynamic_cast<InputInstanceImage&>(*instance->inputByUid(26)); }

    std::unique_ptr<PackageDesc> package;
    std::unique_ptr<GraphInstance> instance;
    GraphStateSPtr state;
};

} // namespace

TEST_F(Deltas, FirstPushSendsOutputSizeAndTheStartingTextOnly)
{
    // The size differs because the state starts at (-1, -1), and the caption because the state
    // starts with no string. The other numbers already equal their defaults and the image is unset
    // on both sides, so none of them is sent.
    const Delta first = push();
    ASSERT_EQ(first.inputChanges.size(), 2u);
    const Delta::InputChange& size = first.inputChanges[0];
    EXPECT_EQ(size.inputIndex, 0u);
    EXPECT_EQ(valueOf<std::int32_t>(size.oldValue), -1);
    EXPECT_EQ((valueOf<Math::Vector2<int>>(size.newValue)), (Math::Vector2<int>{8, 8}));
    // A system input is sent without a hint.
    EXPECT_EQ(size.newValue.typeWord, unsigned(InputType_Integer2));

    const Delta::InputChange& caption = first.inputChanges[1];
    EXPECT_EQ(caption.inputIndex, 5u);
    EXPECT_EQ(caption.newValue.typeWord, unsigned(InputType_String) | EngineInputValue::Hint);
    EXPECT_EQ(caption.oldValue.index(), NoSlot);
    // Index 0 points into first.strings; the slot the state picks is a separate number.
    ASSERT_EQ(caption.newValue.index(), 0u);
    ASSERT_EQ(first.strings.size(), 1u);
    EXPECT_EQ(std::vector<std::uint32_t>(first.strings[0]->begin(), first.strings[0]->end()),
              (std::vector<std::uint32_t>{'A', 0xE9, 0}));
    EXPECT_TRUE(first.outputChanges.empty());

    EXPECT_TRUE(push().empty());
    // The output size is sent again once it differs from what was sent.
    numeric<Math::Vector2<int>>(1).setValue({9, 9});
    // The old half is the (8, 8) of the first push, which shows that apply recorded what was sent.
    const Delta resized = push();
    ASSERT_EQ(resized.inputChanges.size(), 1u);
    EXPECT_EQ((valueOf<Math::Vector2<int>>(resized.inputChanges[0].oldValue)), (Math::Vector2<int>{8, 8}));
}

TEST_F(Deltas, ChangedAndForcedInputsCarryTheirFlags)
{
    push();
    numeric<float>(21).setValue(0.75f);
    instance->inputByUid(2)->force = true;  // system, unchanged
    instance->inputByUid(22)->force = true; // not system, unchanged
    const Delta delta = push();
    // Forced inputs are listed although their values are equal, and the Unchanged flag tells the
    // receiver so. The order is that of the inputs (1, 2, 3), not the order in which the test
    // touched them.
    ASSERT_EQ(delta.inputChanges.size(), 3u);
    const auto& seed = delta.inputChanges[0];
    EXPECT_EQ(seed.inputIndex, 1u);
    EXPECT_EQ(seed.newValue.typeWord, unsigned(InputType_Integer) | EngineInputValue::Unchanged);
    const auto& amount = delta.inputChanges[1];
    EXPECT_EQ(amount.inputIndex, 2u);
    EXPECT_EQ(valueOf<float>(amount.oldValue), 0.5f);
    EXPECT_EQ(valueOf<float>(amount.newValue), 0.75f);
    EXPECT_EQ(amount.newValue.typeWord, unsigned(InputType_Float) | EngineInputValue::Hint);
    const auto& tint = delta.inputChanges[2];
    EXPECT_EQ(tint.newValue.typeWord,
              unsigned(InputType_Float3) | EngineInputValue::Unchanged | EngineInputValue::Hint);
    // Three floats take 12 bytes, so comparing 16 also requires the unused tail to be the same in
    // both halves.
    EXPECT_EQ(std::memcmp(tint.newValue.value, tint.oldValue.value, 16), 0);
    EXPECT_EQ(valueOf<float>(state->inputs()[2]), 0.75f);
}

TEST_F(Deltas, SameImageIsResentOnlyWhenItsContentChanged)
{
    push();
    InputImageSPtr image = InputImage::create(TextureInputDescription::openGl(7));
    // Any modified mark the image already carries is taken here, so the first send is due to the
    // image being new to the state.
    image->takeModified();
    source().setImage(image);
    const Delta set = push();
    ASSERT_EQ(set.inputChanges.size(), 1u);
    ASSERT_EQ(set.inputChanges[0].newValue.index(), 0u);
    EXPECT_EQ(set.images[0], image);

    source().setImage(image);
    EXPECT_TRUE(push().empty());

    { InputImage::ScopedAccess access(image); }
    // Opening and closing a scoped access counts as a content change even though nothing was
    // written, so the same pointer is sent again.
    const Delta replaced = push();
    ASSERT_EQ(replaced.inputChanges.size(), 1u);
    // Both halves name the same image, each through the delta's own list.
    ASSERT_EQ(replaced.images.size(), 2u);
    EXPECT_EQ(replaced.images[replaced.inputChanges[0].oldValue.index()], image);
    EXPECT_EQ(replaced.images[replaced.inputChanges[0].newValue.index()], image);
}

TEST_F(Deltas, OutputOverridesAreComparedOnlyWhenEnabled)
{
    push();
    // A disabled record whose fields differ is still "no override".
    Delta stale;
    stale.outputChanges.push_back({});
    stale.outputChanges[0].outputIndex = 0;
    stale.outputChanges[0].newFormat.format = 5;
    // This leaves format 5 in the state with the record still disabled. The instance has no
    // override, and as both sides are disabled the next build must see no difference.
    state->apply(stale);
    EXPECT_TRUE(push().empty());

    OutputFormat format;
    format.format = 2;
    // Channel 1 now reads from the output with uid 12, which is what makes hasChannelRemap true
    // below.
    format.components[1].sourceOutputUid = 12;
    instance->outputs()[0]->setFormatOverride(format);
    const Delta enabled = push();
    ASSERT_EQ(enabled.outputChanges.size(), 1u);
    const auto& change = enabled.outputChanges[0];
    EXPECT_EQ(change.outputIndex, 0u);
    EXPECT_FALSE(change.oldFormat.enabled);
    EXPECT_TRUE(change.newFormat.enabled);
    EXPECT_EQ(change.newFormat.format, 2);
    EXPECT_EQ(change.newFormat.channels[1].sourceOutputUid, 12);
    EXPECT_TRUE(change.newFormat.hasChannelRemap());
    EXPECT_TRUE(push().empty());

    format.components[2].rangeMax = 0.5f;
    // Both records are enabled this time, so their fields are compared: rangeMax arrives as
    // levelHigh and goes from 1.0 to 0.5.
    instance->outputs()[0]->setFormatOverride(format);
    const Delta levelled = push();
    ASSERT_EQ(levelled.outputChanges.size(), 1u);
    EXPECT_EQ(levelled.outputChanges[0].oldFormat.channels[2].levelHigh, 1.0f);
    EXPECT_EQ(levelled.outputChanges[0].newFormat.channels[2].levelHigh, 0.5f);
}

TEST_F(Deltas, PositionsBeyondTheStateRaise)
{
    OutputFormat format;
    // The state was made with three outputs. The added one sits at position 3, which the state
    // does not have, so build raises rather than reading past the end.
    instance->addOutput(format, *instance->outputs()[0]->desc());
    Delta delta;
    EXPECT_THROW(delta.build(*state, *instance), std::out_of_range);
}

TEST(DeltaMerge, ModesComposeNumericChanges)
{
    struct Case {
        const char* what;
        Delta mine;
        Delta theirs;
        Delta::MergeMode mode;
        const char* expected;
    };
    // Follow treats the other delta as coming later: 7>5 then 5>6 joins to 7>6, while 7>5 then 5>7
    // would be 7>7 and is dropped. Keep leaves a shared input as mine has it. Undo assumes that
    // the other delta was applied and must be taken back: mine 7>5 against 1>2 starts from 2 and
    // becomes 2>5, and a change found only in the other is added as 2>1.
    const Case cases[] = {
        {"follow: a change undone by the next one goes", floatDelta({floatChange(2, 7, 5)}),
         floatDelta({floatChange(2, 5, 7)}), Delta::Merge_Follow, ""},
        {"follow: old of mine, new of theirs", floatDelta({floatChange(2, 7, 5)}),
         floatDelta({floatChange(2, 5, 6)}), Delta::Merge_Follow, "2:7>6 "},
        {"keep: mine wins", floatDelta({floatChange(2, 7, 5)}), floatDelta({floatChange(2, 1, 2)}),
         Delta::Merge_Keep, "2:7>5 "},
        {"undo: mine now starts at theirs' new value", floatDelta({floatChange(2, 7, 5)}),
         floatDelta({floatChange(2, 1, 2)}), Delta::Merge_Undo, "2:2>5 "},
        {"undo: theirs alone is added reversed", floatDelta({floatChange(3, 7, 5)}),
         floatDelta({floatChange(1, 1, 2)}), Delta::Merge_Undo, "1:2>1 3:7>5 "},
        {"follow: theirs alone is added as it is, in index order",
         floatDelta({floatChange(1, 1, 2), floatChange(4, 4, 5)}), floatDelta({floatChange(3, 3, 4)}),
         Delta::Merge_Follow, "1:1>2 3:3>4 4:4>5 "},
        {"keep: mine alone stays", floatDelta({floatChange(1, 1, 2)}), floatDelta({}), Delta::Merge_Keep,
         "1:1>2 "},
    };
    for (const Case& c : cases) {
        // merge changes its target, and the case is const, so a copy is merged.
        Delta merged = c.mine;
        merged.merge(c.theirs, c.mode);
        EXPECT_EQ(describe(merged), c.expected) << c.what;
    }
}

TEST(DeltaMerge, ImagesAndStringsArePointedIntoTheMergedDelta)
{
    InputImageSPtr a = InputImage::create(TextureInputDescription::openGl(1));
    InputImageSPtr b = InputImage::create(TextureInputDescription::openGl(2));
    auto imageChange = [](std::uint64_t index, std::uint64_t from, std::uint64_t to) {
        Delta::InputChange change;
        change.inputIndex = index;
        // Both halves need the image type even when one holds NoSlot, because the type tells
        // whether the bytes are a slot index.
        change.oldValue.typeWord = change.newValue.typeWord = InputType_Image;
        change.oldValue.setIndex(from);
        change.newValue.setIndex(to);
        return change;
    };
    Delta mine;
    mine.images = {b};
    mine.inputChanges = {imageChange(4, NoSlot, 0)}; // none -> b
    Delta theirs;
    theirs.images = {a, b};
    // In this list 0 is a and 1 is b, while in mine 0 is b. The same number thus names different
    // images in the two deltas, and copying indices unchanged would pick the wrong one.
    theirs.inputChanges = {imageChange(4, 1, 0), imageChange(6, NoSlot, 1)}; // b -> a, none -> b
    theirs.strings = {makeStringValue("s", 1)};

    Delta followed = mine;
    followed.merge(theirs, Delta::Merge_Follow);
    ASSERT_EQ(followed.inputChanges.size(), 2u);
    // For input 4, none to b followed by b to a gives none to a. Input 6 exists only in the other
    // delta, so its image b must be reachable through the merged list.
    EXPECT_EQ(followed.inputChanges[0].oldValue.index(), NoSlot);
    EXPECT_EQ(followed.images.at(followed.inputChanges[0].newValue.index()), a);
    EXPECT_EQ(followed.images.at(followed.inputChanges[1].newValue.index()), b);

    // none -> b followed by b -> none cancels: the same image object counts.
    Delta back;
    back.images = {b};
    back.inputChanges = {imageChange(4, 0, NoSlot)};
    Delta cancelled = mine;
    cancelled.merge(back, Delta::Merge_Follow);
    EXPECT_TRUE(cancelled.inputChanges.empty());
    // A different image object with the same texture is another value.
    Delta removed;
    removed.images = {b};
    removed.inputChanges = {imageChange(4, 0, NoSlot)}; // b -> none
    Delta lookalike;
    // The description is the same but the object is new. Images are compared by object, so b to
    // this copy does not cancel out and the change stays.
    lookalike.images = {InputImage::create(TextureInputDescription::openGl(2))};
    lookalike.inputChanges = {imageChange(4, NoSlot, 0)}; // none -> a copy of b
    removed.merge(lookalike, Delta::Merge_Follow);
    ASSERT_EQ(removed.inputChanges.size(), 1u);
    EXPECT_EQ(removed.images.at(removed.inputChanges[0].newValue.index()), lookalike.images[0]);

    // Merging a delta into itself reads a stable copy.
    Delta self = theirs;
    self.merge(self, Delta::Merge_Undo);
    // For input 4, b to a undone against itself starts at a and still ends at a. Two remaining
    // changes show that Undo, unlike Follow, keeps a change whose halves have become equal.
    ASSERT_EQ(self.inputChanges.size(), 2u);
    EXPECT_EQ(self.images.at(self.inputChanges[0].oldValue.index()), a);
}

TEST(DeltaMerge, OutputChangesFollowTheSameModes)
{
    OutputFormatOverride plain;
    OutputFormatOverride red;
    red.enabled = true;
    red.format = 1;
    // Differs from red only in its format, so the checks below depend on that field being
    // compared.
    OutputFormatOverride blue = red;
    blue.format = 2;
    auto change = [](std::uint64_t index, const OutputFormatOverride& from, const OutputFormatOverride& to) {
        Delta::OutputFormatChange record;
        record.outputIndex = index;
        record.oldFormat = from;
        record.newFormat = to;
        return record;
    };
    Delta mine;
    mine.outputChanges = {change(0, plain, red)};

    Delta undone;
    undone.outputChanges = {change(0, red, plain)};
    Delta followed = mine;
    followed.merge(undone, Delta::Merge_Follow);
    // Plain to red followed by red to plain ends where it began, so the entry is removed and the
    // whole delta counts as empty.
    EXPECT_TRUE(followed.empty());

    Delta further;
    further.outputChanges = {change(0, red, blue), change(2, plain, blue)};
    Delta undo = mine;
    undo.merge(further, Delta::Merge_Undo);
    // Output 0 was plain to red in mine and red to blue in the other, so undoing the other starts
    // at blue and ends at red. Output 2 is only in the other delta and enters reversed, blue to
    // plain.
    ASSERT_EQ(undo.outputChanges.size(), 2u);
    EXPECT_EQ(undo.outputChanges[0].oldFormat, blue);
    EXPECT_EQ(undo.outputChanges[0].newFormat, red);
    EXPECT_EQ(undo.outputChanges[1].oldFormat, blue);
    EXPECT_EQ(undo.outputChanges[1].newFormat, plain);
}
