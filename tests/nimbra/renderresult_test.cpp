/*
 * Builds numerical and image render results directly, without an engine, and checks what they
 * report and what their destruction does. Numerical results are read back as text, type number,
 * byte size and value pointer. An image result is given a texture and a binding; when it dies
 * still owning the texture, the binding receives the texture's name, and the recording binding
 * below makes that visible. Ownership always sits in a RenderResultPtr, so the closing brace of
 * each inner scope is the moment under test.
 */
#include "nimbra/EngineBinding.h"
#include "nimbra/RenderResult.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Nimbra;

namespace {

// Records the textures handed back; nothing else is called by a result.
class ReleaseQueue : public Details::EngineBinding {
public:
    bool isBound() const override { return true; }
    engine_version_record version() const override { return engine_version_record{}; }
    void render(Details::RenderJob&) override {}
    void stop() override {}
    bool applyOptions(const RenderOptions&) override { return true; }
    void restoreStates() override {}
    // Keeps the name alone, in order of arrival, so a texture handed back twice would show as two
    // entries.
    void queueTextureRelease(const SorbexTexture& texture) override { queued.push_back(texture.textureName); }

    std::vector<std::uint32_t> queued;
};

template <class T>
std::string textOf(std::uint32_t type, const T& value)
{
    // The pointer destroys the result on return, so the text is copied into a std::string while
    // the result is still alive.
    RenderResultPtr result(Details::createObject<RenderResultNumerical<T>>(type, value));
    const auto& numerical = static_cast<const RenderResultNumericalBase&>(*result);
    return std::string(numerical.toString().c_str());
}

} // namespace

TEST(RenderResults, NumericalTextsAndSizes)
{
    EXPECT_EQ(textOf(2u, Math::Vector3<float>{1.0f, 0.5f, 0.25f}), "1,0.5,0.25");
    EXPECT_EQ(textOf(4u, 7), "7");
    // Floats print with six significant digits and no trailing zeros, as 1.0f gives "1" above.
    EXPECT_EQ(textOf(0u, 1.0f / 3.0f), "0.333333");
    EXPECT_EQ(textOf(10u, Math::Vector4<int>{-1, 0, 2, 30}), "-1,0,2,30");

    struct Case {
        RenderResultNumericalBase* result;
        std::uint32_t type;
        std::size_t size;
    };
    // The size is the component count times four bytes, so three floats give 12. Type numbers are
    // not contiguous: a single int is 4 and int vectors start at 8, while 5 belongs to the image
    // result tested below.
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
        // The table holds raw pointers; each one gets its owner here and is destroyed at the end
        // of its round.
        RenderResultPtr owner(c.result);
        EXPECT_EQ(c.result->type(), c.type);
        EXPECT_EQ(c.result->getSize(), c.size) << c.type;
        EXPECT_NE(c.result->getValue(), nullptr);
    }
}

TEST(RenderResults, ImageResultHandsItsTextureBackExactlyOnceUnlessTakenOut)
{
    ReleaseQueue binding;
    SorbexTexture texture{};
    texture.textureName = 41;
    texture.platform = SORBEX_PLATFORM_OGL3;
    // Only the address matters: it is an opaque marker that the result must return unchanged.
    int context = 0;
    {
        RenderResultPtr owned(Details::createObject<RenderResultImage>(texture, &context, &binding));
        const auto& image = static_cast<const RenderResultImage&>(*owned);
        EXPECT_EQ(image.type(), 5u);
        EXPECT_TRUE(image.ownsTexture());
        EXPECT_EQ(image.parentContext(), &context);
        EXPECT_EQ(image.engineUid(), binding.uid());
        // Holding a texture queues nothing; the handback comes when the pointer leaves this scope.
        EXPECT_TRUE(binding.queued.empty());
    }
    EXPECT_EQ(binding.queued, std::vector<std::uint32_t>{41});

    texture.textureName = 42;
    {
        RenderResultPtr taken(Details::createObject<RenderResultImage>(texture, nullptr, &binding));
        // This moves ownership to the caller, so the destructor must leave 42 out of the queue and
        // the list stays at 41 alone.
        const SorbexTexture out = static_cast<RenderResultImage&>(*taken).releaseTexture();
        EXPECT_EQ(out.textureName, 42u);
        EXPECT_EQ(out.platform, unsigned(SORBEX_PLATFORM_OGL3));
        EXPECT_FALSE(static_cast<RenderResultImage&>(*taken).ownsTexture());
    }
    EXPECT_EQ(binding.queued, std::vector<std::uint32_t>{41});
}
