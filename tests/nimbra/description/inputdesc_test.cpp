/*
 * Checks the input description classes one by one: which kind each reports, the values a new one
 * starts with, and how clone copies it. A table of factories lets one test put every listed class
 * through the same questions. Memory comes from the installed callbacks, so the clone tests swap
 * in counting ones to see that a copy is allocated there, shares nothing with its source, and is
 * null when memory is refused.
 */
#include "CountingCallbacks.h"

#include "nimbra/description/InputDesc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace Nimbra;
using NimbraTest::CountingCallbacks;
using NimbraTest::ScopedCallbacks;

namespace {

// One class under test and the answers it must give. The object that make returns belongs to the
// caller, which hands it to an InputDescPtr at once; the three flags are the expected kind, and
// exactly one of them is set in each row.
struct ClassCase {
    const char* name;
    std::function<InputDescBase*()> make;
    bool numerical;
    bool image;
    bool string;
};

const ClassCase kClasses[] = {
    {"float", [] { return Details::createObject<InputDescNumerical<float>>(); }, true, false, false},
    {"float2", [] { return Details::createObject<InputDescNumerical<Math::Vector2<float>>>(); }, true, false, false},
    {"float3", [] { return Details::createObject<InputDescNumerical<Math::Vector3<float>>>(); }, true, false, false},
    {"float4", [] { return Details::createObject<InputDescNumerical<Math::Vector4<float>>>(); }, true, false, false},
    {"int", [] { return Details::createObject<InputDescNumerical<int>>(); }, true, false, false},
    {"int2", [] { return Details::createObject<InputDescNumerical<Math::Vector2<int>>>(); }, true, false, false},
    {"int3", [] { return Details::createObject<InputDescNumerical<Math::Vector3<int>>>(); }, true, false, false},
    {"int4", [] { return Details::createObject<InputDescNumerical<Math::Vector4<int>>>(); }, true, false, false},
    {"image", [] { return Details::createObject<InputDescImage>(); }, false, true, false},
    {"string", [] { return Details::createObject<InputDescString>("text"); }, false, false, true},
};

} // namespace

TEST(InputDesc, EachClassAnswersExactlyOneKindAndClonesToItsOwnClass)
{
    for (const ClassCase& c : kClasses) {
        InputDescPtr desc(c.make());
        ASSERT_TRUE(desc) << c.name;
        EXPECT_EQ(desc->isNumerical(), c.numerical) << c.name;
        EXPECT_EQ(desc->isImage(), c.image) << c.name;
        EXPECT_EQ(desc->isString(), c.string) << c.name;
        // The numerical flag serves twice: a raw default exists for numerical inputs alone, so
        // code that handles images and texts must expect null here.
        EXPECT_EQ(desc->getRawDefault() != nullptr, c.numerical) << c.name;
        EXPECT_FALSE(desc->isSystem);
        EXPECT_FALSE(desc->showAsPin);
        EXPECT_EQ(desc->guiWidget, Widget_NoWidget);

        InputDescPtr copy(desc->clone());
        ASSERT_TRUE(copy) << c.name;
        EXPECT_NE(copy.get(), desc.get());
        // On a dereferenced polymorphic pointer typeid gives the class of the object itself, so a
        // clone cut down to a base class, or made as a neighbouring one, would fail here.
        EXPECT_EQ(typeid(*copy), typeid(*desc)) << c.name;
    }
}

TEST(InputDesc, NewDescriptionsHoldTheStatedDefaults)
{
    InputDescImage image;
    EXPECT_TRUE(image.isColor);
    EXPECT_FALSE(image.isFloat);
    // A null text is accepted and becomes an empty default.
    EXPECT_TRUE(InputDescString(nullptr).defaultValue.empty());
    EXPECT_EQ(InputDescString("abc").defaultValue, "abc");
    InputDescNumerical<Math::Vector3<int>> vector;
    EXPECT_EQ(vector.defaultValue, (Math::Vector3<int>{0, 0, 0}));
    EXPECT_EQ(vector.maxValue, (Math::Vector3<int>{0, 0, 0}));
    EXPECT_EQ(vector.step, 0.0f);
}

TEST(InputDesc, RawDefaultOfAFloat2IsItsDefaultValue)
{
    InputDescNumerical<Math::Vector2<float>> desc;
    desc.defaultValue = {0.25f, -3.0f};
    // The pointer has no type of its own: the caller must know the input is a float2 to read two
    // floats from it, the first component at index 0 and the second at index 1.
    const auto* raw = static_cast<const float*>(desc.getRawDefault());
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw[0], 0.25f);
    EXPECT_EQ(raw[1], -3.0f);
}

TEST(InputDesc, CloneIsDeepAndLivesInFrameworkMemory)
{
    CountingCallbacks counting;
    {
        ScopedCallbacks scope(&counting);
        InputDescPtr original(Details::createObject<InputDescNumerical<int>>());
        auto& numeric = static_cast<InputDescNumerical<int>&>(*original);
        numeric.identifier = "pattern with a name long enough for the heap";
        numeric.uid = 303;
        numeric.defaultValue = 2;
        numeric.comboBoxItems.push_back({0, "Running"});
        numeric.comboBoxItems.push_back({1, "Stack"});
        numeric.comboBoxItems.push_back({2, "Herringbone"});
        numeric.guiLabels.assign({"first", "second"});
        numeric.alteredOutputs.assign({101, 102});

        // Taken after the original is filled, so any growth from here on is the work of clone.
        const std::uint64_t before = counting.allocations;
        InputDescPtr copy(original->clone());
        ASSERT_TRUE(copy);
        EXPECT_GT(counting.allocations, before);
        auto& cloned = static_cast<InputDescNumerical<int>&>(*copy);
        EXPECT_EQ(cloned.identifier, numeric.identifier);
        EXPECT_EQ(cloned.uid, 303u);
        ASSERT_EQ(cloned.comboBoxItems.size(), 3u);
        EXPECT_EQ(cloned.comboBoxItems[2].text, "Herringbone");

        // Each list of the clone is changed in another way, by removing, overwriting and clearing,
        // and the original must keep its 3 items, its first label and its 2 outputs.
        cloned.comboBoxItems.pop_back();
        cloned.guiLabels[0] = "changed";
        cloned.alteredOutputs.clear();
        EXPECT_EQ(numeric.comboBoxItems.size(), 3u);
        EXPECT_EQ(numeric.guiLabels[0], "first");
        EXPECT_EQ(numeric.alteredOutputs.size(), 2u);

        // With the original released, a text the clone had merely borrowed from it would no longer
        // be there to read.
        original.reset();
        EXPECT_EQ(cloned.comboBoxItems[1].text, "Stack");
    }
    // Checked after the block, when both descriptions have gone back through the callbacks that
    // made them.
    EXPECT_TRUE(counting.live.empty());
    EXPECT_EQ(counting.foreignReleases, 0u);
}

TEST(InputDesc, CloneWithoutMemoryIsNull)
{
    InputDescImage image;
    // The image already stands on the stack when memory starts to be refused, so the clone is the
    // request that fails, and it must answer with null instead of throwing.
    CountingCallbacks counting;
    counting.refuse = true;
    ScopedCallbacks scope(&counting);
    EXPECT_EQ(image.clone(), nullptr);
}
