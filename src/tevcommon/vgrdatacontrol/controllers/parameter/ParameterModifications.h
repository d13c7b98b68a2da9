// The modification functions of parameter edits: each runs inside one
// modification context and changes one parameter, or the parameter list of
// its node, through recorded operations, so the command that runs it undoes
// and redoes it. They keep no state. Main thread only.
#pragma once

#include "data/tree/Containers.h"
#include "data/modifications/ModificationContext.h"
#include "vgrdata/content/Parameter.h"
#include "vgrdata/library/Function.h"
#include "vgrdata/library/InputInfo.h"
#include "vgrdatacontrol/controllers/parameter/InheritanceMethod.h"

#include <string>
#include <tuple>

namespace Tev::VGRDataControl {

using ParameterList = Tev::Data::ContainerList<Tev::VGRData::Content::Parameter>;

template <class T>
using ValueAndMethod = std::tuple<T, InheritanceMethod>;
template <class T>
using NamedValueAndMethod = std::tuple<std::string, T, InheritanceMethod>;
using InputAndMethod = std::tuple<Tev::VGRData::Desc::InputInfo, InheritanceMethod>;
using NamedInputAndMethod = std::tuple<std::string, Tev::VGRData::Desc::InputInfo, InheritanceMethod>;
using NameAndMethod = std::tuple<std::string, InheritanceMethod>;

// The function type of the constant function of each value type
// ("const_int1" 17 ... "const_float4" 24, "const_string" 15, "const_bool" 16).
template <class T>
unsigned int constantFunctionType();

// The input-reading function ("get_bool" ... "get_string") of a value type
// code; none for a code outside the table.
Tev::VGRData::Desc::FunctionSPtr findInputFunctionDescription(int typeCode);

// The constant of the value type that the union of `parameter` holds, or
// null; a single integer stored as "constantValueInt1" counts as one.
template <class T>
bool heldConstant(const Tev::VGRData::Content::Parameter& parameter, T& value);

template <class T>
bool setParameterConstant(Tev::VGRData::Content::Parameter& parameter, Tev::Data::ModificationContext& context,
                          const ValueAndMethod<T>& arguments);
template <class T>
bool replaceParameterByConstant(Tev::VGRData::Content::Parameter& parameter, Tev::Data::ModificationContext& context,
                                const ValueAndMethod<T>& arguments);
bool setParameterInheritance(Tev::VGRData::Content::Parameter& parameter, Tev::Data::ModificationContext& context,
                             InheritanceMethod method);
// Empties the function graph the parameter holds (its GUI objects and
// options stay) or replaces its constant by an empty one.
bool resetParameterFunctionGraph(Tev::VGRData::Content::Parameter& parameter, Tev::Data::ModificationContext& context,
                                 InheritanceMethod method);
template <class T>
bool setParameterDynamicConstant(Tev::VGRData::Content::Parameter& parameter, Tev::Data::ModificationContext& context,
                                 const ValueAndMethod<T>& arguments);
// Fails, before any change, for an input type without a reading function.
bool setParameterDynamicInput(Tev::VGRData::Content::Parameter& parameter, Tev::Data::ModificationContext& context,
                              const InputAndMethod& arguments);

template <class T>
bool setOrAddConstantParameter(ParameterList& list, Tev::Data::ModificationContext& context,
                               const NamedValueAndMethod<T>& arguments);
bool addDynamicParameter(ParameterList& list, Tev::Data::ModificationContext& context, const NameAndMethod& arguments);
template <class T>
bool addDynamicConstantParameter(ParameterList& list, Tev::Data::ModificationContext& context,
                                 const NamedValueAndMethod<T>& arguments);
bool addDynamicInputParameter(ParameterList& list, Tev::Data::ModificationContext& context,
                              const NamedInputAndMethod& arguments);
// False, and nothing changed, when no parameter has that name.
bool removeParameterByName(ParameterList& list, Tev::Data::ModificationContext& context, const std::string& name);

} // namespace Tev::VGRDataControl
