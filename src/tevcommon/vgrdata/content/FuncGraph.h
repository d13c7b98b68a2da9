// Function graphs: a network of function nodes whose root node computes one
// value; the "dynamicValue" alternative of a value and the body of a function.
#pragma once

#include "vgrdata/content/Connection.h"
#include "vgrdata/content/ConstantValues.h"
#include "vgrdata/content/GUILayout.h"
#include "vgrdata/content/GUIObject.h"
#include "vgrdata/content/Options.h"

#include <memory>

namespace Tev::VGRData::Desc {
// A forward declaration is enough for the shared_ptr parameter below; createForFunction reads the
// members where the full type is included.
struct Function;
}

namespace Tev::VGRData::Content {

// One named constant of a function node.
class FuncData : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("funcData", false)
    TEV_CONTENT_META(nameMeta_, "name", false);
    TEV_CONTENT_META(constantValueMeta_, "constantValue", false);

    // A member added to the class has to be added to this list too, or bindMembers does not learn
    // of it. The order follows the declarations.
    FuncData() { bindMembers({&name, &constantValue}); }

    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, nameMeta_> name;
    Tev::Data::MetaBinder<DefaultValue, constantValueMeta_> constantValue;
};

// One operation of the network, found by its uid. Its inputs are the connections, keyed by
// identifier, and its named constants sit in funcDatas, whose elements have no uid member of their
// own.
class FuncNode : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("paramNode", false)
    TEV_CONTENT_META(UidMeta_, "uid", false);
    TEV_CONTENT_META(FunctionMeta_, "function", false);
    TEV_CONTENT_META(TypeMeta_, "type", false);
    TEV_CONTENT_META(funcDatasMeta_, "funcDatas", true);

    FuncNode() { bindMembers({&uid, &function, &type, &connections, &funcDatas, &layout}); }

    // "type" is the description's output type code, not its type number.
    static std::unique_ptr<FuncNode> createForFunction(const std::shared_ptr<const Desc::Function>& description,
                                                       unsigned int uid);

    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, UidMeta_> uid;
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, FunctionMeta_> function;
    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, TypeMeta_> type;
    ConnectionList connections;
    Tev::Data::MetaBinder<Tev::Data::ContainerList<FuncData>, funcDatasMeta_> funcDatas;
    GUILayout layout;
};

// Declared outside the class because the base class of FuncNodeList takes it as a template
// argument.
TEV_CONTENT_META(FuncNodeListMeta_, "paramNodes", false);
class FuncNodeList : public NamedList<FuncNode, FuncNodeListMeta_> {
};

// Function::create installs an empty one as the body of each new function.
class FuncGraph : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("dynamicValue", false)
    TEV_CONTENT_META(RootNodeMeta_, "rootnode", true);
    TEV_CONTENT_META(OptionsMeta_, "options", true);

    FuncGraph() { bindMembers({&rootnode, &paramNodes, &GUIObjects, &options}); }

    static std::unique_ptr<FuncGraph> create();

    // A plain number, not a pointer, so removing a node from paramNodes does not reset it here.
    // create leaves it at its default.
    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, RootNodeMeta_> rootnode;
    FuncNodeList paramNodes;
    GUIObjectList GUIObjects;
    Tev::Data::MetaBinder<Options, OptionsMeta_> options;
};

} // namespace Tev::VGRData::Content
