// A scene resource and its material map: which material graph goes on which
// UV tiles of which UV set of which material of the scene, kept in step
// with the materials the scene holds.
#pragma once

#include "vgrdata/content/Resource.h"

#include <vector>

namespace Tev::Data {
class ModificationContext;
}

namespace Tev::VGRData::Content {

// What the material-map synchronisation needs to know of a loaded scene:
// its materials in order, each with its name (UTF-8) and number of UV sets.
// The scene loader fills it from its own scene information.
struct SceneMaterial {
    std::string name;
    unsigned int uvSetCount = 0;
};
using SceneMaterials = std::vector<SceneMaterial>;

class Material : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("material", false)
    struct VgrGraphUrlMeta_ {
        static const Tev::Data::MemberMeta& staticMeta();
    };

    Material() { bindMembers({&vgrGraphUrl}); }

    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, VgrGraphUrlMeta_> vgrGraphUrl;
};

class UVSetMaterialMapEntry : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("uvSetMaterialMapEntry", false)
    TEV_CONTENT_META(UvTilesMeta_, "uvTiles", true);

    UVSetMaterialMapEntry() { bindMembers({&uvTiles, &material}); }

    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, UvTilesMeta_> uvTiles;
    Material material;
};

class OptionsByUrlMapEntry : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("optionsByUrlMapEntry", false)
    TEV_CONTENT_META(UrlMeta_, "url", false);

    OptionsByUrlMapEntry() { bindMembers({&url, &tree}); }

    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, UrlMeta_> url;
    Tree tree;
};

TEV_CONTENT_META(OptionsByUrlMapMeta_, "optionsByUrlMap", true);
class OptionsByUrlMap : public NamedList<OptionsByUrlMapEntry, OptionsByUrlMapMeta_> {
};

class UVSetMaterialMap : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("uvSetMaterialMap", false)
    TEV_CONTENT_META(EntriesMeta_, "entries", true);
    TEV_CONTENT_META(OptionsByGraphMeta_, "optionsByGraph", true);

    UVSetMaterialMap() { bindMembers({&entries, &optionsByGraph}); }

    // Puts an entry for all tiles with no material in front unless an entry
    // already covers all tiles.
    void ensureAllTilesEntry(Tev::Data::ModificationContext& context);

    Tev::Data::MetaBinder<Tev::Data::ContainerList<UVSetMaterialMapEntry>, EntriesMeta_> entries;
    Tev::Data::MetaBinder<OptionsByUrlMap, OptionsByGraphMeta_> optionsByGraph;
};

TEV_CONTENT_META(UVSetMaterialMapListMeta_, "uvSetMaterialMapList", true);
class UVSetMaterialMapList : public NamedList<UVSetMaterialMap, UVSetMaterialMapListMeta_> {
};

class SceneMaterialMapEntry : public Tev::Data::ContainerStruct {
public:
    TEV_CONTENT_ELEMENT("sceneMaterialMapEntry", false)
    TEV_CONTENT_META(SceneMaterialNameMeta_, "sceneMaterialName", false);

    SceneMaterialMapEntry() { bindMembers({&sceneMaterialName, &uvSetMaterialMapList}); }

    Tev::Data::MetaBinder<Tev::Data::Attribute<std::string>, SceneMaterialNameMeta_> sceneMaterialName;
    UVSetMaterialMapList uvSetMaterialMapList;
};

TEV_CONTENT_META(SceneMaterialMapMeta_, "sceneMaterialMap", true);
class SceneMaterialMap : public NamedList<SceneMaterialMapEntry, SceneMaterialMapMeta_> {
};

class ResourceScene : public Resource {
public:
    TEV_CONTENT_ELEMENT("resourceScene", false)
    TEV_CONTENT_META(IsUdimMeta_, "isUdim", true);

    ResourceScene() { bindMembers({&isUdim, &sceneMaterialMap}); }

    static bool isResourceScene(const Tev::Data::BaseObject* object);

    // Removes the entries of materials the scene does not have.
    void pruneMaterialMap(Tev::Data::ModificationContext& context, const SceneMaterials& scene);
    // Adds entries and UV-set maps the scene's materials lack; removes nothing.
    void completeMaterialMap(Tev::Data::ModificationContext& context, const SceneMaterials& scene);

    Tev::Data::MetaBinder<Tev::Data::Attribute<bool>, IsUdimMeta_> isUdim;
    SceneMaterialMap sceneMaterialMap;
};

} // namespace Tev::VGRData::Content
