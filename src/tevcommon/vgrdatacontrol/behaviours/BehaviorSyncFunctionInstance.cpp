/*
 * Keeps a function instance node's connections in line with the inputs of the function it
 * instances. On attach the node's URL is resolved to a function, the function's input list is
 * hooked and the input identifiers are copied in order. When the list changes, the same changes
 * are replayed on that copy, which still knows the identifiers of inputs already gone. Connections
 * carrying such an identifier are collected first and erased afterwards, within the modification
 * that delivered the message.
 */
#include "vgrdatacontrol/behaviours/BehaviorSyncFunctionInstance.h"

#include "vgrdata/content/FuncGraph.h"
#include "vgrdata/content/Function.h"
#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/behaviours/BehaviorRetrieveDependencies.h"
#include "vgrdatacontrol/utilities/ChangeListReplay.h"
#include "vgrdatacontrol/packages/PkgUrl.h"

#include <vector>

namespace Tev::VGRDataControl::Behavior {

namespace Content = Tev::VGRData::Content;

SyncFunctionInstance::SyncFunctionInstance()
{
    m_inputsListener.signal.connect([this](const Tev::Data::DataMessage& message) { onInputsChanged(message); });
}

SyncFunctionInstance::~SyncFunctionInstance() = default;

bool SyncFunctionInstance::accepts(const Tev::Data::BaseObject* object)
{
    return isFunctionInstanceNode(object);
}

void SyncFunctionInstance::attach(Tev::Data::BaseObject* object, Tev::Data::ModificationContext*)
{
    auto* node = dynamic_cast<Content::FuncNode*>(object);
    if (!node)
        return;
    m_node = node;
    // Cleared before the early returns below, so a node whose URL cannot be followed has no
    // function and onInputsChanged returns at once.
    m_function.reset();
    m_inputIdentifiers.clear();
    if (node->funcDatas.count() == 0)
        return;
    const auto* url =
        dynamic_cast<const Content::ConstantValueString*>(node->funcDatas.elementAt(0)->constantValue.held());
    if (!url)
        return;
    auto* packages = Tev::Data::findAncestor<Content::PackagesList>(node);
    if (!packages)
        return;
    const PkgUrl::ObjectRefs objects = PkgUrl::resolve(packages, QString::fromStdString(url->value()));
    // A URL that resolves to nothing, to several objects or to something other than a function
    // leaves the behaviour idle.
    auto* function = objects.size() == 1 ? dynamic_cast<Content::Function*>(objects.front().get()) : nullptr;
    if (!function)
        return;
    m_function = function;
    function->paraminputs.addListener(&m_inputsListener);
    // The copy must match the list position by position, since later change runs address it by
    // index.
    for (std::size_t index = 0; index < function->paraminputs.count(); ++index)
        m_inputIdentifiers.push_back(function->paraminputs.elementAt(index)->identifier.value());
}

void SyncFunctionInstance::onInputsChanged(const Tev::Data::DataMessage& message)
{
    Content::Function* function = m_function.get();
    Content::FuncNode* node = m_node.get();
    if (!function || !node)
        return;
    auto& inputs = function->paraminputs;
    std::vector<Content::Connection*> doomed;
    ReplayHooks<std::string, Content::ParamInput*> hooks;
    // A missing input still yields an empty string, so the copy keeps its length and the following
    // indexes stay right.
    hooks.create = [](Content::ParamInput* input, int) { return input ? input->identifier.value() : std::string(); };
    // Only collects: the removed input's identifier comes from the copy, and the node is left
    // untouched while the replay runs.
    hooks.remove = [node, &doomed](std::string& identifier, int) {
        for (std::size_t index = 0; index < node->connections.count(); ++index) {
            Content::Connection* connection = node->connections.elementAt(index);
            if (connection->identifier.value() == identifier)
                doomed.push_back(connection);
        }
    };
    replayChangeList<std::string, Content::ParamInput*>(
        message.changeSet.runs(),
        [&inputs](int index) {
            return index >= 0 && std::size_t(index) < inputs.count() ? inputs.elementAt(std::size_t(index)) : nullptr;
        },
        0, m_inputIdentifiers, hooks);
    // Undo and redo bring the removed connections back or take them away
    // again themselves.
    if (!message.context || message.context->isReplay())
        return;
    // The index is looked up anew for each connection because every erase shifts those behind it.
    // With connections A, B, C and A and C doomed, C has moved from index 2 to 1 once A is gone.
    for (Content::Connection* connection : doomed) {
        for (std::size_t index = 0; index < node->connections.count(); ++index) {
            if (node->connections.elementAt(index) == connection) {
                node->connections.erase(*message.context, index, 1);
                break;
            }
        }
    }
}

} // namespace Tev::VGRDataControl::Behavior
