/*
 * Gathers the outputs one render has to compute and passes their results on through tokens. push
 * gives each chosen output a token, held by both the output and the job; deliver later fills it by
 * position, and cancel goes through the tokens still listed here.
 */
#include "nimbra/RenderJob.h"

#include "nimbra/GraphInstance.h"
#include "nimbra/RenderCallbacks.h"

namespace Nimbra::Details {

RenderJob::RenderJob(std::uint32_t uid, RenderCallbacks* callbacks)
    : m_uid(uid)
    , m_callbacks(callbacks)
{
}

RenderJob::~RenderJob() = default;

bool RenderJob::push(GraphState* state, GraphInstance* instance)
{
    Entry entry;
    entry.graphInstanceUid = instance->uid();
    entry.graphState = state;
    entry.graphInstance = instance;
    const auto& outputs = instance->outputs();
    for (std::size_t index = 0; index < outputs.size(); ++index) {
        OutputInstance& output = *outputs[index];
        // The order matters: a disabled output is skipped before takeDirty is called.
        if (!output.enabled || !output.takeDirty())
            continue;
        OutputEntry outputEntry;
        outputEntry.outputIndex = std::uint32_t(index);
        outputEntry.outputInstance = &output;
        outputEntry.token = makeRenderToken();
        output.queueToken(outputEntry.token);
        entry.outputs.push_back(std::move(outputEntry));
    }
    // Refused instances take up no index: if the first push returns false, the next accepted one
    // is entry 0.
    if (entry.outputs.empty())
        return false;
    m_entries.push_back(std::move(entry));
    return true;
}

void RenderJob::deliver(std::size_t entry, std::size_t outputEntry, RenderResultBase* result)
{
    // The job owns the result on arrival, so one without a matching token is destroyed here.
    if (entry >= m_entries.size() || outputEntry >= m_entries[entry].outputs.size()) {
        destroyObject(result);
        return;
    }
    Entry& target = m_entries[entry];
    OutputEntry& output = target.outputs[outputEntry];
    // Stored before the callback, so the token is already filled when the host is notified.
    output.token->store(result);
    if (m_callbacks)
        m_callbacks->outputComputed(m_uid, m_userData, target.graphInstance, output.outputInstance);
}

bool RenderJob::cancel()
{
    // exchange returns the previous value, so only the first call drops the tokens.
    if (m_cancelled.exchange(true))
        return false;
    for (Entry& entry : m_entries) {
        for (OutputEntry& output : entry.outputs)
            output.token->dropLive();
    }
    return true;
}

} // namespace Nimbra::Details
