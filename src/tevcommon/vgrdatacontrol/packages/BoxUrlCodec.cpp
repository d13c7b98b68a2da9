/*
 * Translates between live content objects and local-file URLs made of the package's path followed
 * by uids. A graph or resource adds one segment, an element of a graph adds two, and a node output
 * adds a query item to its node's URL. Builders find the package among the object's ancestors and
 * append the uids; resolvers take the segments off from the end, find the package first and then
 * search inside it. A failed step gives an empty result, in many cases with a warning. The free
 * functions at the end put the same two questions to the registered data components.
 */
#include "vgrdatacontrol/packages/BoxUrlCodec.h"

#include "core/components/ComponentsTable.h"
#include "core/logging/Log.h"
#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/Resource.h"
#include "vgrdatacontrol/packages/PackageUidsDictionary.h"

#include <QDir>
#include <QFileInfo>
#include <QUrlQuery>

namespace Tev::VGRDataControl {

using Tev::Data::BaseObject;
using Tev::VGRData::Content::CompNode;
using Tev::VGRData::Content::CompOutput;
using Tev::VGRData::Content::Graph;
using Tev::VGRData::Content::GraphOutput;
using Tev::VGRData::Content::Package;
using Tev::VGRData::Content::Resource;

namespace {

const QString& dataTag()
{
    static const QString tag = QStringLiteral("Data");
    return tag;
}

void warn(const char* text)
{
    Tev::Core::Log::warning(dataTag(), QString::fromLatin1(text));
}

bool isLive(const BaseObject* object)
{
    return object && object->isAttachedToRoot();
}

// The package file is treated as if it were a folder: "/work/a.pkg" and 12 give "/work/a.pkg/12".
// Nothing has to exist on disk for this.
QString join(const QString& path, unsigned int uid)
{
    return QDir(path).absoluteFilePath(QString::number(uid));
}

// The base name ends at the first dot and must be a plain decimal number: "/work/a.pkg/12" gives
// 12, while "/work/a.pkg" fails. On failure uid is set to 0, so callers must go by the returned
// flag.
bool uidOfBaseName(const QString& path, unsigned int& uid)
{
    bool ok = false;
    uid = QFileInfo(path).baseName().toUInt(&ok, 10);
    return ok;
}

QString folderOf(const QString& path)
{
    return QFileInfo(path).path();
}

const QString& compOutputKey()
{
    static const QString key = QStringLiteral("compOutput");
    return key;
}

} // namespace

// Entry uid 7 gives "/7" where the root folder is "/". packageFromUrl recognizes unsaved packages
// by this exact place, so the two must change together.
QString BoxUrlCodec::unsavedPackagePath(unsigned int entryUid)
{
    return QDir::rootPath() + QString::number(entryUid);
}

// A package with a file path is named by that path; an empty path marks it as unsaved, and its
// entry uid then stands in for the file.
QUrl BoxUrlCodec::packageUrl(const ObjectBox& object) const
{
    if (!m_manager)
        return {};
    const auto* package = dynamic_cast<const Package*>(object.get());
    const QString path = m_manager->packageFilePath(package);
    if (!path.isEmpty())
        return QUrl::fromLocalFile(path);
    return QUrl::fromLocalFile(unsavedPackagePath(m_manager->packageUid(package)));
}

// Steps 2 and 3 of every builder: the local path of the object's package.
QString BoxUrlCodec::packagePathOf(const ObjectBox& object) const
{
    Package* package = Tev::Data::findAncestor<Package>(object.get());
    if (!package) {
        warn("Cannot find a parent package for the given box");
        return {};
    }
    const QString path = packageUrl(ObjectBox(package)).toLocalFile();
    if (path.isEmpty())
        warn("Package url is empty !");
    return path;
}

// Does not check that the object is a graph: it appends whatever uid the package's dictionary
// holds for it. resourceUrl relies on this.
QUrl BoxUrlCodec::graphUrl(const ObjectBox& object) const
{
    if (!isLive(object.get())) {
        warn("Can't get url from invalid box.");
        return {};
    }
    const QString path = packagePathOf(object);
    if (path.isEmpty())
        return {};
    PackageUidsDictionary* uids = PackageUidsDictionary::fromObject(object.get());
    return QUrl::fromLocalFile(join(path, uids->uidOf(object.get())));
}

// Graphs and resources get URLs of the same shape, so the URL alone does not tell which of the two
// it names; the resolver that is called decides.
QUrl BoxUrlCodec::resourceUrl(const ObjectBox& object) const
{
    return graphUrl(object);
}

// The URL of an element of a graph: the graph's URL with the element's uid
// as its base name.
template <typename Element>
QUrl BoxUrlCodec::graphElementUrl(const ObjectBox& object) const
{
    if (!isLive(object.get())) {
        warn("Can't get url from invalid box.");
        return {};
    }
    const QString path = packagePathOf(object);
    if (path.isEmpty())
        return {};
    // The graph's uid comes from the package dictionary, but the element's uid is its own field.
    // Node 34 in graph 12 of "/work/a.pkg" gives "/work/a.pkg/12/34", the same form as graph
    // output 34 would have.
    auto* element = dynamic_cast<Element*>(object.get());
    Graph* graph = Tev::Data::findAncestor<Graph>(object.get());
    const unsigned int graphUid = PackageUidsDictionary::fromObject(object.get())->uidOf(graph);
    return QUrl::fromLocalFile(join(join(path, graphUid), element ? element->uid.value() : 0u));
}

QUrl BoxUrlCodec::graphOutputUrl(const ObjectBox& object) const
{
    return graphElementUrl<GraphOutput>(object);
}

QUrl BoxUrlCodec::nodeUrl(const ObjectBox& object) const
{
    return graphElementUrl<CompNode>(object);
}

QUrl BoxUrlCodec::compOutputUrl(const ObjectBox& object) const
{
    if (!isLive(object.get())) {
        warn("the box is dead dude! Can't compute its url.");
        return {};
    }
    auto* output = dynamic_cast<CompOutput*>(object.get());
    CompNode* node = Tev::Data::findAncestor<CompNode>(object.get());
    // A missing parent node needs no test of its own: nodeUrl refuses an empty box, and the check
    // below turns that into an empty result.
    QUrl url = nodeUrl(ObjectBox(node));
    if (!url.isValid() || url.isEmpty() || !output)
        return {};
    // The output's uid travels in the query, not in the path, so the path still names the node:
    // output 56 of node 34 ends in "/12/34?compOutput=56".
    QUrlQuery query(url.query());
    query.addQueryItem(compOutputKey(), QString::number(output->uid.value()));
    url.setQuery(query);
    return url;
}

// Tries the path as a package file first and as the place of an unsaved package second. The second
// way does not test whether the package is live, so callers check that themselves.
BoxUrlCodec::ObjectBox BoxUrlCodec::packageFromUrl(const QUrl& url) const
{
    if (!m_manager)
        return {};
    PackageEntry::PackageBox package = m_manager->packageByFilePath(url.toLocalFile());
    if (package && isLive(package.get()))
        return ObjectBox(package.get());
    // Unsaved packages stand at the root folder under their entry uid; any
    // other path names a file, never an entry uid.
    const QString path = url.path(QUrl::FullyDecoded);
    // Without this test a file such as "/work/7.pkg" that is not loaded would be taken for the
    // unsaved package with entry uid 7. Both sides are cleaned so that a trailing separator makes
    // no difference.
    if (QDir::cleanPath(folderOf(path)) != QDir::cleanPath(QDir::rootPath()))
        return {};
    bool ok = false;
    const int uid = QFileInfo(path).baseName().toInt(&ok, 10);
    if (!ok)
        return {};
    package = m_manager->packageByUid(unsigned(uid));
    return ObjectBox(package.get());
}

// graphName may be a whole path, since only its base name is read. The uid is parsed before the
// package is looked up, so a malformed URL fails early with its own warning.
Tev::Data::BaseObject* BoxUrlCodec::graphUnder(const QString& packageFolder, const QString& graphName) const
{
    unsigned int graphUid = 0;
    if (!uidOfBaseName(graphName, graphUid)) {
        warn("Couldn't extract graphUid from url !");
        return nullptr;
    }
    ObjectBox package = packageFromUrl(QUrl::fromLocalFile(packageFolder));
    if (!isLive(package.get())) {
        warn("Package cannot be found !");
        return nullptr;
    }
    ObjectBox graph = PackageUidsDictionary::fromObject(package.get())->objectForUid(graphUid);
    if (!isLive(graph.get()) || !dynamic_cast<Graph*>(graph.get())) {
        warn("Graph cannot be found !");
        return nullptr;
    }
    return graph.get();
}

// Shared by graphs and resources: wantGraph picks the expected type, and uidName only fills in the
// warning. A URL that is not a local file has an empty path here and fails at the uid.
BoxUrlCodec::ObjectBox BoxUrlCodec::itemFromUrl(const QUrl& url, const char* uidName, bool wantGraph) const
{
    const QString path = url.toLocalFile();
    unsigned int uid = 0;
    if (!uidOfBaseName(path, uid)) {
        Tev::Core::Log::warning(dataTag(), QStringLiteral("Couldn't extract %1 from url !").arg(QLatin1String(uidName)));
        return {};
    }
    ObjectBox package = packageFromUrl(QUrl::fromLocalFile(folderOf(path)));
    if (!isLive(package.get())) {
        warn("Package cannot be found !");
        return {};
    }
    ObjectBox object = PackageUidsDictionary::fromObject(package.get())->objectForUid(uid);
    // The dictionary holds graphs and resources alike, so a uid can lead to a live object of the
    // wrong kind; that counts as not found.
    const bool rightKind =
        wantGraph ? dynamic_cast<Graph*>(object.get()) != nullptr : dynamic_cast<Resource*>(object.get()) != nullptr;
    if (!isLive(object.get()) || !rightKind) {
        warn(wantGraph ? "Graph cannot be found !" : "Resource cannot be found !");
        return {};
    }
    return object;
}

BoxUrlCodec::ObjectBox BoxUrlCodec::graphFromUrl(const QUrl& url) const
{
    return itemFromUrl(url, "graphUid", true);
}

BoxUrlCodec::ObjectBox BoxUrlCodec::resourceFromUrl(const QUrl& url) const
{
    return itemFromUrl(url, "resourceUid", false);
}

namespace {

// The live element of a graph list that has the uid.
template <typename Elements>
BoxUrlCodec::ObjectBox liveElementWithUid(const Elements& elements, unsigned int uid, const char* missingWarning)
{
    // A matching uid on an element that is not live does not end the search; a later live element
    // with the same uid can still be returned.
    for (std::size_t index = 0; index < elements.count(); ++index) {
        auto* element = elements.elementAt(index);
        if (element && element->uid.value() == uid && isLive(element))
            return BoxUrlCodec::ObjectBox(element);
    }
    warn(missingWarning);
    return {};
}

} // namespace

Graph* BoxUrlCodec::graphOfElementUrl(const QUrl& url, unsigned int& uid, const char* uidWarning) const
{
    const QString path = url.toLocalFile();
    if (!uidOfBaseName(path, uid)) {
        warn(uidWarning);
        return nullptr;
    }
    // For "/work/a.pkg/12/34" the uid is 34, the inner folder "/work/a.pkg/12" gives graph 12 and
    // the outer folder "/work/a.pkg" gives the package.
    return dynamic_cast<Graph*>(graphUnder(folderOf(folderOf(path)), folderOf(path)));
}

BoxUrlCodec::ObjectBox BoxUrlCodec::nodeFromUrl(const QUrl& url) const
{
    unsigned int uid = 0;
    Graph* graph = graphOfElementUrl(url, uid, "Couldn't extract nodeUid from url !");
    return graph ? liveElementWithUid(graph->compNodes, uid, "Node cannot be found !") : ObjectBox();
}

BoxUrlCodec::ObjectBox BoxUrlCodec::graphOutputFromUrl(const QUrl& url) const
{
    unsigned int uid = 0;
    Graph* graph = graphOfElementUrl(url, uid, "Couldn't extract graphoutputUid from url !");
    return graph ? liveElementWithUid(graph->graphOutputs, uid, "GraphOutput cannot be found !") : ObjectBox();
}

// Resolves the node from the path first and then searches its outputs for the uid in the query. A
// URL without the compOutput item names no node output and is turned down without a warning.
BoxUrlCodec::ObjectBox BoxUrlCodec::compOutputFromUrl(const QUrl& url) const
{
    QUrlQuery query(url.query());
    if (!query.hasQueryItem(compOutputKey()))
        return {};
    const QString value = query.queryItemValue(compOutputKey());
    QUrl nodeOnly(url);
    QUrlQuery rest(query);
    // Only the compOutput item is removed; other query items and the path go on to nodeFromUrl
    // unchanged.
    rest.removeAllQueryItems(compOutputKey());
    nodeOnly.setQuery(rest.isEmpty() ? QString() : rest.query());
    ObjectBox node = nodeFromUrl(nodeOnly);
    auto* compNode = dynamic_cast<CompNode*>(node.get());
    if (!compNode)
        return {};
    bool ok = false;
    const unsigned int outputUid = value.toUInt(&ok, 10);
    if (!ok)
        return {};
    for (std::size_t index = 0; index < compNode->compOutputs.count(); ++index) {
        CompOutput* output = compNode->compOutputs.elementAt(index);
        if (output && output->uid.value() == outputUid)
            return ObjectBox(output);
    }
    return {};
}

DataComponent::ObjectBox objectFromUrl(const QUrl& url)
{
    // The list is copied under the lock and the components are called after it is released, so
    // their lookups do not run while the table's mutex is held. The shared pointers keep the
    // components alive during the loop.
    QList<QSharedPointer<DataComponent>> components;
    {
        Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
        QMutexLocker locker(&record->mutex);
        components = record->table.componentList<DataComponent>()->components();
    }
    // Components are asked in list order. An object that is not live does not count as an answer,
    // and the next component gets its turn.
    for (const QSharedPointer<DataComponent>& component : components) {
        DataComponent::ObjectBox found = component->objectFromQUrl(url);
        if (isLive(found.get()))
            return found;
    }
    Tev::Core::Log::warning(dataTag(), QStringLiteral("Unable to find box for Url %1").arg(url.toString()));
    return {};
}

// Mirrors objectFromUrl, with the same copy under the lock, but stays silent when no component can
// build a URL.
QUrl urlFromObject(const DataComponent::ObjectBox& object)
{
    QList<QSharedPointer<DataComponent>> components;
    {
        Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
        QMutexLocker locker(&record->mutex);
        components = record->table.componentList<DataComponent>()->components();
    }
    for (const QSharedPointer<DataComponent>& component : components) {
        const QUrl url = component->qurlFromObject(object);
        if (url.isValid() && !url.isEmpty())
            return url;
    }
    return {};
}

} // namespace Tev::VGRDataControl
