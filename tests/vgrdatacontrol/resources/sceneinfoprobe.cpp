// A later run of the program, as a process of its own: reads a package,
// asks the scene-resource listener of one scene resource for its scene
// information and prints "loads=<scenes built> vertices=<count>
// materials=<count>". Used by the scene-resource tests to show that a saved
// record spares a fresh process the mesh load.
#include "core/components/ComponentsTable.h"
#include "core/logging/Report.h"
#include "core/urls/XmlValueConverter.h"
#include "sceneload/manager/SceneManager.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/ResourceScene.h"
#include "vgrdatacontrol/packages/PackagesListManager.h"
#include "vgrdatacontrol/resources/ResourceSceneListener.h"

#include <QCoreApplication>
#include <QMutexLocker>

#include <cstdio>

namespace Content = Tev::VGRData::Content;
using namespace Tev::VGRDataControl;

// Only the result line goes to standard output; every error goes to standard error. The exit code
// tells the cases apart: 0 for success, 2 for wrong arguments, 3 for a package that did not load,
// 4 for an unknown identifier.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: sceneinfoprobe <package.vgr> <scene resource identifier>\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const std::string identifier = argv[2];

    QSharedPointer<PackagesListManager> manager;
    QSharedPointer<Tev::SceneLoad::SceneManager> scenes;
    {
        // The components table is shared, so both managers are registered under its mutex. The
        // block ends the lock before the loading below starts.
        Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
        QMutexLocker locker(&record->mutex);
        manager = record->table.addObject(new PackagesListManager);
        scenes = record->table.addObject(new Tev::SceneLoad::SceneManager);
    }
    // Connected before anything asks for scene information, so that no load is missed. Signals for
    // unloading, or without a scene to show for the id, are not counted.
    int loads = 0;
    QObject::connect(scenes.data(), &Tev::SceneLoad::SceneManager::sceneIsLoadedChanged, &app,
                     [&](const Tev::SceneLoad::SceneManager::Id& id, bool loaded) {
                         if (loaded && scenes->loadedScene(id.key))
                             ++loads;
                     });

    PackagesListManager::Converters converters{std::make_shared<Tev::Core::XmlValueConverterURLRelativeToAbsolute>(path)};
    // Starts as failed, so success requires load() to clear it.
    int failed = 1;
    int flags = PackageReader::NoBackup;
    QSharedPointer<Tev::Core::Report> report = QSharedPointer<Tev::Core::Report>::create();
    PackagesListManager::PackageBox package =
        PackagesListManager::load(path, &failed, nullptr, {}, &converters, &report, nullptr, flags);
    if (failed || !package) {
        std::fprintf(stderr, "%s\n", qPrintable(report->toText(2)));
        return 3;
    }
    // The package joins the manager's list before its resources are looked at.
    manager->addPackages({PackageLoadItem{0, path, package, {}}});

    for (std::size_t index = 0; index < package->content.count(); ++index) {
        auto* scene = dynamic_cast<Content::ResourceScene*>(package->content.at(index));
        if (!scene || scene->identifier().value() != identifier)
            continue;
        ResourceSceneListener* listener = ResourceSceneListener::getOrCreate(*scene);
        // This call has to come before the print, because it may trigger the mesh load that the
        // counter records. Information served from a saved record leaves "loads=0".
        const Tev::SceneGraph::SceneInfo& info = listener->sceneInfo();
        std::printf("loads=%d vertices=%u materials=%d\n", loads, static_cast<unsigned>(info.vertexCount),
                    static_cast<int>(info.materials.size()));
        return 0;
    }
    std::fprintf(stderr, "no scene resource '%s'\n", identifier.c_str());
    return 4;
}
