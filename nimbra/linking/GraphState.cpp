#include "nimbra/linking/GraphState.h"

#include "nimbra/instances/GraphInstance.h"
#include "nimbra/linking/GraphStateDelta.h"
#include "nimbra/description/PackageDesc.h"

#include <atomic>
#include <cstring>
#include <new>
#include <utility>

namespace Nimbra::Details {

namespace {

// Shared by the renderers of the process, which may be driven from different
// threads.
std::atomic<std::uint32_t> g_stateCounter{0};

UidTablesPtr makeUidTables(const GraphInstance& instance)
{
    UidTablesPtr tables(createObject<UidTables>(instance));
    if (!tables)
        throw std::bad_alloc();
    return tables;
}

} // namespace

GraphState::GraphState(const GraphInstance& instance)
    : m_uid((g_stateCounter.fetch_add(1) + 1) | 0x80000000u)
    , m_linkData(instance.desc().parent ? instance.desc().parent->linkData : LinkDataSPtr())
    , m_uidTables(makeUidTables(instance))
    , m_graphInstanceUid(instance.uid())
    , m_graphDesc(&instance.desc())
    , m_label(instance.desc().label)
{
    m_inputs.reserve(instance.inputs().size());
    m_outputs.reserve(instance.outputs().size());
    for (const InputInstancePtr& input : instance.inputs()) {
        EngineInputValue value;
        value.typeWord = static_cast<std::uint32_t>(input->desc()->type) & EngineInputValue::TypeMask;
        value.setFromDefault(*input->desc());
        m_inputs.push_back(value);
    }
    m_outputs.resize(instance.outputs().size());
    m_sentInputs.values = m_inputs;
    m_sentInputs.images.resize(m_inputs.size());
    m_sentInputs.strings.resize(m_inputs.size());
    m_sentInputs.sent.resize(m_inputs.size(), false);
}

GraphState::~GraphState() = default;

void GraphState::apply(const GraphStateDelta& delta)
{
    for (const GraphStateDelta::InputChange& change : delta.inputChanges) {
        if (change.newValue.typeWord & EngineInputValue::Unchanged)
            continue;
        EngineInputValue& value = m_inputs.at(change.inputIndex);
        const std::uint64_t newIndex = change.newValue.index();
        switch (change.newValue.type()) {
        case InputType_Image: {
            // Looked up first, so a bad index leaves the value as it was.
            InputImageSPtr image = newIndex != NoSlot ? delta.images.at(newIndex) : InputImageSPtr();
            if (value.index() != NoSlot)
                releaseSlot(m_images, value.index());
            value.setIndex(image ? storeSlot(m_images, std::move(image)) : NoSlot);
            break;
        }
        case InputType_String: {
            StringValueSPtr text = newIndex != NoSlot ? delta.strings.at(newIndex) : StringValueSPtr();
            if (value.index() != NoSlot)
                releaseSlot(m_strings, value.index());
            value.setIndex(text ? storeSlot(m_strings, std::move(text)) : NoSlot);
            break;
        }
        default:
            std::memcpy(value.value, change.newValue.value, sizeof(value.value));
            break;
        }
    }
    for (const GraphStateDelta::OutputFormatChange& change : delta.outputChanges)
        m_outputs.at(change.outputIndex) = change.newFormat;
}

GraphStateSPtr makeGraphState(const GraphInstance& instance)
{
    return std::allocate_shared<GraphState>(aligned_allocator<GraphState>(), instance);
}

} // namespace Nimbra::Details
