/*
 * Runs one cook, from the pushed files to the assembly, its description and the extra files.
 * cook() finds the process's packages list, or adds one for the duration, and cookWith() then
 * reads, lists, loads, resolves, assembles and describes. While reading, loadPackage() fills two
 * lists: the records of the files reached, and the entries, which name the pushed packages to
 * cook. The stages work on local state, and the result members are filled only after the last one,
 * so a failed cook leaves cooked() false.
 */
#include "cooker/api/ApiHandle.h"

#include "cooker/api/AliasConverter.h"

#include "colormanagement/LegacyColorManagementEngine.h"
#include "colormanagement/OCIOColorManagementEngine.h"
#include "cooker/Context.h"
#include "cooker/HandleImpl.h"
#include "cooker/load/OutList.h"
#include "cooker/assembly/AssemblyBackEnd.h"
#include "core/components/ComponentsTable.h"
#include "vgrdata/content/Package.h"

#include <QCoreApplication>

#include <algorithm>
#include <exception>
#include <memory>
#include <sstream>

namespace Tev::Cooker {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("QObject", text);
}

// The packages a cook read and the packages list did not take; deleted
// with the cook's other state.
class ReadPackages {
public:
    ReadList records;
    ~ReadPackages()
    {
        // Several records can name one package, because loadPackage() appends a record each time
        // it reaches a file. A package attached to the root is left alone here.
        std::set<Tev::VGRData::Content::Package*> deleted;
        for (const auto& record : records) {
            auto* package = record.package.get();
            if (package != nullptr && !package->isAttachedToRoot() && deleted.insert(package).second)
                delete package;
        }
    }
};

// The uid a package gave itself ("?himself"), so that its own "pkg:///"
// URLs keep naming it once it is listed; 0 when it names none.
unsigned int ownUid(Tev::VGRData::Content::Package* package)
{
    for (std::size_t index = 0; index < package->dependencies.count(); ++index) {
        auto* dependency = package->dependencies.elementAt(index);
        if (dependency->filename.value() == "?himself")
            return dependency->uid.value();
    }
    return 0;
}

// An empty path, which is what a new context holds, picks the legacy engine; other text goes to
// OCIO as UTF-8. initialize() runs here, before cookWith() gives the engine to the back end.
std::shared_ptr<Tev::ColorManagement::ColorManagementEngine> makeColorEngine(const QString& configuration)
{
    std::shared_ptr<Tev::ColorManagement::ColorManagementEngine> engine;
    if (configuration.isEmpty()) {
        engine = std::make_shared<Tev::ColorManagement::LegacyColorManagementEngine>();
    } else {
        engine = std::make_shared<Tev::ColorManagement::OCIOColorManagementEngine>(
            configuration.toUtf8().toStdString(), Tev::ColorManagement::OCIOEngineSettings());
    }
    engine->initialize();
    return engine;
}

} // namespace

bool storesUncompressed(int32_t compressionOption, uint64_t compressedImageBytes, uint64_t assemblySize)
{
    if (compressionOption == 1)
        return false;
    if (compressionOption == 2)
        return true;
    // Integer division rounds the threshold down: 1001 bytes give 75075 / 100 = 750, so 750
    // compressed bytes are enough. An empty assembly has threshold 0 and answers true.
    return compressedImageBytes >= assemblySize * 75 / 100;
}

uint32_t ApiHandle::cook()
{
    // Old results go first, so a cook that fails or has nothing to do can't pass off the previous
    // ones as its own. Pointers handed out earlier end here.
    m_assembly.clear();
    m_ioDescription.clear();
    m_archive.clear();
    if (m_packages.isEmpty())
        return SorbexCookerNothingToCook;

    using Tev::VGRDataControl::PackagesListManager;
    QSharedPointer<PackagesListManager> manager;
    bool added = false;
    Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
    {
        // Looking up and adding happen under one lock; otherwise two threads could both find no
        // list and each add one. The lock is not held during the cook itself.
        QMutexLocker locker(&record->mutex);
        manager = record->table.componentList<PackagesListManager>()->first();
        if (!manager) {
            manager = record->table.addObject(new PackagesListManager);
            added = true;
        }
    }
    const uint32_t status = cookWith(*manager);
    // Only a list added above is taken out again; one that was already in the table stays.
    // cookWith() turns a throwing stage into a status, so the removal still runs.
    if (added) {
        QMutexLocker locker(&record->mutex);
        record->table.removeObject(manager.staticCast<QObject>());
    }
    return status;
}

