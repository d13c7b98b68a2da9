// The resolution stage of a cook: the graphs to cook merged into one static
// graph, image inputs fed, output types known, unreachable nodes pruned, value
// slots assigned, inherited parameters computed, no-op nodes bypassed, resize
// nodes inserted and the nodes put in a memory-aware order. The assembly
// writer reads the result. One cook, one thread.
#pragma once

#include "cooker/BackEnd.h"
#include "cooker/functions/Bytecode.h"
#include "cooker/HandleImpl.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace Tev::VGRDataControl {

// One common parameter of a node or graph as it inherits it: constant, or a
// program the engine evaluates (`value` is then a cook-time estimate or the
// source's value).
struct InheritedValue {
    bool isDefault = false;
    std::variant<int32_t, std::array<int32_t, 2>, std::array<float, 2>> value{int32_t(0)};
    std::optional<Tev::Cooker::Detail::BytecodeProgram> program;
};

// Keyed by common parameter name; looking a missing name up creates it empty.
class InheritedParamsRecord : public std::map<std::string, InheritedValue> {};

} // namespace Tev::VGRDataControl

namespace Tev::Cooker::Detail {

using Tev::VGRDataControl::InheritedParamsRecord;
using Tev::VGRDataControl::InheritedValue;

enum ValueKind : int { None = 0, Constant = 1, Dynamic = 2 };

enum ResolveFlags : int {
    // Absent, or equal to the description default: None.
    SkipDefault = 1,
    // A constant may be written as a plain value (read by the writers).
    PlainValue = 2,
    // Function graphs stay programs instead of being folded at cook time.
    KeepDynamic = 4,
    // A program ends by storing its result into the node's value slot.
    StoreToSlot = 8,
};

// The twelve readings of a parameter: the C++ type the caller holds and the
// types the function-graph compiler accepts and is asked for.
enum class ValueInstance { Bool, Int, Int2, Int3, Int4, Float, Float2, Float3, Float4, Colour, Grey, String };

template <class T, uint32_t Accepted, uint32_t Wanted>
struct InstanceTraitsOf {
    using Type = T;
    static constexpr uint32_t accepted = Accepted;
    static constexpr uint32_t wanted = Wanted;
};
template <ValueInstance I>
struct InstanceTraits;
template <>
struct InstanceTraits<ValueInstance::Bool> : InstanceTraitsOf<uint8_t, TypeBoolean, TypeBoolean> {};
template <>
struct InstanceTraits<ValueInstance::Int> : InstanceTraitsOf<int32_t, TypeInteger1, TypeInteger1> {};
template <>
struct InstanceTraits<ValueInstance::Int2> : InstanceTraitsOf<std::array<int32_t, 2>, TypeInteger2, TypeInteger2> {};
template <>
struct InstanceTraits<ValueInstance::Int3> : InstanceTraitsOf<std::array<int32_t, 3>, TypeInteger3, TypeInteger3> {};
template <>
struct InstanceTraits<ValueInstance::Int4> : InstanceTraitsOf<std::array<int32_t, 4>, TypeInteger4, TypeInteger4> {};
template <>
struct InstanceTraits<ValueInstance::Float> : InstanceTraitsOf<float, TypeFloat1, TypeFloat1> {};
template <>
struct InstanceTraits<ValueInstance::Float2> : InstanceTraitsOf<std::array<float, 2>, TypeFloat2, TypeFloat2> {};
template <>
struct InstanceTraits<ValueInstance::Float3> : InstanceTraitsOf<std::array<float, 3>, TypeFloat3, TypeFloat3> {};
template <>
struct InstanceTraits<ValueInstance::Float4> : InstanceTraitsOf<std::array<float, 4>, TypeFloat4, TypeFloat4> {};
template <>
struct InstanceTraits<ValueInstance::Colour> : InstanceTraitsOf<std::array<float, 4>, TypeFloat1 | TypeFloat4, TypeFloat4> {};
template <>
struct InstanceTraits<ValueInstance::Grey> : InstanceTraitsOf<float, TypeFloat1 | TypeFloat4, TypeFloat1> {};
template <>
struct InstanceTraits<ValueInstance::String> : InstanceTraitsOf<std::string, TypeString, TypeString> {};

// The CRC-32 (IEEE 802.3) of a graph URL without its "dependency" query item
// and with every ":///" written "://"; it salts the uids of merged graphs.
uint32_t graphHash(const QString& url);

// Appends every input name a visibility condition reads ("input.<name>" or
// "input[\"<name>"); the references point into `text`.
void collectInputReferences(std::vector<std::pair<const char*, uint32_t>>& references, const char* text);

// The description default of a parameter as the instance reads it (an
// absent description gives zeros or an empty text).
template <ValueInstance I>
typename InstanceTraits<I>::Type parameterDefault(const Tev::VGRData::Desc::Parameter* desc);
// The parameter value holding an instance's value (a bool as an integer).
template <ValueInstance I>
ParamValue paramValueOf(const typename InstanceTraits<I>::Type& value);

class ResolutionStage {
public:
    explicit ResolutionStage(HandleImpl& handle);
    ResolutionStage(const ResolutionStage&) = delete;
    ResolutionStage& operator=(const ResolutionStage&) = delete;

