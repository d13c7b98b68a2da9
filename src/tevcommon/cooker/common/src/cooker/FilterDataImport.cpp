// The data a filter node carries beside its parameters: gradient keys, the
// curves of a curve filter and the FX-map (parametrization graph).
#include "cooker/HandleImpl.h"

#include "image/core/DebugListener.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/FxMap.h"
#include "vgrdata/library/Filter.h"

#include <algorithm>

namespace Tev::Cooker::Detail {

using namespace Tev::VGRData::Content;

namespace {

const char kSourceFile[] = "cookerdetailhandlefrontendimpl";
// The index of a name is the channel index into CurveStruct::curves, which importCurves derives by
// subtraction: "curvegreen" sits at 2 and fills curves[2]. Reordering the names moves keys to
// another channel.
const char* const kCurveNames[CurveStruct::ChannelCount] = {"curveluminance", "curvered", "curvegreen", "curveblue",
                                                            "curvealpha"};

// Linear search by exact name. With duplicates the first one wins, and null makes the readers
// below use their default.
const Parameter* cellParameter(const ParamsArrayCell& cell, const char* name)
{
    for (size_t i = 0; i < cell.parameters.count(); ++i) {
        const Parameter* parameter = cell.parameters.elementAt(i);
        if (parameter->name.value() == name)
            return parameter;
    }
    return nullptr;
}

// The cell's value as `components` floats, or the fallback when it is absent
// or of another shape.
template <size_t N>
std::array<float, N> cellFloats(const ParamsArrayCell& cell, const char* name, const std::array<float, N>& fallback)
{
    const Parameter* parameter = cellParameter(cell, name);
    if (parameter == nullptr)
        return fallback;
    Tev::Cooker::Detail::ParamValue value;
    const uint32_t kind = HandleImpl::convertConstant(parameter->paramValue, value);
    if constexpr (N == 1) {
        if (kind == TypeFloat1)
            return {std::get<float>(value)};
    } else {
        // The shape test shifts the one-component kind, so N = 4 expects TypeFloat1 << 3. It
        // relies on the float kinds being consecutive bits, and it has to pass before std::get,
        // which throws on another alternative.
        if (kind == (TypeFloat1 << (N - 1)))
            return std::get<std::array<float, N>>(value);
    }
    return fallback;
}

// An absent parameter, a value of another type and a stored zero all read as false. The type test
// comes first because std::get throws when the value holds, say, a text.
bool cellBool(const ParamsArrayCell& cell, const char* name)
{
    const Parameter* parameter = cellParameter(cell, name);
    if (parameter == nullptr)
        return false;
    Tev::Cooker::Detail::ParamValue value;
    return HandleImpl::convertConstant(parameter->paramValue, value) == TypeBoolean && std::get<int32_t>(value) != 0;
}

// Yields a description for sets of the FX-map kind; an unknown type and a set of another kind both
// come back as null. The pointer is borrowed, so the filter's description has to outlive the
// structures that keep it in desc.
const Tev::VGRData::Desc::ParametersSet* fxMapSet(const CompNodeStruct& node, const std::string& type)
{
    if (node.filter == nullptr)
        return nullptr;
    const auto set = node.filter->findParametersSet(QString::fromStdString(type));
    return set && set->kind() == Tev::VGRData::Desc::ParametersSet::FxMapNode ? set.get() : nullptr;
}

} // namespace

// Precondition: node.filter is set when there are parameter arrays, because its identifier decides
// whether they mean curves or gradient keys. importGraph calls this after the filter lookup has
// succeeded. Without arrays neither pointer is set here.
void HandleImpl::importFilterData(CompNodeStruct& node, CompFilter& filter)
{
    if (filter.paramsArrays.count() > 0) {
        if (node.filter->identifier() == QLatin1String("curve"))
            node.curve = importCurves(node, filter);
        else
            node.gradient = importGradient(node, filter);
    }
    for (size_t i = 0; i < filter.paramsGraphs.count(); ++i)
        node.addFxMap(importFxMap(node, *filter.paramsGraphs.elementAt(i)));
}

GradientPtr HandleImpl::importGradient(CompNodeStruct& node, CompFilter& filter)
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
        for (size_t c = 0; c < array.paramsArrayCells.count(); ++c) {
            const ParamsArrayCell& cell = *array.paramsArrayCells.elementAt(c);
            GradientKey key;
            // The fallback of -1 turns a missing position into a negative one, so the test below
            // drops absent, mistyped and negative positions alike.
            key.position = cellFloats<1>(cell, "position", {-1.0f})[0];
            if (key.position < 0.0f) {
                Tev::debugWarning("Bad gradient position\n", kSourceFile, __LINE__);
                continue;
            }
            key.midpoint = cellFloats<1>(cell, "midpoint", {0.5f})[0];
            key.colour = cellFloats<4>(cell, "value", {0.0f, 0.0f, 0.0f, 0.0f});
            // 0.5 is also the fallback: midpoints of 0.5, 0.5 and 0.3 raise the flag, while a
            // gradient with nothing but 0.5 leaves it as constructed.
            if (key.midpoint != 0.5f)
                gradient->hasMidpoints = 1;
            gradient->keys.push_back(key);
        }
    }
    // No usable key, including the case where all were rejected above, yields an opaque ramp from
    // black at 0 to white at 1. The flag is set by hand since these keys bypass the loop.
    if (gradient->keys.empty()) {
        gradient->keys.push_back({0.0f, {0.0f, 0.0f, 0.0f, 1.0f}, -1.0f});
        gradient->keys.push_back({1.0f, {1.0f, 1.0f, 1.0f, 1.0f}, -1.0f});
        gradient->hasMidpoints = 1;
    }
    // Cells may come in any order. The sort is stable, so two keys at 0.5 keep the order of their
    // cells, which matters for a hard colour step.
    std::stable_sort(gradient->keys.begin(), gradient->keys.end(),
                     [](const GradientKey& a, const GradientKey& b) { return a.position < b.position; });
    return gradient;
}

