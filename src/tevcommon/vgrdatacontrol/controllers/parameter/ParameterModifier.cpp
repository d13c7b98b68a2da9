/*
 * Keeps a typed view of one named parameter in step with the stored tree and turns edit requests
 * into recorded modifications. Some reads go through the cached parameter, while others search the
 * owner list afresh by name. An edit does not write to the tree itself: it picks a modification
 * function by whether an attached parameter exists and, for constants, whether it is dynamic. The
 * resulting tree changes come back through the list listener and the bridges, which update the
 * cache and the graph link before the change signal fires.
 */
#include "vgrdatacontrol/controllers/parameter/ParameterModifier.h"
#include "vgrdatacontrol/component/DataDescAccessor.h"

#include "vgrdata/library/Functions.h"
#include "vgrdatacontrol/utilities/ContentCreation.h"
#include "vgrdatacontrol/controllers/ControllerModifications.h"
#include "vgrdatacontrol/controllers/function/FuncGraphController.h"
#include "vgrdatacontrol/controllers/function/FuncGraphRoot.h"
#include "vgrdatacontrol/controllers/parameter/ParameterDefaults.h"
#include "vgrdatacontrol/controllers/parameter/ParameterModifications.h"
#include "vgrdatacontrol/controllers/parameter/ParametersListener.h"

#include <QCoreApplication>

#include <boost/bind/bind.hpp>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;
namespace Desc = Tev::VGRData::Desc;
using Tev::Data::SecuredPtr;
using Tev::Data::Vec;

namespace {

// The macro merely marks the text for translation and yields it unchanged. The lookup happens in
// label(), which must use the same "ParameterModifier" context or the translation is not found.
constexpr const char* kChanged = QT_TRANSLATE_NOOP("ParameterModifier", "Parameter '%1' changed");
constexpr const char* kConstant = QT_TRANSLATE_NOOP("ParameterModifier", "Parameter '%1' constant");
constexpr const char* kDynamic = QT_TRANSLATE_NOOP("ParameterModifier", "Set Parameter '%1' dynamic");

// Null when the union holds a constant or nothing. This cast is the one test of "dynamic" in this
// code, so the graph link, the reads and the choice of modification agree on it.
Content::FuncGraph* heldGraph(const Content::Parameter& parameter)
{
    return dynamic_cast<Content::FuncGraph*>(parameter.paramValue.held());
}

// The same text as the stored constant writes.
template <class T>
QString textOf(const T& value)
{
    typename Content::ConstantValueOf<T>::Type constant;
    constant.assign(value);
    return QString::fromStdString(constant.toString());
}

} // namespace

// The description is kept as a plain pointer, so it must outlive the modifier. Its identifier is
// copied once into a std::string, the form in which stored names are compared.
template <class T>
ParameterModifier<T>::ParameterModifier(const SecuredPtr<ParameterList>& ownerList, const Desc::Parameter* description,
                                        bool hasLinkedParametersSet, const QString& historyClass)
    : m_ownerList(ownerList),
      m_description(description),
      m_identifier(description ? description->identifier.toStdString() : std::string()),
      m_hasLinkedParametersSet(hasLinkedParametersSet)
{
    using namespace boost::placeholders;
    this->historyClass = historyClass;
    if (ParameterList* list = m_ownerList.get()) {
        ParametersListener* listener = ParametersListener::getOrCreate(*list);
        // The modifier derives from boost's trackable, and boost::bind exposes `this` to the
        // signal, so the connection ends with the modifier. A lambda would lose that tracking and
        // leave the listener calling a dead object.
        listener->parameterInserted.connect(boost::bind(&ParameterModifier::onParameterInserted, this, _1, _2));
        const SecuredPtr<Content::Parameter> existing = listener->findParameter(m_identifier);
        // The bridges are put on the parameter here, before their slots are connected below. The
        // change signal this call emits reaches nobody, because no client can have connected
        // during construction.
        if (existing)
            setParameter(existing);
    }
    m_detachBridge.signal.connect(boost::bind(&ParameterModifier::onParameterDetached, this, _1));
    m_inheritanceBridge.signal.connect(boost::bind(&ParameterModifier::onInheritanceChanged, this, _1));
    m_valueBridge.signal.connect(boost::bind(&ParameterModifier::onValueChanged, this, _1));
}

