/*
 * Copies graph descriptions and finds their outputs and inputs by uid. The two build methods fill
 * a table of uid and position pairs sorted by uid, and the two lookups search it by halving. A
 * table records positions, so it is built once the list it covers is complete and holds only while
 * that list keeps its order. Copying takes the tables along unchanged, because the cloned inputs
 * keep their positions.
 */
#include "nimbra/description/GraphDesc.h"

#include <algorithm>
#include <new>

namespace Nimbra {

namespace {

template <class Descriptions, class UidOf>
void buildUidTable(Vector<GraphDesc::UidEntry>& table, const Descriptions& descriptions, UidOf uidOf)
{
    // Entries are appended without clearing, and the table's length before each append serves as
    // the position. That equals the description's position only when the table starts empty.
    if (table.capacity() < descriptions.size())
        table.reserve(descriptions.size());
    for (const auto& description : descriptions)
        table.push_back({uidOf(description), table.size()});
    // Equal uids are ordered by position so that a search meets the lowest first: uids 7, 3, 7
    // become (3,1), (7,0), (7,2), and looking up 7 gives 0.
    std::sort(table.begin(), table.end(), [](const GraphDesc::UidEntry& a, const GraphDesc::UidEntry& b) {
        return a.uid != b.uid ? a.uid < b.uid : a.index < b.index;
    });
}

std::uint64_t indexByUid(const Vector<GraphDesc::UidEntry>& table, std::uint32_t uid)
{
    const auto found = std::lower_bound(table.begin(), table.end(), uid,
                                        [](const GraphDesc::UidEntry& entry, std::uint32_t value) {
                                            return entry.uid < value;
                                        });
    if (found != table.end() && found->uid == uid)
        return found->index;
    return table.size();
}

} // namespace

GraphDesc::GraphDesc(const GraphDesc& other)
{
    *this = other;
}

GraphDesc& GraphDesc::operator=(const GraphDesc& other)
{
    if (this == &other)
        return *this;
    // Clone first, so a failure leaves this description as it was.
    Vector<InputDescPtr> clonedInputs;
    clonedInputs.reserve(other.inputs.size());
    for (const InputDescPtr& input : other.inputs) {
        InputDescPtr clone(input ? input->clone() : nullptr);
        // A null input stays null in the copy; only a failed clone of a real input counts as lack
        // of memory.
        if (input && !clone)
            throw std::bad_alloc();
        clonedInputs.push_back(std::move(clone));
    }
    packageUrl = other.packageUrl;
    label = other.label;
    description = other.description;
    category = other.category;
    keywords = other.keywords;
    author = other.author;
    authorUrl = other.authorUrl;
    userTag = other.userTag;
    outputs = other.outputs;
    physicalSize = other.physicalSize;
    icon = other.icon;
    presets = other.presets;
    inputs = std::move(clonedInputs);
    outputUidTable = other.outputUidTable;
    inputUidTable = other.inputUidTable;
    parent = other.parent;
    return *this;
}

GraphDesc::~GraphDesc() = default;

void GraphDesc::buildOutputUidTable()
{
    buildUidTable(outputUidTable, outputs, [](const OutputDesc& output) { return output.uid; });
}

void GraphDesc::buildInputUidTable()
{
    // A null input still gets an entry, under uid 0, so the later positions stay in step with the
    // list.
    buildUidTable(inputUidTable, inputs, [](const InputDescPtr& input) { return input ? input->uid : 0u; });
}

std::uint64_t GraphDesc::outputIndexByUid(std::uint32_t uid) const
{
    return indexByUid(outputUidTable, uid);
}

std::uint64_t GraphDesc::inputIndexByUid(std::uint32_t uid) const
{
    return indexByUid(inputUidTable, uid);
}

} // namespace Nimbra