    // ---- The steps, in the order the stage runs them ----
    std::unique_ptr<GraphStruct> buildStaticGraph();
    // The steps after the static graph, on the handle's root graph.
    void runPasses();
    void resolveOutputTypes();
    void pruneUnreachable();
    void assignValueSlots();
    void resolveAllNodes();
    // True asks for a second pruning.
    bool collapseNoOpNodes();
    void insertResizeNodes();
    void orderNodes();

    // The graph's transparent black node for mode 1 (colour) or 2
    // (grayscale), appended to `created` when it is made.
    CompNodeStruct* uniformNode(GraphStruct& graph, int mode, std::vector<CompNodePtr>& created);

    // ---- Parameter values ----
    template <ValueInstance I>
    ValueKind resolveParameter(ParametersBaseStruct& holder, int flags, Text name,
                               typename InstanceTraits<I>::Type& variable, std::optional<BytecodeProgram>* program);
    // The value the cooker decides with: folded at cook time, else stored,
    // else the description default.
    template <ValueInstance I>
    typename InstanceTraits<I>::Type parameterValue(CompNodeStruct& node, Text name);

    // ---- Inherited parameters ----
    void computeInheritedValues(CompNodeStruct& node);
    void computeGraphInheritedValues(GraphStruct& graph);
    int32_t inheritedInt(CompNodeStruct& node, const char* name);
    std::array<int32_t, 2> inheritedInt2(CompNodeStruct& node, const char* name);
    bool inheritedIsDynamic(CompNodeStruct& node, const char* name);

private:
    GraphStruct& root() const { return *m_handle.rootGraph(); }
    void collectConditionInputs(GraphStruct& graph, uint32_t hash);
    CompNodeStruct* primarySource(const CompNodeStruct& node) const;
    Text internedName(const QString& name);

    template <class T>
    void absoluteValue(ParametersBaseStruct& holder, const Tev::VGRData::Desc::Parameter& desc, InheritedValue& entry);
    template <class T>
    void inheritNodeValue(CompNodeStruct& node, const Tev::VGRData::Desc::Parameter& desc);
    template <class T>
    void inheritGraphValue(GraphStruct& graph, const Tev::VGRData::Desc::Parameter& desc);
    template <class T>
    void applyRelativeValue(ParametersBaseStruct& holder, const Tev::VGRData::Desc::Parameter& desc,
                            const InheritedValue& source);
    template <class T>
    ValueKind resolveTyped(ParametersBaseStruct& holder, int flags, Text name, T& variable,
                           std::optional<BytecodeProgram>* program);

    HandleImpl& m_handle;
    std::map<std::string, std::string> m_namePool;
};

// The back end of a cook as far as resolution goes; the assembly sections
// are the business of a subclass.
class ResolvingBackEnd : public BackEnd {
public:
    std::unique_ptr<GraphStruct> buildRootGraph(HandleImpl& handle) override;
    void runResolutionPasses(HandleImpl& handle) override;

protected:
    // The stage of the current cook, kept so that the writers can read
    // parameter and inherited values; null before the first cook.
    ResolutionStage* stage() const { return m_stage.get(); }

private:
    std::unique_ptr<ResolutionStage> m_stage;
};

} // namespace Tev::Cooker::Detail
