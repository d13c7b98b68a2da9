/*
 * Rewrites the texts that refer to an input by its identifier when that identifier changes. Both
 * classes remember the last identifier, because a message shows only the new value while the
 * search needs the old one. The variable kind searches the owner of the input for getter data; the
 * image kind searches the whole packages list for connections on nodes that run the input's graph.
 * Each collects its matches first and writes them afterwards through setTexts, in the context of
 * the message. Replayed changes only update the remembered identifier.
 */
#include "vgrdatacontrol/behaviours/BehaviorPropagateInputIdentifier.h"

#include "core/components/ComponentsTable.h"
#include "data/tree/Attribute.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/ContentLookups.h"
#include "vgrdata/content/FuncGraph.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/ParamInput.h"
#include "vgrdatacontrol/controllers/node/CompInstanceNodeController.h"
#include "vgrdatacontrol/utilities/ContentQueries.h"
#include "vgrdatacontrol/packages/PackagesListManager.h"
#include "vgrdatacontrol/packages/PkgUrl.h"

#include <QList>

namespace Tev::VGRDataControl::Behavior {

namespace Content = Tev::VGRData::Content;
using StringAttribute = Tev::Data::Attribute<std::string>;

namespace {

// Boolean, integer 1 to 4, float 1 to 4.
constexpr unsigned int variableInputTypes = 0xff4;

// The graph an instance node runs, as its controller resolves it; none for
// other nodes and for instances whose graph cannot be resolved.
Content::Graph* referencedGraph(Content::CompNode& node)
{
    // Nodes with another kind of controller fail the cast and give null.
    auto* controller =
        dynamic_cast<CompInstanceNodeController*>(CompNodeController::fromNode(CompNodeController::CompNodeBox(&node)));
    return controller ? controller->getReferencedGraph().get() : nullptr;
}

void setTexts(const QList<Tev::Data::SecuredPtr<StringAttribute>>& texts, Tev::Data::ModificationContext& context,
              const std::string& value)
{
    // Pointers are checked at write time, so an attribute that has gone since the search is
    // skipped.
    for (const auto& text : texts) {
        if (StringAttribute* attribute = text.get())
            attribute->setValue(context, value);
    }
}

} // namespace

// ------------------------------------------------------ variable inputs

PropagateVariableInputIdentifier::PropagateVariableInputIdentifier()
{
    bridge.signal.connect([this](const Tev::Data::DataMessage& message) { onIdentifierMessage(message); });
}

bool PropagateVariableInputIdentifier::accepts(const Tev::Data::BaseObject* object)
{
    const auto* input = dynamic_cast<const Content::ParamInput*>(object);
    // One shared bit is enough: 0x10 & 0xff4 is 0x10 and accepted, 0x8 & 0xff4 is 0 and refused.
    return input && (input->type.value() & variableInputTypes) != 0;
}

void PropagateVariableInputIdentifier::attach(Tev::Data::BaseObject* object, Tev::Data::ModificationContext*)
{
    auto* input = dynamic_cast<Content::ParamInput*>(object);
    if (!input)
        return;
    input->identifier.addListener(&bridge);
    lastIdentifier = input->identifier.value();
    // The input sits in a list and the list in its owner, hence two steps up. The owner is stored
    // now so that handling a detachment need not climb from the removed input.
    Tev::Data::BaseObject* list = input->parent();
    inputOwner = list ? list->parent() : nullptr;
}

void PropagateVariableInputIdentifier::onIdentifierMessage(const Tev::Data::DataMessage& message)
{
    auto* identifier = dynamic_cast<StringAttribute*>(message.object.get());
    if (!identifier)
        return;
    // A message without ValueChanged is a detachment and counts as a rename to the empty string,
    // so the getters of a removed input lose their text.
    const std::string renamed =
        (message.kinds & Tev::Data::DataMessage::ValueChanged) ? identifier->value() : std::string();
    if (renamed == lastIdentifier)
        return;
    // Undo and redo restore the getters with the identifier.
    if (message.context && message.context->isReplay()) {
        lastIdentifier = renamed;
        return;
    }
    Tev::Data::BaseObject* owner = inputOwner.get();
    // When the owner itself has left the tree, its getters are left alone.
    if (!owner || !owner->isAttachedToRoot() || !message.context)
        return;
    const std::string previous = lastIdentifier;
    QList<Tev::Data::SecuredPtr<StringAttribute>> getters;
    ElementNameFilter filter;
    filter.excluded = QStringList{QStringLiteral("content")};
    filter.honourPackages = true;
    findObject(
        [&previous, &getters](Tev::Data::BaseObject& object) {
            auto* text = dynamic_cast<StringAttribute*>(&object);
            const Content::FuncData* data = Content::findParentFuncData(&object);
            // With the identifier changing from "size" to "width", a text "size" under data named
            // "get_x" matches, but not one under "set_x". Comparing from position 0 is valid even
            // for an empty name.
            if (text && data && data->name.value().compare(0, 3, "get") == 0 && text->value() == previous)
                getters.append(text);
            return false;
        },
        QStringList{QStringLiteral("constantValueString")}, *owner, filter);
    setTexts(getters, *message.context, renamed);
    lastIdentifier = renamed;
}

// --------------------------------------------------- connectable inputs

PropagateImageInputIdentifier::PropagateImageInputIdentifier()
{
    bridge.signal.connect([this](const Tev::Data::DataMessage& message) { onIdentifierChanged(message); });
}

bool PropagateImageInputIdentifier::accepts(const Tev::Data::BaseObject* object)
{
    const auto* input = dynamic_cast<const Content::ParamInput*>(object);
    return input && input->isConnectable.value();
}

void PropagateImageInputIdentifier::attach(Tev::Data::BaseObject* object, Tev::Data::ModificationContext*)
{
    auto* input = dynamic_cast<Content::ParamInput*>(object);
    if (!input)
        return;
    input->identifier.addListener(&bridge);
    lastIdentifier = input->identifier.value();
}

void PropagateImageInputIdentifier::onIdentifierChanged(const Tev::Data::DataMessage& message)
{
    auto* identifier = dynamic_cast<StringAttribute*>(message.object.get());
    if (!identifier)
        return;
    // Unlike the variable kind, this bridge does not subscribe to detachment, so removing an input
    // leaves the connections as they are.
    const std::string renamed = identifier->value();
    if (renamed != lastIdentifier && message.context && !message.context->isReplay()) {
        // Inputs without a graph above them have no instance nodes to update.
        if (auto* graph = Tev::Data::findAncestor<Content::Graph>(identifier)) {
            const QSharedPointer<PackagesListManager> manager = Tev::Core::firstComponent<PackagesListManager>();
            // The new identifier goes first in Rename and the old one second; both are strings, so
            // the compiler would not notice a swap.
            if (manager && manager->packagesList())
                renameConnections(*manager->packagesList(), *message.context, {renamed, lastIdentifier, graph});
        }
    }
    // Updated on every path, replay included, and only after the old value was used. After "a" to
    // "b" and an undo it holds "a" again, ready for the next rename.
    lastIdentifier = renamed;
}

bool PropagateImageInputIdentifier::renameConnections(Tev::Data::BaseObject& root,
                                                      Tev::Data::ModificationContext& context, const Rename& rename)
{
    QList<Tev::Data::SecuredPtr<StringAttribute>> matches;
    ElementNameFilter filter;
    filter.honourPackages = true;
    findObject(
        [&rename, &matches](Tev::Data::BaseObject& object) {
            auto* text = dynamic_cast<StringAttribute*>(&object);
            // The graph is resolved only for connection texts that already equal the old
            // identifier.
            if (!text || !Content::parentIs<Content::Connection>(&object) || text->value() != rename.oldIdentifier)
                return false;
            Content::CompNode* node = Content::findParentCompNode(&object);
            // Comparing graphs spares equally named inputs of other graphs. rename.graph must not
            // be null, since referencedGraph returns null for ordinary nodes and they would then
            // match.
            if (node && referencedGraph(*node) == rename.graph)
                matches.append(text);
            return false;
        },
        QStringList{QStringLiteral("identifier")}, root, filter);
    setTexts(matches, context, rename.newIdentifier);
    // True says nothing about matches; it is also returned when none were found.
    return true;
}

} // namespace Tev::VGRDataControl::Behavior
