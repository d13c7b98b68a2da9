/*
 * Builds the live inputs and outputs of one graph from its description and keeps them in
 * description order, so that an index found in the description also addresses the instance lists.
 * Each instance counts itself in its package while it lives and leaves its renderer registries
 * when it dies. Outputs added later go behind the described ones, with descriptions the graph
 * instance stores itself. The image and value lists are non-owning views of the output list and
 * must change together with it.
 */
#include "nimbra/instances/GraphInstance.h"

#include "nimbra/linking/GraphStateRegistry.h"
#include "nimbra/description/PackageDesc.h"

#include <algorithm>
#include <new>

namespace Nimbra {

namespace {

std::uint32_t g_instanceCounter = 0;
std::uint32_t g_addedOutputCounter = 0;

// Set in every graph instance uid and added output uid: the first graph instance gets 0x80000001.
constexpr std::uint32_t kUidBit = 0x80000000u;

} // namespace

GraphInstance::GraphInstance(const GraphDesc& desc)
    : m_desc(&desc)
    , m_uid((++g_instanceCounter) | kUidBit)
{
    // Counted before anything can throw; a throwing constructor runs no destructor, so the catch
    // block takes the count back itself.
    if (PackageDesc* owner = package())
        ++owner->liveInstances;
    try {
        m_outputs.reserve(desc.outputs.size());
        for (const OutputDesc& output : desc.outputs) {
            OutputInstancePtr instance(Details::createObject<OutputInstance>(&output, this, false));
            // A null object is turned into an exception here, so the lists never hold a null
            // entry.
            if (!instance)
                throw std::bad_alloc();
            m_outputs.push_back(std::move(instance));
        }
        for (const OutputInstancePtr& output : m_outputs) {
            if (output->desc()->type == InputType_Image)
                m_imageOutputs.push_back(output.get());
            else
                m_valueOutputs.push_back(output.get());
        }
        m_inputs.reserve(desc.inputs.size());
        for (const InputDescPtr& input : desc.inputs) {
            // A null input description ends in the same bad_alloc as a failed allocation, because
            // skipping it would shift every later index against the description.
            InputInstancePtr instance(input ? input->instantiate(this) : nullptr);
            if (!instance)
                throw std::bad_alloc();
            m_inputs.push_back(std::move(instance));
        }
    } catch (...) {
        release();
        if (PackageDesc* owner = package())
            --owner->liveInstances;
        throw;
    }
}

GraphInstance::~GraphInstance()
{
    if (PackageDesc* owner = package())
        --owner->liveInstances;
    // The registries erase their entries without calling back, so the list
    // stays as it is while it is walked.
    for (Details::GraphStateRegistry* registry : m_renderers)
        registry->remove(m_uid);
    m_renderers.clear();
    release();
}

void GraphInstance::release() noexcept
{
    // The raw views go first, since they point into the outputs destroyed next. The destructor
    // calls this while m_addedOutputDescs still exists; left to member order, that deque would be
    // destroyed before the outputs pointing into it.
    m_imageOutputs.clear();
    m_valueOutputs.clear();
    for (OutputInstancePtr& output : m_outputs)
        output.reset();
    m_outputs.clear();
    for (InputInstancePtr& input : m_inputs)
        input.reset();
    m_inputs.clear();
}

PackageDesc* GraphInstance::package() const
{
    return m_desc->parent;
}

InputInstanceBase* GraphInstance::inputByUid(std::uint32_t uid) const
{
    const std::uint64_t index = m_desc->inputIndexByUid(uid);
    return index < m_inputs.size() ? m_inputs[std::size_t(index)].get() : nullptr;
}

OutputInstance* GraphInstance::outputByUid(std::uint32_t uid) const
{
    const std::uint64_t index = m_desc->outputIndexByUid(uid);
    // The first bound keeps added outputs out: with three described outputs and one added, index 3
    // is within m_outputs but not within the description.
    if (index >= m_desc->outputs.size() || index >= m_outputs.size())
        return nullptr;
    return m_outputs[std::size_t(index)].get();
}

OutputInstance* GraphInstance::addOutput(const OutputFormat& format, const OutputDesc& templateDesc)
{
    // On a first call with described uids below 0x80000000, the start value is 0x80000000 and the
    // result 0x80000001. The maximum over m_outputs covers earlier added outputs too, so the uid
    // is new within this instance.
    std::uint32_t uid = g_addedOutputCounter | kUidBit;
    ++g_addedOutputCounter;
    for (const OutputInstancePtr& output : m_outputs)
        uid = std::max(uid, output->desc()->uid);
    ++uid;

    // A deque leaves its elements in place when it grows at the end, so the pointers held by
    // earlier added outputs stay valid, as does templateDesc if it is itself an element.
    m_addedOutputDescs.push_back(templateDesc);
    OutputDesc& desc = m_addedOutputDescs.back();
    desc.uid = uid;

    OutputInstancePtr instance(Details::createObject<OutputInstance>(&desc, this, true));
    if (!instance)
        throw std::bad_alloc();

    OutputFormat applied = format;
    for (OutputFormat::Component& component : applied.components) {
        // Self has to become the template's uid before the override is stored; the source search
        // below would not find the new output, which is not yet in m_outputs.
        if (component.sourceOutputUid == OutputFormatSelf)
            component.sourceOutputUid = templateDesc.uid;
    }
    instance->setFormatOverride(applied);

    // A template without altering inputs takes the union of those of its component sources:
    // sources with {3, 7} and {5, 7} give {3, 5, 7}. A component whose source is not found adds
    // nothing.
    if (desc.alteringInputs.empty()) {
        Vector<std::uint32_t> altering;
        for (const OutputFormat::Component& component : instance->formatOverride().components) {
            const auto source = std::find_if(m_outputs.begin(), m_outputs.end(), [&](const OutputInstancePtr& output) {
                return output->desc()->uid == component.sourceOutputUid;
            });
            if (source != m_outputs.end())
                altering.insert(altering.end(), (*source)->desc()->alteringInputs.begin(),
                                (*source)->desc()->alteringInputs.end());
        }
        std::sort(altering.begin(), altering.end());
        altering.erase(std::unique(altering.begin(), altering.end()), altering.end());
        desc.alteringInputs = std::move(altering);
    }

    OutputInstance* added = instance.get();
    // All growth happens before the first push, so a failed allocation cannot leave the output in
    // m_outputs but missing from its view.
    m_outputs.reserve(m_outputs.size() + 1);
    if (desc.type == InputType_Image)
        m_imageOutputs.reserve(m_imageOutputs.size() + 1);
    else
        m_valueOutputs.reserve(m_valueOutputs.size() + 1);
    m_outputs.push_back(std::move(instance));
    if (desc.type == InputType_Image)
        m_imageOutputs.push_back(added);
    else
        m_valueOutputs.push_back(added);
    return added;
}

void GraphInstance::addRenderer(Details::GraphStateRegistry* registry)
{
    m_renderers.push_back(registry);
}

void GraphInstance::removeRenderer(Details::GraphStateRegistry* registry)
{
    // Removes one entry per call, and does nothing for a registry that is not listed.
    const auto found = std::find(m_renderers.begin(), m_renderers.end(), registry);
    if (found != m_renderers.end())
        m_renderers.erase(found);
}

GraphInstanceSPtr makeGraphInstance(const GraphDesc& desc)
{
    return std::allocate_shared<GraphInstance>(aligned_allocator<GraphInstance>(), desc);
}

void instantiate(Vector<GraphInstanceSPtr>& instances, const PackageDesc& package)
{
    // If one graph fails, the instances already appended stay in the list.
    for (const GraphDesc& graph : package.graphs)
        instances.push_back(makeGraphInstance(graph));
}

} // namespace Nimbra
