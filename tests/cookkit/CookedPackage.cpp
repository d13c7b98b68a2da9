/*
 * Cooks one test data package through the cooker's internal classes and returns assembly,
 * description, archive and error messages together. The package is copied with its resources into
 * a temporary folder, read, listed in a manager, then loaded, resolved, assembled, described and
 * packed. Each step needs the result of the one before, so the first failure ends the run.
 */
#include "CookedPackage.h"

#include "cooker/Context.h"
#include "cooker/describe/ExternalFile.h"
#include "cooker/HandleImpl.h"
#include "cooker/load/OutList.h"
#include "cooker/api/CookedArchive.h"
#include "cooker/assembly/AssemblyBackEnd.h"
#include "image/codecs/freeimage/FreeimageSurfaceCodecFactory.h"
#include "image/codecs/SurfaceCodecManager.h"
#include "vgrdatacontrol/PackagesHarness.h"

#include <QDir>
#include <QFileInfo>

#include <sstream>

namespace Tev::Test {

namespace {

void registerCodecs()
{
    // The codec manager is a shared instance, so the flag keeps a second cook in the same process
    // from registering the factory again.
    static bool registered = false;
    if (!registered) {
        Tev::Image::Codec::SurfaceCodecManager::instance().registerFactory(
            Tev::Image::Codec::SurfaceCodecFactorySPtr(new Tev::Image::Plugins::FreeimageSurfaceCodecFactory));
        registered = true;
    }
}

bool copyTree(const QDir& from, const QDir& to)
{
    // Creating "." makes the target folder itself, with missing parents. The first failure stops
    // the copy and leaves what was already copied in place.
    if (!to.mkpath(QStringLiteral(".")))
        return false;
    for (const QFileInfo& entry : from.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const bool copied = entry.isDir() ? copyTree(QDir(entry.filePath()), QDir(to.filePath(entry.fileName())))
                                          : QFile::copy(entry.filePath(), to.filePath(entry.fileName()));
        if (!copied)
            return false;
    }
    return true;
}

} // namespace

CookedPackage cookPackage(const QString& dataFile, uint32_t packageUid, const std::string& icon)
{
    using namespace Tev::Cooker;
    using namespace Tev::Cooker::Detail;
    registerCodecs();
    CookedPackage result;
    PackagesHarness harness(false);
    const QFileInfo source(dataPath(dataFile));
    const QDir target(harness.dir.path());
    const QString resources = source.completeBaseName() + QStringLiteral(".resources");
    const QDir sourceResources(source.dir().filePath(resources));
    // A package without a resource folder is fine; only a failed copy is an error. The folder
    // takes the file name up to its last dot, so a.b.vgr goes with a.b.resources.
    if (sourceResources.exists() && !copyTree(sourceResources, QDir(target.filePath(resources)))) {
        result.errors.push_back("cannot copy " + resources.toStdString());
        return result;
    }
    const QString path = target.filePath(source.fileName());
    if (!QFile::copy(source.filePath(), path)) {
        result.errors.push_back("cannot copy " + dataFile.toStdString());
        return result;
    }

    // Starting at 1 means that a load which never sets the value counts as failed.
    int failed = 1;
    auto report = QSharedPointer<Tev::Core::Report>::create();
    // The converter gets the path of the copy, so relative file paths resolve into the temporary
    // folder.
    Tev::VGRDataControl::PackagesListManager::Converters converters{
        std::make_shared<Tev::Core::XmlValueConverterURLRelativeToAbsolute>(path)};
    int flags = Tev::VGRDataControl::PackageReader::NoBackup;
    auto read = Tev::VGRDataControl::PackagesListManager::load(path, &failed, nullptr, {}, &converters, &report, nullptr,
                                                                flags);
    if (failed != 0) {
        result.errors.push_back(report->toText(2).toStdString());
        return result;
    }
    const Tev::VGRDataControl::PackageLoadItem item{packageUid, path, read, {}};
    harness.manager->addPackages({item});
    auto* package = harness.manager->packageByFilePath(path).get();
    if (package == nullptr) {
        result.errors.push_back("package not listed");
        return result;
    }

    Context context;
    // The lambda refers to the harness, which is declared earlier and so outlives the context.
    context.packageFilePath = [&harness](const Tev::VGRData::Content::Package* listed) {
        return harness.manager->packageFilePath(listed);
    };
    HandleImpl handle(context);
    AssemblyBackEnd backEnd(handle);
    handle.setBackEnd(&backEnd);
    OutList outList;
    outList.addPackage(package);
    result.cooked = handle.load(harness.manager->packagesList(), outList, {}, 0);
    if (result.cooked && !icon.empty()) {
        for (const GraphSPtr& graph : handle.loadedGraphs()) {
            graph->iconFileName = graph->url.section(QLatin1Char('/'), -1).toStdString() + ".png";
            graph->iconData = icon;
        }
    }
    result.cooked = result.cooked && handle.resolve() && handle.assemble(result.assembly, result.assemblyUid);
    // Messages are copied after a successful cook as well, so callers must judge success by the
    // cooked flag and not by an empty error list.
    for (const auto& entry : context.errors().entries())
        result.errors.push_back(entry.message.toStdString());
    if (!result.cooked)
        return result;
    ExternalFiles files;
    std::ostringstream description;
    // This call also receives the list of external files, so it has to run before packing, and it
    // needs the uid that the assemble step produced.
    handle.writeIODescription(files, description, false, result.assemblyUid);
    result.description = description.str();
    result.cooked = Tev::Cooker::packCookedArchive(result.archive, source.completeBaseName().toStdString(),
                                                   result.assembly, result.description, files, 80, 1);
    return result;
}

} // namespace Tev::Test