CurvePtr HandleImpl::importCurves(CompNodeStruct& node, CompFilter& filter)
{
    CurvePtr curve(new CurveStruct);
    curve->owner = &node;
    for (size_t a = 0; a < filter.paramsArrays.count(); ++a) {
        const ParamsArray& array = *filter.paramsArrays.elementAt(a);
        const auto channel = std::find(std::begin(kCurveNames), std::end(kCurveNames), array.name.value());
        if (channel == std::end(kCurveNames)) {
            Tev::debugWarning("Invalid curve array\n", kSourceFile, __LINE__);
            continue;
        }
        auto& keys = curve->curves[size_t(channel - std::begin(kCurveNames))];
        for (size_t c = 0; c < array.paramsArrayCells.count(); ++c) {
            const ParamsArrayCell& cell = *array.paramsArrayCells.elementAt(c);
            CurveKey key;
            key.position = cellFloats<2>(cell, "position", {0.0f, 0.0f});
            // A side flagged as broken ignores its stored handle and takes the key's own position:
            // a key at (0.25, 0.5) with isLeftBroken gets left = (0.25, 0.5).
            key.left = cellBool(cell, "isLeftBroken") ? key.position : cellFloats<2>(cell, "left", {0.0f, 0.0f});
            key.right = cellBool(cell, "isRightBroken") ? key.position : cellFloats<2>(cell, "right", {0.0f, 0.0f});
            keys.push_back(key);
        }
    }
    return curve;
}