uint32_t ApiHandle::cookWith(Tev::VGRDataControl::PackagesListManager& manager)
{
    // Declared outside the try block, so it is destroyed after entries, impl and the back end, and
    // on early returns and exceptions too.
    ReadPackages read;
    try {
        // Each number is sent before its step: 0 reading, 1 preparing the context, 2 loading, 3
        // resolving, 4 assembling, 5 describing.
        progress(0);
        std::vector<CookEntry> entries;
        for (const QString& path : m_packages) {
            const bool postFilter = m_postFilters.count(path) != 0;
            // A pushed file starts without an owner, which is how loadPackage() tells it from a
            // dependency. The first file that fails ends the cook.
            const uint32_t status = loadPackage({0, path, {}, {}}, postFilter, manager, read.records, entries);
            if (status != SorbexCookerSuccess)
                return status;
        }
        QList<Tev::VGRDataControl::PackageLoadItem> listing;
        std::set<Tev::VGRData::Content::Package*> seen;
        for (const auto& item : read.records) {
            // A package is listed once, however many records name it, and one already attached to
            // the root is not added again.
            if (!seen.insert(item.package.get()).second || item.package->isAttachedToRoot())
                continue;
            auto entry = item;
            // A pushed package has no owner whose record could give it a uid, so its own is looked
            // up; a dependency keeps the uid in its record.
            if (!entry.owner)
                entry.uid = ownUid(entry.package.get());
            listing.append(entry);
        }
        manager.addPackages(listing);
        progress(1);

        Context context;
        if (m_context->intOption(ApiContext::EmbedIcons) == 1)
            context.flags = Context::EmbedIcons;
        const int32_t maxOption = m_context->intOption(ApiContext::MaxSizeExponent);
        // 0, the value of an unset option, takes the back end's default; large values are capped,
        // so 20 becomes 15.
        const int maxExponent = maxOption != 0 ? std::min(maxOption, 15) : Detail::AssemblyBackEnd::kMaxSizeExponent;
        const auto engine = makeColorEngine(m_context->ocioConfigPath());
        // The option is a set of bits: 5 = 4 + 1 exposes "outputsize" and "pixelsize" but not
        // "randomseed".
        const int32_t exposed = m_context->intOption(ApiContext::ExposedInputs);
        if (exposed & 1)
            context.exposedNames.insert("outputsize");
        if (exposed & 2)
            context.exposedNames.insert("randomseed");
        if (exposed & 4)
            context.exposedNames.insert("pixelsize");
        // One slot carries two signed 32-bit numbers, the low half first: 0x0000000200000001 gives
        // {1, 2}.
        const uint64_t tile = m_context->option(ApiContext::ResourceContext);
        context.uvTile = {static_cast<int32_t>(static_cast<uint32_t>(tile)),
                          static_cast<int32_t>(static_cast<uint32_t>(tile >> 32))};
        for (const auto& [alias, folders] : m_includeDirs)
            context.includeFolders += folders;
        // Captures the manager by reference, which holds because cook() keeps it alive until
        // cookWith() has returned.
        context.packageFilePath = [&manager](const Tev::VGRData::Content::Package* package) {
            return manager.packageFilePath(package);
        };

        Detail::HandleImpl impl(context);
        Detail::AssemblyBackEnd backEnd(impl);
        backEnd.setColorEngine(engine);
        backEnd.setMaxSizeExponent(maxExponent);
        impl.setBackEnd(&backEnd);
        OutList outList;
        // Only pushed files are here; their dependencies were read and listed but are not cooked
        // in their own right.
        for (const CookEntry& entry : entries) {
            if (entry.postFilter)
                outList.addPostFilter(entry.package);
            else
                outList.addPackage(entry.package);
        }

        progress(2);
        const bool loaded = impl.load(manager.packagesList(), outList, {}, 0);
        // Forwarded before the result is checked, so entries reach the log whether the stage
        // succeeded or failed.
        forwardErrors(context.errors());
        if (!loaded)
            return SorbexCookerLoadFailed;
        progress(3);
        const bool resolved = impl.resolve();
        forwardErrors(context.errors());
        if (!resolved)
            return SorbexCookerResolveFailed;
        progress(4);
        std::string assembly;
        uint32_t assemblyUid = 0;
        const bool assembled = impl.assemble(assembly, assemblyUid);
        forwardErrors(context.errors());
        if (!assembled)
            return SorbexCookerAssemblyFailed;

        // Decided now, while impl still knows the image bytes; archive() packs later, when impl is
        // gone.
        const bool storeUncompressed = storesUncompressed(m_context->intOption(ApiContext::Compression),
                                                          impl.compressedImageBytes(), assembly.size());

        progress(5);
        Detail::ExternalFiles files;
        std::ostringstream description;
        impl.writeIODescription(files, description, (m_context->option(ApiContext::IoOnly) & 1) != 0, assemblyUid);
        m_assembly = std::move(assembly);
        m_ioDescription = description.str();
        m_externalFiles = std::move(files);
        m_storeUncompressed = storeUncompressed;
        // The marks go while m_packages keeps the paths, so another cook of this handle takes them
        // as ordinary packages.
        m_postFilters.clear();
        return SorbexCookerSuccess;
    } catch (const std::exception& exception) {
        // A throw can come after m_assembly was set, so both are cleared to keep cooked() false.
        m_assembly.clear();
        m_ioDescription.clear();
        log(2, tr("Internal Error: '%1' Corrupted packages").arg(QString::fromLocal8Bit(exception.what())));
    } catch (...) {
        m_assembly.clear();
        m_ioDescription.clear();
        log(2, tr("Internal Error: Corrupted packages"));
    }
    return SorbexCookerInternalError;
}

