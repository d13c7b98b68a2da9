/*
 * Connects one graph input to Qt-side users in both directions. Seven listener bridges sit on the
 * input and its attributes; their slots turn data messages into the controller's signals, and the
 * text signals carry the value read at that moment. The setters emit nothing themselves: they run
 * a modification, and a signal follows only from the message the data sends. The input is held
 * through a secured pointer that can become null, which the text slots and most setters check,
 * while the getters other than group do not.
 */
#include "vgrdatacontrol/controllers/interface/InputController.h"

#include "vgrdatacontrol/controllers/ControllerModifications.h"
#include "vgrdatacontrol/utilities/Identifiers.h"

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;

namespace {

// Runs inside the modification; writing through the context is what makes the change part of the
// undoable step.
bool setVisibleIfCallback(Content::ParamInput& input, Tev::Data::ModificationContext& context, const QString& text)
{
    input.visibleIf.setValue(context, text.toStdString());
    return true;
}

QString textOf(const Tev::Data::Attribute<std::string>& attribute)
{
    return QString::fromStdString(attribute.value());
}

} // namespace

InputController::InputController(Content::ParamInput* input) : m_input(input)
{
    // The slots are connected before any listener is added, so the first message already finds its
    // slot. Each text slot looks the input up again instead of keeping the raw pointer, and stays
    // silent when it is gone.
    m_identifierBridge.signal.connect([this](const Tev::Data::DataMessage&) {
        if (Content::ParamInput* watched = m_input.get())
            identifierChanged(textOf(watched->identifier));
    });
    m_labelBridge.signal.connect([this](const Tev::Data::DataMessage&) {
        if (Content::ParamInput* watched = m_input.get())
            labelChanged(textOf(watched->attributes.label));
    });
    m_descriptionBridge.signal.connect([this](const Tev::Data::DataMessage&) {
        if (Content::ParamInput* watched = m_input.get())
            descriptionChanged(textOf(watched->attributes.description));
    });
    m_visibleIfBridge.signal.connect([this](const Tev::Data::DataMessage&) {
        if (Content::ParamInput* watched = m_input.get())
            visibleIfChanged(textOf(watched->visibleIf));
    });
    // These three signals pass no value, so their slots need no lookup of the input.
    m_typeBridge.signal.connect([this](const Tev::Data::DataMessage&) { typeChanged(); });
    m_defaultValueBridge.signal.connect([this](const Tev::Data::DataMessage&) { defaultValueChanged(); });
    m_inputBridge.signal.connect([this](const Tev::Data::DataMessage&) { inputChanged(); });
    // Without an input no bridge is attached and the slots above stay idle.
    if (!input)
        return;
    input->identifier.addListener(&m_identifierBridge);
    input->attributes.label.addListener(&m_labelBridge);
    input->attributes.description.addListener(&m_descriptionBridge);
    input->visibleIf.addListener(&m_visibleIfBridge);
    input->type.addListener(&m_typeBridge);
    input->defaultValue.addListener(&m_defaultValueBridge);
    // Group and user tags get no bridge of their own, so their changes have no dedicated signal.
    input->addListener(&m_inputBridge);
}

InputController::~InputController()
{
    // No slot may run on a half-destroyed controller.
    m_inputBridge.signal.disconnect_all_slots();
    m_defaultValueBridge.signal.disconnect_all_slots();
    m_typeBridge.signal.disconnect_all_slots();
    m_visibleIfBridge.signal.disconnect_all_slots();
    m_descriptionBridge.signal.disconnect_all_slots();
    m_labelBridge.signal.disconnect_all_slots();
    m_identifierBridge.signal.disconnect_all_slots();
}

unsigned int InputController::uid() const
{
    return m_input->uid.value();
}

unsigned int InputController::type() const
{
    return m_input->type.value();
}

QString InputController::identifier() const
{
    return textOf(m_input->identifier);
}

// Returns a reference into the input's attribute, without the conversion that identifier() makes;
// copy it if it must outlive the input or a rename.
const std::string& InputController::identifier8() const
{
    return m_input->identifier.value();
}

QString InputController::label() const
{
    return textOf(m_input->attributes.label);
}

QString InputController::description() const
{
    return textOf(m_input->attributes.description);
}

QString InputController::userTags() const
{
    return textOf(m_input->attributes.usertags);
}

QString InputController::visibleIf() const
{
    return textOf(m_input->visibleIf);
}

QString InputController::group() const
{
    const Content::ParamInput* input = m_input.get();
    return input ? textOf(input->group) : QString();
}

// Shared path of the text setters. The attribute, not the input, is the target of the
// modification, held by a secured pointer made here. The text is stored as UTF-8, and `label`
// belongs to the step, not to the input.
bool InputController::setText(Tev::Data::Attribute<std::string>& attribute, const QString& value,
                              const QString& label)
{
    return commandSucceeded(executeSetStringAttribute(&assignAttributeCallback,
                                                      Tev::Data::SecuredPtr<Tev::Data::Attribute<std::string>>(&attribute),
                                                      value.toStdString(), label, QString()));
}

bool InputController::setDescription(const QString& description)
{
    Content::ParamInput* input = m_input.get();
    return input && setText(input->attributes.description, description,
                            QStringLiteral("Debug: set description of input"));
}

bool InputController::setGroup(const QString& group)
{
    Content::ParamInput* input = m_input.get();
    return input && setText(input->group, group, QStringLiteral("Debug: set group of param Input"));
}

bool InputController::setIdentifier(const QString& identifier)
{
    Content::ParamInput* input = m_input.get();
    if (!input)
        return false;
    // The cleaned, unique name can differ from the requested one, so callers should read the
    // identifier back instead of assuming that their text was stored.
    const QString unique = uniqueIdentifierAmongSiblings(ObjectBox(input), identifier);
    // A name that cleans to nothing, or an input in no package, would leave
    // the input without an identifier: the stored one stays.
    if (unique.isEmpty())
        return false;
    return setText(input->identifier, unique, QStringLiteral("Debug: set identifier of entry"));
}

bool InputController::setLabel(const QString& label)
{
    Content::ParamInput* input = m_input.get();
    return input && setText(input->attributes.label, label, QStringLiteral("Debug: set label of input"));
}

bool InputController::setUserTags(const QString& userTags)
{
    Content::ParamInput* input = m_input.get();
    return input && setText(input->attributes.usertags, userTags, QStringLiteral("Debug: set user tags of input"));
}

bool InputController::setVisibleIf(const QString& visibleIf)
{
    // Targets the whole input through its own callback. The pointer is not checked here, so the
    // result is whatever the command reports.
    return commandSucceeded(executeControllerModification<Content::ParamInput>(&setVisibleIfCallback, m_input,
                                                                               visibleIf, QString(), QString()));
}

} // namespace Tev::VGRDataControl
