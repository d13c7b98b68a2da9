/*
 * Reads and edits one preset input through a secured pointer. Reading compares the held constant
 * with each known constant class and returns the typed value of the one that matches. Every setter
 * makes one modification and reduces its outcome to a bool. For a value, the C++ type inside the
 * boost::any picks the constant class before the modification starts, and the modification then
 * stores it. The type code is a separate attribute, so writing a value does not touch it, nor the
 * reverse.
 */
#include "vgrdatacontrol/controllers/interface/PresetInputController.h"

#include "vgrdata/content/ConstantValues.h"
#include "vgrdatacontrol/controllers/interface/ConstantValueServices.h"
#include "vgrdatacontrol/controllers/ControllerModifications.h"
#include "vgrdatacontrol/utilities/ValueConversions.h"

#include <QObject>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;
using Tev::Data::Vec;

namespace {

// The dynamic cast of a null pointer gives null, so a missing constant is simply a mismatch. The
// result is written only on a match, which lets the caller try one class after another on the same
// variable.
template <class Constant>
bool takeHeld(const Tev::Data::BaseObject* held, boost::any& result)
{
    if (const auto* constant = dynamic_cast<const Constant*>(held)) {
        result = constant->value();
        return true;
    }
    return false;
}

// Stores the value in the held constant when it is of the value's class,
// else puts a new constant of that class in its place.
template <class Constant>
bool storeValue(Content::PresetInput& presetInput, Tev::Data::ModificationContext& context,
                const typename Constant::ValueType& value)
{
    // A constant of the right class is kept and only its value changes; its place in the preset
    // input is left alone.
    if (auto* constant = dynamic_cast<Constant*>(presetInput.paramValue.held())) {
        constant->setValue(context, value);
        return true;
    }
    auto replacement = std::make_unique<Constant>();
    // The new constant belongs to nobody yet, so its value is assigned without the context. The
    // context comes in when the finished object is moved into the preset input.
    replacement->assign(value);
    presetInput.paramValue.setAlternative(context, std::move(replacement));
    return true;
}

} // namespace

PresetInputController::PresetInputController(const Tev::Data::SecuredPtr<Content::PresetInput>& presetInput)
    : m_presetInput(presetInput)
{
}

int PresetInputController::uid() const
{
    // The pointer is dereferenced without a test here and in the next two readers, so the caller
    // must know that the preset input still exists.
    return int(m_presetInput->uid.value());
}

const std::string& PresetInputController::identifier() const
{
    return m_presetInput->identifier.value();
}

int PresetInputController::type() const
{
    return int(m_presetInput->type.value());
}

boost::any PresetInputController::value() const
{
    // Unlike the readers above, this one accepts a preset input that is gone: held is then null,
    // every cast fails and the result is empty.
    const Tev::Data::BaseObject* held = m_presetInput ? m_presetInput->paramValue.held() : nullptr;
    boost::any result;
    // The chain stops at the first class that matches. For a held Float3 the seven tests before it
    // fail, the eighth fills the result, and the last two are not run.
    if (takeHeld<Content::ConstantValueBool>(held, result) || takeHeld<Content::ConstantValueInt1>(held, result) ||
        takeHeld<Content::ConstantValueInt2>(held, result) || takeHeld<Content::ConstantValueInt3>(held, result) ||
        takeHeld<Content::ConstantValueInt4>(held, result) || takeHeld<Content::ConstantValueFloat1>(held, result) ||
        takeHeld<Content::ConstantValueFloat2>(held, result) || takeHeld<Content::ConstantValueFloat3>(held, result) ||
        takeHeld<Content::ConstantValueFloat4>(held, result) || takeHeld<Content::ConstantValueString>(held, result))
        return result;
    return boost::any();
}

bool PresetInputController::setIdentifier(const std::string& identifier)
{
    // The pointer is resolved first because the address of a member is taken below. A null one
    // ends in false without a modification.
    Content::PresetInput* presetInput = m_presetInput.get();
    return presetInput &&
           commandSucceeded(executeSetStringAttribute(
               &assignAttributeCallback, Tev::Data::SecuredPtr<Tev::Data::Attribute<std::string>>(&presetInput->identifier),
               identifier, QObject::tr("Set presetinput identifier"), QString()));
}

