/*
 * Copies saved packages, with the files they refer to, into folders of their own or a 7z archive,
 * and points the references in the copies to the new places. For one package the order is fixed:
 * read it and its dependencies into a tree, flatten the tree to one node per file, choose a target
 * path for each node, then write, because a package can be rewritten only once the places of its
 * dependencies are known. Archive exports do the same in a temporary work folder, which is then
 * packed and removed.
 */
#include "vgrdatacontrol/packages/PackageExporter.h"

#include "archive/ArchiveManager.h"
#include "core/Exception.h"
#include "core/settings/ApplicationSettings.h"
#include "core/progress/ProgressTask.h"
#include "core/logging/Report.h"
#include "core/urls/UrlUtils.h"
#include "core/urls/XmlValueConverter.h"
#include "vgrdata/content/ContentSupport.h"
#include "vgrdata/content/Package.h"
#include "vgrdatacontrol/packages/FolderArchive.h"
#include "vgrdatacontrol/reading/InterfaceDB.h"
#include "vgrdatacontrol/reading/PackageReader.h"
#include "vgrdatacontrol/packages/PackageSave.h"
#include "vgrdatacontrol/packages/PackageTreeUtils.h"
#include "vgrdatacontrol/packages/PackagesListManager.h"
#include "vgrdatacontrol/resources/ResourceContext.h"
#include "vgrdatacontrol/VGRDataControlLogger.h"
#include "core/files/RegularFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUrl>

#include <memory>
#include <vector>

namespace Tev::VGRDataControl {

namespace {

using Tev::VGRData::Content::Package;

const char* const kLogTag = "PackageExporter";
// A path attribute with this text is passed over both when dependencies are collected and when
// paths are rewritten, so it reaches the exported package unchanged.
const char kHimself[] = "?himself";

QString tr(const char* text)
{
    return QCoreApplication::translate("QObject", text);
}

QString absoluteFilePath(const QString& path)
{
    return path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
}

// A path that names no file but an entry of a registered archive stands
// for the archive file as a whole.
QString archiveResolved(const QString& path)
{
    if (path.isEmpty() || QFileInfo::exists(path))
        return path;
    const Tev::Archive::EntryInfoSPtr entry = Tev::Archive::ArchiveManager::instance()->entry(
        QUrl::fromLocalFile(path).toString(), Tev::Archive::ArchiveManager::LookupFlags(4));
    if (!entry || entry->archiveUrl.isEmpty())
        return path;
    return Tev::Core::UrlUtils::toLocalFile(entry->archiveUrl);
}

// Texts that name no file of the disk: empty ones and URLs with a scheme
// ("pkg:///...", "<alias>://..." left unresolved).
bool namesNoFile(const QString& text)
{
    return text.isEmpty() || Tev::Core::UrlUtils::hasScheme(text);
}

// One reference to a file, not the file itself: a texture used by two packages has two nodes in
// the tree. The flattened list keeps one node per absolute source path, and that node carries the
// export path others look up.
struct DependencyNode {
    using SPtr = QSharedPointer<DependencyNode>;

    static SPtr create(const QString& path)
    {
        SPtr node = SPtr::create();
        // Resolving here gives all entries of one archive the same source path, so the archive is
        // listed and copied once, however many of its entries are used.
        node->sourcePath = archiveResolved(path);
        return node;
    }

    QString absoluteSourcePath() const { return absoluteFilePath(sourcePath); }
    QString baseName() const { return sourcePath.isEmpty() ? QString() : QFileInfo(sourcePath).completeBaseName(); }
    QString fileName() const { return sourcePath.isEmpty() ? QString() : QFileInfo(sourcePath).fileName(); }
    QString absoluteExportPath() const { return absoluteFilePath(exportPath); }
    QString absoluteExportFolder() const
    {
        return exportPath.isEmpty() ? QString() : QFileInfo(exportPath).absolutePath();
    }

