/*
 * Answers questions about channels from two sources, the user's policies and the channels of the
 * cloned description. Policies and own channels are looked up by the usage's resolved name in
 * lower case. The constructor copies the policies as given, so their keys must already be
 * lower-case to be found.
 */
#include "renderablebase/workflows/UserWorkflow.h"

#include "renderablebase/descriptions/RenderableIODesc.h"
#include "renderablebase/workflows/WorkflowControl.h"
#include "renderablebase/workflows/WorkflowData.h"

#include <mutex>

namespace Tev::RenderableBase {

using UsageEnums::ComputationPolicy;

UserWorkflow::UserWorkflow(const WorkflowData& data, const Policies& policies)
    : m_data(data.cloneWorkflow(nullptr))
    , m_policies(policies)
{
}

UserWorkflow::~UserWorkflow() = default;

UserWorkflowSPtr UserWorkflow::copyShared() const
{
    // Goes through the public constructor, so the copy gets its own clone of the description and
    // does not depend on the lifetime of this one.
    return std::make_shared<UserWorkflow>(*m_data, m_policies);
}

// The argument must already be lower-case, since only the channel's side is lowered here;
// "baseColor" would match nothing.
bool UserWorkflow::hasChannel(const QString& lowerName) const
{
    for (const WorkflowChannel& channel : m_data->workflowChannels)
        if (channel.usage().resolvedName().toLower() == lowerName)
            return true;
    return false;
}

ComputationPolicy UserWorkflow::computationPolicy(const Usage& usage) const
{
    const QString name = usage.resolvedName().toLower();
    const auto found = m_policies.constFind(name);
    // A stored policy is returned as it is, even Auto. Without one, in a metallic workflow,
    // "baseColor" gives AlwaysCompute and a custom "scan3" gives Auto.
    if (found != m_policies.cend())
        return found.value();
    if (hasChannel(name))
        return UsageEnums::AlwaysCompute;
    if (usage.baseUsage() == Usage::Custom)
        return UsageEnums::Auto;
    return UsageEnums::AlwaysIgnore;
}

bool UserWorkflow::offersChannel(const Usage& usage) const
{
    const QString name = usage.resolvedName();
    // Any policy counts here, even AlwaysIgnore: being named is enough for a channel to be
    // offered.
    if (hasChannel(name.toLower()) || m_policies.contains(name.toLower()))
        return true;
    const WorkflowData& metallic = WorkflowControl::metallicRoughnessWorkflow();
    const WorkflowData& specular = WorkflowControl::specularGlossinessWorkflow();
    // A workflow with a channel of the specular one alone takes after it;
    // any other after the metallic one.
    bool specularLike = false;
    // One specular-only channel, such as "glossiness", decides the matter, even beside metallic
    // ones. Shared channels such as "normal" or "height" decide nothing.
    for (const WorkflowChannel& channel : m_data->workflowChannels) {
        const QString own = channel.usage().resolvedName();
        specularLike = specularLike || (specular.hasChannelForUsage(own) && !metallic.hasChannelForUsage(own));
    }
    const WorkflowData& near = specularLike ? specular : metallic;
    const WorkflowData& other = specularLike ? metallic : specular;
    // A metallic-like workflow without "glossiness" refuses it, as only the specular one lists it,
    // but accepts "scan3", which neither lists.
    return near.hasChannelForUsage(name) || !other.hasChannelForUsage(name);
}

Usages UserWorkflow::selectOutputUsages(const RenderableIODesc& description) const
{
    Usages selected;
    for (const OutputDesc* output : description.outputs) {
        if (!output)
            continue;
        for (const Usage& usage : output->usages) {
            const QString name = usage.resolvedName().toLower();
            const auto found = m_policies.constFind(name);
            bool chosen = false;
            // AlwaysCompute and AlwaysIgnore settle the choice. Auto and a missing policy both
            // fall through to whether the workflow has the channel.
            if (found != m_policies.cend() && found.value() == UsageEnums::AlwaysCompute)
                chosen = true;
            else if (found != m_policies.cend() && found.value() == UsageEnums::AlwaysIgnore)
                chosen = false;
            else
                chosen = hasChannel(name);
            if (chosen) {
                selected.append(usage);
                // The first usage that qualifies stands for the whole output, so the order of its
                // usages matters. Two outputs with the same usage both add it.
                break;
            }
        }
    }
    return selected;
}

bool UserWorkflow::operator==(const UserWorkflow& other) const
{
    // With equal sizes and unique keys, finding each of our entries in the other map proves that
    // it holds no extra ones.
    if (m_policies.size() != other.m_policies.size())
        return false;
    for (auto it = m_policies.cbegin(); it != m_policies.cend(); ++it) {
        const auto found = other.m_policies.constFind(it.key());
        if (found == other.m_policies.cend() || found.value() != it.value())
            return false;
    }
    if (!m_data || !other.m_data)
        return !m_data && !other.m_data;
    return *m_data == *other.m_data;
}

void registerUserWorkflowMetaType()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<UserWorkflowSPtr>("Tev::RenderableBase::UserWorkflowSPtr");
        qRegisterMetaType<UsageEnums::ComputationPolicy>("Tev::RenderableBase::UsageEnums::ComputationPolicy");
    });
}

} // namespace Tev::RenderableBase
