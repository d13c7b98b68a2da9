/*
 * Checks how computed values and textures are wrapped as render results, with no graph rendered.
 * Numerical results are built from a typed value, or from raw bytes plus a type code, and read
 * back through their common base as text, size and code. Image results are tied to an engine
 * binding and destroyed in inner scopes, so the binding's release queue shows whether the texture
 * came back.
 */
#include "nimbra/rendering/Engine.h"
#include "nimbra/rendering/RenderResult.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Nimbra;

namespace {

// The caller must pair the type code with T; nothing here derives one from the other.
template <class T>
std::string textOf(std::uint32_t type, const T& value)
{
    RenderResultPtr result(Details::createObject<RenderResultNumerical<T>>(type, value));
    const auto& numerical = static_cast<const RenderResultNumericalBase&>(*result);
    return std::string(numerical.toString().c_str());
}

} // namespace

TEST(RenderResults, NumericalTextsAndSizes)
{
    EXPECT_EQ(textOf(2u, Math::Vector3<float>{1.0f, 0.5f, 0.25f}), "1,0.5,0.25");
    EXPECT_EQ(textOf(4u, 7), "7");
    // Floats print with six significant digits and no trailing zeros, so 1/3 gives 0.333333 while
    // 0.5 above stays short.
    EXPECT_EQ(textOf(0u, 1.0f / 3.0f), "0.333333");
    EXPECT_EQ(textOf(10u, Math::Vector4<int>{-1, 0, 2, 30}), "-1,0,2,30");

    struct Case {
        // Raw and owning until the loop below wraps it.
        RenderResultNumericalBase* result;
        std::uint32_t type;
        std::size_t size;
    };
    // Each size is the component count times four bytes: three floats give 12, four ints give 16.
    const Case cases[] = {
        {Details::createObject<RenderResultNumerical<float>>(0u, 1.0f), 0, 4},
        {Details::createObject<RenderResultNumerical<Math::Vector2<float>>>(1u, Math::Vector2<float>{}), 1, 8},
        {Details::createObject<RenderResultNumerical<Math::Vector3<float>>>(2u, Math::Vector3<float>{}), 2, 12},
        {Details::createObject<RenderResultNumerical<Math::Vector4<float>>>(3u, Math::Vector4<float>{}), 3, 16},
        {Details::createObject<RenderResultNumerical<int>>(4u, 1), 4, 4},
        {Details::createObject<RenderResultNumerical<Math::Vector2<int>>>(8u, Math::Vector2<int>{}), 8, 8},
        {Details::createObject<RenderResultNumerical<Math::Vector3<int>>>(9u, Math::Vector3<int>{}), 9, 12},
        {Details::createObject<RenderResultNumerical<Math::Vector4<int>>>(10u, Math::Vector4<int>{}), 10, 16},
    };
    for (const Case& c : cases) {
        // Takes ownership before the checks, which do not return early, so every result in the
        // table is freed even when one fails.
        RenderResultPtr owner(c.result);
        EXPECT_EQ(c.result->type(), c.type);
        EXPECT_EQ(c.result->getSize(), c.size) << c.type;
        EXPECT_NE(c.result->getValue(), nullptr);
    }
}

// The value bytes an engine writes for a numerical output become the result of
// its type; string and font outputs and unknown codes give none.
TEST(RenderResults, EngineValueBytesBecomeTheResultOfTheirType)
{
    // One value more than type 9 reads: the trailing 4 must show up in neither the size nor the
    // text.
    const std::int32_t ints[4] = {7, -2, 9, 4};
    RenderResultPtr int3(Details::makeNumericalResult(9u, ints));
    ASSERT_NE(int3, nullptr);
    EXPECT_EQ(static_cast<RenderResultNumericalBase&>(*int3).getSize(), 12u);
    EXPECT_EQ(static_cast<RenderResultNumericalBase&>(*int3).toString(), "7,-2,9");
    const float floats[4] = {1.0f, 0.5f, 0.25f, 2.0f};
    RenderResultPtr float2(Details::makeNumericalResult(1u, floats));
    ASSERT_NE(float2, nullptr);
    EXPECT_EQ(static_cast<RenderResultNumericalBase&>(*float2).toString(), "1,0.5");
    // Code 5 is what an image result reports as its type, so it has no numerical form either.
    for (std::uint32_t type : {5u, 6u, 7u, 11u})
        EXPECT_EQ(Details::makeNumericalResult(type, floats), nullptr) << type;
}

TEST(RenderResults, ImageResultHandsItsTextureBackExactlyOnceUnlessTakenOut)
{
    // A binding that never linked: its queue only collects.
    Details::Engine binding(RenderOptions{}, nullptr);
    SorbexTexture texture{};
    texture.textureName = 41;
    texture.platform = SORBEX_PLATFORM_OGL3;
    // Only the address matters, as a recognisable context pointer.
    int context = 0;
    {
        RenderResultPtr owned(Details::createObject<RenderResultImage>(texture, &context, &binding));
        const auto& image = static_cast<const RenderResultImage&>(*owned);
        EXPECT_EQ(image.type(), 5u);
        EXPECT_TRUE(image.ownsTexture());
        EXPECT_EQ(image.parentContext(), &context);
        EXPECT_EQ(image.engineUid(), binding.uid());
        EXPECT_EQ(binding.queuedTextureCount(), 0u);
    }
    // Leaving the scope destroyed the owning result, which queued its texture on the binding.
    EXPECT_EQ(binding.queuedTextureCount(), 1u);

    texture.textureName = 42;
    {
        RenderResultPtr taken(Details::createObject<RenderResultImage>(texture, nullptr, &binding));
        const SorbexTexture out = static_cast<RenderResultImage&>(*taken).releaseTexture();
        EXPECT_EQ(out.textureName, 42u);
        EXPECT_EQ(out.platform, unsigned(SORBEX_PLATFORM_OGL3));
        EXPECT_FALSE(static_cast<RenderResultImage&>(*taken).ownsTexture());
    }
    // Still 1 from the first texture: after releaseTexture the caller holds texture 42, and the
    // result's destructor queues nothing.
    EXPECT_EQ(binding.queuedTextureCount(), 1u);
}
