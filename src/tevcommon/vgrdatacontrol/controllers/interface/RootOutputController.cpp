/*
 * Reads the codes of one root output straight from its attributes and writes two of them as
 * undoable modifications. Both setters resolve the secured pointer, choose an attribute and share
 * one helper, which turns the outcome into a bool.
 */
#include "vgrdatacontrol/controllers/interface/RootOutputController.h"

#include "vgrdatacontrol/controllers/ControllerModifications.h"

namespace Tev::VGRDataControl {

namespace {

bool setCode(Tev::Data::Attribute<unsigned int>* attribute, unsigned int value, const QString& label)
{
    // A null attribute stands for a root output that is gone and gives false before any
    // modification is started.
    return attribute && commandSucceeded(executeControllerModification<Tev::Data::Attribute<unsigned int>>(
                            static_cast<UnsignedSetter>(&assignAttributeCallback),
                            Tev::Data::SecuredPtr<Tev::Data::Attribute<unsigned int>>(attribute), value, label,
                            QString()));
}

} // namespace

RootOutputController::RootOutputController(Tev::VGRData::Content::RootOutput* rootOutput) : m_rootOutput(rootOutput)
{
}

unsigned int RootOutputController::outputUid() const
{
    // Neither this getter nor the two below test the pointer; callers check isAlive() first.
    return m_rootOutput->output.value();
}

unsigned int RootOutputController::format() const
{
    return m_rootOutput->format.value();
}

unsigned int RootOutputController::mipmaps() const
{
    return m_rootOutput->mipmaps.value();
}

bool RootOutputController::debugSetFormat(unsigned int value)
{
    auto* rootOutput = m_rootOutput.get();
    // The member's address is formed only for a live root output; otherwise null goes to the
    // helper, which refuses it.
    return setCode(rootOutput ? &rootOutput->format : nullptr, value,
                   QStringLiteral("Debug: set format of root output"));
}

bool RootOutputController::debugSetMipmaps(unsigned int value)
{
    auto* rootOutput = m_rootOutput.get();
    return setCode(rootOutput ? &rootOutput->mipmaps : nullptr, value,
                   QStringLiteral("Debug: set mipmaps level of root output"));
}

} // namespace Tev::VGRDataControl