bool PresetInputController::setType(unsigned int type)
{
    Content::PresetInput* presetInput = m_presetInput.get();
    // The cast selects the unsigned form of assignAttributeCallback, whose name also serves the
    // string attributes. The held value is not converted to the new type.
    return presetInput && commandSucceeded(executeControllerModification<Tev::Data::Attribute<unsigned int>>(
                              static_cast<UnsignedSetter>(&assignAttributeCallback),
                              Tev::Data::SecuredPtr<Tev::Data::Attribute<unsigned int>>(&presetInput->type), type,
                              QObject::tr("Set presetinput type"), QString()));
}

bool PresetInputController::setUid(unsigned int uid)
{
    Content::PresetInput* presetInput = m_presetInput.get();
    return presetInput && commandSucceeded(executeControllerModification<Tev::Data::Attribute<unsigned int>>(
                              static_cast<UnsignedSetter>(&assignAttributeCallback),
                              Tev::Data::SecuredPtr<Tev::Data::Attribute<unsigned int>>(&presetInput->uid), uid,
                              QObject::tr("Set presetinput uid"), QString()));
}

bool PresetInputController::setValue(const boost::any& value)
{
    std::function<bool(Content::PresetInput&, Tev::Data::ModificationContext&)> store;
    // The tag is a null pointer that only carries the constant class and is never dereferenced.
    // The typed value is copied into the stored function, which therefore does not depend on the
    // caller's boost::any.
    const auto bind = [&store](auto tag, const auto& typed) {
        using Constant = std::remove_pointer_t<decltype(tag)>;
        store = [typed](Content::PresetInput& presetInput, Tev::Data::ModificationContext& context) {
            return storeValue<Constant>(presetInput, context, typed);
        };
    };
    // The pointer form of any_cast matches the exact type only and gives null otherwise. A plain
    // int, a double or a character pointer therefore matches no branch and leaves store empty.
    if (const auto* flag = boost::any_cast<bool>(&value)) {
        bind(static_cast<Content::ConstantValueBool*>(nullptr), *flag);
    } else if (const auto* number = boost::any_cast<unsigned int>(&value)) {
        Vec<int, 1> vector;
        // An unsigned 7 is stored as a one-element integer vector holding 7, so value() later
        // returns a Vec<int, 1> and not an unsigned number.
        vector[0] = static_cast<int>(*number);
        bind(static_cast<Content::ConstantValueInt1*>(nullptr), vector);
    } else if (const auto* v = boost::any_cast<Vec<int, 1>>(&value)) {
        bind(static_cast<Content::ConstantValueInt1*>(nullptr), *v);
    } else if (const auto* v = boost::any_cast<Vec<int, 2>>(&value)) {
        bind(static_cast<Content::ConstantValueInt2*>(nullptr), *v);
    } else if (const auto* v = boost::any_cast<Vec<int, 3>>(&value)) {
        bind(static_cast<Content::ConstantValueInt3*>(nullptr), *v);
    } else if (const auto* v = boost::any_cast<Vec<int, 4>>(&value)) {
        bind(static_cast<Content::ConstantValueInt4*>(nullptr), *v);
    } else if (const auto* v = boost::any_cast<Vec<float, 1>>(&value)) {
        bind(static_cast<Content::ConstantValueFloat1*>(nullptr), *v);
    } else if (const auto* v = boost::any_cast<Vec<float, 2>>(&value)) {
        bind(static_cast<Content::ConstantValueFloat2*>(nullptr), *v);
    } else if (const auto* v = boost::any_cast<Vec<float, 3>>(&value)) {
        bind(static_cast<Content::ConstantValueFloat3*>(nullptr), *v);
    } else if (const auto* v = boost::any_cast<Vec<float, 4>>(&value)) {
        bind(static_cast<Content::ConstantValueFloat4*>(nullptr), *v);
    } else if (const auto* text = boost::any_cast<std::string>(&value)) {
        bind(static_cast<Content::ConstantValueString*>(nullptr), *text);
    }
    QSharedPointer<Tev::Data::DataModifierAsync> modifier = Tev::Data::DataModifierAsync::instance();
    // An empty store means that no branch accepted the value. All refusals come before the
    // modification is started, so they leave no step behind.
    if (!store || !modifier || !m_presetInput)
        return false;
    Tev::Data::SecuredPtr<Content::PresetInput> target = m_presetInput;
    return commandSucceeded(modifier->executeDataModification(
        [target, store](Tev::Data::ModificationContext& context) {
            // The secured pointer is resolved again inside the modification, and a preset input
            // that has gone by then makes the step fail.
            Content::PresetInput* presetInput = target.get();
            return presetInput && store(*presetInput, context);
        },
        QObject::tr("Set presetinput value"), QString()));
}

} // namespace Tev::VGRDataControl