uint32_t ApiHandle::loadPackage(Tev::VGRDataControl::PackageLoadItem record, bool postFilter,
                                Tev::VGRDataControl::PackagesListManager& manager, ReadList& readList,
                                std::vector<CookEntry>& entries)
{
    const QString incoming = record.filePath;
    // The canonical path resolves links and "..", so two spellings of one file match in the read
    // list. It is empty when the file doesn't exist.
    const QString canonical = QFileInfo(record.filePath).canonicalFilePath();
    if (canonical.isEmpty())
        return SorbexCookerPackageNotFound;
    record.filePath = canonical;

    const auto addEntry = [&entries, &record](const CookEntry& entry) {
        if (!record.owner && std::find(entries.begin(), entries.end(), entry) == entries.end())
            entries.push_back(entry);
    };
    for (const auto& done : readList) {
        if (done.filePath == record.filePath) {
            addEntry({done.package.get(), false});
            record.package = done.package;
            // Changing the list inside its own loop works only because the function returns at
            // once.
            readList.append(record);
            return SorbexCookerSuccess;
        }
    }
    // A record that arrives with its package needs no reading. It doesn't enter the read list, so
    // this cook neither lists nor deletes that package.
    if (record.package)
        return SorbexCookerSuccess;

    // Relative URLs count from this package's own file, so the converters are built anew for each
    // package.
    Tev::VGRDataControl::PackagesListManager::Converters converters{
        std::make_shared<Tev::Core::XmlValueConverterURLRelativeToAbsolute>(canonical)};
    for (const auto& [alias, folders] : m_includeDirs) {
        QList<QDir> existing;
        for (const QString& folder : folders) {
            if (!folder.isEmpty())
                existing.append(QDir(folder));
        }
        if (!existing.isEmpty())
            converters.push_back(std::make_shared<AliasConverter>(alias, existing.first()));
    }
    auto report = QSharedPointer<Tev::Core::Report>::create(QString(), 0);
    // Starts as failed, so a load that never sets it is not taken for a success.
    int failed = 1;
    // The cooker only reads: an old package is updated in memory, and no
    // backup copy is written beside it.
    int flags = Tev::VGRDataControl::PackageReader::NoBackup;
    auto package = Tev::VGRDataControl::PackagesListManager::load(canonical, &failed, nullptr, {}, &converters,
                                                                  &report, nullptr, flags);
    if (failed != 0 || !package) {
        // Names the path as it was passed in, not the canonical one. Level 4 reaches the callback
        // as 1, with the reader's own messages indented below.
        Tev::Core::Report item(tr("Fail to read package '%1' (uid=%2)").arg(incoming).arg(record.uid), 4);
        for (const auto& child : report->children())
            item.addChild(child);
        logReport(item, 0);
        return SorbexCookerPackageNotFound;
    }
    record.package = package;
    addEntry({package.get(), postFilter});
    // Listed before its dependencies are followed: if A needs B and B needs A, the second visit to
    // A finds it in the list and returns, where the recursion would otherwise not end.
    readList.append(record);
    for (const auto& dependency : manager.resolveDependencies(record)) {
        const uint32_t status = loadPackage(dependency, false, manager, readList, entries);
        if (status != SorbexCookerSuccess)
            return status;
    }
    return SorbexCookerSuccess;
}

} // namespace Tev::Cooker
