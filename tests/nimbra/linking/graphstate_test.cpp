/*
 * Checks the state kept for a graph between renders: its uid, the last sent input values, the
 * slots that hold images and strings, and the output format overrides. A delta is built by
 * comparing the state with the instance, and apply then writes the new halves into the state.
 * Image and string inputs store only a slot index in their value, so apply must keep indices and
 * slot lists in step. UTF-8 decoding is covered too, because string slots hold decoded code
 * points.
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

std::vector<std::uint32_t> decoded(const std::string& text)
{
    // The result ends with an extra zero, so even an empty text decodes to one element.
    const CodePoints points = decodeUtf8(text.data(), text.size());
    return std::vector<std::uint32_t>(points.begin(), points.end());
}

template <class T>
T valueOf(const EngineInputValue& value)
{
    T out;
    // Copying the bytes out avoids reading the raw storage through a pointer of another type. T
    // must be trivially copyable and fit in the value.
    std::memcpy(&out, value.value, sizeof(T));
    return out;
}

class GraphStates : public ::testing::Test {
protected:
    void SetUp() override
    {
        package = NimbraTest::loadLinkingPackage("ASM");
        ASSERT_EQ(package->graphs.size(), 1u);
        instance = std::make_unique<GraphInstance>(package->graphs[0]);
    }

    std::unique_ptr<PackageDesc> package;
    std::unique_ptr<GraphInstance> instance;
};

} // namespace

TEST(Utf8Decoding, FollowsTheLeadByteAndRejectsNothing)
{
    struct Case {
        std::string text;
        std::vector<std::uint32_t> points;
    };
    // For the two-byte case, 0xC3 gives its low bits 3 and 0xA9 gives 0x29, so (3 << 6) | 0x29 is
    // 0xE9. The three-byte case adds (2 << 12), (2 << 6) and 0x2C to reach 0x20AC. Malformed input
    // still yields a point and never an error.
    const Case cases[] = {
        {"", {0}},
        {"A\xC3\xA9", {0x41, 0xE9, 0}},
        {"\xE2\x82\xAC", {0x20AC, 0}},
        {"\xF0\x9F\x98\x80", {0x1F600, 0}},
        // A stray continuation byte gives its low six bits.
        {"\x85z", {0x05, 'z', 0}},
        // A truncated sequence gives what was gathered: the lead byte's
        // bits above the one continuation byte taken.
        {"\xE2\x82", {(0x02u << 6) | 0x02u, 0}},
        // Bytes are walked by length, not up to a zero.
        {std::string("a\0b", 3), {'a', 0, 'b', 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decoded(c.text), c.points) << c.text;
}

TEST_F(GraphStates, UidsAreConsecutiveWithBit31AcrossInstances)
{
    GraphInstance other(package->graphs[0]);
    const GraphStateSPtr first = makeGraphState(*instance);
    const GraphStateSPtr second = makeGraphState(other);
    const GraphStateSPtr third = makeGraphState(*instance);
    EXPECT_NE(first->uid() & 0x80000000u, 0u);
    // The middle state belongs to another instance, so consecutive numbers here mean that the
    // counter is shared and not kept per instance.
    EXPECT_EQ(second->uid(), first->uid() + 1);
    EXPECT_EQ(third->uid(), first->uid() + 2);
    EXPECT_EQ(first->linkData(), package->linkData);
    EXPECT_EQ(first->graphInstanceUid(), instance->uid());
}

TEST_F(GraphStates, NewStateHoldsValuesThatTheFirstRealValueDiffersFrom)
{
    // A delta contains only what differs from the state. If the output size began at its default
    // (8, 8), an instance left at that default would never have its size sent; (-1, -1) makes the
    // first comparison differ.
    const GraphStateSPtr state = makeGraphState(*instance);
    ASSERT_EQ(state->inputCount(), 6u);
    ASSERT_EQ(state->outputCount(), 3u);
    const auto& inputs = state->inputs();
    // "$outputsize" starts at (-1, -1), not at its default (8, 8).
    EXPECT_EQ(inputs[0].typeWord, 8u);
    EXPECT_EQ(valueOf<std::int32_t>(inputs[0]), -1);
    // The second component lies four bytes in, and four 0xFF bytes are -1 as a 32-bit integer.
    EXPECT_EQ(std::memcmp(inputs[0].value + 4, "\xFF\xFF\xFF\xFF", 4), 0);
    // Other numerical inputs start at their defaults.
    EXPECT_EQ(valueOf<std::int32_t>(inputs[1]), 0);
    EXPECT_EQ(valueOf<float>(inputs[2]), 0.5f);
    EXPECT_EQ((valueOf<Math::Vector3<float>>(inputs[3])), (Math::Vector3<float>{1.0f, 0.5f, 0.25f}));
    // Image and string inputs hold no value.
    EXPECT_EQ(inputs[4].typeWord, 5u);
    EXPECT_EQ(inputs[4].index(), NoSlot);
    EXPECT_EQ(inputs[5].typeWord, 6u);
    EXPECT_EQ(inputs[5].index(), NoSlot);
    for (const OutputFormatOverride& output : state->outputs())
        EXPECT_EQ(output, OutputFormatOverride());
    EXPECT_FALSE(state->outputs()[0].enabled);
}

TEST(GraphStateSlots, ReuseTheLowestFreeSlotAndAppendWhenFull)
{
    SlotVector<const CodePoints> slots;
    // This vector keeps its own reference to each value, so a use count of 1 later proves that the
    // slot let go of its share.
    std::vector<StringValueSPtr> values;
    for (const char* text : {"a", "b", "c", "d"})
        values.push_back(makeStringValue(text, 1));
    EXPECT_EQ(GraphState::storeSlot(slots, values[0]), 0u);
    EXPECT_EQ(GraphState::storeSlot(slots, values[1]), 1u);
    EXPECT_EQ(GraphState::storeSlot(slots, values[2]), 2u);
    // With no holes, lowestFree equals the number of slots, which makes the next store an append.
    EXPECT_EQ(slots.lowestFree, 3u);

    GraphState::releaseSlot(slots, 2);
    EXPECT_EQ(slots.lowestFree, 2u);
    EXPECT_EQ(values[2].use_count(), 1);
    EXPECT_EQ(GraphState::storeSlot(slots, values[3]), 2u);
    // Reusing the hole keeps the list at three slots; indices held by other inputs stay valid
    // because nothing moves.
    EXPECT_EQ(slots.slots.size(), 3u);

    // Two holes: the lower is filled first, then the index skips to the
    // other hole, then to the end.
    GraphState::releaseSlot(slots, 2);
    GraphState::releaseSlot(slots, 0);
    EXPECT_EQ(slots.lowestFree, 0u);
    EXPECT_EQ(GraphState::storeSlot(slots, values[0]), 0u);
    EXPECT_EQ(slots.lowestFree, 2u);
    EXPECT_EQ(GraphState::storeSlot(slots, values[2]), 2u);
    EXPECT_EQ(slots.lowestFree, 3u);
    EXPECT_EQ(GraphState::storeSlot(slots, values[3]), 3u);
    EXPECT_EQ(slots.slots.size(), 4u);
    // Only slots 0 to 3 exist, and an index past them raises instead of being ignored.
    EXPECT_THROW(GraphState::releaseSlot(slots, 9), std::out_of_range);
}

TEST_F(GraphStates, ApplyStoresNewValuesAndReleasesReplacedSlots)
{
    const GraphStateSPtr state = makeGraphState(*instance);
    // A cast to a reference throws when the package's input has another type, so a wrong uid fails
    // the test at once.
    auto& amount = dynamic_cast<InputInstanceNumerical<float>&>(*instance->inputByUid(21));
    auto& source = dynamic_cast<InputInstanceImage&>(*instance->inputByUid(26));
    auto& caption = dynamic_cast<InputInstanceString&>(*instance->inputByUid(25));
    InputImageSPtr first = InputImage::create(TextureInputDescription::openGl(7));
    InputImageSPtr second = InputImage::create(TextureInputDescription::openGl(8));

    amount.setValue(0.75f);
    source.setImage(first);
    GraphStateDelta delta;
    // The state supplies the old values and the instance the new ones, so build has to run before
    // apply overwrites the old side.
    delta.build(*state, *instance);
    state->apply(delta);
    EXPECT_EQ(valueOf<float>(state->inputs()[2]), 0.75f);
    ASSERT_EQ(state->inputs()[4].index(), 0u);
    EXPECT_EQ(state->images().slots[0], first);
    // The caption was never set in this test. It is sent because the new state holds no string
    // while the instance already has its starting text.
    ASSERT_EQ(state->inputs()[5].index(), 0u);
    EXPECT_EQ(std::vector<std::uint32_t>(state->strings().slots[0]->begin(), state->strings().slots[0]->end()),
              (std::vector<std::uint32_t>{'A', 0xE9, 0}));

    source.setImage(second);
    caption.setString("x");
    GraphStateDelta next;
    next.build(*state, *instance);
    state->apply(next);
    // The first image's slot was released before the second was stored.
    ASSERT_EQ(state->inputs()[4].index(), 0u);
    EXPECT_EQ(state->images().slots.size(), 1u);
    EXPECT_EQ(state->images().slots[0], second);
    EXPECT_EQ(state->strings().slots.size(), 1u);
    EXPECT_EQ((*state->strings().slots[0])[0], std::uint32_t('x'));

    source.setImage(nullptr);
    GraphStateDelta cleared;
    cleared.build(*state, *instance);
    state->apply(cleared);
    EXPECT_EQ(state->inputs()[4].index(), NoSlot);
    // A released slot stays in the list as a null pointer, and lowestFree moves back to it for the
    // next store.
    EXPECT_FALSE(state->images().slots[0]);
    EXPECT_EQ(state->images().lowestFree, 0u);
}

TEST_F(GraphStates, ApplySkipsUnchangedEntriesAndCopiesOutputFormats)
{
    const GraphStateSPtr state = makeGraphState(*instance);
    GraphStateDelta delta;
    GraphStateDelta::InputChange change;
    change.inputIndex = 2;
    // The flag alone decides: the bytes carry 9.0, yet the state must still read 0.5 afterwards.
    change.newValue.typeWord = 0 | EngineInputValue::Unchanged;
    const float ignored = 9.0f;
    std::memcpy(change.newValue.value, &ignored, 4);
    delta.inputChanges.push_back(change);
    GraphStateDelta::OutputFormatChange format;
    format.outputIndex = 1;
    format.newFormat.enabled = true;
    format.newFormat.format = 3;
    delta.outputChanges.push_back(format);
    state->apply(delta);
    EXPECT_EQ(valueOf<float>(state->inputs()[2]), 0.5f);
    EXPECT_EQ(state->outputs()[1], format.newFormat);
    EXPECT_FALSE(state->outputs()[0].enabled);

    GraphStateDelta beyond;
    beyond.outputChanges.push_back(format);
    // The state has outputs 0 to 2, so 3 is the first position out of range.
    beyond.outputChanges.back().outputIndex = 3;
    EXPECT_THROW(state->apply(beyond), std::out_of_range);
}

TEST(OutputFormatOverrides, OnlyFlagsValuesAndRemapsNeedADerivedOutput)
{
    struct Case {
        const char* what;
        void (*edit)(OutputFormatOverride&);
        bool derived;
        bool levelled;
    };
    // Zero counts as a given value or source here: setting firstValue or a source uid to 0 already
    // moves the record away from its defaults. Format and mipmaps are the edits that need no
    // derived output, and levels are the one edit that also reports a level change.
    const Case cases[] = {
        {"format and mipmaps only",
         [](OutputFormatOverride& o) {
             o.format = 3;
             o.mipmaps = 1;
         },
         false, false},
        {"flags", [](OutputFormatOverride& o) { o.flags = 1; }, true, false},
        {"first value", [](OutputFormatOverride& o) { o.firstValue = 0; }, true, false},
        {"second value", [](OutputFormatOverride& o) { o.secondValue = 2; }, true, false},
        {"no source", [](OutputFormatOverride& o) { o.channels[0].sourceOutputUid = 0; }, true, false},
        {"swapped channel", [](OutputFormatOverride& o) { o.channels[3].sourceChannel = 0; }, true, false},
        {"levels", [](OutputFormatOverride& o) { o.channels[1].levelHigh = 0.5f; }, true, true},
    };
    for (const Case& c : cases) {
        OutputFormatOverride record;
        c.edit(record);
        // While disabled, edited fields are ignored by both checks, so leftovers in a switched-off
        // record cannot cause work or look like a change.
        EXPECT_FALSE(record.needsDerivedOutput()) << c.what << " while disabled";
        EXPECT_EQ(record, OutputFormatOverride()) << c.what << " while disabled";
        record.enabled = true;
        EXPECT_EQ(record.needsDerivedOutput(), c.derived) << c.what;
        EXPECT_EQ(record.hasLevelChange(), c.levelled) << c.what;
        OutputFormatOverride plain;
        plain.enabled = true;
        // Equality is stricter than needsDerivedOutput: a changed format alone needs no derived
        // output but must still be seen as a difference.
        EXPECT_NE(record, plain) << c.what;
    }
}
