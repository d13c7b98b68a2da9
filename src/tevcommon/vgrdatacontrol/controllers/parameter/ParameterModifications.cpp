/*
 * Carries out the edits of parameters and parameter lists, recording them in the modification
 * context passed in. A parameter ends up holding either a constant or a function graph, here one
 * whose root is a single node, and its inheritance method is stored next to it in relativeTo. The
 * functions that add a dynamic constant or input create the parameter and then call the matching
 * setter. A false result means that the edit was refused or found nothing to act on.
 */
#include "vgrdatacontrol/controllers/parameter/ParameterModifications.h"
#include "vgrdatacontrol/component/DataDescAccessor.h"

#include "vgrdata/content/Dictionary.h"
#include "vgrdata/library/Functions.h"
#include "vgrdatacontrol/utilities/ContentCreation.h"

#include <memory>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;
namespace Desc = Tev::VGRData::Desc;
using Tev::Data::ModificationContext;
using Tev::Data::Vec;

namespace {

// Recorded only when the value differs.
template <class T>
void updateAttribute(Tev::Data::Attribute<T>& attribute, ModificationContext& context, const T& value)
{
    if (!(attribute.value() == value))
        attribute.setValue(context, value);
}

// The datum is filled without the context because it is not in the tree yet; the append in
// addConstantFuncData is the step that goes through it.
template <class T>
std::unique_ptr<Content::FuncData> makeConstantFuncData(const std::string& name, const T& value)
{
    auto data = std::make_unique<Content::FuncData>();
    Content::assignDetached(data->name, name);
    data->constantValue.assignAlternative(Content::newConstantValue(value));
    return data;
}

template <class T>
Content::FuncData* addConstantFuncData(ModificationContext& context, Content::FuncNode& node, const std::string& name,
                                       const T& value)
{
    return node.funcDatas.append(context, makeConstantFuncData(name, value));
}

// Leaves relativeTo alone; the caller writes the method afterwards.
template <class T>
Content::Parameter* addConstantParameter(ModificationContext& context, ParameterList& list, const std::string& name,
                                         const T& value)
{
    auto parameter = std::make_unique<Content::Parameter>();
    Content::assignDetached(parameter->name, name);
    parameter->paramValue.assignAlternative(Content::newConstantValue(value));
    return list.append(context, std::move(parameter));
}

// Null when the parameter holds a constant or nothing.
Content::FuncGraph* heldGraph(const Content::Parameter& parameter)
{
    return dynamic_cast<Content::FuncGraph*>(parameter.paramValue.held());
}

// One node of `functionType` holding one datum named after its function,
// made the root of the parameter's emptied graph.
template <class T>
bool buildSingleNodeGraph(Content::Parameter& parameter, ModificationContext& context, unsigned int functionType,
                          const T& datum, InheritanceMethod method)
{
    // Looked up before anything is touched, so an unknown function type leaves the parameter as it
    // was.
    const Desc::FunctionSPtr function = functionByType(functionType);
    if (!function)
        return false;
    // Also writes the method and makes sure a graph is held, so the graph is fetched only after
    // this call.
    resetParameterFunctionGraph(parameter, context, method);
    Content::FuncGraph* graph = heldGraph(parameter);
    Content::FuncNode* node = graph ? createFuncNode(context, *graph, functionType) : nullptr;
    if (!node)
        return false;
    addConstantFuncData(context, *node, function->identifier.toStdString(), datum);
    // The root is named by the node's uid, not by a pointer, so the node must exist first.
    graph->rootnode.setValue(context, node->uid.value());
    return true;
}

Content::Parameter* createDynamicParameter(ModificationContext& context, ParameterList& list, const std::string& name)
{
    return createParameter(context, list, QString::fromStdString(name));
}

} // namespace

// Function type of the node that holds a constant of T. Vec<int, 3> gives 16 + 3 = 19 and
// Vec<float, 1> gives 20 + 1 = 21. A Vec<int, 1> would give 17, the same as unsigned int, but it
// is not among the types instantiated below.
template <class T>
unsigned int constantFunctionType()
{
    // The three plain types come first: bool and unsigned int have no value_type to ask for, and
    // the one of std::string is char, which would fall through to the last branch.
    if constexpr (std::is_same_v<T, std::string>)
        return 15;
    else if constexpr (std::is_same_v<T, bool>)
        return 16;
    else if constexpr (std::is_same_v<T, unsigned int>)
        return 17;
    else if constexpr (std::is_same_v<typename T::value_type, int>)
        return 16 + unsigned(T::size);
    else
        return 20 + unsigned(T::size);
}