// Cutting the slots first means that a message delivered while the members are being destroyed no
// longer reaches the handlers.
template <class T>
ParameterModifier<T>::~ParameterModifier()
{
    // The bridges die with the members: the listener lists that still name
    // them read null entries from then on.
    m_detachBridge.signal.disconnect_all_slots();
    m_inheritanceBridge.signal.disconnect_all_slots();
    m_valueBridge.signal.disconnect_all_slots();
}

// Searches the list itself and not the cache, so the answer does not depend on notifications
// having arrived. The first entry with the name wins; a missing list or name gives an empty
// pointer.
template <class T>
SecuredPtr<Content::Parameter> ParameterModifier<T>::findParameter() const
{
    ParameterList* list = m_ownerList.get();
    if (!list)
        return {};
    for (std::size_t index = 0; index < list->count(); ++index) {
        Content::Parameter* parameter = list->elementAt(index);
        if (parameter->name.value() == m_identifier)
            return SecuredPtr<Content::Parameter>(parameter);
    }
    return {};
}

// A cached parameter outside a loaded tree counts as absent. Edits that test this then go to the
// owner list by name instead of changing an object that is no longer part of the document.
template <class T>
Content::Parameter* ParameterModifier<T>::attachedParameter() const
{
    Content::Parameter* parameter = m_cachedParameter.get();
    return parameter && parameter->isAttachedToRoot() ? parameter : nullptr;
}

// A null pointer is ignored and leaves the cache as it was; clearing it is the work of
// onParameterDetached.
template <class T>
void ParameterModifier<T>::setParameter(const SecuredPtr<Content::Parameter>& parameter)
{
    Content::Parameter* followed = parameter.get();
    if (!followed)
        return;
    m_cachedParameter = followed;
    // Once per object: a parameter followed again after an undo keeps the
    // bridges it already carries, so no change is reported twice.
    if (!followed->hasListener(&m_detachBridge))
        followed->addListener(&m_detachBridge);
    if (!followed->paramValue.hasListener(&m_valueBridge))
        followed->paramValue.addListener(&m_valueBridge);
    if (!followed->relativeTo.hasListener(&m_inheritanceBridge))
        followed->relativeTo.addListener(&m_inheritanceBridge);
    // The graph link is renewed before the signal, so a client that reads from its slot already
    // sees the new parameter together with its dynamic state.
    refreshDynamic();
    changed();
}

template <class T>
void ParameterModifier<T>::refreshDynamic()
{
    const Content::Parameter* parameter = attachedParameter();
    Content::FuncGraph* graph = parameter ? heldGraph(*parameter) : nullptr;
    FuncGraphController* linked = m_dynamicGraphController.data();
    // The same graph keeps its connection, so repeated value messages from inside one graph do not
    // relink it.
    if (linked && linked->graph() == graph)
        return;
    // The old link is cut before the new graph is known to have a controller. The early return
    // below would otherwise leave the former graph still reporting changes for this parameter.
    m_dynamicGraphConnection.disconnect();
    m_dynamicGraphController = nullptr;
    FuncGraphController* controller = graph ? FuncGraphController::fromGraph(FuncGraphController::GraphBox(graph))
                                            : nullptr;
    if (!controller)
        return;
    m_dynamicGraphController = controller;
    m_dynamicGraphConnection =
        controller->graphChangedSignal.connect(boost::bind(&ParameterModifier<T>::onDynamicGraphChanged, this));
}

