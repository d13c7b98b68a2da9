/*
 * Gives callers untyped reads and edits of one parameter by passing each call to a typed modifier.
 * The constructor picks the modifier class from the description's value type, and typed calls
 * later find the same class again through withTypedModifier, so the two switches have to stay in
 * step. A change in the modifier is emitted again as the controller's own signal, which the
 * controller list listens to. When the value type has no modifier, reads give empty or default
 * answers and edits return false.
 */
#include "vgrdatacontrol/controllers/parameter/ParameterController.h"
#include "vgrdatacontrol/component/DataDescAccessor.h"

#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/FxMap.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/library/Functions.h"
#include "vgrdatacontrol/controllers/interface/ConstantValueServices.h"
#include "vgrdatacontrol/utilities/ContentCreation.h"
#include "vgrdatacontrol/controllers/function/FuncGraphRoot.h"
#include "vgrdatacontrol/controllers/parameter/ParameterControllerList.h"
#include "vgrdatacontrol/controllers/parameter/ParameterModifier.h"
#include "vgrdatacontrol/VGRDataControlLogger.h"

#include <boost/bind/bind.hpp>

#include <exception>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;
namespace Desc = Tev::VGRData::Desc;
using Tev::Data::SecuredPtr;
using Tev::Data::Vec;

namespace {

// Calls `function` with the modifier as its typed class; `otherwise` for a
// value type that has none.
template <class R, class F>
R withTypedModifier(uint32_t type, BaseParameterModifier* modifier, R otherwise, F&& function)
{
    // A controller whose value type no editor serves has no modifier, so each typed call ends here
    // with the caller's fallback.
    if (!modifier)
        return otherwise;
    // The casts below are unchecked, so `type` must be the code the modifier was built for. A code
    // added here needs the same class in modifierFor: 258 builds a ParameterModifier<Vec<float,
    // 1>> there and must be cast to exactly that here.
    switch (type) {
    case 4: return function(static_cast<ParameterModifier<bool>&>(*modifier));
    case 16: return function(static_cast<ParameterModifier<unsigned int>&>(*modifier));
    case 32: return function(static_cast<ParameterModifier<Vec<int, 2>>&>(*modifier));
    case 64: return function(static_cast<ParameterModifier<Vec<int, 3>>&>(*modifier));
    case 128: return function(static_cast<ParameterModifier<Vec<int, 4>>&>(*modifier));
    case 256:
    case 258:
    case 4084: return function(static_cast<ParameterModifier<Vec<float, 1>>&>(*modifier));
    case 512: return function(static_cast<ParameterModifier<Vec<float, 2>>&>(*modifier));
    case 1024: return function(static_cast<ParameterModifier<Vec<float, 3>>&>(*modifier));
    case 2048:
    case 2049:
    case 2304:
    case 2307: return function(static_cast<ParameterModifier<Vec<float, 4>>&>(*modifier));
    case 16384:
    case 32768: return function(static_cast<ParameterModifier<std::string>&>(*modifier));
    // Not reached for a modifier made by modifierFor, because both switches list the same codes.
    default: return otherwise;
    }
}

template <class T>
std::unique_ptr<BaseParameterModifier> makeModifier(const SecuredPtr<ParameterController::ParameterList>& list,
                                                    const Desc::Parameter* description, bool linked)
{
    return std::make_unique<ParameterModifier<T>>(list, description, linked, QString());
}

// Chooses the class that withTypedModifier later casts back to. Several codes can share one class,
// as 2048, 2049, 2304 and 2307 do. Null for an unlisted code, which the constructor logs.
std::unique_ptr<BaseParameterModifier> modifierFor(const SecuredPtr<ParameterController::ParameterList>& list,
                                                   const Desc::Parameter* description, bool linked)
{
    switch (description->type) {
    case 4: return makeModifier<bool>(list, description, linked);
    case 16: return makeModifier<unsigned int>(list, description, linked);
    case 32: return makeModifier<Vec<int, 2>>(list, description, linked);
    case 64: return makeModifier<Vec<int, 3>>(list, description, linked);
    case 128: return makeModifier<Vec<int, 4>>(list, description, linked);
    case 256:
    case 258:
    case 4084: return makeModifier<Vec<float, 1>>(list, description, linked);
    case 512: return makeModifier<Vec<float, 2>>(list, description, linked);
    case 1024: return makeModifier<Vec<float, 3>>(list, description, linked);
    case 2048:
    case 2049:
    case 2304:
    case 2307: return makeModifier<Vec<float, 4>>(list, description, linked);
    case 16384:
    case 32768: return makeModifier<std::string>(list, description, linked);
    default: return nullptr;
    }
}

} // namespace