    // The node that first referenced this one; it outlives its children.
    DependencyNode* parent = nullptr;
    QString sourcePath;
    QString exportPath;
    QList<SPtr> children;
};

using NodeList = QList<DependencyNode::SPtr>;
// Absolute path of a package to the absolute paths it depends on, in the
// order they were met, each once.
using DependencyCache = QHash<QString, QStringList>;

DependencyNode::SPtr findNodeByPath(const NodeList& list, const QString& path)
{
    for (const DependencyNode::SPtr& node : list) {
        if (node->absoluteSourcePath() == path)
            return node;
    }
    return {};
}

// Appends children before their parent and each path once, so the root comes last. If A uses B and
// C, and B uses C, the list is C, B, A. The ancestors are the path from the root down to this
// node; meeting one of them again means a cycle, and the node is dropped.
void flattenDependencies(const DependencyNode::SPtr& node, QStringList& ancestors, NodeList& list)
{
    const QString path = node->absoluteSourcePath();
    if (ancestors.contains(path))
        return;
    ancestors.append(path);
    if (!findNodeByPath(list, path)) {
        for (const DependencyNode::SPtr& child : node->children)
            flattenDependencies(child, ancestors, list);
        list.append(node);
    }
    ancestors.removeLast();
}

// Every file the source gives at the target: one per tile found on disk for
// a "$(udim)" pattern, one for an existing plain file, none for a missing one.
QSet<QString> resourceTargets(const QString& source, const QString& target)
{
    QSet<QString> targets;
    for (const ResourceContext& tile : udimTiles(source))
        targets.insert(tile.resolvePath(target));
    return targets;
}

// Looks through the whole tree for a node whose copies would land on the same files as the
// candidate. Nodes without an export path do not count yet, and neither does the source itself,
// since one file may share its place with its own duplicates.
DependencyNode* findTargetClash(DependencyNode* node, const QString& source, const QString& candidate,
                                QSet<QString>& visited)
{
    const QString path = node->absoluteSourcePath();
    if (visited.contains(path))
        return nullptr;
    visited.insert(path);
    for (const DependencyNode::SPtr& child : node->children) {
        if (DependencyNode* clash = findTargetClash(child.data(), source, candidate, visited))
            return clash;
    }
    if (node->exportPath.isEmpty() || path == absoluteFilePath(source))
        return nullptr;
    // The resolved tiles are compared, not the patterns, so a tile set also clashes with a plain
    // file that has the name of one of its tiles.
    if (resourceTargets(node->sourcePath, node->exportPath).intersects(resourceTargets(source, candidate)))
        return node;
    return nullptr;
}

bool clashes(DependencyNode* root, const QString& source, const QString& candidate)
{
    QSet<QString> visited;
    return findTargetClash(root, source, candidate, visited) != nullptr;
}

// Gives a node its place once; a later call leaves it alone. A file from a ".resources" folder
// goes beside its parent's copy: with the parent /p/a.vgr exported to /out/a/a.vgr,
// /p/a.resources/wood.png goes to /out/a/a.resources/wood.png. Other files go straight into the
// given folder.
void assignExportPath(DependencyNode* node, const QString& folder, DependencyNode* root)
{
    if (!node->exportPath.isEmpty())
        return;
    QString base = QDir(folder).absolutePath();
    const QFileInfo source(node->sourcePath);
    DependencyNode* parent = node->parent;
    if (parent && QFileInfo(source.absolutePath()).fileName().endsWith(QLatin1String(".resources"))) {
        // The list runs children first, so the parent may have no place yet. It is placed now,
        // because the folder of its resources is derived from it.
        if (parent->exportPath.isEmpty())
            assignExportPath(parent, folder, root);
        base = QDir(QFileInfo(parent->exportPath).absolutePath())
                   .filePath(parent->baseName() + QLatin1String(".resources"));
    }
    QString candidate = QDir(base).filePath(node->fileName());
    // On a clash the file keeps its name and gets a folder of its own. With three different
    // wood.png, the first goes to dependencies/wood.png, the second to dependencies/wood/wood.png
    // and the third to dependencies/wood_1/wood.png.
    if (clashes(root, node->sourcePath, candidate)) {
        QString stemName = node->baseName();
        // A path variable in the name is replaced by its captured text in square brackets. Left as
        // it is, it would be resolved in the folder name too and spread the tiles over several
        // folders.
        stemName.replace(pathVariablePattern(), QStringLiteral("[\\1]"));
        const QString stem = QDir(folder).filePath(stemName);
        candidate = QDir(stem).filePath(node->fileName());
        for (int n = 1; clashes(root, node->sourcePath, candidate); ++n)
            candidate = QDir(stem + QLatin1Char('_') + QString::number(n)).filePath(node->fileName());
    }
    node->exportPath = candidate;
}

using PackageUPtr = std::unique_ptr<Package>;

// The export of one package: its dependency tree, the places of the copies
// and the writing of every file. Errors and warnings are logged and kept in
// the job's log lines, which end up in "log.txt" of the exported folder.
class PackageExportJob {
public:
    PackageExportJob(const Tev::Core::UrlAliases& aliases, const Tev::Core::FilePathMgrSPtr& rules,
                     Tev::Core::ProgressTask* task)
        : m_aliases(aliases), m_rules(rules), m_task(task)
    {
        if (m_task)
            m_savedMessage = m_task->message();
        makeAliasConverters();
    }

