/*
 * Pushes a graph, or a tree of stacked graphs, into the linker. An assembly hands its bytes over
 * under the context's graph id. A stacking pushes its lower and then its upper link data, either
 * of which may be a stacking itself, and joins them afterwards, because the uids to join by are
 * known only once both pushes have reported their re-assignments.
 */
#include "nimbra/linking/LinkData.h"

#include "nimbra/description/GraphDesc.h"
#include "nimbra/linking/LinkContext.h"
#include "nimbra/description/PackageDesc.h"

#include <utility>

namespace Nimbra::Details {

namespace {

LinkDataSPtr linkDataOf(const GraphDesc& graph)
{
    return graph.parent ? graph.parent->linkData : LinkDataSPtr();
}

} // namespace

LinkData::~LinkData() = default;

const String* LinkData::assemblyData() const
{
    return nullptr;
}

LinkDataAssembly::LinkDataAssembly(String&& bytes) noexcept
    : m_assembly(std::move(bytes))
{
    // A moved-from string has unspecified contents, so the promised empty state is set explicitly.
    bytes.clear();
}

LinkDataAssembly::LinkDataAssembly(const void* data, std::uint64_t size)
    : m_assembly(data ? String(static_cast<const char*>(data), static_cast<std::size_t>(size)) : String())
{
}

bool LinkDataAssembly::pushToLinker(LinkContext& context) const
{
    LinkerAssemblyRecord record;
    record.assembly = m_assembly.data();
    record.size = m_assembly.size();
    record.graphId = context.graphStateId();
    return context.linker().handlePushAssemblyEx(context.linkerHandle(), &record, &context) == 0;
}

LinkDataStacking::LinkDataStacking(const GraphDesc& lower, const GraphDesc& upper,
                                   const StackingDescriptor& descriptor)
    : connections(descriptor.connections.begin(), descriptor.connections.end())
    , descriptorValue(descriptor.value)
    , lowerLinkData(linkDataOf(lower))
    , upperLinkData(linkDataOf(upper))
{
}

bool LinkDataStacking::pushToLinker(LinkContext& context) const
{
    // Must exist before the first push, since re-assignments reported during it are written here.
    // Its destructor unregisters it on every return path.
    StackingUids uids(context, *this);
    if (!lowerLinkData || !lowerLinkData->pushToLinker(context))
        return false;
    // The lower input may have been renamed by the lower graph's push.
    Vector<UidPair> fused(fusions);
    // Done before markFirstPushed, while this stacking is still skipped for inputs. Afterwards the
    // search would look in the upper graph's table first and could take an upper input with the
    // same number for the lower one.
    for (UidPair& fusion : fused) {
        const auto translated = context.translate(UidKind::Input, fusion.first);
        if (translated.second)
            fusion.first = translated.first;
    }
    uids.markFirstPushed();
    if (!upperLinkData || !upperLinkData->pushToLinker(context))
        return false;
    const LinkerApi& linker = context.linker();
    for (const UidPair& connection : connections) {
        // For a connection {5, 8} where the lower push renamed 5 to 20, this passes input 8 and
        // output 20; the linker takes the input first.
        const std::uint32_t input = StackingUids::lookup(uids.upper(), connection.second).first;
        const std::uint32_t output = StackingUids::lookup(uids.lower(), connection.first).first;
        linker.connectOutputToInput(context.linkerHandle(), input, output);
    }
    for (const UidPair& fusion : fused)
        linker.fuseInputs(context.linkerHandle(), fusion.first, StackingUids::lookup(uids.upper(), fusion.second).first);
    return true;
}

} // namespace Nimbra::Details
