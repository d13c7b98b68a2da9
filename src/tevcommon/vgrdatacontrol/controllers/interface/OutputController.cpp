/*
 * Works on two data objects: the graph output held in m_output, and the root output with the same
 * uid, which is looked up again on each call and never stored. Each getter tests its object first
 * and falls back to an empty value. Each setter does the same, then runs one command through
 * setText or setCode and returns whether it succeeded. Signals do not come from the setters but
 * from three listener bridges on the graph output, so they follow changes to the data whoever
 * makes them.
 */
#include "vgrdatacontrol/controllers/interface/OutputController.h"

#include "vgrdata/content/Dictionary.h"
#include "vgrdatacontrol/controllers/ControllerModifications.h"
#include "vgrdatacontrol/utilities/Identifiers.h"

#include <QObject>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;
using StringAttributeBox = Tev::Data::SecuredPtr<Tev::Data::Attribute<std::string>>;

namespace {

QString textOf(const Tev::Data::Attribute<std::string>& attribute)
{
    return QString::fromStdString(attribute.value());
}

// The label is the untranslated step name; it goes through tr here, so callers pass plain
// literals.
bool setText(Tev::Data::Attribute<std::string>& attribute, const QString& value, const char* label)
{
    return commandSucceeded(executeSetStringAttribute(&assignAttributeCallback, StringAttributeBox(&attribute),
                                                      value.toStdString(), QObject::tr(label), QString()));
}

bool setCode(Tev::Data::Attribute<unsigned int>& attribute, unsigned int value, const char* label)
{
    // The cast picks the overload of assignAttributeCallback for unsigned attributes; the bare
    // name would not tell the compiler which one is meant.
    return commandSucceeded(executeControllerModification<Tev::Data::Attribute<unsigned int>>(
        static_cast<UnsignedSetter>(&assignAttributeCallback),
        Tev::Data::SecuredPtr<Tev::Data::Attribute<unsigned int>>(&attribute), value, QObject::tr(label), QString()));
}

} // namespace

// The usages controller is built even without an output, from a null list, so usagesController()
// gives a non-null pointer for the whole life of this object.
OutputController::OutputController(Content::GraphOutput* output)
    : m_output(output), m_usages(std::make_unique<UsagesController>(output ? &output->usages : nullptr))
{
    // The slots ignore the message and read the text again, so listeners get the value as it
    // stands at the time of the signal.
    m_identifierBridge.signal.connect([this](const Tev::Data::DataMessage&) { identifierChanged(identifier()); });
    m_labelBridge.signal.connect([this](const Tev::Data::DataMessage&) { labelChanged(label()); });
    m_outputBridge.signal.connect([this](const Tev::Data::DataMessage&) { changed(); });
    if (!output)
        return;
    output->identifier.addListener(&m_identifierBridge);
    output->attributes.label.addListener(&m_labelBridge);
    output->addListener(&m_outputBridge);
}

OutputController::~OutputController()
{
    // The slots capture this, so they are cut before anything is torn down. m_usages is then
    // released by hand, because as an earlier member it would otherwise outlive the bridges.
    m_outputBridge.signal.disconnect_all_slots();
    m_labelBridge.signal.disconnect_all_slots();
    m_identifierBridge.signal.disconnect_all_slots();
    m_usages.reset();
}

QString OutputController::identifier() const
{
    return m_output ? textOf(m_output->identifier) : QString();
}

QString OutputController::label() const
{
    return m_output ? textOf(m_output->attributes.label) : QString();
}

QString OutputController::description() const
{
    return m_output ? textOf(m_output->attributes.description) : QString();
}

QString OutputController::group() const
{
    return m_output ? textOf(m_output->group) : QString();
}

QString OutputController::visibleIf() const
{
    return m_output ? textOf(m_output->visibleIf) : QString();
}

unsigned int OutputController::uid() const
{
    return m_output ? m_output->uid.value() : 0;
}

unsigned int OutputController::channels() const
{
    return m_output ? m_output->channels.value() : 0;
}

// Finds the position by object identity, not by uid or identifier. For the last of three outputs
// the result is 2.
int OutputController::index() const
{
    Content::GraphOutput* output = m_output.get();
    // A detached output is answered with -1 before the search for its list begins.
    if (!output || !output->isAttachedToRoot())
        return -1;
    auto* list = Tev::Data::findAncestor<Content::GraphOutputsList>(output);
    if (!list)
        return -1;
    for (std::size_t position = 0; position < list->count(); ++position) {
        if (list->elementAt(position) == output)
            return int(position);
    }
    return -1;
}