    ~PackageExportJob()
    {
        // The steps of the job overwrite the task's message, so the caller's own text is put back
        // at the end, on early returns too.
        if (m_task)
            m_task->setMessage(m_savedMessage);
    }

    PackageExportJob(const PackageExportJob&) = delete;
    PackageExportJob& operator=(const PackageExportJob&) = delete;

    // Gives false when the source lies inside the destination, the old folder cannot be removed or
    // the package itself cannot be read. Failures met later, while files are copied or written, go
    // to the log lines and the export carries on.
    bool exportWithDependencies(const QString& sourcePath, const QString& targetFolder, const QStringList& kept,
                                QString& exportedFolder)
    {
        m_logLines.clear();
        m_packageFileName = QFileInfo(sourcePath).fileName();
        const DependencyNode::SPtr root = DependencyNode::create(sourcePath);

        const QString packageFolder = QDir(QDir(targetFolder).absolutePath()).filePath(root->baseName());
        if (QFileInfo::exists(packageFolder)) {
            // An existing package folder is deleted whole, so a source inside it would be lost
            // before it is read. Drive letters are brought to upper case first, so that "c:/" and
            // "C:/" count as the same place.
            const QString source = Tev::Core::UrlUtils::upperCaseDriveLetter(root->absoluteSourcePath());
            if (Tev::Core::UrlUtils::isInFolder(source, Tev::Core::UrlUtils::upperCaseDriveLetter(packageFolder))) {
                error(tr("Source package has to be outside the destination directory.\n  - Source:%1\n  - "
                         "Destination:%2")
                          .arg(sourcePath, packageFolder));
                return false;
            }
            if (!QDir(packageFolder).removeRecursively()) {
                error(tr("Fail to remove existing directory %1").arg(packageFolder));
                return false;
            }
        }

        DependencyCache cache;
        if (!collectDependencies(root.data(), cache))
            return false;
        NodeList list;
        QStringList ancestors;
        flattenDependencies(root, ancestors, list);

        // The root is placed first, directly in the package folder; the loop then finds its path
        // set and leaves it there. Its place also has to be known before that of the files in its
        // ".resources" folder.
        assignExportPath(root.data(), packageFolder, root.data());
        const QString dependencies = QDir(packageFolder).filePath(QStringLiteral("dependencies"));
        for (const DependencyNode::SPtr& node : list)
            assignExportPath(node.data(), dependencies, root.data());

        if (m_task)
            m_task->setRange(0, list.size() + 1);
        int exported = 0;
        for (const DependencyNode::SPtr& node : list) {
            // The root is written after the loop. Files under a kept alias are not copied, as the
            // exported packages go on referring to them where they are.
            if (node == root || isInKeptAliasFolder(node->absoluteSourcePath(), kept))
                continue;
            reportStep(tr("Copy file '%1'").arg(node->fileName()));
            if (m_task)
                m_task->setProgress(exported);
            exportNode(*node, list, kept);
            ++exported;
        }
        reportStep(tr("Copy file '%1'").arg(root->fileName()));
        if (m_task)
            m_task->setProgress(exported);
        exportNode(*root, list, kept);

        if (!m_logLines.isEmpty())
            writeLog(QDir(packageFolder).filePath(QStringLiteral("log.txt")));
        exportedFolder = root->absoluteExportFolder();
        return true;
    }

private:
    void error(const QString& text)
    {
        logger().error(kLogTag) << text;
        m_logLines << text;
    }

    void warning(const QString& text)
    {
        logger().warning(kLogTag) << text;
        m_logLines << text;
    }

    void reportStep(const QString& text)
    {
        if (m_task)
            m_task->setMessage(QStringLiteral("[%1] %2").arg(m_packageFileName, text));
    }