template <class T>
void ParameterModifier<T>::onValueChanged(const Tev::Data::DataMessage&)
{
    // While the parameter stays dynamic its graph's controller reports the
    // changes inside the graph.
    const bool linkedBefore = !m_dynamicGraphController.isNull();
    refreshDynamic();
    // Signals unless a graph was linked both before and after the refresh. Constant 3 to constant
    // 4, constant to graph and graph to constant each signal here; an edit within a linked graph
    // does not, as it would be reported twice.
    if (!(linkedBefore && !m_dynamicGraphController.isNull()))
        changed();
}

template <class T>
void ParameterModifier<T>::onInheritanceChanged(const Tev::Data::DataMessage&)
{
    changed();
}

// The cache is emptied first, so refreshDynamic finds no parameter and unlinks the graph. Reads
// then fall back to the defaults until an insertion under the same name is followed again.
template <class T>
void ParameterModifier<T>::onParameterDetached(const Tev::Data::DataMessage&)
{
    m_cachedParameter.reset();
    refreshDynamic();
    changed();
}

// The listener reports insertions for the whole list, so other names are filtered out. This is
// also how a parameter added by one of the edits below, or restored by an undo, becomes the cached
// one.
template <class T>
void ParameterModifier<T>::onParameterInserted(const SecuredPtr<Content::Parameter>& parameter,
                                               const std::string& name)
{
    if (name == m_identifier)
        setParameter(parameter);
}

template <class T>
SecuredPtr<Content::ParamValue> ParameterModifier<T>::paramValue() const
{
    const SecuredPtr<Content::Parameter> found = findParameter();
    if (!found || !found->isAttachedToRoot())
        return {};
    return SecuredPtr<Content::ParamValue>(&found->paramValue);
}

template <class T>
SecuredPtr<Content::Parameter> ParameterModifier<T>::parameter() const
{
    return m_cachedParameter;
}

// True implies that the cached parameter exists and holds a graph. dynamicConstantValue and
// dynamicInputInfo rely on this when they dereference both without further checks.
template <class T>
bool ParameterModifier<T>::isDynamic() const
{
    const Content::Parameter* parameter = attachedParameter();
    return parameter && heldGraph(*parameter);
}

// The Inheritable flag is tested first: without it the method is absolute even when a linked
// parameter set exists. The linked set merely chooses between the two inherited forms.
template <class T>
InheritanceMethod ParameterModifier<T>::defaultInheritanceMethod(const Desc::Parameter& description,
                                                                 bool hasLinkedParametersSet)
{
    if (!(description.flags & Desc::Parameter::Inheritable))
        return InheritanceMethodAbsolute;
    return hasLinkedParametersSet ? InheritanceMethodInheritedLinked : InheritanceMethodInherited;
}

template <class T>
InheritanceMethod ParameterModifier<T>::defaultInheritanceMethod() const
{
    return defaultInheritanceMethod(*m_description, m_hasLinkedParametersSet);
}

// The default value of the stored field means "not set", so it is not returned as a method but
// replaced by the one derived from the description. state() applies the same rule to the parameter
// it finds by name.
template <class T>
InheritanceMethod ParameterModifier<T>::inheritanceMethod() const
{
    const Content::Parameter* parameter = m_cachedParameter.get();
    if (parameter && parameter->relativeTo.value() != parameter->relativeTo.defaultValue())
        return InheritanceMethod(parameter->relativeTo.value());
    return defaultInheritanceMethod();
}

template <class T>
T ParameterModifier<T>::defaultValue(InheritanceMethod method) const
{
    return descDefaultValue<T>(method, *m_description);
}

template <class T>
T ParameterModifier<T>::value() const
{
    T stored{};
    if (const Content::Parameter* parameter = m_cachedParameter.get()) {
        if (heldConstant<T>(*parameter, stored))
            return stored;
    }
    return defaultValue(inheritanceMethod());
}

