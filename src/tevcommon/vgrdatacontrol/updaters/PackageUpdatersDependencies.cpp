/*
 * Repairs how a package refers to its dependencies and numbers its content, working in pass 1. Two
 * of the updaters first gather the attributes holding "pkg:" URLs, then open dependency files
 * through a cache that lives for one update. Reading a dependency may run updaters on it in turn,
 * so a per-thread set of files in progress stops cycles. The archive updater rewrites URLs from
 * labels to identifiers, the cleaning updater removes dependencies that no URL needs, and the uid
 * updater needs no other file, just two sets of uids.
 */
#include "vgrdatacontrol/updaters/PackageUpdatersDependencies.h"

#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Group.h"
#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/updaters/format/FormatUpdaterBase.h"
#include "vgrdatacontrol/utilities/Identifiers.h"
#include "vgrdatacontrol/reading/InterfaceDB.h"
#include "vgrdatacontrol/reading/PackageReader.h"
#include "vgrdatacontrol/packages/PackageTreeUtils.h"
#include "vgrdatacontrol/packages/PkgUrl.h"

#include <QSet>

#include <map>
#include <memory>
#include <vector>

namespace Tev::VGRDataControl {

using Tev::Core::Report;
using Tev::VGRData::Content::ContentObjectBase;
using Tev::VGRData::Content::Dependency;
using Tev::VGRData::Content::Graph;
using Tev::VGRData::Content::Group;
using Tev::VGRData::Content::Package;
using TextAttribute = Tev::Data::Attribute<std::string>;

namespace {

// The files whose reading is under way on this thread, the package being
// updated included: a dependency met again while its own reading runs the
// chain counts as unreadable, so packages that depend on each other end.
thread_local QSet<QString> g_readingFiles;

// Marks a path as being read for the lifetime of the object. Only the instance that inserted the
// path removes it: when a dependency's own update marks a path its reader has already marked, the
// inner object leaves the entry in place for the outer one.
class ReadingFile {
public:
    explicit ReadingFile(const QString& path) : m_path(path), m_added(!g_readingFiles.contains(path))
    {
        if (m_added)
            g_readingFiles.insert(path);
    }
    ~ReadingFile()
    {
        if (m_added)
            g_readingFiles.remove(m_path);
    }
    // A copy would remove the same path a second time, possibly while the file is still being
    // read.
    ReadingFile(const ReadingFile&) = delete;
    ReadingFile& operator=(const ReadingFile&) = delete;

private:
    QString m_path;
    bool m_added;
};

// Turns a file URL into a plain path and leaves other text as it is, so that the package's own
// entry in the set has the same form as the dependency file names looked up there.
QString localPath(const QString& url)
{
    const QUrl parsed(url);
    return parsed.isLocalFile() ? parsed.toLocalFile() : url;
}

// The dependencies one update reads, each file at most once, with no report,
// no confirmation and no backup beside the dependency.
class DependencyPackages {
public:
    // Returns a package owned by this cache, valid as long as the cache lives, or null when the
    // file cannot be read or is already being read. The null is stored as well, so a failed file
    // is not tried again during this update.
    Package* package(const QString& fileName)
    {
        auto found = m_packages.find(fileName);
        if (found != m_packages.end())
            return found->second.get();
        std::unique_ptr<Package> read;
        // This test ends cycles: if A is being updated and reads B, whose update asks for A, that
        // inner request gets null instead of reading A again.
        if (!g_readingFiles.contains(fileName)) {
            ReadingFile reading(fileName);
            auto database = InterfaceDB::create();
            QSharedPointer<Report> noReport;
            read.reset(PackageReader::read(database, QUrl::fromLocalFile(fileName), noReport, nullptr, {}, nullptr,
                                           nullptr, PackageReader::NoBackup));
        }
        Package* result = read.get();
        m_packages.emplace(fileName, std::move(read));
        return result;
    }

private:
    std::map<QString, std::unique_ptr<Package>> m_packages;
};

// The text attributes set to a "pkg:" URL, children before their parents.
std::vector<TextAttribute*> packageUrlAttributes(Package* package)
{
    std::vector<TextAttribute*> result;
    visitObjectTree(
        package,
        [&result](Tev::Data::BaseObject* object) {
            auto* text = dynamic_cast<TextAttribute*>(object);
            // rfind with start position 0 tests for the prefix alone and does not search the rest
            // of the text. The pointers lead into the package's tree, so they hold only while
            // those attributes stay in it.
            if (text && text->hasContent() && text->value().rfind("pkg:", 0) == 0)
                result.push_back(text);
            return true;
        },
        PostOrder);
    return result;
}

// The graph's URL with its last segment named `name`; empty when it does not build.
QString graphUrlNamed(Graph* graph, const QString& name)
{
    PkgUrl::Segments segments;
    if (!PkgUrl::parse(PkgUrl::fromObject(graph), segments) || segments.empty())
        return {};
    segments.back().name = name;
    QString text;
    return PkgUrl::toString(segments, text) ? text : QString();
}

QString text11231(const char* source)
{
    return updaterText("PackageUpdater11231", source);
}

// Handles the URLs that name one archive by its uid, and returns the running counter so that
// numbering continues from one archive to the next. A graph with label brick and identifier
// brick_2 is found by its URL ending in brick, and the attribute then gets the URL ending in
// brick_2.
int rewriteArchiveUrls(const std::vector<TextAttribute*>& attributes, Package* archive, unsigned int uid,
                       int counter, bool silent, const QSharedPointer<Report>& item)
{
    std::vector<Graph*> graphs;
    visitObjectTree(
        archive,
        [&graphs](Tev::Data::BaseObject* object) {
            if (auto* graph = dynamic_cast<Graph*>(object))
                graphs.push_back(graph);
            return true;
        },
        PostOrder);
    if (graphs.empty())
        return counter;
    for (TextAttribute* attribute : attributes) {
        const QString value = QString::fromStdString(attribute->value());
        const unsigned int dependency = PkgUrl::dependencyUid(value);
        if (dependency == 0) {
            if (item)
                item->addChild(text11231("WARNING: Fail to read dependency uid from url (%1)").arg(value), 0);
            continue;
        }
        if (dependency != uid)
            continue;
        PkgUrl withoutDependency(value);
        withoutDependency.removeDependency();
        const QString labelUrl = withoutDependency.text();
        // What lies beyond the length of the URL without its dependency is kept and appended to
        // the new URL, so the reference still names the same archive.
        const QString rest = value.mid(labelUrl.size());
        Graph* match = nullptr;
        for (Graph* graph : graphs) {
            // The whole URL is compared, not just the label, so graphs with equal labels in
            // different groups are told apart.
            if (graphUrlNamed(graph, QString::fromStdString(graph->attributes.label.value())) != labelUrl)
                continue;
            // The first graph in tree order wins; further matches are reported but do not replace
            // it.
            if (!match)
                match = graph;
            else if (item)
                item->addChild(text11231("WARNING: Multiple graphs found with the same label based url. Invalid "
                                         "external references may occurs (%1)")
                                   .arg(value),
                               0);
        }
        if (!match) {
            if (item)
                item->addChild(text11231("WARNING: No valid Graph found."), 0);
            continue;
        }
        const QString replaced = graphUrlNamed(match, QString::fromStdString(match->m_identifier.value())) + rest;
        attribute->fromString(replaced.toStdString());
        // Counted even when the change is not listed, so silent runs keep the same numbering.
        ++counter;
        if (item && !silent)
            item->addChild(QStringLiteral("[%1] %2 -> %3").arg(counter).arg(value, replaced), 0);
    }
    return counter;
}

// Leans towards keeping: a dependency counts as used if it is the package itself, if a URL carries
// its uid, or if a URL without a uid resolves in it. A file that cannot be read also counts as
// used once such a URL is met, since nothing can then be ruled out.
bool isDependencyUsed(const Dependency& dependency, const std::vector<TextAttribute*>& attributes,
                      const QString& packageUrl, DependencyPackages& packages)
{
    // The reader has made the file name absolute before this pass.
    const QString fileName = QString::fromStdString(dependency.filename.value());
    if (QUrl::fromLocalFile(fileName).toString() == packageUrl)
        return true;
    for (TextAttribute* attribute : attributes) {
        const QString value = QString::fromStdString(attribute->value());
        const unsigned int uid = PkgUrl::dependencyUid(value);
        if (uid == dependency.uid.value())
            return true;
        // A URL with another nonzero uid belongs to a different dependency and says nothing about
        // this one, so the file is not opened for it.
        if (uid != 0)
            continue;
        Package* read = packages.package(fileName);
        if (!read || !PkgUrl::resolve(read, value).empty())
            return true;
    }
    return false;
}

// Gathers the uids of all content items, descending into groups, before any is changed; a repeated
// uid collapses to one entry in the set.
void collectItemUids(Tev::Data::ContainerListBase& content, QSet<unsigned int>& uids)
{
    for (std::size_t index = 0; index < content.count(); ++index) {
        auto* object = dynamic_cast<ContentObjectBase*>(content.at(index));
        if (!object)
            continue;
        uids.insert(object->uid().value());
        if (auto* group = dynamic_cast<Group*>(object))
            collectItemUids(group->content, uids);
    }
}

// A new uid also avoids the uids of the items not met yet, so that no item
// that was unique loses its uid to a renumbered one.
void renewRepeatedUids(Tev::Data::ContainerListBase& content, QSet<unsigned int>& seen, QSet<unsigned int>& taken,
                       const QSharedPointer<Report>& item)
{
    // Walks a group before its contents and earlier siblings before later ones, and the first
    // holder of a uid keeps it. With uids 5, 5, 7 the second item gets a number outside 5 and 7,
    // so the third keeps its 7.
    for (std::size_t index = 0; index < content.count(); ++index) {
        auto* object = dynamic_cast<ContentObjectBase*>(content.at(index));
        if (!object)
            continue;
        unsigned int uid = object->uid().value();
        if (seen.contains(uid)) {
            uid = drawUid([&taken](unsigned int candidate) { return taken.contains(candidate); });
            // Reserved at once, so that a later draw cannot give the same number to another item.
            taken.insert(uid);
            object->uid().fromString(std::to_string(uid));
            if (item)
                item->addChild(updaterText("PackageUpdaterNewUids", "Generate new uid for item '%1': %2")
                                   .arg(QString::fromStdString(object->identifier().value()))
                                   .arg(uid),
                               0);
        }
        seen.insert(uid);
        if (auto* group = dynamic_cast<Group*>(object))
            renewRepeatedUids(group->content, seen, taken, item);
    }
}

} // namespace

// 1.1.0.11231

PackageUpdater11231::PackageUpdater11231(const Version& version, int flags)
    : BaseUpdater(version, flags | SetsFormatVersion)
{
}

QString PackageUpdater11231::title() const
{
    return text11231("Archive graph references");
}

QString PackageUpdater11231::description() const
{
    return text11231("Name graphs of archive dependencies by their identifier instead of their label");
}

bool PackageUpdater11231::update(int pass, Package* package, const QString& url, QSharedPointer<Report>& item,
                                 Tev::Core::ProgressCB*)
{
    if (pass != 1 || !package)
        return true;
    // The package's own file is marked before any dependency is read, so a dependency that refers
    // back to it cannot start reading it again.
    const ReadingFile self(localPath(url));
    const std::vector<TextAttribute*> attributes = packageUrlAttributes(package);
    DependencyPackages packages;
    int counter = 0;
    for (std::size_t index = 0; index < package->dependencies.count(); ++index) {
        const Dependency* dependency = package->dependencies.elementAt(index);
        const QString fileName = QString::fromStdString(dependency->filename.value());
        if (!fileName.endsWith(QLatin1String(".vgrar")))
            continue;
        // An archive that cannot be read is passed over, and the URLs that point into it keep
        // their labels.
        if (Package* archive = packages.package(fileName))
            counter = rewriteArchiveUrls(attributes, archive, dependency->uid.value(), counter,
                                         (options() & Silent) != 0, item);
    }
    return true;
}

// 1.1.0.11517 and 1.1.0.15933

PackageUpdaterCleanDeps::PackageUpdaterCleanDeps(const Version& version, int flags) : BaseUpdater(version, flags) {}

QString PackageUpdaterCleanDeps::title() const
{
    return updaterText("PackageUpdaterCleanDeps", "Remove unused package dependencies");
}

QString PackageUpdaterCleanDeps::description() const
{
    return updaterText("PackageUpdaterCleanDeps", "Remove unused package dependencies");
}

bool PackageUpdaterCleanDeps::update(int pass, Package* package, const QString& url, QSharedPointer<Report>& item,
                                     Tev::Core::ProgressCB*)
{
    if (pass != 1 || !package)
        return true;
    const std::vector<TextAttribute*> attributes = packageUrlAttributes(package);
    // A package without any "pkg:" URL returns here, before the loop, and so keeps its whole
    // dependency list.
    if (attributes.empty())
        return true;
    const ReadingFile self(localPath(url));
    DependencyPackages packages;
    std::size_t index = 0;
    // The index advances only past a kept dependency. With A, B, C and B unused, taking B moves C
    // to index 1, where it is tested next.
    while (index < package->dependencies.count()) {
        const Dependency* dependency = package->dependencies.elementAt(index);
        if (isDependencyUsed(*dependency, attributes, url, packages)) {
            ++index;
            continue;
        }
        // Copied before the removal, because the report needs the name after the dependency has
        // left the list.
        const QString fileName = QString::fromStdString(dependency->filename.value());
        package->dependencies.takeWithoutHistory(index);
        if (item)
            item->addChild(updaterText("PackageUpdaterCleanDeps", "Unused dependency removed: %1").arg(fileName), 1);
    }
    return true;
}

// 1.1.0.11829

PackageUpdaterNewUids::PackageUpdaterNewUids(const Version& version, int flags)
    : BaseUpdater(version, flags | SetsFormatVersion)
{
}

QString PackageUpdaterNewUids::title() const
{
    return updaterText("PackageUpdaterNewUids", "Unique content uids");
}

QString PackageUpdaterNewUids::description() const
{
    return updaterText("PackageUpdaterNewUids", "Give a new uid to each content item whose uid an earlier item has");
}

bool PackageUpdaterNewUids::update(int pass, Package* package, const QString&, QSharedPointer<Report>& item,
                                   Tev::Core::ProgressCB*)
{
    if (pass != 1)
        return true;
    if (!package)
        return false;
    QSet<unsigned int> seen;
    QSet<unsigned int> taken;
    // The full set must be complete before renumbering starts; otherwise a new uid could equal
    // that of an item further on.
    collectItemUids(package->content, taken);
    renewRepeatedUids(package->content, seen, taken, item);
    return true;
}

} // namespace Tev::VGRDataControl
