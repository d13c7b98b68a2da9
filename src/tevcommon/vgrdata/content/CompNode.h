// A node of a compositing graph: its placement, outputs, connections, and
// what it is (an atomic filter, an instance of another graph, or a bridge
// standing for one of its own graph's inputs or outputs).
#pragma once

#include "vgrdata/content/Connection.h"
#include "vgrdata/content/FxMap.h"
#include "vgrdata/content/GUILayout.h"
#include "vgrdata/content/Options.h"
#include "vgrdata/content/Parameter.h"

#include <memory>

namespace Tev::VGRData::Desc {
class Filter;
}

namespace Tev::VGRData::Content {

class CompOutput : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("compOutput", false)
    TEV_CONTENT_META(UidMeta_, "uid", false);
    TEV_CONTENT_META(CompTypeMeta_, "comptype", true);

    CompOutput() { bindMembers({&uid, &comptype}); }

    static std::unique_ptr<CompOutput> create(unsigned int componentType, unsigned int uid);

    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, UidMeta_> uid;
    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, CompTypeMeta_> comptype;
};

TEV_CONTENT_META(CompNodeOutputListMeta_, "compOutputs", true);
class CompNodeOutputList : public NamedList<CompOutput, CompNodeOutputListMeta_> {
};

class CompFilter : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("compFilter", false)
    TEV_CONTENT_META(FilterMeta_, "filter", false);
    TEV_CONTENT_META(ParamsArraysMeta_, "paramsArrays", true);
    TEV_CONTENT_META(FxMapsMeta_, "paramsGraphs", true);

    CompFilter() { bindMembers({&filter, &parameters, &paramsArrays, &paramsGraphs}); }

    static std::unique_ptr<CompFilter> create(const std::shared_ptr<Desc::Filter>& description);

    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, FilterMeta_> filter;
    FilterParamsList parameters;
    Tev::Data::MetaBinder<Tev::Data::ContainerList<ParamsArray>, ParamsArraysMeta_> paramsArrays;
    Tev::Data::MetaBinder<Tev::Data::ContainerList<FxMapGraph>, FxMapsMeta_> paramsGraphs;
};

class OutputBridging : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("outputBridging", false)
    TEV_CONTENT_META(UidMeta_, "uid", false);
    TEV_CONTENT_META(IdentifierMeta_, "identifier", false);

    OutputBridging() { bindMembers({&uid, &identifier}); }

    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, UidMeta_> uid;
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, IdentifierMeta_> identifier;
};

TEV_CONTENT_META(OutputBridgingsMeta_, "outputBridgings", false);
class OutputBridgings : public NamedList<OutputBridging, OutputBridgingsMeta_> {
};

class CompInstance : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("compInstance", false)
    TEV_CONTENT_META(PathMeta_, "path", false);

    CompInstance() { bindMembers({&path, &parameters, &outputBridgings}); }

    static std::unique_ptr<CompInstance> create(const std::string& path);

    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, PathMeta_> path;
    CompInstanceParamsList parameters;
    OutputBridgings outputBridgings;
};

class CompInputBridge : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("compInputBridge", false)
    TEV_CONTENT_META(EntryMeta_, "entry", false);

    CompInputBridge() { bindMembers({&entry, &parameters}); }

    static std::unique_ptr<CompInputBridge> create(unsigned int entry);

    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, EntryMeta_> entry;
    FilterParamsList parameters;
};

class CompOutputBridge : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("compOutputBridge", false)
    TEV_CONTENT_META(OutputMeta_, "output", false);

    CompOutputBridge() { bindMembers({&output}); }

    static std::unique_ptr<CompOutputBridge> create(unsigned int output);

    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, OutputMeta_> output;
};

class CompImplementation
    : public Tev::Data::ContainerUnion<CompFilter, CompInstance, CompInputBridge, CompOutputBridge> {
public:
    TEV_CONTENT_ELEMENT("compImplementation", false)

    CompFilter* compFilter() const { return dynamic_cast<CompFilter*>(held()); }
    CompInstance* compInstance() const { return dynamic_cast<CompInstance*>(held()); }
    CompInputBridge* compInputBridge() const { return dynamic_cast<CompInputBridge*>(held()); }
};

// An input added to a node by the user.
class CompInputValue : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("compInputValue", false)
    TEV_CONTENT_META(IdentifierMeta_, "identifier", false);
    TEV_CONTENT_META(TypeMeta_, "type", false);

    CompInputValue() { bindMembers({&identifier, &type}); }

    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, IdentifierMeta_> identifier;
    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, TypeMeta_> type;
};

class CompNode : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("compNode", false)
    TEV_CONTENT_META(UidMeta_, "uid", false);
    TEV_CONTENT_META(InputValuesMeta_, "inputValues", true);
    TEV_CONTENT_META(OptionsMeta_, "options", true);

    CompNode() { bindMembers({&uid, &layout, &compOutputs, &connections, &compImplementation, &inputValues, &options}); }

    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, UidMeta_> uid;
    GUILayout layout;
    CompNodeOutputList compOutputs;
    ConnectionList connections;
    CompImplementation compImplementation;
    Tev::Data::MetaBinder<Tev::Data::ContainerList<CompInputValue>, InputValuesMeta_> inputValues;
    Tev::Data::MetaBinder<Options, OptionsMeta_> options;
};

TEV_CONTENT_META(CompNodesMeta_, "compNodes", false);
class CompNodes : public NamedList<CompNode, CompNodesMeta_> {
};

} // namespace Tev::VGRData::Content