// Maps a value type code to the function that reads an input of that type. The results, 5 to 14,
// are the range that ParameterController::value() treats as reading an input.
Desc::FunctionSPtr findInputFunctionDescription(int typeCode)
{
    unsigned int functionType = 0;
    switch (typeCode) {
    case 4: functionType = 5; break;
    case 16: functionType = 6; break;
    case 32: functionType = 7; break;
    case 64: functionType = 8; break;
    case 128: functionType = 9; break;
    case 256: functionType = 10; break;
    case 512: functionType = 11; break;
    case 1024: functionType = 12; break;
    case 2048: functionType = 13; break;
    case 0x4000:
    case 0x8000: functionType = 14; break;
    // Codes outside this table, such as 258 or 2049, give an empty pointer, and the callers then
    // return false without changing anything.
    default: return {};
    }
    return functionByType(functionType);
}

// Writes `value` only when it returns true, so a caller can preset a fallback.
template <class T>
bool heldConstant(const Content::Parameter& parameter, T& value)
{
    Tev::Data::BaseObject* held = parameter.paramValue.held();
    if (const auto* constant = dynamic_cast<const Tev::Data::Attribute<T>*>(held)) {
        value = constant->value();
        return true;
    }
    if constexpr (std::is_same_v<T, unsigned int>) {
        // Older packages store a single integer in the other integer class.
        if (const auto* single = dynamic_cast<const Content::ConstantValueInt1*>(held)) {
            // The sign is not kept: a stored -1 is read as the largest unsigned int.
            value = unsigned(single->value()[0]);
            return true;
        }
    }
    return false;
}

// Keeps the held object when it already has the constant class for T and changes just its value.
// Anything else, be it a function graph or a constant of another class, is replaced.
template <class T>
bool setParameterConstant(Content::Parameter& parameter, ModificationContext& context,
                          const ValueAndMethod<T>& arguments)
{
    const auto& [value, method] = arguments;
    using Constant = typename Content::ConstantValueOf<T>::Type;
    auto* constant = dynamic_cast<Constant*>(parameter.paramValue.held());
    if (!constant) {
        auto fresh = std::make_unique<Constant>();
        // Taken before the move, which leaves `fresh` empty; the value is then written into the
        // object the parameter now owns.
        constant = fresh.get();
        parameter.paramValue.setAlternative(context, std::move(fresh));
    }
    updateAttribute<T>(*constant, context, value);
    // The method is stored as its plain number, for example 2 for
    // InheritanceMethodInheritedLinked.
    updateAttribute<unsigned int>(parameter.relativeTo, context, unsigned(method));
    return true;
}

// Unlike setParameterConstant, this puts in a new constant and writes the method even when both
// equal what is there.
template <class T>
bool replaceParameterByConstant(Content::Parameter& parameter, ModificationContext& context,
                                const ValueAndMethod<T>& arguments)
{
    const auto& [value, method] = arguments;
    parameter.paramValue.setAlternative(context, Content::newConstantValue(value));
    parameter.relativeTo.setValue(context, unsigned(method));
    return true;
}

// The held constant or graph stays as it is.
bool setParameterInheritance(Content::Parameter& parameter, ModificationContext& context, InheritanceMethod method)
{
    parameter.relativeTo.setValue(context, unsigned(method));
    return true;
}

// Leaves the parameter with an empty graph, whatever it held before.
bool resetParameterFunctionGraph(Content::Parameter& parameter, ModificationContext& context,
                                 InheritanceMethod method)
{
    if (Content::FuncGraph* graph = heldGraph(parameter)) {
        // The root is cleared before the nodes are erased, so it never names a node that is gone.
        graph->rootnode.setValue(context, graph->rootnode.defaultValue());
        if (graph->paramNodes.count() > 0)
            graph->paramNodes.erase(context, 0, graph->paramNodes.count());
    } else {
        // A constant, or no value at all, gives way to a new graph.
        parameter.paramValue.setAlternative(context, Content::FuncGraph::create());
    }
    parameter.relativeTo.setValue(context, unsigned(method));
    return true;
}

template <class T>
bool setParameterDynamicConstant(Content::Parameter& parameter, ModificationContext& context,
                                 const ValueAndMethod<T>& arguments)
{
    const auto& [value, method] = arguments;
    // The function type follows from T alone; the parameter's description is not consulted.
    return buildSingleNodeGraph(parameter, context, constantFunctionType<T>(), value, method);
}

// Builds a graph that reads an input by name. For an input of type 512 the root gets function type
// 11, and its one datum holds the input's identifier.
bool setParameterDynamicInput(Content::Parameter& parameter, ModificationContext& context,
                              const InputAndMethod& arguments)
{
    const auto& [input, method] = arguments;
    const Desc::FunctionSPtr function = findInputFunctionDescription(input.type);
    if (!function)
        return false;
    return buildSingleNodeGraph(parameter, context, function->type, input.identifier, method);
}

