/*
 * Tracks whether an output is out of date, queues the render tokens that carry its results, and
 * stores the format the host asked for. A changed input calls invalidate, which sets the dirty
 * flag here and on the outputs in m_dependents; takeDirty later reads and clears it. Tokens enter
 * at the back of the queue and grabResult searches from the front, so results come out in the
 * order they were queued. Every access to the queue holds m_pendingMutex, while the dirty flag and
 * the format are outside that lock.
 */
#include "nimbra/instances/OutputInstance.h"

#include "nimbra/description/ChannelUse.h"
#include "nimbra/instances/GraphInstance.h"

#include <algorithm>

namespace Nimbra {

OutputFormat::OutputFormat()
{
    // Starts as the identity mapping: red reads component 0, green 1, blue 2 and alpha 3, each
    // from this output itself.
    for (std::int32_t index = 0; index < 4; ++index)
        components[index].sourceComponent = index;
}

const char* const* getChannelUseNames()
{
    // The initialiser of a function-local static runs once, even with concurrent first callers, so
    // the table is complete before anyone sees it.
    static const char* const* const names = [] {
        static const char* table[ChannelUseCount];
        for (std::int32_t index = 0; index < ChannelUseCount; ++index)
            table[index] = channelUseName(index);
        return table;
    }();
    return names;
}

std::int32_t OutputDesc::mainChannel() const
{
    return channels.empty() ? ChannelUseUnknown : channels.front();
}

String OutputDesc::mainChannelName() const
{
    return channelNames.empty() ? String(channelUseName(ChannelUseUnknown)) : channelNames.front();
}

OutputInstance::OutputInstance(const OutputDesc* desc, GraphInstance* graphInstance, bool addedOutput)
    : m_desc(desc)
    , m_graphInstance(graphInstance)
    , m_addedOutput(addedOutput)
{
}

OutputInstance::~OutputInstance() = default;

void OutputInstance::invalidate()
{
    m_dirty = true;
    // Sets the flag directly instead of calling invalidate on the dependent, so the mark travels
    // one level and two outputs that use each other cannot recurse forever.
    for (OutputInstance* dependent : m_dependents)
        dependent->m_dirty = true;
}

bool OutputInstance::takeDirty()
{
    const bool dirty = m_dirty;
    m_dirty = false;
    return dirty;
}

void OutputInstance::queueToken(const Details::RenderTokenSPtr& token)
{
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    m_pendingResults.push_back(token);
}

std::size_t OutputInstance::pendingResultCount() const
{
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    return m_pendingResults.size();
}

RenderResultBase* OutputInstance::grabResult()
{
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    // Stops at the first entry that must stay, so a droppable token behind it waits until it
    // reaches the front.
    while (!m_pendingResults.empty() && m_pendingResults.front()->canDropQueueEntry())
        m_pendingResults.pop_front();
    // A token that yields nothing is passed over but stays queued. With tokens A (nothing to take)
    // and B (a result ready), B's result is returned now and A can be asked again on the next
    // call.
    for (const Details::RenderTokenSPtr& token : m_pendingResults) {
        if (RenderResultBase* result = token->take())
            return result;
    }
    return nullptr;
}

void OutputInstance::releaseImageResults(std::uint32_t engineUid)
{
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    for (auto token = m_pendingResults.begin(); token != m_pendingResults.end();) {
        // erase returns the following entry, so the iterator advances by itself only when the
        // token is kept.
        if ((*token)->dropResultOfEngine(engineUid))
            token = m_pendingResults.erase(token);
        else
            ++token;
    }
}

void OutputInstance::setFormatOverride(const OutputFormat& format)
{
    if (m_desc->type != InputType_Image)
        return;
    std::uint32_t previousSources[4];
    for (int index = 0; index < 4; ++index)
        previousSources[index] = m_formatOverride.components[index].sourceOutputUid;
    m_formatOverride = format;
    for (int index = 0; index < 4; ++index) {
        const std::uint32_t previous = previousSources[index];
        if (m_formatOverrideSet && previous != 0 && previous != OutputFormatSelf) {
            if (OutputInstance* source = m_graphInstance->outputByUid(previous)) {
                auto& list = source->m_dependents;
                const auto found = std::find(list.begin(), list.end(), this);
                if (found != list.end())
                    list.erase(found);
            }
        }
        std::uint32_t& source = m_formatOverride.components[index].sourceOutputUid;
        if (source == 0 || source == OutputFormatSelf)
            continue;
        OutputInstance* sourceOutput = m_graphInstance->outputByUid(source);
        if (!sourceOutput) {
            // `source` refers into the stored copy, so formatOverride() shows 0 for a uid that was
            // not found while the caller's format is unchanged.
            source = 0;
            continue;
        }
        auto& list = sourceOutput->m_dependents;
        if (list.empty() || list.back() != this)
            list.push_back(this);
    }
    m_formatOverrideSet = true;
    // Set even when the new format equals the old one, so each accepted call makes the output due
    // again.
    m_dirty = true;
}

} // namespace Nimbra
