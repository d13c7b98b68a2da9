// Render parameters as a value: defaults, copies that share the workflow and
// copy the values, and extraction from variants.
#include "renderablebase/RenderParameters.h"

#include <QVariant>

#include <gtest/gtest.h>

namespace {

using namespace Tev::RenderableBase;

// The workflow type belongs to the layer above; a shared pointer to some
// object stands in for one here, for identity only.
UserWorkflowSPtr someWorkflow(const std::shared_ptr<int>& owner)
{
    // The aliasing constructor shares the count of owner but stores another address. That address
    // must not be dereferenced, because an int lies behind it; the int is still deleted as an int,
    // through owner's control block.
    return UserWorkflowSPtr(owner, reinterpret_cast<UserWorkflow*>(owner.get()));
}

TEST(RenderParameters, DefaultsOfARequest)
{
    const RenderParameters parameters;
    EXPECT_EQ(parameters.log2Res, 10u);
    EXPECT_EQ(parameters.userWorkflow, nullptr);
    EXPECT_EQ(parameters.engineType, ENGINE_GPU);
    // The bare number is fixed as well, so renumbering the enum fails here even if the name stays.
    EXPECT_EQ(parameters.engineType, 2);
    EXPECT_EQ(parameters.priority, 0);
    EXPECT_TRUE(parameters.tweaks.isEmpty());
}

TEST(RenderParameters, CopiesShareTheWorkflowAndCopyTheTweaks)
{
    auto owner = std::make_shared<int>(0);
    RenderParameters source;
    source.log2Res = 8;
    source.priority = -1;
    source.engineType = ENGINE_CPU_BLEND;
    source.userWorkflow = someWorkflow(owner);
    source.tweaks.insert(7, 0.5f);
    source.tweaks.insert(9, QStringLiteral("text"));

    RenderParameters copy = source;
    EXPECT_EQ(copy.userWorkflow.get(), source.userWorkflow.get());
    // The three holders are owner, source and copy. If the copy had not shared the workflow, the
    // count would be 2.
    EXPECT_EQ(owner.use_count(), 3);
    // One value is changed and one removed, since each could leak back into source if the two
    // shared their tweaks.
    copy.tweaks[7] = 0.75f;
    copy.tweaks.remove(9);
    EXPECT_EQ(source.tweaks.value(7).toFloat(), 0.5f);
    EXPECT_EQ(source.tweaks.value(9).toString(), QStringLiteral("text"));
    EXPECT_EQ(copy.log2Res, 8u);
    EXPECT_EQ(copy.priority, -1);
    EXPECT_EQ(copy.engineType, ENGINE_CPU_BLEND);

    RenderParameters assigned;
    // This entry is there to be lost: assignment replaces the tweaks, so 2 remain and not a merged
    // 3.
    assigned.tweaks.insert(1, 1);
    assigned = source;
    EXPECT_EQ(assigned.tweaks.size(), 2);
    EXPECT_FALSE(assigned.tweaks.contains(1));
    EXPECT_EQ(owner.use_count(), 4);

    // An assignment that emptied its target before copying would lose the tweaks and the workflow
    // here.
    RenderParameters& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned.tweaks.size(), 2);
    EXPECT_EQ(assigned.tweaks.value(7).toFloat(), 0.5f);
    EXPECT_EQ(assigned.userWorkflow.get(), source.userWorkflow.get());
    {
        // The count goes up to 5 inside this block and has to be back at 4 after it.
        RenderParameters gone = source;
    }
    EXPECT_EQ(owner.use_count(), 4) << "a destroyed copy lets its reference go";
}

TEST(RenderParameters, VariantsGiveTheirParametersOrTheDefaults)
{
    registerRenderParametersMetaType();
    EXPECT_EQ(QMetaType::type("Tev::RenderableBase::RenderParameters"), qMetaTypeId<RenderParameters>());
    RenderParameters source;
    source.log2Res = 12;
    source.tweaks.insert(3, 2);
    const RenderParameters back = RenderParameters::fromVariant(QVariant::fromValue(source));
    EXPECT_EQ(back.log2Res, 12u);
    EXPECT_EQ(back.tweaks.value(3).toInt(), 2);

    // An invalid variant, a number and a string all give a default request and no error. The
    // string is not parsed, so log2Res stays 10 and does not become 3.
    for (const QVariant& other : {QVariant(), QVariant(42), QVariant(QStringLiteral("log2Res=3"))}) {
        const RenderParameters fallback = RenderParameters::fromVariant(other);
        EXPECT_EQ(fallback.log2Res, 10u);
        EXPECT_EQ(fallback.engineType, 2);
        EXPECT_TRUE(fallback.tweaks.isEmpty());
    }
}

} // namespace
