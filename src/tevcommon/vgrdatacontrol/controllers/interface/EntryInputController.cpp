/*
 * Extends the input controller with a usages controller, built over the input's usages or over
 * null without an input, and with a type change that runs as a modification on the type attribute
 * itself.
 */
#include "vgrdatacontrol/controllers/interface/EntryInputController.h"

#include "vgrdatacontrol/controllers/ControllerModifications.h"

namespace Tev::VGRDataControl {

EntryInputController::EntryInputController(Tev::VGRData::Content::ParamInput* input)
    : InputController(input), m_usages(std::make_unique<UsagesController>(input ? &input->usages : nullptr))
{
}

EntryInputController::~EntryInputController()
{
    m_usages.reset();
}

bool EntryInputController::setType(unsigned int type)
{
    Tev::VGRData::Content::ParamInput* watched = input();
    if (!watched)
        return false;
    // The cast selects the unsigned int form of assignAttributeCallback.
    const auto command = executeControllerModification<Tev::Data::Attribute<unsigned int>>(
        static_cast<UnsignedSetter>(&assignAttributeCallback),
        Tev::Data::SecuredPtr<Tev::Data::Attribute<unsigned int>>(&watched->type), type,
        QStringLiteral("Debug: set type of entry"), QString());
    return commandSucceeded(command);
}

} // namespace Tev::VGRDataControl
