// What a filter node carries beside its connections: its parameters, the
// gradient keys of a gradient map, the curves of a curve filter and its
// FX-map (parametrization graph).
#include "cooker/HandleImpl.h"

#include "cooker/load/FrontEndText.h"

#include "image/core/DebugListener.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/FxMap.h"
#include "vgrdata/library/Filter.h"

#include <algorithm>

namespace Tev::Cooker::Detail {

using namespace Tev::VGRData::Content;
using namespace FrontEnd;

namespace {

constexpr int32_t kGradientFilterType = 0;
constexpr int32_t kCurveFilterType = 24;
// The order matters: the position of a name here is used as the index into CurveStruct::curves, so
// curvegreen, at 2, fills curves[2].
const char* const kCurveNames[CurveStruct::ChannelCount] = {"curveluminance", "curvered", "curvegreen", "curveblue",
                                                            "curvealpha"};

// Null when the filter type or the set name is unknown. The result is a plain pointer into the
// library, which has to outlive its use.
const Tev::VGRData::Desc::ParametersSet* arraySet(const Tev::VGRData::Desc::Filters& filters, int32_t filterType,
                                                  const std::string& name)
{
    const auto filter = filters.findByType(filterType);
    return filter ? filter->findParametersSet(QString::fromStdString(name)).get() : nullptr;
}

// A parametrization set of the node's filter; null for other kinds of set.
const Tev::VGRData::Desc::ParametersSet* fxMapSet(const CompNodeStruct& node, const std::string& type)
{
    if (node.filter == nullptr)
        return nullptr;
    const auto set = node.filter->findParametersSet(QString::fromStdString(type));
    return set && set->kind() == Tev::VGRData::Desc::ParametersSet::FxMapNode ? set.get() : nullptr;
}

// Expects the order made by sortedByUid. Uids are stored signed but compared unsigned on both
// sides: 0xFFFFFFFF is stored as -1 and still sorts last. With duplicates, the first one is
// returned.
template <class T>
T* findByUid(const std::vector<T*>& sorted, uint32_t uid)
{
    auto it = std::lower_bound(sorted.begin(), sorted.end(), uid,
                               [](const T* item, uint32_t key) { return static_cast<uint32_t>(item->uid) < key; });
    return it != sorted.end() && static_cast<uint32_t>((*it)->uid) == uid ? *it : nullptr;
}

// The pointers refer to elements of the given vector, so it must not grow or be reordered while
// the result is in use. Equal uids keep their original order.
template <class T>
std::vector<T*> sortedByUid(std::vector<T>& items)
{
    std::vector<T*> sorted;
    sorted.reserve(items.size());
    for (T& item : items)
        sorted.push_back(&item);
    std::stable_sort(sorted.begin(), sorted.end(), [](const T* a, const T* b) {
        return static_cast<uint32_t>(a->uid) < static_cast<uint32_t>(b->uid);
    });
    return sorted;
}

} // namespace

// Requires node.filter to be set. The common parameters are read for every filter; gradient and
// curve data depend on the type number, and FX-maps on the content alone.
void HandleImpl::loadFilterDetails(Tev::Data::BaseObject* urlContext, CompFilter& filter, CompNodeStruct& node)
{
    importParameters(urlContext, filter.parameters, node.filter->mainParametersSet().get(), true, &node,
                     node.parameters);
    // A gradient filter gets a gradient even when the content has no key array, because
    // importGradient then supplies default keys.
    if (node.filter->typeNumber() == kGradientFilterType)
        node.gradient = importGradient(urlContext, filter, node);
    if (node.filter->typeNumber() == kCurveFilterType)
        node.curve = loadCurves(urlContext, filter, node);
    for (size_t i = 0; i < filter.paramsGraphs.count(); ++i)
        importFxMapGraph(urlContext, *filter.paramsGraphs.elementAt(i), node);
}

// The returned gradient has at least two keys if none could be read, and its keys are in ascending
// order with no negative position. Separate alpha arrays and unknown arrays are skipped with a
// warning.
GradientPtr HandleImpl::importGradient(Tev::Data::BaseObject* urlContext, CompFilter& filter, CompNodeStruct& node)
{
    GradientPtr gradient(new GradientStruct);
    gradient->owner = &node;
    for (size_t a = 0; a < filter.paramsArrays.count(); ++a) {
        const ParamsArray& array = *filter.paramsArrays.elementAt(a);
        if (array.name.value() == "gradientalpha") {
            Tev::debugWarning("Arrays of separate alpha keys for Gradient nodes are no longer supported\n", kSourceFile,
                              __LINE__);
            continue;
        }
        if (array.name.value() != "gradientrgba") {
            Tev::debugWarning("Unknown gradient array\n", kSourceFile, __LINE__);
            continue;
        }
        const auto* set = arraySet(m_context.filters(), kGradientFilterType, array.name.value());
        // Adds to the current size because several arrays of the accepted name are merged into one
        // key list.
        gradient->keys.reserve(gradient->keys.size() + array.paramsArrayCells.count());
        for (size_t c = 0; c < array.paramsArrayCells.count(); ++c) {
            const ParamsArrayCell& cell = *array.paramsArrayCells.elementAt(c);
            ParamMap values;
            importParameters(urlContext, cell.parameters, set, false, &node, values);
            GradientKey key;
            // The default of -1 makes a cell without a position fail the range test below, so it
            // is dropped instead of landing at 0.
            key.position = floatParam(values, "position", -1.0f);
            key.midpoint = floatParam(values, "midpoint", 0.5f);
            key.colour = float4Param(values, "value", {0.0f, 0.0f, 0.0f, 0.0f});
            // Dropped keys count too: the flag says how the keys were written.
            if (!(key.midpoint == 0.5f))
                gradient->hasMidpoints = 1;
            // Written as a negation so that NaN is refused along with negative values; a NaN
            // position would break the ordering that the sort depends on.
            if (!(key.position >= 0.0f)) {
                Tev::debugWarning("Bad gradient position\n", kSourceFile, __LINE__);
                continue;
            }
            gradient->keys.push_back(key);
        }
        // Keys with equal positions end up in no particular order.
        std::sort(gradient->keys.begin(), gradient->keys.end(),
                  [](const GradientKey& a, const GradientKey& b) { return a.position < b.position; });
    }
    // Also reached when every key was dropped. The default is a ramp from black at 0 to white at
    // 1, both with a last component of 1. Its midpoints are -1, not 0.5, so the flag is raised to
    // match.
    if (gradient->keys.empty()) {
        gradient->keys.push_back({0.0f, {0.0f, 0.0f, 0.0f, 1.0f}, -1.0f});
        gradient->keys.push_back({1.0f, {1.0f, 1.0f, 1.0f, 1.0f}, -1.0f});
        gradient->hasMidpoints = 1;
    }
    return gradient;
}

// Each named array fills one channel. Unlike a gradient, a channel without keys stays empty and no
// default is added.
CurvePtr HandleImpl::loadCurves(Tev::Data::BaseObject* urlContext, CompFilter& filter, CompNodeStruct& node)
{
    CurvePtr curve(new CurveStruct);
    curve->owner = &node;
    for (size_t a = 0; a < filter.paramsArrays.count(); ++a) {
        const ParamsArray& array = *filter.paramsArrays.elementAt(a);
        const auto* set = arraySet(m_context.filters(), kCurveFilterType, array.name.value());
        const auto channel = std::find(std::begin(kCurveNames), std::end(kCurveNames), array.name.value());
        if (channel == std::end(kCurveNames)) {
            Tev::debugWarning("Invalid curve array\n", kSourceFile, __LINE__);
            continue;
        }
        auto& keys = curve->curves[size_t(channel - std::begin(kCurveNames))];
        for (size_t c = 0; c < array.paramsArrayCells.count(); ++c) {
            const ParamsArrayCell& cell = *array.paramsArrayCells.elementAt(c);
            ParamMap values;
            importParameters(urlContext, cell.parameters, set, false, &node, values);
            CurveKey key;
            key.position = float2Param(values, "position", {0.0f, 0.0f});
            // A broken side takes the key's own position as its handle and ignores the stored one:
            // position (0.5, 0.2) with isLeftBroken gives left (0.5, 0.2). An unbroken side with
            // no stored handle gets (0, 0).
            key.left = boolParam(values, "isLeftBroken", false) ? key.position
                                                                : float2Param(values, "left", {0.0f, 0.0f});
            key.right = boolParam(values, "isRightBroken", false) ? key.position
                                                                  : float2Param(values, "right", {0.0f, 0.0f});
            keys.push_back(key);
        }
        // Ordered by the first coordinate only; keys that share it have no guaranteed order.
        std::sort(keys.begin(), keys.end(),
                  [](const CurveKey& a, const CurveKey& b) { return a.position[0] < b.position[0]; });
    }
    return curve;
}

// Works in passes: data blocks, then nodes pointing to them, then links between nodes. The map is
// attached to the filter node only at the end, so a map without a root, or a second one, is
// discarded whole.
void HandleImpl::importFxMapGraph(Tev::Data::BaseObject* urlContext, FxMapGraph& content, CompNodeStruct& node)
{
    auto fxMap = std::make_shared<FxMapStruct>(&node, content.name.value().c_str());

    // Both vectors are sized first: parameters and links point into them.
    fxMap->datas.reserve(content.paramsGraphDatas.count());
    for (size_t i = 0; i < content.paramsGraphDatas.count(); ++i) {
        FxMapData& source = *content.paramsGraphDatas.elementAt(i);
        const auto* set = fxMapSet(node, source.type.value());
        if (set == nullptr) {
            Tev::debugError("Cooker/ParametrizationGraph: Unknown parametrization graph.", kSourceFile, __LINE__);
            continue;
        }
        // Created in place before being filled, because importParameters receives its address as
        // the owner. Skipped entries only make the vector shorter than reserved, so no
        // reallocation moves it.
        fxMap->datas.emplace_back();
        FxMapDatasStruct& data = fxMap->datas.back();
        data.owner = &node;
        data.uid = static_cast<int32_t>(source.uid.value());
        data.desc = set;
        importParameters(urlContext, source.parameters, set, false, &data, data.parameters);
    }
    // Built once the data list is complete, since it holds pointers into that vector.
    const std::vector<FxMapDatasStruct*> datasByUid = sortedByUid(fxMap->datas);

    fxMap->fxNodes.reserve(content.paramsGraphNodes.count());
    for (size_t i = 0; i < content.paramsGraphNodes.count(); ++i) {
        const FxMapNode& source = *content.paramsGraphNodes.elementAt(i);
        const auto* set = fxMapSet(node, source.type.value());
        if (set == nullptr) {
            Tev::debugError("Cooker/ParametrizationGraph: Unknown parametrization graph.", kSourceFile, __LINE__);
            continue;
        }
        fxMap->fxNodes.emplace_back();
        FxMapNodesStruct& fxNode = fxMap->fxNodes.back();
        fxNode.owner = &node;
        fxNode.uid = static_cast<int32_t>(source.uid.value());
        fxNode.desc = set;
        // Several nodes may share one data block, and users counts them: two nodes naming the same
        // data uid raise it by two. A node whose data is missing is reported but kept, with a null
        // pointer.
        fxNode.data = findByUid(datasByUid, source.data.value());
        if (fxNode.data != nullptr)
            ++fxNode.data->users;
        else
            Tev::debugError("Cooker/ParametrizationGraph: Cannot find data.", kSourceFile, __LINE__);
        for (size_t c = 0; c < source.connections.count(); ++c) {
            const Connection* connection = source.connections.elementAt(c);
            // The source stays null for now because a connection may name a node that comes later
            // in the list.
            fxNode.inputs.push_back({textOf(connection->identifier), static_cast<int32_t>(connection->connRef.value()),
                                     nullptr});
        }
        // Puts inputs in name order whatever the order in the content; equal names keep their
        // relative order.
        std::stable_sort(fxNode.inputs.begin(), fxNode.inputs.end(),
                         [](const FxMapConnection& a, const FxMapConnection& b) { return textLess(a.name, b.name); });
        // A root whose type is unknown was skipped above and never gets here, so the map then
        // counts as having no root.
        if (source.uid.value() == content.rootnode.value())
            fxMap->root = &fxNode;
    }

    // Second pass, run when all nodes exist, so links can point forwards as well as backwards. An
    // unresolved link is reported and stays in the list with a null source.
    const std::vector<FxMapNodesStruct*> nodesByUid = sortedByUid(fxMap->fxNodes);
    for (FxMapNodesStruct& fxNode : fxMap->fxNodes) {
        for (FxMapConnection& connection : fxNode.inputs) {
            connection.source = findByUid(nodesByUid, static_cast<uint32_t>(connection.sourceUid));
            if (connection.source == nullptr)
                Tev::debugError("Cooker/ParametrizationGraph: Entry not found.", kSourceFile, __LINE__);
        }
    }

    if (fxMap->root == nullptr) {
        Tev::debugWarning("Cooker/ParametrizationGraph: Root node not found.\n", kSourceFile, __LINE__);
        return;
    }
    // The first map with a root is the one kept; later ones are reported and dropped.
    if (!node.fxMap.empty()) {
        Tev::debugError("Cooker/ParametrizationGraph: Parametrization graph duplicate.\n", kSourceFile, __LINE__);
        return;
    }
    node.addFxMap(std::move(fxMap));
}

} // namespace Tev::Cooker::Detail
