/*
 * Translates between content objects and two forms of URL, and reads, sets and creates the basic
 * data of content items. For string URLs, objectQuery writes the query items that resolveByKind
 * and its helpers read back, so a key or type name changed on one side must change on the other.
 * objectFromUrl starts at a candidate content item and descends by uid, name or position. QUrls go
 * through BoxUrlCodec, which needs the packages manager; the component holds that weakly and
 * answers empty once it is gone.
 */
#include "vgrdatacontrol/component/VGRDataComponent.h"

#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/ContentLookups.h"
#include "vgrdata/content/ContentSupport.h"
#include "vgrdata/content/Dictionary.h"
#include "vgrdata/content/FuncGraph.h"
#include "vgrdata/content/Function.h"
#include "vgrdata/content/FxMap.h"
#include "vgrdata/content/GUIObject.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Group.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/Resource.h"
#include "vgrdata/content/ResourceScene.h"
#include "vgrdatacontrol/packages/BoxUrlCodec.h"
#include "vgrdatacontrol/packages/PackageUidsDictionary.h"
#include "vgrdatacontrol/packages/PkgUrl.h"

#include <map>

namespace Tev::VGRDataControl {

using Tev::Data::BaseObject;
using Tev::VGRData::Dictionary;
using namespace Tev::VGRData::Content;

namespace {

using Query = std::map<QString, QString>;

QString number(unsigned int value)
{
    return QString::number(value);
}

QString text(const Tev::Data::Attribute<std::string>& attribute)
{
    return QString::fromStdString(attribute.value());
}

// The query items that name the object inside its content item; false for
// an object of no known kind.
bool objectQuery(BaseObject* object, Query& query)
{
    if (auto* node = dynamic_cast<CompNode*>(object)) {
        query[QStringLiteral("typeParam")] = QStringLiteral("CompNodeType");
        query[QStringLiteral("compNodeUidParam")] = number(node->uid.value());
        return true;
    }
    if (auto* output = dynamic_cast<CompOutput*>(object)) {
        query[QStringLiteral("typeParam")] = QStringLiteral("CompOutputType");
        query[QStringLiteral("compOutputUidParam")] = number(output->uid.value());
        // The output is searched for within its node on the way back, so the node's uid has to go
        // along with the output's own.
        if (CompNode* holder = findParentCompNode(object))
            query[QStringLiteral("compNodeUidParam")] = number(holder->uid.value());
        return true;
    }
    if (auto* output = dynamic_cast<GraphOutput*>(object)) {
        query[QStringLiteral("typeParam")] = QStringLiteral("GraphOutputType");
        query[QStringLiteral("graphOutputUidParam")] = number(output->uid.value());
        return true;
    }
    if (auto* node = dynamic_cast<FuncNode*>(object)) {
        // A function node sits either in the value of a parameter or directly in a function. The
        // parameter is tested first and decides which of the two URL types is written.
        Parameter* parameter = findParentParameter(object);
        if (!parameter) {
            // Returns before any item is written, so the query stays empty and the caller treats
            // the object as having no query.
            if (!findParentFunction(object))
                return false;
            query[QStringLiteral("typeParam")] = QStringLiteral("FuncNodeType");
            query[QStringLiteral("funcNodeUidParam")] = number(node->uid.value());
            return true;
        }
        // Node 7 in parameter "p" of comp node 3 gives compNodeUidParam=3, parameterNameParam=p
        // and nodeUidParam=7. Without a comp node that key is left out, and
        // resolveDynamicParamNode then looks among the graph's base parameters.
        query[QStringLiteral("typeParam")] = QStringLiteral("DynamicParamNodeType");
        if (CompNode* holder = findParentCompNode(object))
            query[QStringLiteral("compNodeUidParam")] = number(holder->uid.value());
        // Present only for a parameter inside FX-map data; its presence sends the reader to that
        // data instead of to the node's own parameters.
        if (FxMapData* data = findParentFxMapData(object))
            query[QStringLiteral("paramGraphDataUidParam")] = number(data->uid.value());
        query[QStringLiteral("parameterNameParam")] = text(parameter->name);
        query[QStringLiteral("nodeUidParam")] = number(node->uid.value());
        return true;
    }
    if (auto* node = dynamic_cast<FxMapNode*>(object)) {
        query[QStringLiteral("typeParam")] = QStringLiteral("ParamNodeType");
        if (CompNode* holder = findParentCompNode(object))
            query[QStringLiteral("compNodeUidParam")] = number(holder->uid.value());
        query[QStringLiteral("nodeUidParam")] = number(node->uid.value());
        return true;
    }
    // A GUI object may lie in a graph, a function, an FX map or a parameter's value graph. The
    // optional items written here are what resolveGuiObject uses to tell these places apart.
    if (auto* gui = dynamic_cast<GUIObject*>(object)) {
        query[QStringLiteral("typeParam")] = QStringLiteral("GUIObjectType");
        query[QStringLiteral("GuiObjectUidParam")] = number(gui->uid.value());
        if (Parameter* parameter = findParentParameter(object))
            query[QStringLiteral("parameterNameParam")] = text(parameter->name);
        CompNode* holder = findParentCompNode(object);
        if (FxMapData* data = findParentFxMapData(object)) {
            if (holder)
                query[QStringLiteral("compNodeUidParam")] = number(holder->uid.value());
            query[QStringLiteral("paramGraphDataUidParam")] = number(data->uid.value());
        } else if (holder) {
            query[QStringLiteral("compNodeUidParam")] = number(holder->uid.value());
        }
        return true;
    }
    // A UV-set map is addressed by the scene material name of its entry and its position in that
    // entry's list, not by a uid: the third map gets index 2.
    if (auto* map = dynamic_cast<UVSetMaterialMap*>(object)) {
        query[QStringLiteral("typeParam")] = QStringLiteral("UVSetMaterialMapType");
        SceneMaterialMapEntry* entry = findParentSceneMaterialMapEntry(object);
        std::size_t position = 0;
        if (entry) {
            for (std::size_t index = 0; index < entry->uvSetMaterialMapList.count(); ++index) {
                if (entry->uvSetMaterialMapList.elementAt(index) == map) {
                    position = index;
                    break;
                }
            }
            query[QStringLiteral("SceneMaterialMapNameType")] = text(entry->sceneMaterialName);
        }
        query[QStringLiteral("UVSetMaterialMapIndexParam")] = QString::number(position);
        return true;
    }
    return false;
}

// Kinds for which the URL needs no query item. Content counts only when its parent is a package,
// that is, as the package's root content. The object must not be null, because its parent is read.
bool addressedByPathAlone(BaseObject* object)
{
    return dynamic_cast<Package*>(object) || dynamic_cast<Group*>(object) || dynamic_cast<Resource*>(object) ||
           dynamic_cast<Graph*>(object) || dynamic_cast<Function*>(object) ||
           (dynamic_cast<Content*>(object) && dynamic_cast<Package*>(object->parent()));
}

// Finds an element by uid through the dictionary of the list. Callers pass the result to Found::of
// or test it, so null stands for no such element.
template <class L>
typename L::ElementType* findIn(L& list, unsigned int uid)
{
    return Dictionary<L>::getOrCreate(list)->find(uid);
}

// Null when the value holds something other than a function graph, or nothing; callers take that
// as a parameter without nodes to search.
FuncGraph* funcGraphOf(ParamValue& value)
{
    return dynamic_cast<FuncGraph*>(value.held());
}

// Accepts a null node, and gives null for a node that is not a filter or has no parameter graph.
// Only the first graph of the list is considered.
FxMapGraph* firstFxMap(CompNode* node)
{
    CompFilter* filter = node ? node->compImplementation.compFilter() : nullptr;
    if (!filter || filter->paramsGraphs.count() == 0)
        return nullptr;
    return filter->paramsGraphs.elementAt(0);
}

template <class L>
Parameter* parameterIn(L& parameters, const std::string& name)
{
    return Dictionary<L>::getOrCreate(parameters)->find(name);
}

// The named parameter of a node's implementation: a filter, an instance or
// an input bridge.
Parameter* implementationParameter(CompNode* node, const std::string& name)
{
    // The first implementation kind that is present settles the search: a name missing there gives
    // null, without trying the other kinds.
    CompImplementation& implementation = node->compImplementation;
    if (CompFilter* filter = implementation.compFilter())
        return parameterIn(filter->parameters, name);
    if (CompInstance* instance = implementation.compInstance())
        return parameterIn(instance->parameters, name);
    if (CompInputBridge* bridge = implementation.compInputBridge())
        return parameterIn(bridge->parameters, name);
    return nullptr;
}

// Reads typed values from one URL segment. It keeps a reference to the segment, so the parsed
// segments must outlive it, as they do in objectFromUrl.
class QueryReader {
public:
    explicit QueryReader(const PkgUrl::Segment& segment) : m_segment(segment) {}

