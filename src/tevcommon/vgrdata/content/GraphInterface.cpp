/*
 * Removes an input or output from a graph's interface by uid, passing the caller's modification
 * context to each erase. Both paths look entries up through one linear search, whose result equals
 * the list's count when nothing matches.
 */
#include "vgrdata/content/Graph.h"

#include "data/modifications/ModificationContext.h"

namespace Tev::VGRData::Content {

namespace {

// Index of the first element whose uid member reads `uid`, or the count.
template <class L, class Read>
std::size_t firstIndexOf(const L& list, unsigned int uid, Read read)
{
    for (std::size_t index = 0; index < list.count(); ++index) {
        if (read(*list.elementAt(index)) == uid)
            return index;
    }
    return list.count();
}

} // namespace

void Graph::removeInterfaceEntry(Tev::Data::ModificationContext& context, bool isInput, unsigned int uid)
{
    if (isInput) {
        const std::size_t index =
            firstIndexOf(paraminputs, uid, [](const ParamInput& input) { return input.uid.value(); });
        if (index < paraminputs.count())
            paraminputs.erase(context, index, 1);
        return;
    }
    const std::size_t index =
        firstIndexOf(graphOutputs, uid, [](const GraphOutput& output) { return output.uid.value(); });
    if (index < graphOutputs.count())
        graphOutputs.erase(context, index, 1);
    const auto rootUid = [](const RootOutput& rootOutput) { return rootOutput.output.value(); };
    // Searches afresh after each erase because the later entries move down. With root outputs
    // naming 7, 9, 7 and uid 7, index 0 goes first, then index 1 of the remaining 9, 7; the next
    // search returns the count, 1, and ends the loop.
    for (std::size_t at = firstIndexOf(root.rootOutputs, uid, rootUid); at < root.rootOutputs.count();
         at = firstIndexOf(root.rootOutputs, uid, rootUid))
        root.rootOutputs.erase(context, at, 1);
}

} // namespace Tev::VGRData::Content