    void makeAliasConverters()
    {
        // With these converters the reader turns alias prefixes into folder paths. An alias
        // without a folder gets none, so texts using it keep their scheme and are later passed
        // over as naming no file.
        for (const QString& alias : m_aliases.aliases()) {
            const QString folder = m_aliases.folder(alias);
            if (folder.isEmpty() || QDir(folder).absolutePath().isEmpty())
                continue;
            m_converters.push_back(
                std::make_shared<Tev::Core::XmlValueConverterURLPrefixReplacement>(alias, QList<QDir>{QDir(folder)}));
        }
    }

    // Reads the package anew from its file on each call and hands it to the caller. The export
    // changes only this private copy; a package open in the program is not touched, and its
    // unsaved changes are not exported.
    PackageUPtr loadPackage(const QString& path) const
    {
        std::unique_ptr<InterfaceDB> database = InterfaceDB::create();
        // Whatever the reader reports is dropped: a failure shows as no package.
        QSharedPointer<Tev::Core::Report> report = QSharedPointer<Tev::Core::Report>::create();
        return PackageUPtr(PackageReader::read(database, QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()),
                                               report, nullptr, {}, &m_converters, nullptr, PackageReader::NoBackup));
    }

    // Builds the subtree below the node. The cache saves reading a package again for a second
    // reference, while child nodes are still made for each one. Files without the ".vgr" ending
    // are cached with no dependencies. False means that this node's own package could not be read.
    bool collectDependencies(DependencyNode* node, DependencyCache& cache)
    {
        const QString path = node->absoluteSourcePath();
        if (!cache.contains(path)) {
            QStringList dependencies;
            if (path.endsWith(QLatin1String(".vgr"))) {
                reportStep(tr("Get dependencies of '%1'").arg(node->fileName()));
                PackageUPtr package = loadPackage(path);
                if (!package) {
                    reportStep(QString());
                    error(tr("Fail to create package %1").arg(path));
                    return false;
                }
                // These pointers reach into the package, so the texts are copied out before it is
                // released. It is released before the descent, so nested packages are not all held
                // in memory at once.
                std::vector<Tev::Data::Attribute<std::string>*> attributes;
                collectFilePathAttributes(package.get(), attributes);
                for (Tev::Data::Attribute<std::string>* attribute : attributes) {
                    const QString text = QString::fromStdString(attribute->value());
                    if (text == QLatin1String(kHimself) || namesNoFile(text))
                        continue;
                    const QString dependency = absoluteFilePath(text);
                    if (!dependencies.contains(dependency))
                        dependencies << dependency;
                }
                package.reset();
                reportStep(QString());
            }
            cache.insert(path, dependencies);
        }
        const QStringList dependencies = cache.value(path);
        for (const QString& dependency : dependencies) {
            const DependencyNode::SPtr child = DependencyNode::create(dependency);
            child->parent = node;
            node->children.append(child);
            bool cycle = false;
            // If a.vgr uses b.vgr and b.vgr uses a.vgr, the second a.vgr still becomes a child but
            // is not descended into; without this check the recursion would not end.
            for (DependencyNode* up = node; up && !cycle; up = up->parent)
                cycle = up->absoluteSourcePath() == dependency;
            // The result is not passed on: a dependency that cannot be read is logged and stays in
            // the tree without children.
            if (!cycle)
                collectDependencies(child.data(), cache);
        }
        return true;
    }

    bool isInKeptAliasFolder(const QString& path, const QStringList& kept) const
    {
        for (const QString& alias : kept) {
            const QString folder = m_aliases.folder(alias);
            if (folder.isEmpty())
                continue;
            const QString absolute = QFileInfo(QDir(folder).absolutePath()).absoluteFilePath();
            // The slash keeps neighbours apart: /lib/wood2/x.png is not inside /lib/wood, though
            // the text starts the same.
            if (path == absolute || path.startsWith(absolute + QLatin1Char('/')))
                return true;
        }
        return false;
    }

    void exportNode(const DependencyNode& node, const NodeList& list, const QStringList& kept)
    {
        if (node.fileName().endsWith(QLatin1String(".vgr")))
            exportPackageNode(node, list, kept);
        else
            exportFileNode(node);
    }