// Takes all three fields from one fresh lookup, so they describe the same parameter. Both the list
// and the parameter must be attached, a condition that value() does not impose on the cached one.
template <class T>
ParameterState<T> ParameterModifier<T>::state() const
{
    ParameterState<T> result;
    const SecuredPtr<Content::Parameter> found = findParameter();
    ParameterList* list = m_ownerList.get();
    if (list && list->isAttachedToRoot() && found && found->isAttachedToRoot()) {
        const unsigned int stored = found->relativeTo.value();
        result.inheritanceMethod = stored != found->relativeTo.defaultValue() ? InheritanceMethod(stored)
                                                                              : defaultInheritanceMethod();
        result.dynamic = heldGraph(*found) != nullptr;
        // The method has to be resolved before this point, because the fallback is the default of
        // that method. A dynamic parameter takes this path, since its union holds a graph and no
        // constant.
        if (!heldConstant<T>(*found, result.value))
            result.value = defaultValue(result.inheritanceMethod);
        return result;
    }
    result.inheritanceMethod = defaultInheritanceMethod();
    result.value = defaultValue(result.inheritanceMethod);
    return result;
}

template <class T>
InheritanceMethod ParameterModifier<T>::lookupInheritanceMethod() const
{
    return state().inheritanceMethod;
}

// Walks from the graph's root node to its function and on to the first data entry. If any step
// does not fit, the result is the default of the current method.
template <class T>
T ParameterModifier<T>::dynamicConstantValue() const
{
    if (isDynamic()) {
        const Content::FuncNode* node = rootNodeOf(*heldGraph(*m_cachedParameter));
        const Desc::FunctionSPtr function =
            node ? functionByIdentifier(QString::fromStdString(node->function.value())) : Desc::FunctionSPtr();
        const Desc::FunctionSPtr constantFunction = functionByType(constantFunctionType<T>());
        // For a four-component float the constant function has type 24, so a root of type 17
        // (const_int1) fails here and gives the default. The count check must come before
        // elementAt(0) is read.
        if (function && constantFunction && function->type == constantFunction->type && node->funcDatas.count() > 0) {
            const auto* constant =
                dynamic_cast<const Tev::Data::Attribute<T>*>(node->funcDatas.elementAt(0)->constantValue.held());
            if (constant)
                return constant->value();
        }
    }
    return defaultValue(inheritanceMethod());
}

// Both parts must match. With an inherited default method, a value equal to the absolute default
// is still not the default state when the method is absolute, so it has to be stored.
template <class T>
bool ParameterModifier<T>::isDefault(const T& value, InheritanceMethod method) const
{
    return value == defaultValue(method) && method == defaultInheritanceMethod();
}

// The description's label and the pattern are translated in different contexts and then joined.
// The result also decides which edits merge in the history, so a change to a pattern changes the
// merging as well.
template <class T>
QString ParameterModifier<T>::label(const char* pattern) const
{
    const QString parameterLabel =
        QCoreApplication::translate("Tev::VGRData::Desc::Filters", m_description->label.toUtf8().constData());
    return QCoreApplication::translate("ParameterModifier", pattern).arg(parameterLabel);
}

// The default state is stored as absence: the entry is removed from the list, and reads then take
// their values from the description. With no entry of that name the removal fails and changes
// nothing.
template <class T>
bool ParameterModifier<T>::resetToDefault()
{
    return commandSucceeded(executeControllerModification<ParameterList>(
        &removeParameterByName, m_ownerList, m_identifier, label(kChanged), historyClass));
}

template <class T>
bool ParameterModifier<T>::setValueAndInheritance(const T& value, InheritanceMethod method)
{
    const QString text = label(kConstant);
    // Without an attached parameter the modification targets the owner list and finds its place by
    // name; otherwise it targets the parameter itself.
    if (!attachedParameter()) {
        return commandSucceeded(executeControllerModification<ParameterList>(
            &setOrAddConstantParameter<T>, m_ownerList, NamedValueAndMethod<T>(m_identifier, value, method), text,
            historyClass));
    }
    // A graph has to be replaced by a constant, whereas an existing constant can be set. Both
    // functions have the same signature, so one call serves either case.
    auto function = isDynamic() ? &replaceParameterByConstant<T> : &setParameterConstant<T>;
    return commandSucceeded(executeControllerModification<Content::Parameter>(
        function, m_cachedParameter, ValueAndMethod<T>(value, method), text, historyClass));
}

