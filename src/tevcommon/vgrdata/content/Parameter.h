// Named values of nodes, filters, instances, FX-map data and array cells:
// a constant of one of twelve kinds or a function graph; and the arrays of
// parameter cells of a compositing filter (gradient keys, curve points).
#pragma once

#include "vgrdata/content/FuncGraph.h"

namespace Tev::VGRData::Content {

class ParamValue : public Tev::Data::ContainerUnion<FuncGraph, TEV_CONSTANT_KINDS> {
public:
    TEV_CONTENT_ELEMENT("paramValue", false)
};

class Parameter : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("parameter", false)
    TEV_CONTENT_META(NameMeta_, "name", false);
    TEV_CONTENT_META(RelativeToMeta_, "relativeTo", true);

    Parameter() { bindMembers({&name, &relativeTo, &paramValue}); }

    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, NameMeta_> name;
    // All bits set means no inheritance method is chosen.
    Tev::Data::MetaBinder<Tev::Data::AttributeWithDefault<unsigned int, 4294967295u>, RelativeToMeta_> relativeTo;
    ParamValue paramValue;
};

TEV_CONTENT_META(ParametersMeta_, "parameters", false);
TEV_CONTENT_META(OptionalParametersMeta_, "parameters", true);

class FilterParamsList : public NamedList<Parameter, ParametersMeta_> {
};
class CompInstanceParamsList : public NamedList<Parameter, ParametersMeta_> {
};
TEV_CONTENT_META(GraphParametersListMeta_, "baseParameters", false);
class GraphParametersList : public NamedList<Parameter, GraphParametersListMeta_> {
};

class ParamsArrayCell : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("paramsArrayCell", false)
    TEV_CONTENT_META(UidMeta_, "uid", false);

    ParamsArrayCell() { bindMembers({&uid, &parameters}); }

    static std::unique_ptr<ParamsArrayCell> create(unsigned int uid);

    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, UidMeta_> uid;
    Tev::Data::MetaBinder<Tev::Data::ContainerList<Parameter>, ParametersMeta_> parameters;
};

class ParamsArray : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("paramsArray", false)
    TEV_CONTENT_META(NameMeta_, "name", false);
    TEV_CONTENT_META(UidMeta_, "uid", false);
    TEV_CONTENT_META(CellsMeta_, "paramsArrayCells", false);

    ParamsArray() { bindMembers({&name, &uid, &paramsArrayCells}); }

    static std::unique_ptr<ParamsArray> create(const std::string& name, unsigned int uid);

    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, NameMeta_> name;
    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, UidMeta_> uid;
    Tev::Data::MetaBinder<Tev::Data::ContainerList<ParamsArrayCell>, CellsMeta_> paramsArrayCells;
};

} // namespace Tev::VGRData::Content