template <class T>
bool setOrAddConstantParameter(ParameterList& list, ModificationContext& context,
                               const NamedValueAndMethod<T>& arguments)
{
    const auto& [name, value, method] = arguments;
    // An index not below the count means that the name was not found. In a list of three, 1 leads
    // to an edit of the second parameter and 3 to a new one.
    const std::size_t index = Tev::VGRData::Dictionary<ParameterList>::find(list, name);
    if (index < list.count())
        return setParameterConstant<T>(*list.elementAt(index), context, ValueAndMethod<T>(value, method));
    Content::Parameter* parameter = addConstantParameter(context, list, name, value);
    // Written separately because addConstantParameter sets only the name and the value.
    parameter->relativeTo.setValue(context, unsigned(method));
    return true;
}

// Makes no search for the name itself, unlike setOrAddConstantParameter, and writes only the
// method on the parameter it gets back.
bool addDynamicParameter(ParameterList& list, ModificationContext& context, const NameAndMethod& arguments)
{
    const auto& [name, method] = arguments;
    Content::Parameter* parameter = createDynamicParameter(context, list, name);
    parameter->relativeTo.setValue(context, unsigned(method));
    return true;
}

template <class T>
bool addDynamicConstantParameter(ParameterList& list, ModificationContext& context,
                                 const NamedValueAndMethod<T>& arguments)
{
    const auto& [name, value, method] = arguments;
    // Checked first so that a refusal leaves the list as it was.
    if (!functionByType(constantFunctionType<T>()))
        return false;
    // From here on the list has changed, so a false from the next call would leave the new
    // parameter in it.
    Content::Parameter* parameter = createDynamicParameter(context, list, name);
    return setParameterDynamicConstant<T>(*parameter, context, ValueAndMethod<T>(value, method));
}

bool addDynamicInputParameter(ParameterList& list, ModificationContext& context, const NamedInputAndMethod& arguments)
{
    const auto& [name, input, method] = arguments;
    // setParameterDynamicInput makes the same test, but only after the parameter has been created;
    // testing here keeps a refused input from leaving one behind.
    if (!findInputFunctionDescription(input.type))
        return false;
    Content::Parameter* parameter = createDynamicParameter(context, list, name);
    return setParameterDynamicInput(*parameter, context, InputAndMethod(input, method));
}

// Removes the first parameter of that name and returns at once, so the loop never goes on over a
// list it has just shortened. False when no parameter has the name.
bool removeParameterByName(ParameterList& list, ModificationContext& context, const std::string& name)
{
    for (std::size_t index = 0; index < list.count(); ++index) {
        if (list.elementAt(index)->name.value() == name) {
            list.erase(context, index, 1);
            return true;
        }
    }
    return false;
}

using VecInt2 = Vec<int, 2>;
using VecInt3 = Vec<int, 3>;
using VecInt4 = Vec<int, 4>;
using VecFloat1 = Vec<float, 1>;
using VecFloat2 = Vec<float, 2>;
using VecFloat3 = Vec<float, 3>;
using VecFloat4 = Vec<float, 4>;

// The templates are defined in this file, so code elsewhere can link only to the types listed
// below. A new value type needs a line there, a fitting result from constantFunctionType and a
// case in both switches of ParameterController.cpp.
#define TEV_PARAMETER_MODIFICATIONS(T)                                                                              \
    template unsigned int constantFunctionType<T>();                                                               \
    template bool heldConstant<T>(const Content::Parameter&, T&);                                                  \
    template bool setParameterConstant<T>(Content::Parameter&, ModificationContext&, const ValueAndMethod<T>&);    \
    template bool replaceParameterByConstant<T>(Content::Parameter&, ModificationContext&,                         \
                                                const ValueAndMethod<T>&);                                         \
    template bool setParameterDynamicConstant<T>(Content::Parameter&, ModificationContext&,                        \
                                                 const ValueAndMethod<T>&);                                        \
    template bool setOrAddConstantParameter<T>(ParameterList&, ModificationContext&, const NamedValueAndMethod<T>&); \
    template bool addDynamicConstantParameter<T>(ParameterList&, ModificationContext&, const NamedValueAndMethod<T>&);

// The vector types go in under their aliases because the comma in Vec<int, 2> would split it into
// two macro arguments.
TEV_PARAMETER_MODIFICATIONS(unsigned int)
TEV_PARAMETER_MODIFICATIONS(bool)
TEV_PARAMETER_MODIFICATIONS(std::string)
TEV_PARAMETER_MODIFICATIONS(VecInt2)
TEV_PARAMETER_MODIFICATIONS(VecInt3)
TEV_PARAMETER_MODIFICATIONS(VecInt4)
TEV_PARAMETER_MODIFICATIONS(VecFloat1)
TEV_PARAMETER_MODIFICATIONS(VecFloat2)
TEV_PARAMETER_MODIFICATIONS(VecFloat3)
TEV_PARAMETER_MODIFICATIONS(VecFloat4)

#undef TEV_PARAMETER_MODIFICATIONS

} // namespace Tev::VGRDataControl