    bool has(const char* key) const { return m_segment.hasQueryItem(QLatin1String(key)); }
    QString value(const char* key) const
    {
        QString result;
        m_segment.queryItem(QLatin1String(key), result);
        return result;
    }
    // Text that does not read as an unsigned number gives 0: "12" gives 12, while "abc" and "-1"
    // give 0 with ok set to false. Callers that must tell a real 0 from a failure pass ok or ask
    // has().
    unsigned int uid(const char* key, bool* ok = nullptr) const
    {
        bool read = false;
        const unsigned int result = value(key).toUInt(&read);
        if (ok)
            *ok = read;
        return read ? result : 0u;
    }

private:
    const PkgUrl::Segment& m_segment;
};

// Resolution outcome: an object, nothing found (try the fallback), or none.
struct Found {
    enum State { Object, NothingFound, None } state = NothingFound;
    BaseObject* object = nullptr;

    // A null lookup result turns into NothingFound, which lets objectFromUrl fall back to the sole
    // candidate. none() is for cases where that fallback must not happen, and ends in a null
    // answer.
    static Found of(BaseObject* object) { return object ? Found{Object, object} : Found{NothingFound, nullptr}; }
    static Found none() { return Found{None, nullptr}; }
};

// Narrows the place step by step: a function's value graph, then the graph itself, then the FX map
// or a parameter of one node. Without a readable GUI object uid it gives up at once with
// NothingFound.
Found resolveGuiObject(BaseObject* candidate, const QueryReader& query)
{
    bool read = false;
    const unsigned int uid = query.uid("GuiObjectUidParam", &read);
    if (!query.has("GuiObjectUidParam") || !read)
        return {};
    if (auto* function = dynamic_cast<Function*>(candidate)) {
        FuncGraph* graph = funcGraphOf(function->paramValue);
        return graph ? Found::of(findIn(graph->GUIObjects, uid)) : Found{};
    }
    auto* graph = dynamic_cast<Graph*>(candidate);
    if (!graph)
        return {};
    // A missing or unreadable node uid reads as 0 and means that the object lies directly in the
    // graph, so 0 cannot name a node here.
    const unsigned int nodeUid = query.uid("compNodeUidParam");
    if (nodeUid == 0)
        return Found::of(findIn(graph->GUIObjects, uid));
    // The URL names a node that the graph does not have, so the answer is None and the graph is
    // not offered in its place.
    CompNode* node = findIn(graph->compNodes, nodeUid);
    if (!node)
        return Found::none();
    const std::string parameterName = query.value("parameterNameParam").toStdString();
    const unsigned int dataUid = query.uid("paramGraphDataUidParam");
    // No parameter name, or a data uid, points into the FX map. With data uid 5 and name "p", the
    // value graph of parameter "p" in data 5 is searched first; if any step of that fails, the
    // search goes on among the FX map's own GUI objects.
    if (parameterName.empty() || dataUid != 0) {
        FxMapGraph* fxMap = firstFxMap(node);
        if (dataUid != 0 && fxMap) {
            if (FxMapData* data = findIn(fxMap->paramsGraphDatas, dataUid)) {
                if (Parameter* parameter = parameterIn(data->parameters, parameterName)) {
                    if (FuncGraph* values = funcGraphOf(parameter->paramValue)) {
                        if (GUIObject* found = findIn(values->GUIObjects, uid))
                            return Found::of(found);
                    }
                }
            }
        }
        return fxMap ? Found::of(findIn(fxMap->GUIObjects, uid)) : Found{};
    }
    // Reached only with a parameter name and no data uid: the object belongs to the value graph of
    // one of the node's own parameters.
    Parameter* parameter = implementationParameter(node, parameterName);
    if (!parameter)
        return Found::none();
    FuncGraph* values = funcGraphOf(parameter->paramValue);
    return values ? Found::of(findIn(values->GUIObjects, uid)) : Found{};
}

// Finds the parameter first, then the node in its value graph. The parameter is sought in FX-map
// data, in the node's implementation or in the graph's base parameters, depending on which keys
// the query has. Presence of a key decides here, not a uid other than 0 as in resolveGuiObject.
Found resolveDynamicParamNode(Graph* graph, const QueryReader& query)
{
    const std::string parameterName = query.value("parameterNameParam").toStdString();
    Parameter* parameter = nullptr;
    if (query.has("compNodeUidParam")) {
        CompNode* node = findIn(graph->compNodes, query.uid("compNodeUidParam"));
        if (!node)
            return Found::none();
        if (query.has("paramGraphDataUidParam")) {
            FxMapGraph* fxMap = firstFxMap(node);
            FxMapData* data = fxMap ? findIn(fxMap->paramsGraphDatas, query.uid("paramGraphDataUidParam")) : nullptr;
            parameter = data ? parameterIn(data->parameters, parameterName) : nullptr;
        } else {
            parameter = implementationParameter(node, parameterName);
        }
    } else {
        parameter = parameterIn(graph->baseParameters, parameterName);
    }
    // A missing parameter ends the search with None, whereas a parameter without a function graph,
    // or a graph without the node, still allows the fallback.
    if (!parameter)
        return Found::none();
    FuncGraph* values = funcGraphOf(parameter->paramValue);
    return values ? Found::of(findIn(values->paramNodes, query.uid("nodeUidParam"))) : Found{};
}

Found resolveByKind(BaseObject* candidate, const QueryReader& query)
{
    // The first three types are handled before the cast to Graph, because their candidate can be a
    // function or a resource scene; the types after it all need a graph.
    const QString type = query.value("typeParam");
    if (type == QLatin1String("FuncNodeType")) {
        auto* function = dynamic_cast<Function*>(candidate);
        FuncGraph* graph = function ? funcGraphOf(function->paramValue) : nullptr;
        return graph ? Found::of(findIn(graph->paramNodes, query.uid("funcNodeUidParam"))) : Found{};
    }
    if (type == QLatin1String("UVSetMaterialMapType")) {
        auto* scene = dynamic_cast<ResourceScene*>(candidate);
        if (!scene)
            return {};
        const std::string name = query.value("SceneMaterialMapNameType").toStdString();
        for (std::size_t index = 0; index < scene->sceneMaterialMap.count(); ++index) {
            SceneMaterialMapEntry* entry = scene->sceneMaterialMap.elementAt(index);
            // The first entry with the right name decides: if the position lies beyond its list,
            // the search stops there and does not try later entries.
            if (entry->sceneMaterialName.value() != name)
                continue;
            const std::size_t position = query.uid("UVSetMaterialMapIndexParam");
            if (position < entry->uvSetMaterialMapList.count())
                return Found::of(entry->uvSetMaterialMapList.elementAt(position));
            return {};
        }
        return {};
    }
    if (type == QLatin1String("GUIObjectType"))
        return resolveGuiObject(candidate, query);
    auto* graph = dynamic_cast<Graph*>(candidate);
    if (!graph)
        return {};
    if (type == QLatin1String("CompNodeType"))
        return Found::of(findIn(graph->compNodes, query.uid("compNodeUidParam")));
    if (type == QLatin1String("CompOutputType")) {
        CompNode* node = findIn(graph->compNodes, query.uid("compNodeUidParam"));
        // A missing node gives NothingFound here, so a sole graph candidate is returned instead;
        // ParamNodeType below answers None in the same situation.
        if (!node)
            return {};
        const unsigned int uid = query.uid("compOutputUidParam");
        for (std::size_t index = 0; index < node->compOutputs.count(); ++index) {
            if (node->compOutputs.elementAt(index)->uid.value() == uid)
                return Found::of(node->compOutputs.elementAt(index));
        }
        return {};
    }
    if (type == QLatin1String("GraphOutputType"))
        return Found::of(findIn(graph->graphOutputs, query.uid("graphOutputUidParam")));
    if (type == QLatin1String("DynamicParamNodeType"))
        return resolveDynamicParamNode(graph, query);
    if (type == QLatin1String("ParamNodeType")) {
        CompNode* node = findIn(graph->compNodes, query.uid("compNodeUidParam"));
        if (!node)
            return Found::none();
        FxMapGraph* fxMap = firstFxMap(node);
        return fxMap ? Found::of(findIn(fxMap->paramsGraphNodes, query.uid("nodeUidParam"))) : Found{};
    }
    return {};
}

} // namespace

VGRDataComponent::VGRDataComponent(const PackagesListManager::SPtr& manager) : m_manager(manager)
{
}

VGRDataComponent::~VGRDataComponent()
{
    m_manager.clear();
}

// A graph that is detached from its root does not count, nor does a null box.
bool VGRDataComponent::isGraph(const ObjectBox& object) const
{
    return object && object->isAttachedToRoot() && dynamic_cast<Graph*>(object.get());
}

// Takes the path from PkgUrl and adds the query items one at a time. The map is sorted by key, so
// the items are added in the same order each time. `known` reports on the object's kind only: it
// can be true although the URL is empty.
QString VGRDataComponent::urlFromObject(const ObjectBox& object, bool* known) const
{
    if (!object) {
        if (known)
            *known = false;
        return {};
    }
    bool isKnown = true;
    QString url = PkgUrl::fromObject(object.get());
    Query query;
    if (objectQuery(object.get(), query)) {
        for (const auto& [key, value] : query) {
            QString result;
            // The URL is replaced only on success, so an item that cannot be set is left out and
            // the earlier ones stay.
            if (!url.isEmpty() && PkgUrl::setQueryItem(url, key, value, result))
                url = result;
        }
    } else {
        isKnown = addressedByPathAlone(object.get());
    }
    if (known)
        *known = isKnown;
    return url;
}

// Only the first candidate is searched. The fallback returns a candidate itself, and only when it
// is the sole one and a graph or a function; with two candidates a failed search gives null.
BaseObject* VGRDataComponent::objectFromUrl(const QList<ObjectBox>& candidates, const QString& url) const
{
    const auto fallback = [&candidates]() -> BaseObject* {
        if (candidates.size() != 1 || !candidates.front())
            return nullptr;
        BaseObject* only = candidates.front().get();
        return dynamic_cast<Graph*>(only) || dynamic_cast<Function*>(only) ? only : nullptr;
    };
    PkgUrl::Segments segments;
    // The order counts: parse fills the segments, so the test for an empty list has to follow it,
    // and back() below relies on that test.
    if (candidates.isEmpty() || !PkgUrl::lastSegmentHasQuery(url) || !PkgUrl::parse(url, segments) ||
        segments.empty())
        return fallback();
    BaseObject* candidate = candidates.front().get();
    if (!candidate)
        return fallback();
    const Found found = resolveByKind(candidate, QueryReader(segments.back()));
    if (found.state == Found::None)
        return nullptr;
    if (found.state == Found::Object)
        return found.object;
    return fallback();
}

DataComponent::ObjectBox VGRDataComponent::findByUid(BaseObject* root, unsigned int uid) const
{
    // A group answers for itself before its content, and the first match in list order wins. The
    // qualified call is needed because the member function of the same name hides the free one.
    if (auto* group = dynamic_cast<Group*>(root)) {
        if (group->uid().value() == uid)
            return ObjectBox(root);
        for (std::size_t index = 0; index < group->content.count(); ++index) {
            ObjectBox found = Tev::VGRDataControl::findByUid(group->content.at(index), uid);
            if (found)
                return found;
        }
        return {};
    }
    // Anything but a group is compared by its own uid only; nothing below it is searched.
    auto* item = dynamic_cast<ContentObjectBase*>(root);
    if (item && item->uid().value() == uid)
        return ObjectBox(root);
    return {};
}

// Gives 0 for null and for objects that are not content items, so 0 does not prove that the object
// has a uid.
unsigned int VGRDataComponent::uid(const BaseObject* object) const
{
    // The uid interface is not const; reading it changes nothing.
    if (auto* item = dynamic_cast<ContentObjectBase*>(const_cast<BaseObject*>(object)))
        return item->uid().value();
    return 0;
}

DataComponent::ObjectBox VGRDataComponent::objectFromQUrl(const QUrl& url) const
{
    // The strong reference is held for the whole call, so the manager cannot go away while the
    // codec works with it.
    const PackagesListManager::SPtr manager = m_manager.toStrongRef();
    if (!manager)
        return {};
    const BoxUrlCodec codec(manager);
    // Node and graph-output URLs have one shape, so do graph and resource
    // URLs: the order decides which kind wins.
    const auto live = [](const ObjectBox& box) { return box && box->isAttachedToRoot(); };
    // A result that is detached from its root is passed over like an empty one, and the next kind
    // is tried. A URL that fits both a live resource and a live graph therefore yields the
    // resource.
    ObjectBox found = codec.compOutputFromUrl(url);
    if (live(found))
        return found;
    if (live(found = codec.nodeFromUrl(url)))
        return found;
    if (live(found = codec.resourceFromUrl(url)))
        return found;
    if (live(found = codec.graphOutputFromUrl(url)))
        return found;
    if (live(found = codec.packageFromUrl(url)))
        return found;
    if (live(found = codec.graphFromUrl(url)))
        return found;
    return {};
}

// The object's class selects the codec call. A null box fails every cast and gives an empty QUrl,
// as do kinds not listed here, such as functions and groups.
QUrl VGRDataComponent::qurlFromObject(const ObjectBox& object) const
{
    const PackagesListManager::SPtr manager = m_manager.toStrongRef();
    if (!manager)
        return {};
    const BoxUrlCodec codec(manager);
    BaseObject* target = object.get();
    if (dynamic_cast<CompNode*>(target))
        return codec.nodeUrl(object);
    if (dynamic_cast<Resource*>(target))
        return codec.resourceUrl(object);
    if (dynamic_cast<GraphOutput*>(target))
        return codec.graphOutputUrl(object);
    if (dynamic_cast<Package*>(target))
        return codec.packageUrl(object);
    if (dynamic_cast<CompOutput*>(target))
        return codec.compOutputUrl(object);
    if (dynamic_cast<Graph*>(target))
        return codec.graphUrl(object);
    return {};
}

// The scene is tested before the plain resource, so that an object passing both casts gets an
// empty scene. Null and unlisted kinds give null, which the caller has to check.
std::unique_ptr<BaseObject> VGRDataComponent::createEmpty(const ObjectBox& object) const
{
    BaseObject* model = object.get();
    if (dynamic_cast<ResourceScene*>(model))
        return std::make_unique<ResourceScene>();
    if (dynamic_cast<Resource*>(model))
        return std::make_unique<Resource>();
    if (dynamic_cast<CompNode*>(model))
        return std::make_unique<CompNode>();
    if (dynamic_cast<Graph*>(model))
        return std::make_unique<Graph>();
    if (dynamic_cast<Group*>(model))
        return std::make_unique<Group>();
    if (dynamic_cast<Package*>(model))
        return std::make_unique<Package>();
    if (dynamic_cast<Function*>(model))
        return std::make_unique<Function>();
    return nullptr;
}

// Writes the uid as given; keeping it unique among its siblings is up to the caller. False means
// that the object is null or not a content item, and nothing was written.
bool VGRDataComponent::setUid(unsigned int uid, BaseObject* object) const
{
    auto* item = dynamic_cast<ContentObjectBase*>(object);
    if (!item)
        return false;
    assignDetached(item->uid(), uid);
    return true;
}

QString VGRDataComponent::identifier(const ObjectBox& object) const
{
    // The cast names the raw-pointer overload explicitly; a null box passes null on and gets an
    // empty string back.
    return identifier(static_cast<const BaseObject*>(object.get()));
}

QString VGRDataComponent::identifier(const BaseObject* object) const
{
    if (auto* item = dynamic_cast<const ContentObjectBase*>(object))
        return QString::fromStdString(item->identifier().value());
    return {};
}

bool VGRDataComponent::setIdentifier(BaseObject* object, const QString& identifier) const
{
    auto* item = dynamic_cast<ContentObjectBase*>(object);
    if (!item)
        return false;
    // The text is stored as UTF-8, which is what fromStdString expects in identifier(), so
    // non-ASCII names come back unchanged.
    assignDetached(item->identifier(), identifier.toUtf8().toStdString());
    return true;
}

} // namespace Tev::VGRDataControl