// The description is read at once and must not be null. A null owner, or one of a kind without
// parameters, only gives the modifier an empty list.
ParameterController::ParameterController(const Desc::Parameter* description, bool hasLinkedParametersSet,
                                         int32_t parametersSetKind, const OwnerBox& owner)
    : m_parametersSetKind(parametersSetKind), m_description(description)
{
    m_modifier = modifierFor(parameterListOf(owner.get()), description, hasLinkedParametersSet);
    // The controller stays usable without a modifier: the other methods test for it before they
    // use it.
    if (!m_modifier) {
        logger().warning("ParameterController")
            << "Tev::VGRDataControl::ParameterController: parameter '" << description->identifier.toStdString()
            << "' has the value type " << description->type << ", which no editor serves";
        return;
    }
    // Bound with boost::bind rather than a lambda because signals2 finds the trackable base only
    // through a bind expression; it then drops the connection when the controller dies.
    m_modifier->changed.connect(boost::bind(&ParameterController::onModifierChanged, this));
}

// Defined here and not in the header, where BaseParameterModifier is only declared and could not
// be deleted through the unique_ptr.
ParameterController::~ParameterController()
{
    // The modifier goes first, while the controller and its signal are still whole.
    m_modifier.reset();
}

// Carries no argument; the controller list binds the identifier on its side of the connection.
void ParameterController::onModifierChanged()
{
    changed();
}

// The result points at a member of the owner, and a graph's list is its baseParameters. A new kind
// of owner has to be added here and in ParameterControllerList::forParameterOwner, which tests the
// same classes.
SecuredPtr<ParameterController::ParameterList> ParameterController::parameterListOf(Tev::Data::BaseObject* owner)
{
    if (auto* graph = dynamic_cast<Content::Graph*>(owner))
        return SecuredPtr<ParameterList>(&graph->baseParameters);
    if (auto* instance = dynamic_cast<Content::CompInstance*>(owner))
        return SecuredPtr<ParameterList>(&instance->parameters);
    if (auto* filter = dynamic_cast<Content::CompFilter*>(owner))
        return SecuredPtr<ParameterList>(&filter->parameters);
    if (auto* bridge = dynamic_cast<Content::CompInputBridge*>(owner))
        return SecuredPtr<ParameterList>(&bridge->parameters);
    if (auto* data = dynamic_cast<Content::FxMapData*>(owner))
        return SecuredPtr<ParameterList>(&data->parameters);
    return {};
}

ParameterController* ParameterController::fromParameter(const SecuredPtr<Content::Parameter>& parameter)
{
    if (!parameter || !parameter->parent())
        return nullptr;
    // Two steps up: the parameter's parent is the list that holds it, and the list's parent is the
    // owner. An owner that is null or of another kind comes back as a null list.
    ParameterControllerList* list =
        ParameterControllerList::forParameterOwner(OwnerBox(parameter->parent()->parent()));
    return list ? list->findByParameter(parameter) : nullptr;
}

SecuredPtr<Content::Parameter> ParameterController::parameter() const
{
    return m_modifier ? m_modifier->parameter() : SecuredPtr<Content::Parameter>();
}

bool ParameterController::isDynamic() const
{
    return m_modifier && m_modifier->isDynamic();
}

// The plain opposite of isDynamic(), so it is also true when there is no modifier.
bool ParameterController::isConstant() const
{
    return !isDynamic();
}

boost::any ParameterController::constantValue() const
{
    // The box holds the modifier's exact class, so a reader must unbox that one: for type 4084 a
    // Vec<float, 1>, not a float. Without a modifier the box is empty.
    return withTypedModifier(valueType(), m_modifier.get(), boost::any(),
                             [](auto& modifier) { return boost::any(modifier.state().value); });
}

