// FX-map graphs of FX-map filters: a tree of quadrant, switch, iterate and
// pass-through nodes whose parameter values are kept apart in data items.
#pragma once

#include "vgrdata/content/Parameter.h"

namespace Tev::VGRData::Content {

// One item of parameter values for an FX-map graph. The graph owns these items in
// paramsGraphDatas, beside its nodes and not inside them, so removing an entry from one list
// leaves the other list as it was.
class FxMapData : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("paramsGraphData", false)
    TEV_CONTENT_META(IdentifierMeta_, "identifier", true);
    TEV_CONTENT_META(UidMeta_, "uid", false);
    TEV_CONTENT_META(TypeMeta_, "type", false);

    FxMapData() { bindMembers({&identifier, &uid, &type, &parameters}); }

    static std::unique_ptr<FxMapData> create(const std::string& type, unsigned int uid);

    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, IdentifierMeta_> identifier;
    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, UidMeta_> uid;
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, TypeMeta_> type;
    // Bound with OptionalParametersMeta_, so the "parameters" element may be absent here.
    // ParamsArrayCell binds the same element name through ParametersMeta_, where it is required.
    Tev::Data::MetaBinder<Tev::Data::ContainerList<Parameter>, OptionalParametersMeta_> parameters;
};

class FxMapNode : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("paramsGraphNode", false)
    TEV_CONTENT_META(UidMeta_, "uid", false);
    TEV_CONTENT_META(TypeMeta_, "type", false);
    TEV_CONTENT_META(DataMeta_, "data", false);

    FxMapNode() { bindMembers({&uid, &type, &connections, &data, &layout}); }

    static std::unique_ptr<FxMapNode> create(const std::string& type, unsigned int data, unsigned int uid);

    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, UidMeta_> uid;
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, TypeMeta_> type;
    ConnectionList connections;
    // A plain number instead of a nested FxMapData, since the values live in the graph's
    // paramsGraphDatas. Code that copies a node into another graph has to bring the data item
    // along separately.
    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, DataMeta_> data;
    GUILayout layout;
};

class FxMapGraph : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("paramsGraph", false)
    TEV_CONTENT_META(NameMeta_, "name", false);
    TEV_CONTENT_META(UidMeta_, "uid", false);
    TEV_CONTENT_META(RootNodeMeta_, "rootnode", true);
    TEV_CONTENT_META(DatasMeta_, "paramsGraphDatas", false);
    TEV_CONTENT_META(NodesMeta_, "paramsGraphNodes", false);

    FxMapGraph() { bindMembers({&name, &uid, &rootnode, &paramsGraphDatas, &paramsGraphNodes, &GUIObjects}); }

    static std::unique_ptr<FxMapGraph> create(const std::string& name, unsigned int uid);

    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, NameMeta_> name;
    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, UidMeta_> uid;
    // Optional, unlike name and uid, so a graph may be stored without a root and readers have to
    // allow for that. It is a number too: the nodes form a flat list in paramsGraphNodes and link
    // up through their connections, not by nesting.
    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, RootNodeMeta_> rootnode;
    Tev::Data::MetaBinder<Tev::Data::ContainerList<FxMapData>, DatasMeta_> paramsGraphDatas;
    Tev::Data::MetaBinder<Tev::Data::ContainerList<FxMapNode>, NodesMeta_> paramsGraphNodes;
    GUIObjectList GUIObjects;
};

} // namespace Tev::VGRData::Content