template <class T>
bool ParameterModifier<T>::setConstantValue(const T& value)
{
    // The method in force is passed along with the value, so the edit keeps it. For an absent
    // parameter this is the default method, which is then stored with the new entry.
    const InheritanceMethod method = inheritanceMethod();
    const QString text = label(kChanged);
    if (!attachedParameter()) {
        return commandSucceeded(executeControllerModification<ParameterList>(
            &setOrAddConstantParameter<T>, m_ownerList, NamedValueAndMethod<T>(m_identifier, value, method), text,
            historyClass));
    }
    auto function = isDynamic() ? &replaceParameterByConstant<T> : &setParameterConstant<T>;
    return commandSucceeded(executeControllerModification<Content::Parameter>(
        function, m_cachedParameter, ValueAndMethod<T>(value, method), text, historyClass));
}

// Acts on the cached parameter without testing that it is attached. setInheritanceMethod calls it
// after isDynamic() has established that.
template <class T>
bool ParameterModifier<T>::setDynamicInheritance(InheritanceMethod method)
{
    return commandSucceeded(executeControllerModification<Content::Parameter>(
        &setParameterInheritance, m_cachedParameter, method, label(kDynamic), historyClass));
}

template <class T>
bool ParameterModifier<T>::setInheritanceMethod(InheritanceMethod method)
{
    ParameterList* list = m_ownerList.get();
    if (!list || !list->isAttachedToRoot())
        return false;
    if (method == inheritanceMethod())
        return false;
    // A dynamic parameter has its method changed alone. The branches below remove the entry or
    // write a constant, and either would discard the graph.
    if (isDynamic())
        return setDynamicInheritance(method);
    if (method == defaultInheritanceMethod() && m_cachedParameter)
        return resetToDefault();
    // The current value is not carried over. Going from inherited to absolute, for example, writes
    // the absolute default from the description, because each method has its own default.
    return setValueAndInheritance(defaultValue(method), method);
}

template <class T>
bool ParameterModifier<T>::setValue(const T& value)
{
    if (value == this->value())
        return true;
    // Returning to the default removes the entry instead of storing it. With default 5, default
    // method and 7 stored, setValue(7) changes nothing, while setValue(5) removes the entry and
    // value() then reads 5 from the description.
    if (isDefault(value, inheritanceMethod()))
        return resetToDefault();
    return setConstantValue(value);
}

// The inheritance method in force is handed on in both branches, so switching to a graph does not
// alter it.
template <class T>
bool ParameterModifier<T>::setDynamic()
{
    const InheritanceMethod method = inheritanceMethod();
    if (attachedParameter()) {
        return commandSucceeded(executeControllerModification<Content::Parameter>(
            &resetParameterFunctionGraph, m_cachedParameter, method, label(kChanged), historyClass));
    }
    return commandSucceeded(executeControllerModification<ParameterList>(
        &addDynamicParameter, m_ownerList, NameAndMethod(m_identifier, method), label(kChanged), historyClass));
}

template <class T>
bool ParameterModifier<T>::setDynamicConstant(const T& value)
{
    const InheritanceMethod method = inheritanceMethod();
    if (attachedParameter()) {
        return commandSucceeded(executeControllerModification<Content::Parameter>(
            &setParameterDynamicConstant<T>, m_cachedParameter, ValueAndMethod<T>(value, method), label(kChanged),
            historyClass));
    }
    return commandSucceeded(executeControllerModification<ParameterList>(
        &addDynamicConstantParameter<T>, m_ownerList, NamedValueAndMethod<T>(m_identifier, value, method),
        label(kChanged), historyClass));
}

