/*
 * Edits and reads a map whose entries pair a package URL with an options tree. Writes first check
 * that the map is attached to the root, then run addCallback or removeCallback, either as a step
 * of their own or inside a context the caller passes in. Reads need just a non-null map, so they
 * also work on a detached one. Lookup and removal both scan from the front, which keeps them
 * agreed on which entry a URL means.
 */
#include "vgrdatacontrol/controllers/settings/OptionsByUrlMapController.h"

#include "vgrdatacontrol/controllers/ControllerModifications.h"

#include <QCoreApplication>

#include <memory>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;

namespace {

constexpr const char* kContext = "Tev::VGRDataControl::OptionsByUrlMapController";

// The entry is filled while it is still detached, so the append is the one change that goes
// through the context.
bool addCallback(Content::OptionsByUrlMap& map, Tev::Data::ModificationContext& context, const PkgUrl& url)
{
    auto entry = std::make_unique<Content::OptionsByUrlMapEntry>();
    Content::assignDetached<std::string>(entry->url, url.text().toStdString());
    map.append(context, std::move(entry));
    return true;
}

bool removeCallback(Content::OptionsByUrlMap& map, Tev::Data::ModificationContext& context, const PkgUrl& url)
{
    const std::string text = url.text().toStdString();
    // Stops at the first match. With entries A, B, A, removing A leaves B, A, and options(A) then
    // yields the tree of the former third entry.
    for (std::size_t index = 0; index < map.count(); ++index) {
        if (map.elementAt(index)->url.value() == text) {
            map.erase(context, index, 1);
            break;
        }
    }
    return true;
}

} // namespace

OptionsByUrlMapController::OptionsByUrlMapController(MapBox map) : m_map(std::move(map)) {}

bool OptionsByUrlMapController::isLive() const
{
    const Content::OptionsByUrlMap* map = m_map.get();
    return map && map->isAttachedToRoot();
}

OptionsByUrlMapController::TreeBox OptionsByUrlMapController::addOptions(const PkgUrl& url)
{
    if (!isLive())
        return {};
    executeControllerModification<Content::OptionsByUrlMap>(&addCallback, m_map, url,
                                                            QCoreApplication::translate(kContext, "Add options"),
                                                            QString());
    // Looked up again by URL instead of keeping a pointer from the callback, which hands back
    // nothing but a bool.
    return options(url);
}

void OptionsByUrlMapController::removeOptions(const PkgUrl& url)
{
    if (!isLive())
        return;
    executeControllerModification<Content::OptionsByUrlMap>(&removeCallback, m_map, url,
                                                            QCoreApplication::translate(kContext, "Remove options"),
                                                            QString());
}

void OptionsByUrlMapController::removeOptionsInContext(const PkgUrl& url, Tev::Data::ModificationContext& context)
{
    if (!isLive())
        return;
    // Calls the callback directly, so the erase is recorded in the caller's context and no
    // separate step is made.
    removeCallback(*m_map.get(), context, url);
}

std::vector<QString> OptionsByUrlMapController::urls() const
{
    std::vector<QString> result;
    const Content::OptionsByUrlMap* map = m_map.get();
    if (!map)
        return result;
    result.reserve(map->count());
    // Follows map order, and a URL with two entries is listed twice.
    for (std::size_t index = 0; index < map->count(); ++index)
        result.push_back(QString::fromStdString(map->elementAt(index)->url.value()));
    return result;
}

OptionsByUrlMapController::TreeBox OptionsByUrlMapController::options(const PkgUrl& url) const
{
    const Content::OptionsByUrlMap* map = m_map.get();
    Content::OptionsByUrlMapEntry* entry = map ? findEntry(*map, url) : nullptr;
    // The tree is a member of its entry, so the box points into the entry and stops being useful
    // once that entry is removed.
    return TreeBox(entry ? &entry->tree : nullptr);
}

Content::OptionsByUrlMapEntry* OptionsByUrlMapController::findEntry(const Content::OptionsByUrlMap& map,
                                                                    const PkgUrl& url)
{
    const std::string text = url.text().toStdString();
    for (std::size_t index = 0; index < map.count(); ++index) {
        if (map.elementAt(index)->url.value() == text)
            return map.elementAt(index);
    }
    return nullptr;
}

} // namespace Tev::VGRDataControl