    void exportPackageNode(const DependencyNode& node, const NodeList& list, const QStringList& kept)
    {
        const QString source = node.absoluteSourcePath();
        PackageUPtr package = loadPackage(source);
        if (!package) {
            error(tr("Fail to create package %1").arg(source));
            return;
        }
        std::vector<Tev::Data::Attribute<std::string>*> attributes;
        collectFilePathAttributes(package.get(), attributes);
        for (Tev::Data::Attribute<std::string>* attribute : attributes) {
            QString text = QString::fromStdString(attribute->value());
            if (text == QLatin1String(kHimself) || namesNoFile(text))
                continue;
            // The path goes through the same two steps as a node's source path, archive first and
            // then absolute, or the lookup in the list would miss it.
            const QString absolute = absoluteFilePath(archiveResolved(text));
            if (!kept.isEmpty() && isInKeptAliasFolder(absolute, kept))
                continue;
            const DependencyNode::SPtr target = findNodeByPath(list, absolute);
            if (!target || target->absoluteExportPath().isEmpty())
                continue;
            // Only the part that spells the file is replaced, so a path into an archive keeps its
            // tail: /p/tex.zip/wood.png becomes /out/a/dependencies/tex.zip/wood.png when the
            // archive was placed there.
            text.replace(absolute, target->absoluteExportPath());
            Tev::VGRData::Content::assignDetached(*attribute, text.toStdString());
        }
        // The writer gets the kept aliases alone. References under the other ones were pointed to
        // their exported copies above and no longer depend on the alias folders.
        Tev::Core::UrlAliases keptAliases;
        for (const QString& alias : kept) {
            const QString folder = m_aliases.folder(alias);
            if (!folder.isEmpty())
                keptAliases.setAlias(alias, folder);
        }
        if (!writePackageFile(*package, node.absoluteExportPath(), keptAliases, m_rules))
            m_logLines << tr("Fail to write file %1").arg(node.absoluteExportPath());
    }

    void exportFileNode(const DependencyNode& node)
    {
        const QString folder = node.absoluteExportFolder();
        if (!QDir::root().mkpath(folder)) {
            error(tr("Fail to create directory %1").arg(folder));
            return;
        }
        const QString source = node.absoluteSourcePath();
        const QString target = node.absoluteExportPath();
        // For "wood.$(udim).png" each tile found on disk is copied under its own number, such as
        // wood.1001.png. A missing source has no tiles, so nothing is copied and no warning is
        // given; the first failed copy ends the set.
        for (const ResourceContext& tile : udimTiles(source)) {
            const QString from = tile.resolvePath(source);
            const QString to = tile.resolvePath(target);
            if (!Tev::CrucBase::copyRegularFile(from, to)) {
                warning(tr("Fail to copy file %1 to %2").arg(from, to));
                return;
            }
        }
    }

    void writeLog(const QString& path)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(m_logLines.join(QLatin1Char('\n')).toUtf8());
    }

    Tev::Core::UrlAliases m_aliases;
    Tev::Core::FilePathMgrSPtr m_rules;
    PackageReader::Converters m_converters;
    QString m_savedMessage;
    QStringList m_logLines;
    Tev::Core::ProgressTask* m_task = nullptr;
    QString m_packageFileName;
};

// Removes the work folder of an archive export with all its content when
// the export returns, whatever the outcome.
class WorkFolder {
public:
    WorkFolder() : m_path(createExportWorkFolder()) {}
    ~WorkFolder()
    {
        // An empty path makes QDir stand for the current directory, which would then be deleted
        // with all its content.
        if (!m_path.isEmpty())
            QDir(m_path).removeRecursively();
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const QString& path() const { return m_path; }

private:
    QString m_path;
};

} // namespace

PackageExporter::PackageExporter(const Tev::Core::UrlAliases& aliases,
                                 const QSharedPointer<PackagesListManager>& manager,
                                 const Tev::Core::FilePathMgrSPtr& rules, Tev::Core::ProgressTask* task)
    : m_aliases(aliases),
      m_manager(manager),
      m_rules(rules ? rules : Tev::Core::FilePathMgrSPtr::create(0, 0)),
      m_task(task)
{
}

int PackageExporter::exportPackage(const PackageBox& package, const PackageExportOptions& options,
                                   const QStringList& keptAliases, PackageExportResult* result)
{
    if (!m_manager)
        return NoPackagesListManager;
    // For an archive the package is exported into the work folder, which lives until this method
    // returns. The result's exportedFolder then names a folder that is gone afterwards;
    // archivePath names what remains.
    std::unique_ptr<WorkFolder> work;
    if (options.buildArchive) {
        work = std::make_unique<WorkFolder>();
        if (work->path().isEmpty())
            return ExportFailed;
    }
    PackageExportResult local;
    const bool exported = exportOne(package, work ? work->path() : options.destinationPath, keptAliases, local);
    if (result)
        *result = local;
    if (!exported)
        return ExportFailed;
    if (!work)
        return Exported;
    QString archivePath;
    if (!buildExportArchive(work->path(), {local}, options.destinationPath, archivePath, m_task))
        return ArchiveFailed;
    if (result)
        result->archivePath = archivePath;
    return Exported;
}

