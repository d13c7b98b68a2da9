// Exposing a parameter of a compositing graph as a graph input.
#include "vgrdatacontrol/controllers/graph/CompGraphController.h"

#include "image/core/DebugListener.h"
#include "vgrdata/library/Parameter.h"
#include "vgrdatacontrol/controllers/interface/InputController.h"
#include "vgrdatacontrol/controllers/interface/InputsController.h"
#include "vgrdatacontrol/controllers/parameter/ParameterController.h"
#include "vgrdatacontrol/controllers/interface/TweakInputController.h"

#include <optional>

namespace Tev::VGRDataControl {

namespace {

// The editor of an input described by the options and type; empty when
// none fits.
QString editorFor(const Tev::VGRData::Desc::Attributes& options, unsigned int type)
{
    // An interpretation given in the options wins over the type. The type decides only when
    // editorForInterpretation returns nothing for that attribute.
    if (const std::optional<QString> editor =
            Tev::VGRData::Desc::editorForInterpretation(options.value(QStringLiteral("valueInterpretation"))))
        return *editor;
    // Type 256 gives "slider" and 16384 gives "text", while a type missing from the list, such as
    // 1, gives an empty string. The caller then logs an error and goes on without an editorID.
    switch (type) {
    case 4:
        return QStringLiteral("buttons");
    case 16:
    case 32:
    case 64:
    case 128:
    case 256:
    case 512:
    case 1024:
    case 2048:
    case 2304:
        return QStringLiteral("slider");
    case 16384:
    case 32768:
        return QStringLiteral("text");
    default:
        return QString();
    }
}

} // namespace

// Returns the input that already has the wanted identifier or creates a tweak input for it. An
// empty identifier means the parameter's own one. The result is null when the parameter, its
// description or the inputs are missing, or when no input can be created.
InputController* CompGraphController::exposeParameterAsInput(ParameterController* parameter,
                                                             const std::string& identifier, bool takeValue,
                                                             unsigned int typeOverride)
{
    if (!parameter || !parameter->description() || !m_inputs)
        return nullptr;
    const Tev::VGRData::Desc::Parameter& description = *parameter->description();
    const QString wanted = identifier.empty() ? description.identifier : QString::fromStdString(identifier);
    // A typeOverride of 0 means no override. One equal to the parameter's current value type
    // changes nothing either.
    const bool overridden = typeOverride != 0 && typeOverride != parameter->valueType();

    InputController* input = m_inputs->findInputByIdentifier(wanted);
    if (!input) {
        // No input has this name, but a base parameter does, so creating an input would give the
        // name two meanings.
        if (baseParameterController(wanted.toStdString()))
            return nullptr;
        unsigned int type = overridden ? typeOverride : description.type;
        // editorFor has no case for 258. Mapping it to 256 first makes such a parameter get a
        // slider.
        if (type == 258)
            type = 256;
        // The editorID goes into a copy, so the parameter's own description stays as it was.
        Tev::VGRData::Desc::Parameter described = description;
        if (!described.attributes.contains(QStringLiteral("editorID"))) {
            const QString editor = editorFor(described.attributes, type);
            if (editor.isEmpty())
                Tev::debugError("Unable to determine editorID!", "src/tevcommon/vgrdatacontrol/src/compgraphcontroller",
                                __LINE__);
            else
                described.attributes.insert(QStringLiteral("editorID"), editor);
        }
        auto* tweak = dynamic_cast<TweakInputController*>(m_inputs->addInputTweak(int(type), QString()));
        if (!tweak)
            return nullptr;
        tweak->initFromDescription(described);
        input = tweak;
    }
    // A new tweak was initialised from the parameter's description, so a different requested
    // identifier has to be set after that. An input found by its name normally has it already.
    if (!identifier.empty() && input->identifier8() != identifier)
        input->setIdentifier(QString::fromStdString(identifier));
    if (overridden)
        input->setType(typeOverride);
    // Only tweak inputs can take the value. Any other kind of existing input is returned with its
    // value untouched.
    if (takeValue) {
        if (auto* tweak = dynamic_cast<TweakInputController*>(input))
            tweak->setValue(parameter->value());
    }
    return input;
}

} // namespace Tev::VGRDataControl
