// A compositing graph, the main kind of top-level item of a package: its
// inputs, declared outputs, nodes, base parameters, GUI objects, options,
// root outputs and presets.
#pragma once

#include "vgrdata/content/Attributes.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/ContentObjectBase.h"
#include "vgrdata/content/GUIObject.h"
#include "vgrdata/content/ParamInput.h"
#include "vgrdata/content/Preset.h"

#include <QString>

namespace Tev::VGRData::Content {

// A declared output of a graph. Its uid is the key by which a RootOutput names it, so changing the
// uid here without changing the root outputs breaks that link.
class GraphOutput : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("graphoutput", false)
    TEV_CONTENT_META(IdentifierMeta_, "identifier", false);
    TEV_CONTENT_META(UidMeta_, "uid", false);
    TEV_CONTENT_META(AttributesMeta_, "attributes", true);
    TEV_CONTENT_META(ChannelsMeta_, "channels", true);
    TEV_CONTENT_META(DisabledMeta_, "disabled", true);
    TEV_CONTENT_META(GroupMeta_, "group", true);
    TEV_CONTENT_META(VisibleIfMeta_, "visibleIf", true);

    GraphOutput() { bindMembers({&identifier, &uid, &attributes, &usages, &channels, &disabled, &group, &visibleIf}); }

    // The last parameter says enabled while the stored field is disabled, so the two have opposite
    // senses; callers pass true for an output that is in use.
    static std::unique_ptr<GraphOutput> create(const QString& identifier, unsigned int uid, unsigned int channels,
                                               const std::string& description, bool enabled);

    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, IdentifierMeta_> identifier;
    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, UidMeta_> uid;
    Tev::Data::MetaBinder<Attributes, AttributesMeta_> attributes;
    UsageList usages;
    // Falls back to 1 when no value was stored, so a missing "channels" element and a stored 1
    // read the same.
    Tev::Data::MetaBinder<Tev::Data::AttributeWithDefault<unsigned int, 1u>, ChannelsMeta_> channels;
    Tev::Data::MetaBinder<Tev::Data::Attribute<bool>, DisabledMeta_> disabled;
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, GroupMeta_> group;
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, VisibleIfMeta_> visibleIf;
};

TEV_CONTENT_META(GraphOutputsListMeta_, "graphOutputs", false);
class GraphOutputsList : public NamedList<GraphOutput, GraphOutputsListMeta_> {
};

// Refers to one GraphOutput and adds a format, a mipmap setting and a user tag. It owns no output
// itself, and several entries may name the same one.
class RootOutput : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("rootOutput", false)
    TEV_CONTENT_META(UidMeta_, "output", false);
    TEV_CONTENT_META(FormatMeta_, "format", false);
    TEV_CONTENT_META(MipmapsMeta_, "mipmaps", true);
    TEV_CONTENT_META(UserTagMeta_, "usertag", false);
    TEV_CONTENT_META(DisabledMeta_, "disabled", true);

    RootOutput() { bindMembers({&output, &format, &mipmaps, &usertag, &disabled}); }

    static std::unique_ptr<RootOutput> create(unsigned int output, unsigned int format, unsigned int mipmaps,
                                              const std::string& userTag, bool enabled);

    // Holds the uid of the GraphOutput meant, not a uid of this entry: UidMeta_ maps to the
    // element "output" here. Graph::removeInterfaceEntry compares this value when it drops the
    // entries of a removed output.
    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, UidMeta_> output;
    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, FormatMeta_> format;
    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, MipmapsMeta_> mipmaps;
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, UserTagMeta_> usertag;
    Tev::Data::MetaBinder<Tev::Data::Attribute<bool>, DisabledMeta_> disabled;
};

// Optional, whereas graphOutputs is required: a graph always has a list of declared outputs, but
// its root may come without any root outputs.
TEV_CONTENT_META(RootOutputListMeta_, "rootOutputs", true);
class RootOutputList : public NamedList<RootOutput, RootOutputListMeta_> {
};

class Root : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("root", false)
    TEV_CONTENT_META(DisabledMeta_, "disabled", true);

    Root() { bindMembers({&disabled, &rootOutputs}); }

    // Applies to the root as a whole; each RootOutput has a disabled flag of its own besides this
    // one.
    Tev::Data::MetaBinder<Tev::Data::Attribute<bool>, DisabledMeta_> disabled;
    RootOutputList rootOutputs;
};

class Graph : public ContentObjectBase {
public:
    TEV_CONTENT_ELEMENT("graph", false)
    TEV_CONTENT_META(IdentifierMeta_, "identifier", false);
    TEV_CONTENT_META(UidMeta_, "uid", false);
    TEV_CONTENT_META(AttributesMeta_, "attributes", true);
    TEV_CONTENT_META(primaryInputMeta_, "primaryInput", true);
    TEV_CONTENT_META(OptionsMeta_, "options", true);

    // The list follows the declaration order below and has to name every member that belongs to
    // the document; a member left out would be a plain C++ field that is never bound.
    Graph()
    {
        bindMembers({&m_identifier, &m_uid, &attributes, &paraminputs, &primaryInput, &graphOutputs, &compNodes,
                     &baseParameters, &GUIObjects, &options, &root, &vgrpresets});
    }
    TEV_CONTENT_ITEM_INTERFACE

    static std::unique_ptr<Graph> create(const QString& identifier, const QString& description);
    // Inside a modification: removes the graph input (isInput) or the graph
    // output of that uid, an output with every root output naming it. A
    // uid that no entry bears changes nothing.
    void removeInterfaceEntry(Tev::Data::ModificationContext& context, bool isInput, unsigned int uid);

    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, IdentifierMeta_> m_identifier;
    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, UidMeta_> m_uid;
    Tev::Data::MetaBinder<Attributes, AttributesMeta_> attributes;
    // The "paraminputs" element is optional for a graph. A Function uses the same element name
    // through FunctionInputsList, where it is required.
    GraphInputsList paraminputs;
    // A number rather than a nested input, and optional, so a graph need not have a primary input
    // even when paraminputs has entries.
    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, primaryInputMeta_> primaryInput;
    GraphOutputsList graphOutputs;
    CompNodes compNodes;
    GraphParametersList baseParameters;
    GUIObjectList GUIObjects;
    // Bound again with OptionsMeta_ because the list's own meta would make the "options" element
    // required.
    Tev::Data::MetaBinder<Options, OptionsMeta_> options;
    // Held by value, so every Graph has a Root; removeInterfaceEntry can reach root.rootOutputs
    // without a null check.
    Root root;
    GraphPresetsList vgrpresets;
};

} // namespace Tev::VGRData::Content