// Goes up from the output to its graph and searches that graph's root outputs for one that refers
// to this uid. The result is an empty box when the output is gone, has no graph above it or has no
// such entry.
Tev::Data::SecuredPtr<Content::RootOutput> OutputController::rootOutput() const
{
    Content::GraphOutput* output = m_output.get();
    Content::Graph* graph = output ? Tev::Data::findAncestor<Content::Graph>(output) : nullptr;
    if (!graph)
        return {};
    Content::RootOutputList& rootOutputs = graph->root.rootOutputs;
    using RootDictionary = Tev::VGRData::Dictionary<Content::RootOutputList>;
    // The dictionary only answers whether the uid is present, which spares the scan for outputs
    // without a root output. The scan below is still needed to get the entry itself, and takes the
    // first one.
    if (!RootDictionary::getOrCreate(rootOutputs)->contains(output->uid.value()))
        return {};
    for (std::size_t position = 0; position < rootOutputs.count(); ++position) {
        if (rootOutputs.elementAt(position)->output.value() == output->uid.value())
            return Tev::Data::SecuredPtr<Content::RootOutput>(rootOutputs.elementAt(position));
    }
    return {};
}

// Adds the attachment test that rootOutput() leaves out. Callers use the plain pointer at once and
// do not keep it.
Content::RootOutput* OutputController::attachedRootOutput() const
{
    Content::RootOutput* rootOutput = this->rootOutput().get();
    return rootOutput && rootOutput->isAttachedToRoot() ? rootOutput : nullptr;
}

unsigned int OutputController::format() const
{
    const Content::RootOutput* rootOutput = attachedRootOutput();
    // A stored 0 and a missing root output look the same to the caller; rootOutput() tells them
    // apart.
    return rootOutput ? rootOutput->format.value() : 0;
}

unsigned int OutputController::mipmaps() const
{
    const Content::RootOutput* rootOutput = attachedRootOutput();
    return rootOutput ? rootOutput->mipmaps.value() : 0;
}

QString OutputController::userTag() const
{
    const Content::RootOutput* rootOutput = attachedRootOutput();
    return rootOutput ? textOf(rootOutput->usertag) : QString();
}

bool OutputController::setIdentifier(const QString& identifier)
{
    Content::GraphOutput* output = m_output.get();
    if (!output)
        return false;
    // The stored text may differ from the argument, because the identifier is adapted first.
    // Callers that need the final one should read identifier() afterwards or listen to
    // identifierChanged.
    const QString unique = uniqueIdentifierAmongSiblings(ObjectBox(output), identifier);
    if (unique.isEmpty())
        return false;
    return setText(output->identifier, unique, "Set identifier of graph output");
}

bool OutputController::setLabel(const QString& label)
{
    Content::GraphOutput* output = m_output.get();
    // The && stops at a null output, so the result is false and no command is run. The other
    // setters follow the same pattern.
    return output && setText(output->attributes.label, label, "Set label of graph output");
}

bool OutputController::setDescription(const QString& description)
{
    Content::GraphOutput* output = m_output.get();
    return output && setText(output->attributes.description, description, "Set description of output");
}

bool OutputController::setGroup(const QString& group)
{
    Content::GraphOutput* output = m_output.get();
    return output && setText(output->group, group, "Set group of graph output");
}

bool OutputController::setVisibleIf(const QString& visibleIf)
{
    Content::GraphOutput* output = m_output.get();
    return output && setText(output->visibleIf, visibleIf, "Set visibleIf expression of graph output");
}

bool OutputController::setUserTag(const QString& userTag)
{
    // The tag belongs to the root output, as do format and mipmaps. None of the three bridges is
    // attached to that object.
    Content::RootOutput* rootOutput = attachedRootOutput();
    return rootOutput && setText(rootOutput->usertag, userTag, "Set user tags of output");
}

bool OutputController::setFormat(unsigned int format)
{
    Content::RootOutput* rootOutput = attachedRootOutput();
    return rootOutput && setCode(rootOutput->format, format, "Set Texture Format of output");
}

bool OutputController::setMipmaps(unsigned int mipmaps)
{
    Content::RootOutput* rootOutput = attachedRootOutput();
    return rootOutput && setCode(rootOutput->mipmaps, mipmaps, "Set mipmaps of output");
}

} // namespace Tev::VGRDataControl
