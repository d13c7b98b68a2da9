/*
 * Keeps each graph's primary input pointing at one of its image inputs. A single shared object
 * listens to the primary input and the input list of every graph it is attached to, and finds the
 * graph concerned as the parent of the message's object. All paths end in sync, which leaves a
 * valid choice alone, otherwise takes the first image input, and uses 0 when the graph has no
 * inputs. With a modification context it writes the uid; without one, as on attach, it only logs a
 * warning.
 */
#include "vgrdatacontrol/behaviours/BehaviorSyncGraphPrimaryInput.h"

#include "image/core/DebugListener.h"
#include "vgrdata/content/Dictionary.h"
#include "vgrdata/content/Graph.h"
#include "vgrdatacontrol/packages/PkgUrl.h"

#include <string>

namespace Tev::VGRDataControl::Behavior {

namespace Content = Tev::VGRData::Content;

namespace {

constexpr const char* sourcePath = "tevcommon/vgrdatacontrol/src/behavior/behaviorsyncgraphprimaryinput";

// Either of the two lowest type bits is enough: type 2 gives 2 and passes, type 5 gives 1 and
// passes, type 4 gives 0 and fails.
bool isImageInput(const Content::ParamInput& input)
{
    return (input.type.value() & 3u) != 0;
}

} // namespace

SyncGraphPrimaryInput::SyncGraphPrimaryInput()
{
    // The object is itself the listener for primary inputs, while inputsBridge serves the input
    // lists.
    signal.connect([this](const Tev::Data::DataMessage& message) { onPrimaryInputChanged(message); });
    inputsBridge.signal.connect([this](const Tev::Data::DataMessage& message) { onInputsChanged(message); });
}

// One object can serve all graphs because it keeps no graph of its own; each call gets the graph
// as an argument or from the message.
SyncGraphPrimaryInput& SyncGraphPrimaryInput::instance()
{
    static SyncGraphPrimaryInput behaviour;
    return behaviour;
}

bool SyncGraphPrimaryInput::accepts(const Tev::Data::BaseObject* object)
{
    return dynamic_cast<const Content::Graph*>(object) != nullptr;
}

void SyncGraphPrimaryInput::attachTo(SyncGraphPrimaryInput& behaviour, Tev::Data::BaseObject* object)
{
    behaviour.attach(object);
}

void SyncGraphPrimaryInput::attach(Tev::Data::BaseObject* object)
{
    auto* graph = dynamic_cast<Content::Graph*>(object);
    if (!graph)
        return;
    // A graph brought back by undo is offered again; one entry each is enough.
    if (!graph->primaryInput.hasListener(this))
        graph->primaryInput.addListener(this);
    if (!graph->paraminputs.hasListener(&inputsBridge))
        graph->paraminputs.addListener(&inputsBridge);
    // The null context means that attaching never changes the graph.
    sync(*graph, nullptr);
}

void SyncGraphPrimaryInput::onPrimaryInputChanged(const Tev::Data::DataMessage& message)
{
    syncParentOf(message);
}

void SyncGraphPrimaryInput::onInputsChanged(const Tev::Data::DataMessage& message)
{
    syncParentOf(message);
}

// Works for both kinds of message, as the primary input and the input list are both direct
// children of the graph.
void SyncGraphPrimaryInput::syncParentOf(const Tev::Data::DataMessage& message)
{
    Tev::Data::BaseObject* object = message.object.get();
    // Undo and redo restore the primary input along with the inputs.
    if (message.context && message.context->isReplay())
        return;
    if (auto* graph = object ? dynamic_cast<Content::Graph*>(object->parent()) : nullptr)
        sync(*graph, message.context);
}

bool SyncGraphPrimaryInput::setPrimaryInput(Content::Graph& graph, Tev::Data::ModificationContext& context,
                                            unsigned int uid)
{
    graph.primaryInput.setValue(context, uid);
    return true;
}

// Calling this again after it has written an image input's uid changes nothing, so a message
// caused by its own write ends at the early return.
void SyncGraphPrimaryInput::sync(Content::Graph& graph, Tev::Data::ModificationContext* context)
{
    Content::GraphInputsList& inputs = graph.paraminputs;
    const unsigned int current = graph.primaryInput.value();
    // Without inputs the only valid value is 0, so an already cleared uid needs no action.
    if (inputs.count() == 0) {
        if (current == 0)
            return;
        if (context) {
            setPrimaryInput(graph, *context, 0);
        } else {
            const std::string text =
                "Primary Input wrong uid: current is " + std::to_string(current) + " and must be 0\n";
            Tev::debugWarning(text.c_str(), sourcePath, 98);
        }
        return;
    }
    // With input 11 of type 4, input 12 of type 1 and current 11, the uid is found but is no image
    // input; the loop breaks and the search below picks 12.
    if (current != 0 && Tev::VGRData::Dictionary<Content::GraphInputsList>::getOrCreate(inputs)->contains(current)) {
        for (std::size_t index = 0; index < inputs.count(); ++index) {
            const Content::ParamInput& input = *inputs.elementAt(index);
            if (input.uid.value() == current) {
                if (isImageInput(input))
                    return;
                break;
            }
        }
    }
    // 0 doubles as "none found" and as the loop's stop condition, so the first image input in list
    // order wins.
    unsigned int candidate = 0;
    for (std::size_t index = 0; index < inputs.count() && candidate == 0; ++index) {
        if (isImageInput(*inputs.elementAt(index)))
            candidate = inputs.elementAt(index)->uid.value();
    }
    // A graph that has inputs but no image input keeps its present value, even if that uid is not
    // in the list.
    if (candidate == 0)
        return;
    if (context) {
        setPrimaryInput(graph, *context, candidate);
    } else {
        const std::string text = "Primary Input wrong uid must be " + std::to_string(candidate) + "in graph :" +
                                 PkgUrl::fromObject(&graph).toStdString() + "\n";
        Tev::debugWarning(text.c_str(), sourcePath, 145);
    }
}

} // namespace Tev::VGRDataControl::Behavior
