/*
 * Reads and edits one entry of a UV-set material map and resolves the graph URL stored in it. The
 * entry is looked up afresh through liveEntry, so once it is gone or detached its fields read as
 * empty and the setters return false. Edits run as labelled steps through
 * executeSetStringAttribute, and only when the value differs. Two listener bridges turn attribute
 * messages into the argument-free urlChanged and uvTilesChanged signals. URLs are resolved against
 * the packages list of the PackagesListManager component, so without that component no URL leads
 * to a graph.
 */
#include "vgrdatacontrol/controllers/settings/UrlReference.h"

#include "core/components/ComponentsTable.h"
#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/controllers/ControllerModifications.h"
#include "vgrdatacontrol/packages/PackagesListManager.h"
#include "vgrdatacontrol/packages/PkgUrl.h"

#include <QFileInfo>
#include <QObject>

#include <algorithm>
#include <stdexcept>

namespace Tev::VGRDataControl {

namespace Content = Tev::VGRData::Content;
using Tiles = std::vector<Tev::Core::UVTileCoordinate>;

namespace {

// Null covers three cases alike: no manager component, no list in it, and a list that is not
// attached to the root.
Content::PackagesList* livePackagesList()
{
    QSharedPointer<PackagesListManager> manager = Tev::Core::firstComponent<PackagesListManager>();
    Content::PackagesList* list = manager ? manager->packagesList() : nullptr;
    return list && list->isAttachedToRoot() ? list : nullptr;
}

Tiles parsedTiles(const std::string& text)
{
    try {
        return Tev::Core::UVTile::parseList(text);
    } catch (const std::exception&) {
        // A hand-edited tile list that does not read names no tile.
        return {};
    }
}

StringSetter stringSetter()
{
    return static_cast<StringSetter>(&assignAttributeCallback);
}

} // namespace

UrlReference::UrlReference(const Tev::Data::SecuredPtr<Tev::Data::BaseObject>& entry) : m_entry(entry)
{
    // The slots drop the message and tell only that something changed; a receiver reads the new
    // value through uvTiles() or url().
    m_uvTilesBridge.signal.connect([this](const Tev::Data::DataMessage&) { uvTilesChanged(); });
    m_urlBridge.signal.connect([this](const Tev::Data::DataMessage&) { urlChanged(); });
    // An empty box or an object of another type gets no listeners, and both signals then stay
    // silent.
    if (auto* content = dynamic_cast<Content::UVSetMaterialMapEntry*>(entry.get())) {
        content->uvTiles.addListener(&m_uvTilesBridge);
        content->material.vgrGraphUrl.addListener(&m_urlBridge);
    }
}

UrlReference::~UrlReference()
{
    // The slots capture this, so they are cut before the object goes away.
    m_uvTilesBridge.signal.disconnect_all_slots();
    m_urlBridge.signal.disconnect_all_slots();
}

Content::UVSetMaterialMapEntry* UrlReference::liveEntry() const
{
    auto* entry = dynamic_cast<Content::UVSetMaterialMapEntry*>(m_entry.get());
    return entry && entry->isAttachedToRoot() ? entry : nullptr;
}

std::string UrlReference::url() const
{
    const Content::UVSetMaterialMapEntry* entry = liveEntry();
    return entry ? entry->material.vgrGraphUrl.value() : std::string();
}

Tiles UrlReference::uvTiles() const
{
    const Content::UVSetMaterialMapEntry* entry = liveEntry();
    return entry ? parsedTiles(entry->uvTiles.value()) : Tiles();
}

bool UrlReference::containsUvTile(const Tev::Core::UVTileCoordinate& tile) const
{
    const Tiles tiles = uvTiles();
    return std::any_of(tiles.begin(), tiles.end(), [&tile](const Tev::Core::UVTileCoordinate& listed) {
        return listed.u == tile.u && listed.v == tile.v;
    });
}

Tev::Data::SecuredPtr<Content::Graph> UrlReference::graph() const
{
    QSharedPointer<PackagesListManager> manager = Tev::Core::firstComponent<PackagesListManager>();
    Content::PackagesList* list = manager ? manager->packagesList() : nullptr;
    if (!list)
        return {};
    // The first graph among the resolved objects wins and other kinds are skipped. A URL that
    // resolves to a resource and a graph gives the graph here, while isGraphUrl refuses it.
    for (const PkgUrl::ObjectRef& object : PkgUrl::resolve(list, QString::fromStdString(url()))) {
        if (auto* graph = dynamic_cast<Content::Graph*>(object.get()))
            return graph;
    }
    return {};
}

Tev::Data::SecuredPtr<Content::UVSetMaterialMap> UrlReference::materialMap() const
{
    return materialMapOf(m_entry);
}

ObjectHelp UrlReference::help() const
{
    return graphUrlHelp(url());
}

// True means that the entry is live, not that something was written: setting the stored URL again
// also returns true.
bool UrlReference::setUrl(const std::string& url)
{
    Content::UVSetMaterialMapEntry* entry = liveEntry();
    if (!entry)
        return false;
    if (entry->material.vgrGraphUrl.value() != url) {
        executeSetStringAttribute(stringSetter(),
                                  Tev::Data::SecuredPtr<Tev::Data::Attribute<std::string>>(&entry->material.vgrGraphUrl),
                                  url, QObject::tr("Set VGR Graph URl"), QString());
    }
    return true;
}

bool UrlReference::setUvTiles(const Tiles& tiles)
{
    Content::UVSetMaterialMapEntry* entry = liveEntry();
    if (!entry)
        return false;
    // Tiles are compared as parsed values, so a list that differs only in how its text is written
    // causes no step. Order counts: stored (0,0), (1,0) against given (1,0), (0,0) is a change.
    const Tiles stored = parsedTiles(entry->uvTiles.value());
    // The size test has to come first: std::equal takes its length from stored alone and would
    // read past the end of a shorter tiles.
    const bool same = stored.size() == tiles.size() &&
                      std::equal(stored.begin(), stored.end(), tiles.begin(),
                                 [](const Tev::Core::UVTileCoordinate& a, const Tev::Core::UVTileCoordinate& b) {
                                     return a.u == b.u && a.v == b.v;
                                 });
    if (!same) {
        executeSetStringAttribute(stringSetter(),
                                  Tev::Data::SecuredPtr<Tev::Data::Attribute<std::string>>(&entry->uvTiles),
                                  Tev::Core::UVTile::listToString(tiles), QObject::tr("Set UV Tiles"), QString());
    }
    return true;
}

ObjectHelp graphUrlHelp(const std::string& url)
{
    Content::PackagesList* list = url.empty() ? nullptr : livePackagesList();
    QSharedPointer<PackagesListManager> manager = Tev::Core::firstComponent<PackagesListManager>();
    if (!list || !manager)
        return {};
    const QString text = QString::fromStdString(url);

    QString packageName;
    // A dependency uid of 0 means that there is no package to look up, and the package name in the
    // summary stays empty.
    const unsigned int dependency = PkgUrl::dependencyUid(text);
    if (dependency != 0) {
        const PackagesListManager::PackageBox package = manager->packageByUid(dependency);
        if (package && package->isAttachedToRoot())
            packageName = QFileInfo(packageHelp(Tev::Data::SecuredPtr<Content::Package>(package.get())).identifier)
                              .fileName();
    }

    // Only this copy loses its dependency; text keeps it, because the resolve call below needs the
    // URL as it was given.
    PkgUrl stripped(text);
    stripped.removeDependency();
    QString path = stripped.text().mid(7);
    // Cuts the last segment and makes sure of a leading slash: "/a/b/g" becomes "/a/b", "a/g"
    // becomes "/a", and both "g" and "/g" become "/".
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    path = slash < 0 ? QString() : path.left(slash);
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));

    ObjectHelp help;
    // If several live graphs are found, the last one supplies the help, as each pass overwrites
    // the one before.
    for (const PkgUrl::ObjectRef& object : PkgUrl::resolve(list, text)) {
        auto* graph = dynamic_cast<Content::Graph*>(object.get());
        if (graph && graph->isAttachedToRoot())
            help = graphHelp(Tev::Data::SecuredPtr<Content::Graph>(graph));
    }
    // Replaces whatever summary graphHelp gave. It is set even when no graph was found, so the
    // folder still shows for a URL that resolves to nothing.
    help.summary = QStringLiteral("<p><b>Package:</b> ") + packageName + QStringLiteral("<br><b>Path:</b> ") + path +
                   QStringLiteral("</p>");
    return help;
}

Tev::Data::SecuredPtr<Content::UVSetMaterialMap>
materialMapOf(const Tev::Data::SecuredPtr<Tev::Data::BaseObject>& object)
{
    Tev::Data::BaseObject* content = object.get();
    if (!content || !content->isAttachedToRoot())
        return {};
    // A map answers for itself; any other object is led up to the map among its ancestors.
    if (auto* map = dynamic_cast<Content::UVSetMaterialMap*>(content))
        return map;
    return Tev::Data::findAncestor<Content::UVSetMaterialMap>(content);
}

bool isGraphUrl(const std::string& url)
{
    Content::PackagesList* list = url.empty() ? nullptr : livePackagesList();
    if (!list)
        return false;
    const PkgUrl::ObjectRefs found = PkgUrl::resolve(list, QString::fromStdString(url));
    // all_of is true for an empty range, so the empty test is what keeps a URL that resolves to
    // nothing from passing as a graph URL.
    return !found.empty() && std::all_of(found.begin(), found.end(), [](const PkgUrl::ObjectRef& object) {
        return dynamic_cast<Content::Graph*>(object.get()) != nullptr;
    });
}

} // namespace Tev::VGRDataControl
