// A comment or frame drawn on a compositing, function or FX-map graph.
#pragma once

#include "vgrdata/content/GUILayout.h"
#include "vgrdata/content/Options.h"

namespace Tev::VGRData::Content {

class GUIObject : public Tev::Data::ContainerStruct {
public:
    // Optional as a member; as an item of a list it is always written.
    TEV_CONTENT_ELEMENT("GUIObject", true)
    TEV_CONTENT_META(typeMeta_, "type", false);
    TEV_CONTENT_META(optionsMeta_, "options", true);
    TEV_CONTENT_META(dependencyMeta_, "GUIDependency", true);
    TEV_CONTENT_META(GUINameMeta_, "GUIName", false);
    TEV_CONTENT_META(UidMeta_, "uid", false);
    TEV_CONTENT_META(titleMeta_, "title", true);
    TEV_CONTENT_META(frameColorMeta_, "frameColor", true);
    TEV_CONTENT_META(isTitleVisibleMeta_, "isTitleVisible", true);
    TEV_CONTENT_META(isFrameVisibleMeta_, "isFrameVisible", true);

    // Declaring a member does not bind it; it joins the bound set through this list, so a new
    // field needs an entry here as well as its own meta.
    GUIObject()
    {
        bindMembers({&type, &options, &GUIDependency, &layout, &GUIName, &uid, &title, &frameColor, &isTitleVisible,
                     &isFrameVisible});
    }

    static std::unique_ptr<GUIObject> create(unsigned int uid, const std::string& guiName, const std::string& type,
                                             const std::string& guiDependency);

    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, typeMeta_> type;
    // Options by itself carries a required "options" meta. Binding it again with optionsMeta_
    // keeps the name but makes the element optional for GUI objects.
    Tev::Data::MetaBinder<Options, optionsMeta_> options;
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, dependencyMeta_> GUIDependency;
    // Needs no binder, because GUILayout brings its own element name and is already optional.
    GUILayout layout;
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, GUINameMeta_> GUIName;
    Tev::Data::MetaBinder<Tev::Data::Attribute<unsigned int>, UidMeta_> uid;
    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, titleMeta_> title;
    Tev::Data::MetaBinder<Tev::Data::Attribute<Tev::Data::Vec<float, 4>>, frameColorMeta_> frameColor;
    // Reads as false when nothing was stored, as does isFrameVisible, so a title or frame is shown
    // only where the flag is set to true.
    Tev::Data::MetaBinder<Tev::Data::AttributeWithDefault<bool, false>, isTitleVisibleMeta_> isTitleVisible;
    Tev::Data::MetaBinder<Tev::Data::AttributeWithDefault<bool, false>, isFrameVisibleMeta_> isFrameVisible;
};

// Declared at namespace scope so that Graph and FxMapGraph share one list type. The list is
// optional: a graph without comments or frames needs no GUIObjects element.
TEV_CONTENT_META(GUIObjectsMeta_, "GUIObjects", true);
using GUIObjectList = Tev::Data::MetaBinder<Tev::Data::ContainerList<GUIObject>, GUIObjectsMeta_>;

} // namespace Tev::VGRData::Content
