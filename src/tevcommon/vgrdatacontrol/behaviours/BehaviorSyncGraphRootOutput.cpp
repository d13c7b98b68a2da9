/*
 * Compares the uids of a graph's outputs with the uids its root's records point at, and handles
 * each output left without a record. Attaching a graph runs the comparison with no context, so
 * gaps are only logged; a later change of the root's disabled flag runs it with that change's
 * context, so gaps are filled. Both paths end in sync, which leaves a disabled root alone.
 */
#include "vgrdatacontrol/behaviours/BehaviorSyncGraphRootOutput.h"

#include "image/core/DebugListener.h"
#include "vgrdata/content/Graph.h"
#include "vgrdatacontrol/packages/PkgUrl.h"

#include <algorithm>
#include <string>
#include <vector>

namespace Tev::VGRDataControl::Behavior {

namespace Content = Tev::VGRData::Content;

SyncGraphRootOutput::SyncGraphRootOutput()
{
    // One connection is enough for all graphs, because the message carries the attribute that
    // changed and the root is found from it.
    signal.connect([this](const Tev::Data::DataMessage& message) { onDisabledChanged(message); });
}

SyncGraphRootOutput& SyncGraphRootOutput::instance()
{
    static SyncGraphRootOutput behaviour;
    return behaviour;
}

bool SyncGraphRootOutput::accepts(const Tev::Data::BaseObject* object)
{
    return dynamic_cast<const Content::Graph*>(object) != nullptr;
}

void SyncGraphRootOutput::attachTo(SyncGraphRootOutput& behaviour, Tev::Data::BaseObject* object)
{
    behaviour.attach(object);
}

void SyncGraphRootOutput::attach(Tev::Data::BaseObject* object)
{
    auto* graph = dynamic_cast<Content::Graph*>(object);
    if (!graph)
        return;
    // A graph brought back by undo is offered again; one entry is enough.
    if (!graph->root.disabled.hasListener(this))
        graph->root.disabled.addListener(this);
    sync(graph->root, nullptr);
}

void SyncGraphRootOutput::onDisabledChanged(const Tev::Data::DataMessage& message)
{
    Tev::Data::BaseObject* attribute = message.object.get();
    // Undo and redo restore the root outputs along with the flag.
    if (message.context && message.context->isReplay())
        return;
    // The flag is a direct child of its root, so one step up the tree leads from the message to
    // the root.
    if (auto* root = attribute ? dynamic_cast<Content::Root*>(attribute->parent()) : nullptr)
        sync(*root, message.context);
}

void SyncGraphRootOutput::sync(Content::Root& root, Tev::Data::ModificationContext* context)
{
    if (root.disabled.value())
        return;
    auto* graph = dynamic_cast<Content::Graph*>(root.parent());
    if (!graph)
        return;
    // With records for 3 and 5 and graph outputs 3, 5 and 9, only 9 gets a new record, placed
    // after the existing ones. Records whose uid matches no graph output are not removed here.
    std::vector<unsigned int> present;
    for (std::size_t index = 0; index < root.rootOutputs.count(); ++index)
        present.push_back(root.rootOutputs.elementAt(index)->output.value());
    for (std::size_t index = 0; index < graph->graphOutputs.count(); ++index) {
        const unsigned int uid = graph->graphOutputs.elementAt(index)->uid.value();
        if (std::find(present.begin(), present.end(), uid) != present.end())
            continue;
        if (context) {
            root.rootOutputs.append(*context, Content::RootOutput::create(uid, 0, 0, std::string(), true));
        } else {
            const std::string text = "Root Output Missing for " + std::to_string(uid) + " graph ouput in graph " +
                                     PkgUrl::fromObject(graph).toStdString() + "\n";
            Tev::debugWarning(text.c_str(), "tevcommon/vgrdatacontrol/src/behavior/behaviorsyncgraphrootoutput", 111);
        }
    }
}

} // namespace Tev::VGRDataControl::Behavior
