/*
 * Keeps the material map of a scene resource in step with a list of scene materials. Pruning drops
 * entries by name; completing finds or creates the entry of each material, then gives it one map
 * per UV set and has each map make sure that all tiles are covered. Changes to the lists go
 * through the caller's ModificationContext, while new objects are filled before they are inserted.
 */
#include "vgrdata/content/ResourceScene.h"

#include "core/values/UVTile.h"
#include "data/modifications/ModificationContext.h"
#include "vgrdata/content/ContentLogger.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Tev::VGRData::Content {

namespace {

// Byte-wise order of UTF-8 names: the first differing byte decides, read as
// unsigned; a prefix is the smaller.
bool lessOrEqual(const std::string& left, const std::string& right)
{
    // Only the shared length is compared, so neither buffer is overrun. For "Wood" and "Woodland"
    // the first 4 bytes are equal and the sizes decide: 4 <= 8 gives true.
    const std::size_t common = std::min(left.size(), right.size());
    const int order = std::memcmp(left.data(), right.data(), common);
    if (order != 0)
        return order < 0;
    return left.size() <= right.size();
}

void insertAt(Tev::Data::ModificationContext& context, Tev::Data::ContainerListBase& list, std::size_t index,
              std::unique_ptr<Tev::Data::BaseObject> object)
{
    // The list inserts a batch and takes it by vector, so a single object travels in a vector of
    // one.
    std::vector<std::unique_ptr<Tev::Data::BaseObject>> objects;
    objects.push_back(std::move(object));
    list.insert(context, index, objects);
}

bool coversAllTiles(const std::string& text)
{
    // std::invalid_argument and std::out_of_range both derive from std::logic_error, so this one
    // handler covers both kinds of failed number conversion.
    try {
        const auto tiles = Tev::Core::UVTile::parseList(text);
        return std::find(tiles.begin(), tiles.end(), Tev::Core::UVTile::allTiles) != tiles.end();
    } catch (const std::logic_error&) {
        // A tile whose numbers do not convert names no tile; the other
        // entries still decide.
        contentLogger().warning("ResourceScene") << "Tev::VGRData::Content::UVSetMaterialMap::ensureAllTilesEntry(): "
                                                 << "invalid UV tile list \"" << text << "\"";
        // The whole text counts as not covering all tiles, even if another tile in it would have;
        // the caller then goes on to its next entry.
        return false;
    }
}

} // namespace

const Tev::Data::MemberMeta& Material::VgrGraphUrlMeta_::staticMeta()
{
    // Built once, on the first call, and shared afterwards. It is written out by hand because the
    // URL flag has to be set after construction.
    static const Tev::Data::MemberMeta meta = [] {
        Tev::Data::MemberMeta described(QStringLiteral("vgrGraphUrl"), false);
        described.valueFlags = Tev::Data::MemberMeta::UrlValue;
        return described;
    }();
    return meta;
}

void UVSetMaterialMap::ensureAllTilesEntry(Tev::Data::ModificationContext& context)
{
    for (std::size_t i = 0; i < entries.count(); ++i) {
        if (coversAllTiles(entries.elementAt(i)->uvTiles.value()))
            return;
    }
    // An empty list gets here as well, since the loop above then finds nothing.
    auto entry = std::make_unique<UVSetMaterialMapEntry>();
    assignDetached(entry->uvTiles, Tev::Core::UVTile::toString(Tev::Core::UVTile::allTiles));
    insertAt(context, entries, 0, std::move(entry));
}

bool ResourceScene::isResourceScene(const Tev::Data::BaseObject* object)
{
    // A null object gives false, and classes derived from ResourceScene count too.
    return dynamic_cast<const ResourceScene*>(object) != nullptr;
}

void ResourceScene::pruneMaterialMap(Tev::Data::ModificationContext& context, const SceneMaterials& scene)
{
    // The index moves on only when an entry stays, because erase shifts the next one into its
    // place. With A, B, C and only B unknown, B goes at index 1 and C is then tested at index 1.
    // An empty scene empties the map.
    std::size_t index = 0;
    while (index < sceneMaterialMap.count()) {
        // This refers into the entry itself, so it must not be used once the entry is erased.
        const std::string& name = sceneMaterialMap.elementAt(index)->sceneMaterialName.value();
        const bool known = std::any_of(scene.begin(), scene.end(),
                                       [&name](const SceneMaterial& material) { return material.name == name; });
        if (known)
            ++index;
        else
            sceneMaterialMap.erase(context, index, 1);
    }
}

void ResourceScene::completeMaterialMap(Tev::Data::ModificationContext& context, const SceneMaterials& scene)
{
    for (const SceneMaterial& material : scene) {
        SceneMaterialMapEntry* entry = nullptr;
        // The search stops at the first entry of that name; a later duplicate is left as it is.
        for (std::size_t i = 0; i < sceneMaterialMap.count() && !entry; ++i) {
            if (sceneMaterialMap.elementAt(i)->sceneMaterialName.value() == material.name)
                entry = sceneMaterialMap.elementAt(i);
        }
        if (!entry) {
            // Used when no existing name is less than or equal to the new one, which then goes
            // last; an empty map is such a case.
            std::size_t position = sceneMaterialMap.count();
            for (std::size_t i = 0; i < sceneMaterialMap.count(); ++i) {
                // Inserting before the first name that is not greater keeps a descending map
                // descending: "Steel" added to "Wood", "Metal" skips "Wood", stops at "Metal" and
                // lands at index 1.
                if (lessOrEqual(sceneMaterialMap.elementAt(i)->sceneMaterialName.value(), material.name)) {
                    position = i;
                    break;
                }
            }
            auto created = std::make_unique<SceneMaterialMapEntry>();
            assignDetached(created->sceneMaterialName, material.name);
            // Taken before the move, which leaves created empty, because the UV-set loop below
            // still has to fill this entry.
            entry = created.get();
            insertAt(context, sceneMaterialMap, position, std::move(created));
        }
        for (unsigned int uvSet = 0; uvSet < material.uvSetCount; ++uvSet) {
            auto& maps = entry->uvSetMaterialMapList;
            // uvSet rises by one from zero, so one append per round is enough: with 1 map and 3 UV
            // sets, rounds 1 and 2 each add one. Maps beyond uvSetCount stay.
            if (maps.count() <= uvSet)
                insertAt(context, maps, maps.count(), std::make_unique<UVSetMaterialMap>());
            maps.elementAt(uvSet)->ensureAllTilesEntry(context);
        }
    }
}

} // namespace Tev::VGRData::Content
