// An input of a graph or function: a tweakable parameter or an image input,
// with its default value, editing widget and channel usages.
#pragma once

#include "vgrdata/content/Attributes.h"
#include "vgrdata/content/ConstantValues.h"
#include "vgrdata/content/Options.h"

#include <QString>

namespace Tev::VGRData::Content {

// The editing widget of an input: a name plus free name/value options that carry its settings, so
// a new setting needs no new field here.
class DefaultWidget : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("defaultWidget", false)
    TEV_CONTENT_META(NameMeta_, "name", false);

    DefaultWidget() { bindMembers({&name, &options}); }

    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, NameMeta_> name;
    // Used without a binder, so the list's own meta applies and the "options" element is required
    // here, while graphs and GUI objects make it optional.
    Options options;
};

// One channel usage of an image input or a graph output.
class Usage : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("usage", false)
    TEV_CONTENT_META(ComponentsMeta_, "components", false);
    TEV_CONTENT_META(NameMeta_, "name", false);
    TEV_CONTENT_META(ColorSpaceMeta_, "colorspace", true);

    Usage() { bindMembers({&components, &name, &colorspace}); }

    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, ComponentsMeta_> components;
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, NameMeta_> name;
    // The only optional field of a usage; components and name are required.
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, ColorSpaceMeta_> colorspace;
};

// Shared by ParamInput and GraphOutput. The list is optional, so an input or output without
// channel usages needs no "usages" element.
TEV_CONTENT_META(UsagesMeta_, "usages", true);
using UsageList = Tev::Data::MetaBinder<Tev::Data::ContainerList<Usage>, UsagesMeta_>;

// One class serves both parameters and image inputs; the numeric type tells them apart, and fields
// that suit only one kind stay optional or empty for the other.
class ParamInput : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("paraminput", false)
    TEV_CONTENT_META(IdentifierMeta_, "identifier", false);
    TEV_CONTENT_META(UidMeta_, "uid", false);
    TEV_CONTENT_META(AttributesMeta_, "attributes", true);
    TEV_CONTENT_META(DisabledMeta_, "disabled", true);
    TEV_CONTENT_META(IsConnectableMeta_, "isConnectable", true);
    TEV_CONTENT_META(TypeMeta_, "type", false);
    TEV_CONTENT_META(GroupMeta_, "group", true);
    TEV_CONTENT_META(VisibleIfMeta_, "visibleIf", true);

    ParamInput()
    {
        bindMembers({&identifier, &uid, &attributes, &usages, &disabled, &isConnectable, &type, &defaultValue,
                     &defaultWidget, &group, &visibleIf});
    }

    static std::unique_ptr<ParamInput> create(const QString& identifier, unsigned int type, bool connectable,
                                              unsigned int uid);

    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, IdentifierMeta_> identifier;
    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, UidMeta_> uid;
    Tev::Data::MetaBinder<Attributes, AttributesMeta_> attributes;
    UsageList usages;
    // A plain optional bool with no default named in its type, unlike the visibility flags of
    // GUIObject, which state false explicitly.
    Tev::Data::MetaBinder<Tev::Data::Attribute<bool>, DisabledMeta_> disabled;
    Tev::Data::MetaBinder<Tev::Data::Attribute<bool>, IsConnectableMeta_> isConnectable;
    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, TypeMeta_> type;
    // Neither this nor defaultWidget is rebound here, so the element name and optionality of each
    // come from its own class.
    DefaultValue defaultValue;
    DefaultWidget defaultWidget;
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, GroupMeta_> group;
    // Kept as text; this class stores the condition and does not evaluate it.
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, VisibleIfMeta_> visibleIf;
};

// Two metas share the name "paraminputs" and differ in the flag: optional for graphs, required for
// functions. Changing one does not affect the other.
TEV_CONTENT_META(GraphInputsListMeta_, "paraminputs", true);
class GraphInputsList : public NamedList<ParamInput, GraphInputsListMeta_> {
};

// A plain ContainerList, whereas graphs use the NamedList class GraphInputsList, so the two are
// distinct types although both hold ParamInput items.
TEV_CONTENT_META(FunctionInputsMeta_, "paraminputs", false);
using FunctionInputsList = Tev::Data::MetaBinder<Tev::Data::ContainerList<ParamInput>, FunctionInputsMeta_>;

} // namespace Tev::VGRData::Content
