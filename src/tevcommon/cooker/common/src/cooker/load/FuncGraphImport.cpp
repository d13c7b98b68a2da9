// The front end's import of function graphs (dynamic parameter values and
// package function bodies) and of the package functions instance nodes call.
#include "cooker/HandleImpl.h"

#include "cooker/load/FrontEndText.h"

#include "image/core/DebugListener.h"
#include "vgrdata/content/FuncGraph.h"
#include "vgrdata/content/Function.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/library/Function.h"
#include "vgrdata/library/Parameter.h"
#include "vgrdatacontrol/packages/PkgUrl.h"

#include <algorithm>

namespace Tev::Cooker::Detail {

using namespace Tev::VGRData::Content;
using Tev::VGRDataControl::PkgUrl;

namespace {

using FrontEnd::detail;
using FrontEnd::kSourceFile;
using FrontEnd::tr;

constexpr uint32_t kInstanceFunction = 25;
// Both ends belong to the range: importFuncGraph reports the input name of a node whose function
// type is 5 or 14, but not of one with 4 or 15.
constexpr uint32_t kFirstGetFunction = 5;
constexpr uint32_t kLastGetFunction = 14;

// The single package function a URL names; null for anything else. A URL
// without a dependency names an item of the package that holds the context.
Function* resolveFunction(Tev::Data::BaseObject* urlContext, const QString& url)
{
    Tev::Data::BaseObject* package = Tev::Data::findAncestor<Package>(urlContext);
    // Without a package above the context, the URL is resolved against the context itself.
    const PkgUrl::ObjectRefs objects = PkgUrl::resolve(package != nullptr ? package : urlContext, url);
    // A URL that matches several objects counts as unresolved, just like one that matches none or
    // names something other than a function.
    return objects.size() == 1 ? dynamic_cast<Function*>(objects.front().get()) : nullptr;
}

// Restores the parameter scope that a function body must not report to.
class ScopeSuspension {
public:
    // Whether a scope was open is recorded once, here, so that the destructor resumes exactly when
    // this constructor suspended, whatever the stack looks like by then.
    explicit ScopeSuspension(BridgeScopeStack& scopes) : m_scopes(scopes), m_active(scopes.innermost() != nullptr)
    {
        if (m_active)
            m_scopes.suspend();
    }
    ~ScopeSuspension()
    {
        if (m_active)
            m_scopes.resume();
    }
    // A copy would resume the same scope a second time.
    ScopeSuspension(const ScopeSuspension&) = delete;
    ScopeSuspension& operator=(const ScopeSuspension&) = delete;

private:
    BridgeScopeStack& m_scopes;
    bool m_active;
};

} // namespace

// Works in two passes: the first creates the nodes in document order and imports the package
// functions they call, the second links the connections, which may point to nodes further down the
// list. Returns null when no root is found; broken connections or unknown functions alone do not
// make it fail. The owner is the structure the graph hangs from, and only serves to name the
// parameter and graph in messages when the root is missing.
FuncGraphSPtr HandleImpl::importFuncGraph(Tev::Data::BaseObject* urlContext, FuncGraph& content, IntermStruct* owner)
{
    auto graph = std::make_shared<FuncGraphStruct>(owner);
    const size_t count = content.paramNodes.count();
    const uint32_t rootUid = content.rootnode.value();
    // byUid, the root, the constants' owners and the connection sources all keep addresses of list
    // elements. Room for every node is therefore taken up front; growing the list beyond it would
    // leave those pointers dangling.
    graph->nodes.reserve(count);
    std::vector<FuncNodeStruct*> byUid;
    byUid.reserve(count);

    for (size_t i = 0; i < count; ++i) {
        FuncNode* source = content.paramNodes.elementAt(i);
        FuncNodeStruct& node = graph->nodes.emplace_back();
        byUid.push_back(&node);
        node.owner = graph.get();
        node.uid = source->uid.value();
        node.index = static_cast<int32_t>(i);
        const auto description =
            m_context.functions().findByIdentifier(QString::fromStdString(source->function.value()));
        node.function = description.get();
        // An unknown function does not stop the import: the node stays in the graph with a null
        // function, so each later step tests the pointer first.
        if (node.function == nullptr)
            Tev::debugError("Cooker/FuncGraph: Unknown function", kSourceFile, __LINE__);
        node.type = source->type.value();

        node.connections.reserve(source->connections.count());
        for (size_t c = 0; c < source->connections.count(); ++c) {
            const Connection* connection = source->connections.elementAt(c);
            // The source pointer stays null until the second pass finds the node with this uid.
            node.connections.push_back({connection->identifier.value().c_str(), connection->connRef.value(), nullptr});
        }
        // Connections end up ordered by name, and those with equal names keep their document
        // order.
        std::stable_sort(node.connections.begin(), node.connections.end(),
                         [](const FuncConnection& a, const FuncConnection& b) { return textLess(a.name, b.name); });

        // Only the first constant is read, and only for a function whose description declares a
        // data type. A constant that cannot be converted leaves node.data null.
        if (source->funcDatas.count() > 0 && node.function != nullptr && node.function->dataType != 0) {
            ParamPtr data(new ParamStruct);
            data->owner = &node;
            data->kind = convertConstant(source->funcDatas.elementAt(0)->constantValue, data->value);
            if (data->kind != KindNone)
                node.data = data;
        }

        // For an instance node, the constant is the URL of the called function. The canonical form
        // is written back into the node's own copy of the text, not into the package content.
        if (node.function != nullptr && node.function->type == kInstanceFunction) {
            // Package-relative function URLs become canonical before anything
            // is compiled, so every caller of a function shares one entry.
            std::string* text = node.data ? std::get_if<std::string>(&node.data->value) : nullptr;
            // A missing or non-text constant gives an empty URL, which skips both steps below.
            // That is also why text can be dereferenced there without another test.
            QString url = text != nullptr ? QString::fromStdString(*text) : QString();
            if (!url.isEmpty() && !PkgUrl::hasDependency(url)) {
                if (Function* function = resolveFunction(urlContext, url)) {
                    url = PkgUrl::fromObject(function);
                    *text = url.toStdString();
                }
            }
            // The URL is looked up first, so a second call to the same function does not resolve
            // it again. A URL that already has a dependency arrives here as it was written.
            if (!url.isEmpty() && m_functionsByUrl.count(url) == 0) {
                if (Function* function = resolveFunction(urlContext, url))
                    importFunction(*function);
            }
            const auto found = m_functionsByUrl.find(url);
            // The called function's type replaces the one stored in the node, and becomes 0 when
            // the function could not be found. In a recursive call the entry already carries its
            // type, because importFunction sets it before listing the function.
            node.type = found != m_functionsByUrl.end() ? found->second->type : 0;
        }

        // Tells the parameter scopes which input this node reads by name. While a function body is
        // imported, importFunction has suspended the scope that was open.
        if (node.function != nullptr && node.function->type >= kFirstGetFunction &&
            node.function->type <= kLastGetFunction && node.data && node.data->kind == TypeString)
            m_bridgeScopes.useName(std::get<std::string>(node.data->value));

        if (node.uid == rootUid)
            graph->root = &node;
    }

    // Sorting waits until all nodes exist and their uids are set, as the binary search below
    // depends on the order.
    std::sort(byUid.begin(), byUid.end(),
              [](const FuncNodeStruct* a, const FuncNodeStruct* b) { return a->uid < b->uid; });
    for (FuncNodeStruct& node : graph->nodes) {
        for (FuncConnection& connection : node.connections) {
            // lower_bound gives the first uid that is not smaller, so the match has to be checked.
            // With uids 3, 7 and 9, a connection to 8 lands on 9, is reported and keeps its null
            // source.
            auto it = std::lower_bound(byUid.begin(), byUid.end(), connection.sourceUid,
                                       [](const FuncNodeStruct* candidate, uint32_t uid) { return candidate->uid < uid; });
            if (it != byUid.end() && (*it)->uid == connection.sourceUid)
                connection.source = *it;
            else
                Tev::debugError("Cooker/FuncGraph: Invalid connection.", kSourceFile, __LINE__);
        }
    }

    if (graph->root != nullptr)
        return graph;
    // Nodes with a non-zero root uid that matches none of them leave only a debug line. With
    // rootUid 0, or with no nodes at all, the user gets the warning below: an empty graph with
    // root 5 is reported as an empty dynamic parameter.
    if (count > 0 && rootUid != 0) {
        Tev::debugError("Cooker/FuncGraph: Root node not found", kSourceFile, __LINE__);
        return nullptr;
    }
    // Either search may come back null, so both names have a replacement text.
    const ParamStruct* param = findOwnerParam(owner);
    const GraphStruct* ownerGraph = findOwnerGraph(owner);
    const QString paramName = param != nullptr && param->desc != nullptr ? param->desc->identifier
                                                                          : tr("unknown parameter");
    const QString graphUrl = ownerGraph != nullptr ? ownerGraph->url : tr("unknown graph");
    const QString headline = count > 0 ? tr("No root node defined:") : tr("Dynamic parameter is empty:");
    m_context.errors().addError(Errors::Entry(Errors::Warning, Errors::FunctionGraph,
                                              headline + detail("Parameter:", paramName) +
                                                  detail("From Graph:", graphUrl)));
    return nullptr;
}

// Returns the one shared entry for the function's URL. During a recursive call that entry may
// still lack its graph, and it keeps a null graph when the function holds no function graph or its
// body has no root.
std::shared_ptr<FunctionStruct> HandleImpl::importFunction(Function& function)
{
    // Get nodes of a function body read the caller's inputs, not the names of
    // the parameter being imported.
    ScopeSuspension suspension(m_bridgeScopes);
    const QString url = PkgUrl::fromObject(&function);
    const auto known = m_functionsByUrl.find(url);
    if (known != m_functionsByUrl.end())
        return known->second;

    auto imported = std::make_shared<FunctionStruct>();
    imported->url = url;
    imported->type = function.type.value();
    // Listed before its body is read: a body that calls its own function,
    // directly or through others, finds it here instead of importing it again
    // without end. The compiler refuses such calls.
    m_functionsByUrl.emplace(url, imported);
    if (auto* body = dynamic_cast<FuncGraph*>(function.paramValue.held()))
        imported->graph = importFuncGraph(&function, *body, imported.get());
    return imported;
}

} // namespace Tev::Cooker::Detail