// Carries the visible constant into the graph: a stored 3 becomes a graph constant 3. An already
// dynamic parameter needs the other read, because value() would give its default and lose the
// constant in the root node.
template <class T>
bool ParameterModifier<T>::makeDynamic()
{
    return setDynamicConstant(isDynamic() ? dynamicConstantValue() : value());
}

// The graph's constant is read before the edit replaces the graph. A root node that is not the
// constant function of T yields the default value instead.
template <class T>
bool ParameterModifier<T>::makeConstant()
{
    if (!isDynamic())
        return false;
    return setConstantValue(dynamicConstantValue());
}

// The input's type must have a reading function; for an existing parameter without one the
// modification fails before it changes anything, and this returns false.
template <class T>
bool ParameterModifier<T>::setDynamicInput(const Desc::InputInfo& input)
{
    const InheritanceMethod method = inheritanceMethod();
    if (attachedParameter()) {
        return commandSucceeded(executeControllerModification<Content::Parameter>(
            &setParameterDynamicInput, m_cachedParameter, InputAndMethod(input, method), label(kChanged),
            historyClass));
    }
    return commandSucceeded(executeControllerModification<ParameterList>(
        &addDynamicInputParameter, m_ownerList, NamedInputAndMethod(m_identifier, input, method), label(kChanged),
        historyClass));
}

template <class T>
bool ParameterModifier<T>::reset()
{
    // Must come before the default test: value() reads a graph as its default, so a dynamic
    // parameter could pass for one that needs no reset.
    if (isDynamic())
        return resetToDefault();
    if (isDefault(value(), inheritanceMethod()))
        return false;
    return resetToDefault();
}

// Looks the parameter up by name, and the fallback takes its method from a fresh lookup too, so
// the text does not depend on the cache being current.
template <class T>
QString ParameterModifier<T>::valueText() const
{
    const SecuredPtr<Content::Parameter> found = findParameter();
    if (found && found->isAttachedToRoot()) {
        if (heldGraph(*found))
            return QString();
        T stored{};
        if (heldConstant<T>(*found, stored))
            return textOf(stored);
    }
    return textOf(defaultValue(lookupInheritanceMethod()));
}

// Recognises a root node with exactly one data entry that is named like the node's function and
// holds a string, such as an entry "get_bool" on a "get_bool" node. That string is the input's
// identifier. On false the argument is left untouched.
template <class T>
bool ParameterModifier<T>::dynamicInputInfo(Desc::InputInfo& input) const
{
    if (!isDynamic())
        return false;
    const Content::FuncNode* node = rootNodeOf(*heldGraph(*m_cachedParameter));
    if (!node || node->funcDatas.count() != 1)
        return false;
    const Desc::FunctionSPtr function =
        functionByIdentifier(QString::fromStdString(node->function.value()));
    if (!function)
        return false;
    const std::string functionIdentifier = function->identifier.toStdString();
    for (std::size_t index = 0; index < node->funcDatas.count(); ++index) {
        const Content::FuncData* data = node->funcDatas.elementAt(index);
        const auto* text = dynamic_cast<const Content::ConstantValueString*>(data->constantValue.held());
        if (data->name.value() == functionIdentifier && text) {
            input.identifier = text->value();
            // The type is that of this parameter's description; it is not read from the graph.
            input.type = int32_t(m_description->type);
            return true;
        }
    }
    return false;
}

// The member definitions live in this source file, so other translation units can link against
// these ten types and no others. A further value type needs a line here and its own support in the
// templates used above, such as heldConstant and constantFunctionType.
template class ParameterModifier<unsigned int>;
template class ParameterModifier<bool>;
template class ParameterModifier<std::string>;
template class ParameterModifier<Vec<int, 2>>;
template class ParameterModifier<Vec<int, 3>>;
template class ParameterModifier<Vec<int, 4>>;
template class ParameterModifier<Vec<float, 1>>;
template class ParameterModifier<Vec<float, 2>>;
template class ParameterModifier<Vec<float, 3>>;
template class ParameterModifier<Vec<float, 4>>;

} // namespace Tev::VGRDataControl