int PackageExporter::exportPackages(const QList<PackageBox>& packages, const PackageExportOptions& options,
                                    const QStringList& keptAliases, QList<PackageExportResult>* results)
{
    std::unique_ptr<WorkFolder> work;
    if (options.buildArchive)
        work = std::make_unique<WorkFolder>();
    const QString target = work ? work->path() : options.destinationPath;
    QList<PackageExportResult> local;
    // Each package gets a result at the same position, also when its export fails. Such a failure
    // shows only there: without an archive the method returns Exported regardless, and an archive
    // is built from the packages that succeeded.
    for (const PackageBox& package : packages) {
        PackageExportResult result;
        // Without a work folder nothing can be exported into it.
        if (!work || !target.isEmpty())
            exportOne(package, target, keptAliases, result);
        local.append(result);
    }
    if (results)
        *results = local;
    if (!work)
        return Exported;
    QString archivePath;
    if (work->path().isEmpty() || !buildExportArchive(work->path(), local, options.destinationPath, archivePath, m_task))
        return ArchiveFailed;
    if (results) {
        for (PackageExportResult& result : *results)
            result.archivePath = archivePath;
    }
    return Exported;
}

bool PackageExporter::exportOne(const PackageBox& package, const QString& targetFolder,
                                const QStringList& keptAliases, PackageExportResult& result)
{
    if (!m_manager)
        return false;
    result.exported = false;
    result.exportedFolder.clear();
    // The export starts from the file the manager knows for the package, so an empty box or a
    // package without a file ends here with exported left false.
    const QString path = package ? m_manager->packageFilePath(package.get()) : QString();
    if (path.isEmpty())
        return false;
    if (m_task)
        m_task->setMessage(QStringLiteral("[%1] Collect Dependencies...").arg(QFileInfo(path).fileName()));
    PackageExportJob job(m_aliases, m_rules, m_task);
    QString exportedFolder;
    if (!job.exportWithDependencies(path, targetFolder, keptAliases, exportedFolder))
        return false;
    result.exported = true;
    result.exportedFolder = exportedFolder;
    return true;
}

bool buildExportArchive(const QString& workFolder, const QList<PackageExportResult>& results,
                        const QString& destination, QString& archivePath, Tev::Core::ProgressTask* task)
{
    QStringList folders;
    for (const PackageExportResult& result : results) {
        if (!result.exportedFolder.isEmpty())
            folders << result.exportedFolder;
    }
    if (folders.isEmpty())
        return false;
    // The number of results decides, not the number of folders: a single package chair gives a
    // name starting with "chair_", while two packages of which one failed still give "packages_".
    const QString name = results.size() == 1 ? QFileInfo(folders.first()).fileName() : QStringLiteral("packages");
    const QString fileName = QStringLiteral("%1_%2.7z").arg(
        name, QDateTime::currentDateTime().toString(QStringLiteral("yyyy_MM_dd_hh-mm-ss")));
    const QString built = QDir(QDir(workFolder).absolutePath()).filePath(fileName);
    if (task)
        task->setMessage(QStringLiteral("Build Archive '%1' ...").arg(fileName));
    if (!FolderArchive::writeArchive(folders, built, task))
        return false;
    // The exported folders are deleted as soon as the archive is built, so the paths in the
    // results must not be used after this.
    for (const QString& folder : folders)
        QDir(folder).removeRecursively();
    const QString placed = QDir(destination).filePath(fileName);
    // QFile::copy does not overwrite, so a file of that name at the destination makes the call
    // fail. The archive path is then left unset, and the built file stays in the work folder.
    if (!QFile::copy(built, placed))
        return false;
    QFile::remove(built);
    archivePath = placed;
    return true;
}

QString createExportWorkFolder()
{
    try {
        const QDir folder = Tev::Core::ApplicationSettings::instance().newTempDir(QStringLiteral("pkg_export"));
        return folder.absolutePath();
    } catch (const Tev::Exception::IOException&) {
        // The empty path tells the callers that there is no work folder: exportPackage then gives
        // ExportFailed and exportPackages gives ArchiveFailed.
        return QString();
    }
}

} // namespace Tev::VGRDataControl
