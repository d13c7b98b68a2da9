// A miniature graph document of the tests' own: a root list of packages, each
// a structure of attributes, a list of nodes and a union of constants.
#pragma once

#include "data/tree/Attribute.h"
#include "data/tree/Containers.h"

#include <QString>

namespace Tev::DataTest {

using namespace Tev::Data;

// Makes one type per member name, because MetaBinder takes the description as a template argument.
// The MemberMeta is built on the first call and shared from then on. The closing semicolon comes
// from each use.
#define DOC_META(Type, text, isOptional)                                         \
    struct Type {                                                                \
        static const MemberMeta& staticMeta()                                    \
        {                                                                        \
            static const MemberMeta meta(QStringLiteral(text), isOptional);     \
            return meta;                                                         \
        }                                                                        \
    }

// The flag is isOptional, so false marks a required member: here uid, value, packages, float and
// text.
DOC_META(UidMeta, "uid", false);
DOC_META(LabelMeta, "label", true);
DOC_META(WeightMeta, "weight", true);
DOC_META(EnabledMeta, "enabled", true);
DOC_META(SizeMeta, "size", true);
DOC_META(ColorMeta, "color", true);
DOC_META(FilePathMeta, "filepath", true);
DOC_META(UrlMeta, "url", true);
DOC_META(NodesMeta, "nodes", true);
DOC_META(ValueMeta, "value", false);
DOC_META(PackagesMeta, "packages", false);
DOC_META(NameMeta, "name", true);
DOC_META(FloatMeta, "float", false);
DOC_META(TextMeta, "text", false);

#undef DOC_META

// A structure class that is its own element description.
template <class Derived>
class DocStruct : public ContainerStruct {
public:
    // The call goes to the derived class's own staticMeta(), so an object and its class hand out
    // the same description, and a new structure has only to supply that static function.
    const MemberMeta& meta() const override { return Derived::staticMeta(); }
};

class Node : public DocStruct<Node> {
public:
    static const MemberMeta& staticMeta()
    {
        static const MemberMeta meta(QStringLiteral("node"));
        return meta;
    }
    // The constructor body runs after the members are built, so the addresses passed on belong to
    // finished objects. A member added to the class has to be added to this list too, or it stays
    // unbound.
    Node() { bindMembers({&uid, &name}); }

    // UidMeta serves Package as well: it describes a name and a flag, not the type of the value.
    MetaBinder<Attribute<unsigned int>, UidMeta> uid;
    MetaBinder<Attribute<std::string>, NameMeta> name;
};

class ConstFloat : public DocStruct<ConstFloat> {
public:
    static const MemberMeta& staticMeta()
    {
        static const MemberMeta meta(QStringLiteral("constfloat"));
        return meta;
    }
    ConstFloat() { bindMembers({&value}); }

    // The C++ member is called value, but its description names it "float".
    MetaBinder<Attribute<float>, FloatMeta> value;
};

class ConstText : public DocStruct<ConstText> {
public:
    static const MemberMeta& staticMeta()
    {
        static const MemberMeta meta(QStringLiteral("consttext"));
        return meta;
    }
    ConstText() { bindMembers({&value}); }

    // Called value as in ConstFloat, while the description says "text"; the two alternatives of
    // the union thus differ in element name, member name and value type.
    MetaBinder<Attribute<std::string>, TextMeta> value;
};

class Package : public DocStruct<Package> {
public:
    static const MemberMeta& staticMeta()
    {
        static const MemberMeta meta(QStringLiteral("package"));
        return meta;
    }
    // Lists all ten members in the order of their declaration below.
    Package() { bindMembers({&uid, &label, &weight, &enabled, &size, &color, &filepath, &url, &nodes, &value}); }

    MetaBinder<Attribute<unsigned int>, UidMeta> uid;
    MetaBinder<Attribute<std::string>, LabelMeta> label;
    MetaBinder<Attribute<float>, WeightMeta> weight;
    // The default is part of the type: true, where a plain bool would start from false.
    MetaBinder<AttributeWithDefault<bool, true>, EnabledMeta> enabled;
    MetaBinder<Attribute<Vec<int, 2>>, SizeMeta> size;
    MetaBinder<Attribute<Vec<float, 3>>, ColorMeta> color;
    MetaBinder<Attribute<std::string>, FilePathMeta> filepath;
    MetaBinder<UrlAttribute, UrlMeta> url;
    MetaBinder<ContainerList<Node>, NodesMeta> nodes;
    // Holds one of the two constant structures. It is described as required, unlike the list of
    // nodes above it.
    MetaBinder<ContainerUnion<ConstFloat, ConstText>, ValueMeta> value;
};

class DocumentRoot : public DocStruct<DocumentRoot> {
public:
    static const MemberMeta& staticMeta()
    {
        static const MemberMeta meta(QStringLiteral("documents"));
        return meta;
    }
    DocumentRoot() { bindMembers({&packages}); }
    // No other structure here overrides this; the root is the one that holds the packages.
    bool isRoot() const override { return true; }

    MetaBinder<ContainerList<Package>, PackagesMeta> packages;
};

} // namespace Tev::DataTest