boost::any ParameterController::value() const
{
    if (!isDynamic())
        return constantValue();
    // Read from the content as the controller of the function graph will
    // answer: a root node that reads no input, holding the identifier of
    // an input of the enclosing graph.
    const SecuredPtr<Content::Parameter> followed = parameter();
    // Dereferencing `followed` relies on isDynamic() being true only while a parameter exists.
    const auto* graph = dynamic_cast<const Content::FuncGraph*>(followed->paramValue.held());
    const Content::FuncNode* root = graph ? rootNodeOf(*graph) : nullptr;
    // The count is tested because the first datum is read below without another check.
    if (!root || root->funcDatas.count() == 0)
        return {};
    const Desc::FunctionSPtr function =
        functionByIdentifier(QString::fromStdString(root->function.value()));
    // Types 5 to 14 are those findInputFunctionDescription hands out for reading an input. A graph
    // made by setParameterDynamicInput for an input of type 256 has a root of type 10, so its
    // value is empty here.
    if (!function || (function->type >= 5 && function->type <= 14))
        return {};
    // Only a text datum can name an input. A root that holds a number or a flag leaves `text`
    // null, and the search for the enclosing graph is skipped.
    const auto* text = dynamic_cast<const Content::ConstantValueString*>(root->funcDatas.elementAt(0)->constantValue.held());
    const auto* enclosing = text ? Tev::Data::findAncestor<Content::Graph>(followed.get()) : nullptr;
    if (!enclosing)
        return {};
    // The first input with that identifier answers, with its own constant value. If none matches,
    // the result is an empty box.
    for (std::size_t index = 0; index < enclosing->paraminputs.count(); ++index) {
        const Content::ParamInput* input = enclosing->paraminputs.elementAt(index);
        if (input->identifier.value() == text->value())
            return parameterConstantValue(*input);
    }
    return {};
}

// Without a modifier this returns false and leaves `input` untouched.
bool ParameterController::dynamicInputInfo(Desc::InputInfo& input) const
{
    return m_modifier && m_modifier->dynamicInputInfo(input);
}

InheritanceMethod ParameterController::lookupInheritanceMethod() const
{
    return m_modifier ? m_modifier->lookupInheritanceMethod() : InheritanceMethodAbsolute;
}

QString ParameterController::valueText() const
{
    return m_modifier ? m_modifier->valueText() : QString();
}

bool ParameterController::setValue(const boost::any& value)
{
    // The type to unbox is taken from the modifier, and any_cast converts nothing. For type 16 the
    // box must hold an unsigned int: one holding the int 3 throws, is logged and gives false. The
    // catch also covers standard exceptions thrown by the modifier's own setValue.
    return withTypedModifier(valueType(), m_modifier.get(), false, [&value](auto& modifier) {
        using T = std::decay_t<decltype(modifier.value())>;
        try {
            return modifier.setValue(boost::any_cast<T>(value));
        } catch (const std::exception& error) {
            logger().warning("ParameterController")
                << "Tev::VGRDataControl::ParameterController::setValue(): " << error.what();
            return false;
        }
    });
}

bool ParameterController::setInheritanceMethod(InheritanceMethod method)
{
    return withTypedModifier(valueType(), m_modifier.get(), false,
                             [method](auto& modifier) { return modifier.setInheritanceMethod(method); });
}

bool ParameterController::reset()
{
    // Called through the base class, so no typed cast is needed, unlike the edits around it.
    return m_modifier && m_modifier->reset();
}

bool ParameterController::makeDynamic()
{
    return withTypedModifier(valueType(), m_modifier.get(), false,
                             [](auto& modifier) { return modifier.makeDynamic(); });
}

bool ParameterController::makeConstant()
{
    return withTypedModifier(valueType(), m_modifier.get(), false,
                             [](auto& modifier) { return modifier.makeConstant(); });
}

bool ParameterController::setDynamic()
{
    return withTypedModifier(valueType(), m_modifier.get(), false,
                             [](auto& modifier) { return modifier.setDynamic(); });
}

bool ParameterController::setDynamicInput(const Desc::InputInfo& input)
{
    // Capturing the input by reference is enough, since withTypedModifier runs the function before
    // it returns.
    return withTypedModifier(valueType(), m_modifier.get(), false,
                             [&input](auto& modifier) { return modifier.setDynamicInput(input); });
}

void ParameterController::setHistoryClass(const QString& historyClass)
{
    // Without a modifier the text is dropped, not kept for later, as a modifier is only ever made
    // in the constructor.
    if (m_modifier)
        m_modifier->historyClass = historyClass;
}

} // namespace Tev::VGRDataControl