// Works in two passes. The first fills datas and fxNodes and drops entries of unknown type; the
// second takes addresses inside these vectors for owners, data, connections and root. Adding an
// element after the first pass could move the storage and leave those pointers dangling.
FxMapSPtr HandleImpl::importFxMap(CompNodeStruct& node, FxMapGraph& content)
{
    auto fxMap = std::make_shared<FxMapStruct>(&node, content.name.value().c_str());

    // Runs parallel to fxMap->datas: a skipped source enters neither vector, so index i in one
    // matches index i in the other.
    std::vector<FxMapData*> dataSources;
    for (size_t i = 0; i < content.paramsGraphDatas.count(); ++i) {
        FxMapData* source = content.paramsGraphDatas.elementAt(i);
        const auto* set = fxMapSet(node, source->type.value());
        if (set == nullptr) {
            Tev::debugWarning("Cooker/ParametrizationGraph: Unknown parametrization graph.", kSourceFile, __LINE__);
            continue;
        }
        FxMapDatasStruct data;
        data.owner = &node;
        // The uid is kept signed and cast back for the comparison, so 4294967295 is stored as -1
        // and still matches.
        data.uid = static_cast<int32_t>(source->uid.value());
        data.desc = set;
        fxMap->datas.push_back(std::move(data));
        dataSources.push_back(source);
    }
    std::vector<uint32_t> nodeDataUids;
    for (size_t i = 0; i < content.paramsGraphNodes.count(); ++i) {
        FxMapNode* source = content.paramsGraphNodes.elementAt(i);
        const auto* set = fxMapSet(node, source->type.value());
        if (set == nullptr) {
            Tev::debugWarning("Cooker/ParametrizationGraph: Unknown parametrization graph.", kSourceFile, __LINE__);
            continue;
        }
        FxMapNodesStruct fxNode;
        fxNode.owner = &node;
        fxNode.uid = static_cast<int32_t>(source->uid.value());
        fxNode.desc = set;
        for (size_t c = 0; c < source->connections.count(); ++c) {
            const Connection* connection = source->connections.elementAt(c);
            fxNode.inputs.push_back(
                {connection->identifier.value().c_str(), static_cast<int32_t>(connection->connRef.value()), nullptr});
        }
        fxMap->fxNodes.push_back(std::move(fxNode));
        nodeDataUids.push_back(source->data.value());
    }

    // Both vectors are complete: pointers into them stay valid from here on.
    for (size_t i = 0; i < fxMap->datas.size(); ++i) {
        FxMapDatasStruct& data = fxMap->datas[i];
        FxMapData& source = *dataSources[i];
        for (size_t p = 0; p < source.parameters.count(); ++p) {
            Parameter* parameter = source.parameters.elementAt(p);
            const Text name = parameter->name.value().c_str();
            const auto* desc = data.findParameterDesc(name);
            // Names that the set does not describe and names already inserted are dropped without
            // a message; among duplicates the first one that converts wins.
            if (desc == nullptr || data.parameters.find(name) != nullptr)
                continue;
            ParamPtr value(new ParamStruct);
            value->owner = &data;
            value->relativeTo = parameter->relativeTo.value();
            value->desc = desc;
            if (auto* function = dynamic_cast<FuncGraph*>(parameter->paramValue.held())) {
                value->kind = KindFunctionGraph;
                FuncGraphSPtr graph = importFuncGraph(parameter, *function, value.get());
                if (!graph)
                    continue;
                value->value = std::move(graph);
            } else if (!resolveParamValue(parameter, parameter->paramValue, *value, desc)) {
                continue;
            }
            data.parameters.insert(name, value);
        }
    }
    for (size_t i = 0; i < fxMap->fxNodes.size(); ++i) {
        FxMapNodesStruct& fxNode = fxMap->fxNodes[i];
        const uint32_t dataUid = nodeDataUids[i];
        // The scan has no early exit, so with duplicate uids the last block wins; the same holds
        // for connection sources and the root below.
        for (FxMapDatasStruct& data : fxMap->datas) {
            if (static_cast<uint32_t>(data.uid) == dataUid)
                fxNode.data = &data;
        }
        if (fxNode.data != nullptr)
            ++fxNode.data->users;
        else
            Tev::debugWarning("Cooker/ParametrizationGraph: Cannot find data.", kSourceFile, __LINE__);
        for (FxMapConnection& connection : fxNode.inputs) {
            for (FxMapNodesStruct& candidate : fxMap->fxNodes) {
                if (candidate.uid == connection.sourceUid)
                    connection.source = &candidate;
            }
            if (connection.source == nullptr)
                Tev::debugWarning("Cooker/ParametrizationGraph: Entry not found.", kSourceFile, __LINE__);
        }
        if (static_cast<uint32_t>(fxNode.uid) == content.rootnode.value())
            fxMap->root = &fxNode;
    }
    // A missing root, like missing data or a missing connection source, is logged and the map is
    // still returned, so readers must expect null in root, data and source.
    if (fxMap->root == nullptr)
        Tev::debugWarning("Cooker/ParametrizationGraph: Root node not found.\n", kSourceFile, __LINE__);
    return fxMap;
}

} // namespace Tev::Cooker::Detail
