// What the linker needs to place one graph into a renderer's linked binary:
// for a cooked package, the bytes of its one assembly; for a composite of two
// graphs, both graphs' link data and the connections and input fusions
// between them. Shared by the package description and the graph states.
#pragma once

#include "nimbra/Memory.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace Nimbra {

class GraphDesc;

namespace Details {

class LinkContext;

class LinkData {
public:
    virtual ~LinkData();
    // Pushes this link data into the context's linker handle; true on
    // success.
    virtual bool pushToLinker(LinkContext& context) const = 0;
    // The assembly bytes, or null.
    virtual const String* assemblyData() const;
};

using LinkDataSPtr = std::shared_ptr<LinkData>;

class LinkDataAssembly : public LinkData {
public:
    // Takes the bytes over; `bytes` is left empty.
    explicit LinkDataAssembly(String&& bytes) noexcept;
    // Copies the bytes.
    LinkDataAssembly(const void* data, std::uint64_t size);

    // The assembly under the graph state's id; true when the linker took it.
    bool pushToLinker(LinkContext& context) const override;
    const String* assemblyData() const override { return &m_assembly; }

    const String& assembly() const { return m_assembly; }

private:
    String m_assembly;
};

// The lower graph's outputs feed the upper graph's inputs.
struct StackingDescriptor {
    Vector<std::pair<std::uint32_t, std::uint32_t>> connections; // {lower output uid, upper input uid}
    std::int32_t value = 0;
};

class LinkDataStacking : public LinkData {
public:
    using UidPair = std::pair<std::uint32_t, std::uint32_t>;

    // Takes shared copies of the link data of both graphs' packages.
    LinkDataStacking(const GraphDesc& lower, const GraphDesc& upper, const StackingDescriptor& descriptor);

    // Lower graph, upper graph, then the connections and fusions under the
    // uids the linker gave them; false at the first graph that is missing or
    // failed.
    bool pushToLinker(LinkContext& context) const override;

    Vector<UidPair> connections;      // {lower output uid, upper input uid}
    std::int32_t descriptorValue = 0; // not read by the push
    Vector<UidPair> fusions;          // {lower input uid, upper input uid}
    Vector<std::uint32_t> trackedLowerUids;
    // Sorted by the first uid; followed when this stacking is nested in
    // another one's push.
    Vector<UidPair> upperRemaps; // inputs
    Vector<UidPair> lowerRemaps; // outputs
    LinkDataSPtr lowerLinkData;
    LinkDataSPtr upperLinkData;
};

// The link data lives in one block of framework memory with its counts.
template <class T, class... Args>
LinkDataSPtr makeLinkData(Args&&... args)
{
    return std::allocate_shared<T>(aligned_allocator<T>(), std::forward<Args>(args)...);
}

} // namespace Details

} // namespace Nimbra
