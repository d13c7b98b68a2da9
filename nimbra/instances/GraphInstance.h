// The host's live copy of one graph of a loaded package: one input instance
// per input description, one output instance per output description plus the
// outputs the host adds, and the renderers that keep a render state of it.
//
// No lock: construction, destruction, addOutput and pushes to renderers run
// on one thread at a time (the uid counters are plain integers).
#pragma once

#include "nimbra/description/GraphDesc.h"
#include "nimbra/instances/InputInstance.h"
#include "nimbra/Memory.h"
#include "nimbra/instances/OutputInstance.h"

#include <cstdint>
#include <deque>
#include <memory>

namespace Nimbra {

class PackageDesc;

namespace Details {
class GraphStateRegistry;
}

class GraphInstance {
public:
    // The description (and its package) must outlive the instance.
    explicit GraphInstance(const GraphDesc& desc);
    GraphInstance(const GraphInstance&) = delete;
    GraphInstance& operator=(const GraphInstance&) = delete;
    // Leaves every renderer registry that still holds a state of it.
    ~GraphInstance();

    const GraphDesc& desc() const { return *m_desc; }
    std::uint32_t uid() const { return m_uid; }
    const Vector<OutputInstancePtr>& outputs() const { return m_outputs; }
    const Vector<OutputInstance*>& imageOutputs() const { return m_imageOutputs; }
    const Vector<OutputInstance*>& valueOutputs() const { return m_valueOutputs; }
    const Vector<InputInstancePtr>& inputs() const { return m_inputs; }
    const Vector<Details::GraphStateRegistry*>& renderers() const { return m_renderers; }

    InputInstanceBase* inputByUid(std::uint32_t uid) const;
    // Outputs of the description only; added outputs are never found.
    OutputInstance* outputByUid(std::uint32_t uid) const;
    // A new output from a copy of the template with a uid above every output
    // uid of this instance, formatted by the override (a component source of
    // OutputFormatSelf takes from the template's output).
    OutputInstance* addOutput(const OutputFormat& format, const OutputDesc& templateDesc);

    void addRenderer(Details::GraphStateRegistry* registry);
    void removeRenderer(Details::GraphStateRegistry* registry);

private:
    PackageDesc* package() const;
    void release() noexcept;

    const GraphDesc* m_desc;
    std::uint32_t m_uid;
    Vector<OutputInstancePtr> m_outputs;
    Vector<OutputInstance*> m_imageOutputs;
    Vector<OutputInstance*> m_valueOutputs;
    Vector<InputInstancePtr> m_inputs;
    Vector<Details::GraphStateRegistry*> m_renderers;
    std::deque<OutputDesc, aligned_allocator<OutputDesc>> m_addedOutputDescs;
};

using GraphInstanceSPtr = std::shared_ptr<GraphInstance>;

// In one block of framework memory with its counts.
GraphInstanceSPtr makeGraphInstance(const GraphDesc& desc);

// One graph instance per graph of the package, appended in graph order.
void instantiate(Vector<GraphInstanceSPtr>& instances, const PackageDesc& package);

} // namespace Nimbra
