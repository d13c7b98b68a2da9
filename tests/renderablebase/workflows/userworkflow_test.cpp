// User workflows: computation policies, the output usages they select, their
// equality and copies.
#include "RenderableTestSupport.h"

#include "renderablebase/descriptions/RenderableIODesc.h"
#include "renderablebase/workflows/UserWorkflow.h"
#include "renderablebase/workflows/WorkflowControl.h"
#include "renderablebase/workflows/WorkflowData.h"

#include "data/objects/ScopedOptionInhibitor.h"

#include <QCoreApplication>
#include <QPointer>

#include <thread>

namespace {

using namespace Tev::RenderableBase;
using namespace Tev::RenderableBase::UsageEnums;
using Tev::Data::ScopedOptionInhibitor;

// Name and label get the same text, while the kind is given separately. That lets a case pair a
// known name with Custom, such as "ROUGHNESS", to exercise matching by name.
Usage usageNamed(const char* name, uint8_t kind)
{
    return Usage(QString::fromLatin1(name), QString::fromLatin1(name), kind);
}

std::unique_ptr<WorkflowData> baseColorNormalRoughness()
{
    auto workflow = std::make_unique<WorkflowData>();
    // Lifts ReadOnly until the function returns, which covers the appends below. The inhibitor
    // works on the raw object, and that object outlives it: returning moves the unique_ptr, not
    // the WorkflowData it points to.
    ScopedOptionInhibitor writable(workflow.get(), ScopedOptionInhibitor::ReadOnly);
    for (const char* name : {"baseColor", "normal", "roughness"})
        for (const WorkflowChannel& row : builtInUsages())
            if (row.usage().resolvedName() == QLatin1String(name))
                workflow->workflowChannels.append(row);
    return workflow;
}

// Outputs without default surfaces: descriptions made by hand, one usage list each.
std::unique_ptr<RenderableIODesc> outputsWith(const std::vector<std::vector<Usage>>& outputs)
{
    // Each inner list becomes one output, in the given order, with uids counting from 1. An empty
    // list still makes an output, one without usages.
    auto desc = std::make_unique<RenderableIODesc>();
    unsigned int uid = 1;
    for (const std::vector<Usage>& usages : outputs) {
        auto* output = new OutputDesc(desc.get());
        ScopedOptionInhibitor writable(output, ScopedOptionInhibitor::ReadOnly);
        output->uid = uid++;
        for (const Usage& usage : usages)
            output->usages.append(usage);
        desc->outputs.append(output);
    }
    // Called once after the last append, when each output already has its uid and its usages and
    // is in the list.
    desc->updateParameterIndex();
    return desc;
}

// Keeps order, duplicates and the spelling of each name, so expectations can tell "ROUGHNESS" from
// "roughness" and can contain "baseColor" twice.
QStringList names(const Usages& usages)
{
    QStringList list;
    for (const Usage& usage : usages)
        list << usage.resolvedName();
    return list;
}

class UserWorkflowTest : public ::testing::Test {
protected:
    void SetUp() override { RenderableTest::registerAll(); }
    // Built by the member initialiser while the fixture is constructed, which is before SetUp
    // registers the types. The helper that makes it therefore cannot count on this test's own
    // registration having run.
    std::unique_ptr<WorkflowData> workflow = baseColorNormalRoughness();
};

TEST_F(UserWorkflowTest, SelectedUsagesFollowTheChannelsAndThePolicies)
{
    const Usage diffuse = usageNamed("diffuse", Usage::Diffuse);
    const Usage baseColor = usageNamed("baseColor", Usage::BaseColor);
    const Usage height = usageNamed("Height", Usage::Custom);
    const Usage normal = usageNamed("normal", Usage::Normal);
    const Usage roughness = usageNamed("ROUGHNESS", Usage::Custom);
    // The first output offers diffuse before baseColor to show that order within an output
    // matters, the fourth has baseColor as a fallback, and the fifth has nothing to select.
    const std::unique_ptr<RenderableIODesc> desc =
        outputsWith({{diffuse, baseColor}, {height}, {normal}, {roughness, baseColor}, {}});
    struct Case {
        const char* what;
        UserWorkflow::Policies policies;
        QStringList expected;
    };
    // Each output contributes at most its first usable usage. With no policies, the first output
    // skips diffuse, which the workflow lacks, and gives baseColor; height gives nothing;
    // "ROUGHNESS" matches the channel despite its case. With roughness ignored, the fourth output
    // falls back to baseColor, which then appears twice. The key "Height" matches nothing, so that
    // case ends like the one without policies.
    const Case cases[] = {
        {"no policies", {}, {"baseColor", "normal", "ROUGHNESS"}},
        {"height forced on", {{"height", AlwaysCompute}}, {"baseColor", "Height", "normal", "ROUGHNESS"}},
        {"normal forced off", {{"normal", AlwaysIgnore}}, {"baseColor", "ROUGHNESS"}},
        {"roughness off falls to the next usage", {{"roughness", AlwaysIgnore}}, {"baseColor", "normal", "baseColor"}},
        {"diffuse forced on comes first", {{"diffuse", AlwaysCompute}}, {"diffuse", "normal", "ROUGHNESS"}},
        {"an Auto policy defers to the channels", {{"normal", Auto}, {"height", Auto}}, {"baseColor", "normal", "ROUGHNESS"}},
        {"keys are lower-case names", {{"Height", AlwaysCompute}}, {"baseColor", "normal", "ROUGHNESS"}},
    };
    for (const Case& test : cases) {
        const UserWorkflow user(*workflow, test.policies);
        EXPECT_EQ(names(user.selectOutputUsages(*desc)), test.expected) << test.what;
        // Asking the same object again must give the same list, so a result kept between calls or
        // state left by the first one may not change the answer.
        EXPECT_EQ(names(user.selectOutputUsages(*desc)), test.expected) << test.what << ", asked again";
    }
}

TEST_F(UserWorkflowTest, ComputationPoliciesOfUsages)
{
    const UserWorkflow user(*workflow, {{"normal", AlwaysIgnore}, {"emissive", Auto}});
    struct Case {
        Usage usage;
        ComputationPolicy expected;
    };
    // An explicit policy comes first: normal is ignored although the workflow has that channel.
    // Without one, a channel of the workflow is computed, here found as "BaseColor" whatever its
    // case. Of the usages absent from both, scan3 stays Auto, while height and opacity are
    // ignored.
    const Case cases[] = {
        {usageNamed("BaseColor", Usage::Custom), AlwaysCompute},
        {usageNamed("normal", Usage::Normal), AlwaysIgnore},
        {usageNamed("scan3", Usage::Custom), Auto},
        {usageNamed("height", Usage::Height), AlwaysIgnore},
        {usageNamed("emissive", Usage::Emissive), Auto},
        {usageNamed("opacity", Usage::Opacity), AlwaysIgnore},
    };
    for (const Case& test : cases)
        EXPECT_EQ(user.computationPolicy(test.usage), test.expected) << test.usage.resolvedName().toStdString();
    const UserWorkflow plain(*workflow, {});
    // Emissive was Auto above only through its explicit entry; without that entry it is ignored.
    EXPECT_EQ(plain.computationPolicy(usageNamed("emissive", Usage::Emissive)), AlwaysIgnore);
}

TEST_F(UserWorkflowTest, ChannelsOfTheOtherBuiltInWorkflowAreNotOffered)
{
    const UserWorkflow metallic(WorkflowControl::metallicRoughnessWorkflow(), {});
    const UserWorkflow specular(WorkflowControl::specularGlossinessWorkflow(), {{"basecolor", AlwaysCompute}});
    // baseColor, normal and roughness: a workflow that takes after the metallic one.
    const UserWorkflow mine(*workflow, {});
    struct Case {
        Usage usage;
        bool byMetallic, bySpecular, byMine;
    };
    // The third workflow has neither metallic nor specularLevel, yet both are offered, while
    // diffuse and glossiness are not. So the answer does not simply repeat the channels a workflow
    // holds. Normal, emissive and scan1 are offered by all three.
    const Case cases[] = {
        {usageNamed("baseColor", Usage::BaseColor), true, true, true},
        {usageNamed("metallic", Usage::Metallic), true, false, true},
        {usageNamed("specularLevel", Usage::Custom), true, false, true},
        {usageNamed("diffuse", Usage::Diffuse), false, true, false},
        {usageNamed("Glossiness", Usage::Glossiness), false, true, false},
        {usageNamed("normal", Usage::Normal), true, true, true},
        {usageNamed("emissive", Usage::Emissive), true, true, true},
        {usageNamed("scan1", Usage::Custom), true, true, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.usage.resolvedName().toStdString());
        EXPECT_EQ(metallic.offersChannel(test.usage), test.byMetallic);
        EXPECT_EQ(specular.offersChannel(test.usage), test.bySpecular);
        EXPECT_EQ(mine.offersChannel(test.usage), test.byMine);
    }
}

TEST_F(UserWorkflowTest, EqualityComparesPoliciesAndWorkflowData)
{
    const UserWorkflow ignoreNormal(*workflow, {{"normal", AlwaysIgnore}});
    EXPECT_TRUE(ignoreNormal == UserWorkflow(*workflow, {{"normal", AlwaysIgnore}}));
    EXPECT_FALSE(ignoreNormal == UserWorkflow(*workflow, {{"normal", Auto}}));
    EXPECT_FALSE(ignoreNormal == UserWorkflow(*workflow, {}));
    // The extra Auto entry would not alter which outputs are selected, but it still makes the two
    // unequal: the entries are compared, not their effect.
    EXPECT_FALSE(ignoreNormal == UserWorkflow(*workflow, {{"normal", AlwaysIgnore}, {"height", Auto}}));

    std::unique_ptr<WorkflowData> otherColour(workflow->cloneWorkflow(nullptr));
    {
        ScopedOptionInhibitor writable(otherColour.get(), ScopedOptionInhibitor::ReadOnly);
        // A copy by value, taken before set() replaces element 0. Just the red part of the default
        // value changes, from 0 to 0.5, so the inequality below can come from nothing else.
        const WorkflowChannel first = otherColour->workflowChannels[0];
        otherColour->workflowChannels.set(
            0, WorkflowChannel(first.usage(), first.label(), QVector4D(0.5f, 0, 0, 1), first.pixelFormat()));
    }
    EXPECT_FALSE(ignoreNormal == UserWorkflow(*otherColour, {{"normal", AlwaysIgnore}}));
    std::unique_ptr<WorkflowData> otherShader(workflow->cloneWorkflow(nullptr));
    {
        ScopedOptionInhibitor writable(otherShader.get(), ScopedOptionInhibitor::ReadOnly);
        otherShader->fragmentShader = QUrl(QStringLiteral("qrc:/other.frag"));
    }
    // The shader is left out of the comparison, so workflows that differ only there count as
    // equal.
    EXPECT_TRUE(ignoreNormal == UserWorkflow(*otherShader, {{"normal", AlwaysIgnore}}));
}

TEST_F(UserWorkflowTest, CopiesAreIndependentClonesReleasedInTheirThread)
{
    auto original = std::make_shared<UserWorkflow>(*workflow, UserWorkflow::Policies{{"height", AlwaysCompute}});
    EXPECT_NE(original->data(), workflow.get()) << "the description is cloned";
    EXPECT_EQ(original->data()->parent(), nullptr);
    UserWorkflowSPtr copy = original->copyShared();
    EXPECT_NE(copy->data(), original->data());
    EXPECT_TRUE(*copy == *original);
    EXPECT_EQ(original->policies().value(QStringLiteral("height")), AlwaysCompute);

    // The last holder lets go on another thread: the clone is deleted by its own thread's loop.
    QPointer<const QObject> data(copy->data());
    // Moving the pointer into the lambda makes the thread the last holder, and reset() drops that
    // reference there. Joining first ensures that the release has happened before the checks run.
    std::thread([held = std::move(copy)]() mutable { held.reset(); }).join();
    EXPECT_FALSE(data.isNull()) << "not deleted on the foreign thread";
    // No event loop runs in this test, so the pending deletion is delivered by hand; without this
    // call the object would still exist at the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(data.isNull());
    EXPECT_NE(original->data(), nullptr);
}

} // namespace
