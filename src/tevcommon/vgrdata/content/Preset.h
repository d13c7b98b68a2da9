// A named set of input values of one graph.
#pragma once

#include "vgrdata/content/Parameter.h"

namespace Tev::VGRData::Content {

// Pairs one ParamValue with the uid, identifier and type number stored beside it. Preset keeps a
// list of these under its label, and GraphPresetsList in turn gathers presets.
class PresetInput : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("presetinput", false)
    TEV_CONTENT_META(UidMeta_, "uid", false);
    TEV_CONTENT_META(IdentifierMeta_, "identifier", false);
    TEV_CONTENT_META(TypeMeta_, "type", false);

    // Members reach the container through this list, paramValue included although it has no
    // MetaBinder here; one declared below but left out here would not be bound.
    PresetInput() { bindMembers({&uid, &identifier, &paramValue, &type}); }

    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, UidMeta_> uid;
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, IdentifierMeta_> identifier;
    ParamValue paramValue;
    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, TypeMeta_> type;
};

// Declared ahead of the class because it is a template argument of the base class.
TEV_CONTENT_META(PresetInputListMeta_, "presetinputs", false);
class PresetInputList : public NamedList<PresetInput, PresetInputListMeta_> {
};

class Preset : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("vgrpreset", false)
    TEV_CONTENT_META(LabelMeta_, "label", false);
    TEV_CONTENT_META(UserTagsMeta_, "usertags", true);

    Preset() { bindMembers({&label, &presetinputs, &usertags}); }

    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, LabelMeta_> label;
    PresetInputList presetinputs;
    // One string for the whole record, not a list of tags.
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, UserTagsMeta_> usertags;
};

TEV_CONTENT_META(GraphPresetsListMeta_, "vgrpresets", true);
class GraphPresetsList : public NamedList<Preset, GraphPresetsListMeta_> {
};

} // namespace Tev::VGRData::Content
