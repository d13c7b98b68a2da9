// Scene resources of a hand-written package: the scene information of a
// linked OBJ mesh computed once, recorded in the package, reused after a
// save and a fresh read, recomputed when the file or the record changes;
// built-in primitives, content hashes, the sub-mesh palette and the UDIM
// flag as an undoable step.
#include "PackagesHarness.h"

#include "core/files/MurmurHash3.h"
#include "core/values/UVTile.h"
#include "core/settings/VariantSettings.h"
#include "scenegraph/Entity.h"
#include "scenegraph/EntityComponent.h"
#include "scenegraph/Scene.h"
#include "scenegraph/SceneVisitors.h"
#include "sceneload/manager/SceneManager.h"
#include "vgrdata/content/PackageDocument.h"
#include "vgrdata/content/ResourceScene.h"
#include "vgrdatacontrol/resources/ResourceSceneHandler.h"
#include "vgrdatacontrol/resources/ResourceSceneListener.h"
#include "vgrdatacontrol/behaviours/BehaviorUpdateResourceScene.h"
#include "vgrdatacontrol/packages/PackageSave.h"
#include "vgrdatacontrol/resources/SceneMaterials.h"
#include "vgrdatacontrol/controllers/settings/TreeController.h"
#include "vgrdatacontrol/resources/UVTileProvider.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Tev::VGRDataControl;
using Tev::SceneGraph::SceneInfo;
using Tev::SceneGraph::UvTile;
using Tev::SceneGraph::UvTileSet;
namespace Content = Tev::VGRData::Content;

using Tev::VGRDataControl::Behavior::BehaviorUpdateResourceScene;

namespace {

// A scene manager in the components table for the fixture's lifetime, with
// a count of the scenes its handlers built.
class RegisteredSceneManager {
public:
    // ScenePackage declares this object ahead of its harness, so the manager is in the components
    // table before the package is read and leaves it after the harness has been destroyed.
    RegisteredSceneManager()
    {
        Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
        // The lock is held to the end of the constructor, so adding the manager and connecting to
        // it happen as one step for other users of the table.
        QMutexLocker locker(&record->mutex);
        manager = record->table.addObject(new Tev::SceneLoad::SceneManager);
        // With m_context as the receiver, Qt ends the connection when that object dies, so the
        // lambda cannot run on a destroyed `this`.
        QObject::connect(manager.data(), &Tev::SceneLoad::SceneManager::sceneIsLoadedChanged, &m_context,
                         [this](const Tev::SceneLoad::SceneManager::Id& id, bool loaded) {
                             // Registration announces an empty entry; only built scenes count.
                             if (loaded && manager->loadedScene(id.key))
                                 ++loads;
                         });
    }
    // Taking the manager out of the table does not destroy it here: the `manager` member still
    // holds a reference until the members are torn down, after this body.
    ~RegisteredSceneManager()
    {
        Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
        QMutexLocker locker(&record->mutex);
        record->table.removeObject(manager.staticCast<QObject>());
    }

    // A second owner next to the table, which lets tests look up handlers through the same manager
    // that the code under test uses.
    QSharedPointer<Tev::SceneLoad::SceneManager> manager;
    // Tests compare this count before and after a request to tell an answer from the record or the
    // cache, where it stays put, from a real mesh load, which raises it by one.
    int loads = 0;

private:
    // Declared last and so destroyed first, which cuts the signal connection while `manager` and
    // `loads` still exist.
    QObject m_context;
};

// The package and its mesh copied into one folder, read and listed; a fresh
// fixture over the same folder stands for a later run of the program.
class ScenePackage {
public:
    // Copies the package and its mesh into the folder unless `reuse` is set.
    explicit ScenePackage(const QString& folder, bool reuse = false)
        : path(QDir(folder).filePath(QStringLiteral("scene_resources.vgr"))),
          meshPath(QDir(folder).filePath(QStringLiteral("scene_resources/chair.obj")))
    {
        // QFile::copy refuses to overwrite, so copying over a folder already in use would fail the
        // expectations below. Skipping it also keeps the package that an earlier fixture saved
        // there.
        if (!reuse) {
            EXPECT_TRUE(QFile::copy(Tev::Test::dataPath(QStringLiteral("vgrdatacontrol/scene_resources.vgr")), path));
            // QFile::copy does not create directories, so the sub-folder has to exist before the
            // mesh is copied into it.
            QDir(folder).mkpath(QStringLiteral("scene_resources"));
            EXPECT_TRUE(
                QFile::copy(Tev::Test::dataPath(QStringLiteral("vgrdatacontrol/scene_resources/chair.obj")), meshPath));
            // A copy takes over the permissions of its source. If the test data is read-only, the
            // tests could not truncate or re-date the mesh without this.
            QFile::setPermissions(meshPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        // This applies to a reused folder as well, because save() and savePackage() write to this
        // path.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Exactly one package is expected: the document lists no dependencies that would be loaded
        // along with it.
        EXPECT_EQ(harness.loadWithDependencies(path).size(), 1);
        package = harness.manager->packageByFilePath(path).get();
        // The baseline is taken after reading, so anything recorded while loading stays out of
        // steps().
        commandsBefore = harness.recorder->size();
    }

    // The undoable steps run since the package was read.
    QStringList steps() const { return harness.recorder->names().mid(commandsBefore); }

    // Walks the package content in order and returns the first scene resource with this
    // identifier. The result is null when the package was not found or nothing matches, so callers
    // check it before use.
    Content::ResourceScene* resource(const std::string& identifier) const
    {
        if (!package)
            return nullptr;
        for (std::size_t i = 0; i < package->content.count(); ++i) {
            // The content list can hold other kinds of objects; the cast gives null for those and
            // the loop passes over them.
            auto* scene = dynamic_cast<Content::ResourceScene*>(package->content.at(i));
            if (scene && scene->identifier().value() == identifier)
                return scene;
        }
        return nullptr;
    }

    // Writes the in-memory document straight to the file, without going through savePackage(). The
    // ASSERT leaves just this function when the file cannot be opened, and the calling test
    // carries on.
    void save() const
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(Content::writePackageDocument(*package));
    }

    // Has to stay above `harness`: members are built in this order and destroyed in the reverse
    // one, so the manager covers the whole life of the harness.
    RegisteredSceneManager scenes;
    Tev::Test::PackagesHarness harness{true};
    // Recorder size right after the read; steps() returns the names from this index on.
    int commandsBefore = 0;
    QString path;
    // Matches the relative path in the package, "scene_resources/chair.obj", so the resource finds
    // the copy and not the shared test data.
    QString meshPath;
    // Borrowed from the harness's manager, not owned. It stays null when the package could not be
    // looked up, which resource() allows for.
    Content::Package* package = nullptr;
};

// The output line of the probe program run on the package in a process of
// its own.
QString probeSceneInfo(const QString& packagePath)
{
    // A separate process shares no memory with this one, so whatever it reports without a load can
    // have come just from the saved file.
    QProcess probe;
    probe.start(QStringLiteral(TEV_BINARY_DIR "/tests/sceneinfoprobe"), {packagePath, QStringLiteral("chair")});
    // Waits up to 60000 ms, one minute. A probe that does not start, hangs, crashes or exits with
    // an error yields a text that matches no expected line, so the caller's comparison fails and
    // prints the error output.
    if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return QStringLiteral("probe failed: ") + QString::fromLocal8Bit(probe.readAllStandardError());
    return QString::fromLocal8Bit(probe.readAllStandardOutput()).trimmed();
}

// Reads the values below the resource's "sceneInfo" tree node as a flat map. Keys are slash-joined
// paths relative to that node, such as cachedSceneInfo/cacheKey/fileName; a resource with nothing
// recorded gives an empty map.
QVariantMap record(Content::ResourceScene& resource)
{
    return TreeController(&resource.tree).settings(QStringLiteral("sceneInfo"))->getValues();
}

// Checks the information of the unmodified chair mesh, whichever way it was obtained: computed,
// cached or read from the record. The size checks are ASSERTs because the lines after them index
// into the lists; a failure leaves this helper, not the test.
void expectChairInfo(const SceneInfo& info)
{
    EXPECT_EQ(info.vertexCount, 12u);
    EXPECT_EQ(info.faceCount, 6u);
    ASSERT_EQ(info.materials.size(), 2);
    EXPECT_EQ(info.materials[0]->materialId, QStringLiteral("wood"));
    EXPECT_EQ(info.materials[1]->materialId, QStringLiteral("metal"));
    ASSERT_EQ(info.materials[0]->uvTiles.size(), 1u);
    // Wood reaches into two tiles, 0x0 and 1x0, while metal lies in 1x0 alone. The difference
    // shows whether tiles are gathered per material and not for the whole mesh.
    EXPECT_EQ(info.materials[0]->uvTiles[0], (UvTileSet{{0, 0}, {1, 0}}));
    ASSERT_EQ(info.materials[1]->uvTiles.size(), 1u);
    EXPECT_EQ(info.materials[1]->uvTiles[0], (UvTileSet{{1, 0}}));
    // The handler gave the uncoloured sub-meshes the first palette colours.
    EXPECT_EQ(info.materials[0]->color, QColor(255, 0, 0));
    EXPECT_EQ(info.materials[1]->color, QColor(0, 255, 0));
}

// Independent reference for contentHash(): the hash with seed 0 over the raw bytes, so upper and
// lower case or a trailing blank change the result.
quint32 murmur(const QByteArray& bytes)
{
    quint32 hash = 0;
    Tev::CrucBase::FileUtils::MurmurHash3_x86_32(bytes.constData(), bytes.size(), 0, &hash);
    return hash;
}

} // namespace

// Follows one record through its life: computed and written, read by another process, read by a
// second fixture, then replaced once the mesh has a new date.
TEST(SceneResources, InformationIsRecordedAndReusedUntilTheMeshFileChanges)
{
    // Lives outside the block below, so the folder and the saved package outlast the first
    // fixture.
    QTemporaryDir folder;
    {
        ScenePackage first(folder.path());
        Content::ResourceScene* chair = first.resource("chair");
        ASSERT_NE(chair, nullptr);
        ResourceSceneListener* listener = ResourceSceneListener::getOrCreate(*chair);
        // There is one listener per resource: asking again, or looking it up with find(), gives
        // the same object and not a second one with its own cache.
        EXPECT_EQ(ResourceSceneListener::getOrCreate(*chair), listener);
        EXPECT_EQ(ResourceSceneListener::find(chair), listener);

        // Kept as a reference on purpose, since the check further down compares addresses and a
        // copy would defeat it.
        const SceneInfo& info = listener->sceneInfo();
        expectChairInfo(info);
        EXPECT_EQ(first.scenes.loads, 1);
        // The second request is the cached object itself.
        EXPECT_EQ(&listener->sceneInfo(), &info);
        EXPECT_EQ(first.scenes.loads, 1);

        const QVariantMap written = record(*chair);
        // The file is not touched after the computation, so its size and time now are the ones the
        // record was keyed with.
        const QFileInfo mesh(first.meshPath);
        EXPECT_EQ(written.value(QStringLiteral("cachedSceneInfo/version")).toString(), QStringLiteral("1"));
        EXPECT_EQ(written.value(QStringLiteral("cachedSceneInfo/cacheKey/fileName")).toString(),
                  QStringLiteral("chair.obj"));
        EXPECT_EQ(written.value(QStringLiteral("cachedSceneInfo/cacheKey/fileSize")).toLongLong(), mesh.size());
        EXPECT_EQ(written.value(QStringLiteral("cachedSceneInfo/cacheKey/lastModifiedTime")).toLongLong(),
                  mesh.lastModified().toMSecsSinceEpoch());
        // Lists in the record are numbered from 1, so materials/2 is info.materials[1] and
        // uvTileSets/1 is that material's first tile set.
        EXPECT_EQ(written.value(QStringLiteral("cachedSceneInfo/sceneInfo/materials/2/materialId")).toString(),
                  QStringLiteral("metal"));
        EXPECT_EQ(written.value(QStringLiteral("cachedSceneInfo/sceneInfo/materials/2/uvTileSets/1/uvTiles"))
                      .toString(),
                  QStringLiteral("1x0"));
        // The colour is stored as #AARRGGBB: ff for full opacity, then ff0000, the red of the
        // first palette entry.
        EXPECT_EQ(written.value(QStringLiteral("cachedSceneInfo/sceneInfo/materials/1/materialColor")).toString(),
                  QStringLiteral("#ffff0000"));
        // Writing the record is an undoable step of its own when no modification is open. The
        // second request added none, so the list has a single name.
        EXPECT_EQ(first.steps(), QStringList{QStringLiteral("Write new Tree values")});

        first.save();
        // A file that cannot be opened gives an empty array, which then fails the search below.
        const QByteArray saved = [&] {
            QFile file(first.path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        EXPECT_TRUE(saved.contains("<treelist><name v=\"sceneInfo\"/>")) << saved.toStdString();
    }

    // A later run of the program, as a process of its own: the record
    // answers without a mesh load.
    const QString savedPath = QDir(folder.path()).filePath(QStringLiteral("scene_resources.vgr"));
    EXPECT_EQ(probeSceneInfo(savedPath), QStringLiteral("loads=0 vertices=12 materials=2"));

    // A later run over the saved package: the record answers, no mesh is read.
    ScenePackage second(folder.path(), true);
    Content::ResourceScene* chair = second.resource("chair");
    ASSERT_NE(chair, nullptr);
    ResourceSceneListener* listener = ResourceSceneListener::getOrCreate(*chair);
    expectChairInfo(listener->sceneInfo());
    EXPECT_EQ(second.scenes.loads, 0);
    // A record that matches the file must be used as it is; rewriting it would leave a step in the
    // user's undo list just for looking at the resource.
    EXPECT_TRUE(second.steps().isEmpty());

    // Touched: same name and size, new time; the record is replaced.
    {
        QFile touched(second.meshPath);
        // ReadWrite opens the file without truncating it, which keeps the size equal to the
        // recorded one. setFileTime() needs an open file.
        ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
        // One minute ahead of now cannot coincide with the recorded time, even on a file system
        // that stores times coarsely.
        ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60),
                                        QFileDevice::FileModificationTime));
    }
    int invalidated = 0;
    listener->sceneInfoInvalidated.connect([&invalidated] { ++invalidated; });
    // Drops the information held in memory and announces it once. The next request then has to
    // compare the record with the file again.
    listener->invalidate();
    EXPECT_EQ(invalidated, 1);
    expectChairInfo(listener->sceneInfo());
    EXPECT_EQ(second.scenes.loads, 1);
    EXPECT_EQ(record(*chair).value(QStringLiteral("cachedSceneInfo/cacheKey/lastModifiedTime")).toLongLong(),
              QFileInfo(second.meshPath).lastModified().toMSecsSinceEpoch());
    // The saved record no longer matches the touched file: a fresh process
    // loads the mesh.
    EXPECT_EQ(probeSceneInfo(savedPath), QStringLiteral("loads=1 vertices=12 materials=2"));
}

// Breaks one part of a valid record at a time and expects the same result for each case: the
// record is ignored, the mesh is loaded again and a correct record takes its place.
TEST(SceneResources, DamagedOrStaleRecordsAreIgnoredAndRewritten)
{
    // The name goes into the trace of a failing check; the function edits a copy of the valid
    // record.
    struct Case {
        const char* name;
        std::function<void(QVariantMap&)> damage;
    };
    // Each entry but the last leaves the rest of the cache key valid, so one mismatch alone must
    // be enough to reject the record. "CHAIR.obj" shows that the name comparison respects case,
    // and "soon" that an unparsable time does not count as a match.
    const std::vector<Case> cases{
        {"no version", [](QVariantMap& map) { map.remove(QStringLiteral("cachedSceneInfo/version")); }},
        {"version 2", [](QVariantMap& map) { map[QStringLiteral("cachedSceneInfo/version")] = QStringLiteral("2"); }},
        {"other name",
         [](QVariantMap& map) { map[QStringLiteral("cachedSceneInfo/cacheKey/fileName")] = QStringLiteral("CHAIR.obj"); }},
        {"other size",
         [](QVariantMap& map) { map[QStringLiteral("cachedSceneInfo/cacheKey/fileSize")] = QStringLiteral("12"); }},
        {"time not a number",
         [](QVariantMap& map) { map[QStringLiteral("cachedSceneInfo/cacheKey/lastModifiedTime")] = QStringLiteral("soon"); }},
        {"everything gone", [](QVariantMap& map) { map.clear(); }},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // A new folder and fixture per case, so the load counts start at zero and no damage
        // carries over.
        QTemporaryDir folder;
        ScenePackage fixture(folder.path());
        Content::ResourceScene* chair = fixture.resource("chair");
        ASSERT_NE(chair, nullptr);
        ResourceSceneListener* listener = ResourceSceneListener::getOrCreate(*chair);
        // Called for its side effect: it computes the information and writes the record that is
        // damaged below.
        listener->sceneInfo();
        ASSERT_EQ(fixture.scenes.loads, 1);
        const QVariantMap good = record(*chair);
        QVariantMap damaged = good;
        // Made up information: used only if the damaged record were trusted.
        damaged[QStringLiteral("cachedSceneInfo/sceneInfo/vertexCount")] = QStringLiteral("999");
        item.damage(damaged);
        Tev::Core::VariantSettings damagedRecord;
        damagedRecord.setValues(damaged);
        // Goes through the resource's tree and not through the listener, the way a record altered
        // in a package file would reach the program.
        TreeController(&chair->tree).setValues(damagedRecord, QStringLiteral("sceneInfo"), true);

        // The listener still holds the correct information in memory and would answer from it;
        // without this call the damaged record would not be looked at.
        listener->invalidate();
        expectChairInfo(listener->sceneInfo());
        EXPECT_EQ(fixture.scenes.loads, 2);
        // The mesh has not changed, so the rewritten record must equal the first one in full, with
        // no trace of the planted 999.
        EXPECT_EQ(record(*chair), good);
    }
}

// Tests the settings form of SceneInfo by itself, without a package: first what is written, then
// how damaged text is read back.
TEST(SceneResources, RecordsReadBackWithBadTilesSkipped)
{
    SceneInfo info;
    // The value is 4294967301; the low 32 bits are 5, which is what the record and the re-read
    // object show.
    info.vertexCount = (uint64_t(1) << 32) + 5; // kept modulo 2^32
    info.faceCount = 3;
    auto material = QSharedPointer<SceneInfo::MaterialInfo>::create();
    material->materialId = QStringLiteral("wood");
    material->materialLabel = QStringLiteral("Wood");
    // The tiles are given out of order and come out as "0x0 1x0 0x1", sorted by the second number
    // and then by the first. The empty second set must keep its place in the list.
    material->uvTiles = {UvTileSet{{1, 0}, {0, 0}, {0, 1}}, UvTileSet{}};
    // Neither tile sets nor a colour are given, to show how absent values are written.
    auto bare = QSharedPointer<SceneInfo::MaterialInfo>::create();
    bare->materialId = QStringLiteral("bare");
    info.materials = {material, bare};

    Tev::Core::VariantSettings settings;
    info.writeSettings(settings);
    const QVariantMap written = settings.getValues();
    EXPECT_EQ(written.value(QStringLiteral("vertexCount")).toUInt(), 5u);
    EXPECT_EQ(written.value(QStringLiteral("materials/1/uvTileSets/1/uvTiles")).toString(), QStringLiteral("0x0 1x0 0x1"));
    EXPECT_EQ(written.value(QStringLiteral("materials/1/uvTileSets/2/uvTiles")).toString(), QString());
    // A material without tile sets writes no size for them, unlike the first material, whose empty
    // set is still counted.
    EXPECT_FALSE(written.contains(QStringLiteral("materials/2/uvTileSets/size")));
    EXPECT_FALSE(written.value(QStringLiteral("materials/2/materialColor")).value<QColor>().isValid());

    QVariantMap damaged = written;
    // Just "2x0" and "all" are valid here. "zz" has no two parts, 99999999999 does not fit in 32
    // bits, and "3x" and "x4" each lack one number; these are dropped without losing the tiles
    // around them.
    damaged[QStringLiteral("materials/1/uvTileSets/1/uvTiles")] = QStringLiteral("2x0 zz 99999999999x1 3x x4 all");
    Tev::Core::VariantSettings reread;
    reread.setValues(damaged);
    SceneInfo back;
    back.readSettings(reread);
    EXPECT_EQ(back.vertexCount, 5u);
    EXPECT_EQ(back.faceCount, 3u);
    ASSERT_EQ(back.materials.size(), 2);
    EXPECT_EQ(back.materials[0]->materialLabel, QStringLiteral("Wood"));
    // Two sets come back although one is empty, so the position of a set in the list survives the
    // round trip.
    ASSERT_EQ(back.materials[0]->uvTiles.size(), 2u);
    // "all" is read as the special allTiles coordinates, which take part in the set like an
    // ordinary tile.
    EXPECT_EQ(back.materials[0]->uvTiles[0],
              (UvTileSet{{2, 0}, {Tev::Core::UVTile::allTiles.u, Tev::Core::UVTile::allTiles.v}}));
    EXPECT_TRUE(back.materials[0]->uvTiles[1].empty());
    EXPECT_TRUE(back.materials[1]->uvTiles.empty());
}

TEST(SceneResources, UnreadableMeshGivesNoInformationAndAWarning)
{
    QTemporaryDir folder;
    ScenePackage fixture(folder.path());
    {
        // Reading the package did not load the mesh, so replacing it now is early enough: the
        // first request for information sees these bytes.
        QFile mesh(fixture.meshPath);
        ASSERT_TRUE(mesh.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The length is passed because the data begins with a zero byte, where a plain C string
        // would end. The face line refers to vertices 7 to 9 of a file that defines none.
        mesh.write(QByteArray("\x00\xff\x01 not a mesh\nf 9/9 8/8 7/7\n", 30));
    }
    // Has to exist before the request below, or the warning would be logged before anything
    // collects it.
    Tev::Test::ControlLogCapture log;
    Content::ResourceScene* chair = fixture.resource("chair");
    ASSERT_NE(chair, nullptr);
    // A failed load still returns a valid reference, to empty information, so callers need no null
    // check.
    const SceneInfo& info = ResourceSceneListener::getOrCreate(*chair)->sceneInfo();
    EXPECT_EQ(info.vertexCount, 0u);
    EXPECT_TRUE(info.materials.isEmpty());
    EXPECT_TRUE(log.messages.join(QLatin1Char('\n')).contains(QStringLiteral("cannot be read"))) << log.messages.join(QLatin1Char('\n')).toStdString();

    // A missing file: nothing to key a record with, so none is written.
    ASSERT_TRUE(QFile::remove(fixture.meshPath));
    // The listener made above is still attached to the resource, so find() is enough here.
    ResourceSceneListener* listener = ResourceSceneListener::find(chair);
    const QVariantMap before = record(*chair);
    listener->invalidate();
    EXPECT_TRUE(listener->sceneInfo().materials.isEmpty());
    EXPECT_EQ(record(*chair), before);
}

// Uses handlers directly, without the manager: which embedded bytes name a primitive, what is
// hashed, and when an edit counts as a new version.
TEST(SceneResources, PrimitivesAndHashes)
{
    QTemporaryDir folder;
    ScenePackage fixture(folder.path());
    struct Case {
        const char* resource;
        // 1 expects a scene and 0 expects null. With -1 the load still runs but its result is not
        // checked.
        int loads; // -1: not asked
        quint32 hash;
    };
    // Reference values of MurmurHash3 x86 32-bit, seed 0.
    const std::vector<Case> cases{
        {"ball", 1, murmur("sphere")},
        {"ball_label", 0, murmur("Sphere")},
        {"ball_blank", 0, murmur("sphere ")},
        {"greeting", -1, 0x248bfa47u},
        {"nothing", 0, 0u},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.resource);
        Content::ResourceScene* resource = fixture.resource(item.resource);
        ASSERT_NE(resource, nullptr);
        ResourceSceneHandler handler{Tev::Data::SecuredPtr<Content::ResourceScene>(resource)};
        // load() hands over a raw pointer that the caller owns; the unique_ptr frees it at the end
        // of the round.
        std::unique_ptr<Tev::SceneGraph::Scene> scene(handler.load({}, nullptr));
        if (item.loads >= 0) {
            EXPECT_EQ(scene != nullptr, item.loads == 1);
        }
        // The hash covers the kept bytes whether or not they name a primitive: "Sphere" and
        // "sphere " build no scene but still have hashes of their own.
        EXPECT_EQ(handler.contentHash(), item.hash);
    }
    EXPECT_NE(murmur("sphere"), murmur("Sphere"));

    // Every primitive of the table, reached by editing the kept bytes: the
    // handler follows the edit and builds the new shape.
    Content::ResourceScene* shaped = fixture.resource("ball");
    ResourceSceneHandler follower{Tev::Data::SecuredPtr<Content::ResourceScene>(shaped)};
    int versions = 0;
    QObject::connect(&follower, &Tev::SceneLoad::SceneHandler::newVersionAvailable, [&versions] { ++versions; });
    // The order matters, as the list is compared index by index with scenePrimitives(). The second
    // number is the expected unit scale; 0.009999999776482582 is the float 0.01 widened to double,
    // which lets the check below be exact.
    const std::vector<std::pair<QByteArray, double>> shapes{
        {"cube", 0.009999999776482582},      {"cylinder", 0.009999999776482582}, {"hollow_box", 0.009999999776482582},
        {"inner_box", 0.009999999776482582}, {"plane", 1.0},                     {"plane_hires", 1.0},
        {"sphere", 0.009999999776482582}};
    // An ASSERT, because the loop indexes the primitive table with positions from this list. It
    // also fails when a primitive is added without an entry here.
    ASSERT_EQ(ResourceSceneHandler::scenePrimitives().size(), shapes.size());
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        SCOPED_TRACE(shapes[i].first.toStdString());
        EXPECT_EQ(ResourceSceneHandler::scenePrimitives()[i].identifier, shapes[i].first);
        auto* embedded = dynamic_cast<Content::BinEmbedded*>(shaped->source.held());
        ASSERT_NE(embedded, nullptr);
        {
            // Text and length change inside one context, and the pair counts as one new version:
            // seven shapes give seven versions, not fourteen. The block closes the context before
            // the handler is checked.
            Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
            embedded->strdata.setValue(context, Content::BinEmbedded::encode(shapes[i].first).toStdString());
            // The length of the plain bytes, not of the encoded text: "cube" gives 4.
            embedded->datalength.setValue(context, static_cast<unsigned int>(shapes[i].first.size()));
        }
        EXPECT_EQ(follower.sourceState().data, shapes[i].first);
        std::unique_ptr<Tev::SceneGraph::Scene> scene(follower.load({}, nullptr));
        ASSERT_NE(scene, nullptr);
        EXPECT_EQ(scene->unitScale(), shapes[i].second);
        EXPECT_GT(SceneInfo::fromScene(scene.get()).vertexCount, 0u);
    }
    EXPECT_EQ(versions, int(shapes.size()));
    // Writing the same bytes again is no new version.
    {
        auto* embedded = dynamic_cast<Content::BinEmbedded*>(shaped->source.held());
        Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        // The loop ended with "sphere", so this edit leaves the source as it was.
        embedded->strdata.setValue(context, Content::BinEmbedded::encode("sphere").toStdString());
    }
    EXPECT_EQ(versions, int(shapes.size()));

    // A linked file hashes its bytes; a missing one hashes to 0.
    {
        QFile mesh(fixture.meshPath);
        ASSERT_TRUE(mesh.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A standard test sentence for hash functions, written without a line break, since one
        // more byte would change the expected value.
        mesh.write("The quick brown fox jumps over the lazy dog");
    }
    ResourceSceneHandler linked{Tev::Data::SecuredPtr<Content::ResourceScene>(fixture.resource("chair"))};
    EXPECT_EQ(linked.contentHash(), 0x2e4ff723u);
    ASSERT_TRUE(QFile::remove(fixture.meshPath));
    // The same handler gives a new answer without being told of the removal, so the hash is taken
    // from the file at each call and not remembered.
    EXPECT_EQ(linked.contentHash(), 0u);

    // Embedded primitives keep no file: their information is computed, not recorded.
    ResourceSceneListener* ball = ResourceSceneListener::getOrCreate(*fixture.resource("ball"));
    // The resource holds "sphere" again at this point, because that was the last shape written
    // above.
    EXPECT_GT(ball->sceneInfo().vertexCount, 0u);
    EXPECT_TRUE(record(*fixture.resource("ball")).isEmpty());
    // Two listeners, two registrations.
    EXPECT_NE(ball->sceneId(), ResourceSceneListener::getOrCreate(*fixture.resource("ball_label"))->sceneId());
    // The id starts with the resource identifier; what follows 0x is not fixed, so the test
    // compares just the beginning.
    EXPECT_TRUE(ball->sceneId().startsWith("pkg:///ball_0x"));
}

// Builds a mesh with more sub-meshes than the palette has colours, to show both the order of the
// colours and what happens when they run out.
TEST(SceneResources, TenSubmeshesTakeThePaletteInOrder)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("ten.obj"));
    {
        // The block closes the file, so all the text is on disk before the handler reads it.
        QFile mesh(path);
        ASSERT_TRUE(mesh.open(QIODevice::WriteOnly));
        QByteArray text;
        for (int i = 0; i < 10; ++i)
            text += QByteArray("v ") + QByteArray::number(i) + " 0 0\nv " + QByteArray::number(i) + " 1 0\nv " +
                    QByteArray::number(i + 1) + " 0 0\n";
        // Gives triangle i its own three vertices and its own material. OBJ indices start at 1, so
        // i = 0 writes "f 1 2 3" and i = 9 writes "f 28 29 30".
        for (int i = 0; i < 10; ++i)
            text += "usemtl m" + QByteArray::number(i) + "\nf " + QByteArray::number(3 * i + 1) + " " +
                    QByteArray::number(3 * i + 2) + " " + QByteArray::number(3 * i + 3) + "\n";
        mesh.write(text);
    }
    QTemporaryDir folder;
    ScenePackage fixture(folder.path());
    Content::ResourceScene* chair = fixture.resource("chair");
    ASSERT_NE(chair, nullptr);
    {
        Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        // An absolute path points the resource at the new mesh outside the package folder, in
        // place of the chair.
        chair->filepath.setValue(context, path.toStdString());
    }
    ResourceSceneHandler handler{Tev::Data::SecuredPtr<Content::ResourceScene>(chair)};
    std::unique_ptr<Tev::SceneGraph::Scene> scene(handler.load({}, nullptr));
    ASSERT_NE(scene, nullptr);
    const SceneInfo info = SceneInfo::fromScene(scene.get());
    // Eight colours, then the palette starts over: m8 is red like m0, and m9 green like m1.
    const std::vector<QColor> expected{QColor(255, 0, 0),   QColor(0, 255, 0),   QColor(0, 0, 255),   QColor(255, 255, 0),
                                       QColor(255, 0, 255), QColor(0, 255, 255), QColor(0, 0, 0),     QColor(255, 255, 255),
                                       QColor(255, 0, 0),   QColor(0, 255, 0)};
    ASSERT_EQ(info.materials.size(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(info.materials[i]->color, expected[std::size_t(i)]) << i;
}

// Changing the flag must mark the scene already in memory, without a reload, whereas changing the
// source must announce a new version.
TEST(SceneResources, UdimFlagIsAnUndoableStepThatMarksTheLoadedScene)
{
    QTemporaryDir folder;
    ScenePackage fixture(folder.path());
    Content::ResourceScene* chair = fixture.resource("chair");
    ASSERT_NE(chair, nullptr);
    ResourceSceneListener* listener = ResourceSceneListener::getOrCreate(*chair);
    // Holding the shared pointer keeps this very scene alive, so the checks below look at the
    // loaded object and not at a replacement.
    const QSharedPointer<Tev::SceneGraph::Scene> scene = listener->scene();
    ASSERT_NE(scene, nullptr);
    const int loads = fixture.scenes.loads;
    // The manager's own handler for this listener, so the version signals counted here are the
    // ones the manager receives too.
    auto handler = fixture.scenes.manager->handler(listener->sceneId());
    ASSERT_NE(handler, nullptr);
    int versions = 0;
    QObject::connect(handler.data(), &Tev::SceneLoad::SceneHandler::newVersionAvailable, [&versions] { ++versions; });
    // Uses a new visitor for each call, so an earlier result cannot carry over.
    auto sceneIsUdim = [&scene] {
        Tev::SceneGraph::SceneIsUdimVisitor visitor;
        scene->accept(visitor);
        return visitor.result;
    };
    EXPECT_FALSE(sceneIsUdim());

    listener->setUdim(true);
    EXPECT_TRUE(listener->isUdim());
    EXPECT_TRUE(sceneIsUdim());
    EXPECT_EQ(fixture.steps(), QStringList{QStringLiteral("Set whether Mesh is Udim")});
    ASSERT_TRUE(fixture.harness.recorder->undo());
    EXPECT_FALSE(chair->isUdim.value());
    // Undo restores the flag on the resource, and the loaded scene has to follow it as it did for
    // setUdim().
    EXPECT_FALSE(sceneIsUdim());
    EXPECT_EQ(fixture.scenes.loads, loads);
    EXPECT_EQ(versions, 0);

    // A change of the source is announced; an unchanged one is not.
    auto* resourceHandler = dynamic_cast<ResourceSceneHandler*>(handler.data());
    ASSERT_NE(resourceHandler, nullptr);
    // Nothing has changed since the load. The handler compares the source with the state it knows,
    // so a bare notification gives no new version.
    resourceHandler->onResourceChanged();
    EXPECT_EQ(versions, 0);
    // Makes sure there is information to drop before the signal is counted.
    listener->sceneInfo();
    int invalidated = 0;
    listener->sceneInfoInvalidated.connect([&invalidated] { ++invalidated; });
    {
        Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        // The path stays the same; the format alone is part of the source state and makes a new
        // version.
        chair->format.setValue(context, "fbx");
    }
    EXPECT_EQ(versions, 1);
    EXPECT_EQ(resourceHandler->sourceState().format, QByteArray("fbx"));
    // The manager drops the scene of the new version, and the listener its information.
    EXPECT_EQ(invalidated, 1);
}

namespace {

// The fixture package once the behaviour has run on "chair" with the mesh
// dated 2026-01-02 03:04:05.678 UTC: the recorded information under the
// resource's "sceneInfo" node, its values in key order, then the material
// map with one entry per material, wood before metal as they come, each
// with one UV set covering all tiles and no graph yet.
const char* const kCompletedScenePackage =
    R"(<?xml version="1.0" encoding="UTF-8"?><package><identifier v="Scene Resources"/>)"
    R"(<formatVersion v="1.1.0.201904"/><updaterVersion v="1.1.0.201904"/>)"
    R"(<fileUID v="{0b7e4c21-0000-4000-8000-00000000bb13}"/><versionUID v="1"/><dependencies/><content>)"
    R"(<resourceScene><identifier v="chair"/><uid v="810"/><type v="scene"/><format v="obj"/>)"
    R"(<filepath v="scene_resources/chair.obj"/>)"
    R"(<tree><treelist><name v="sceneInfo"/><tree>)"
    R"(<treelist><name v="cachedSceneInfo"/><tree>)"
    R"(<treelist><name v="cacheKey"/><tree>)"
    R"(<treestr><name v="fileName"/><value v="chair.obj"/></treestr>)"
    R"(<treestr><name v="fileSize"/><value v="323"/></treestr>)"
    R"(<treestr><name v="lastModifiedTime"/><value v="1767323045678"/></treestr>)"
    R"(</tree></treelist>)"
    R"(<treelist><name v="sceneInfo"/><tree>)"
    R"(<treestr><name v="faceCount"/><value v="6"/></treestr>)"
    R"(<treelist><name v="materials"/><tree>)"
    R"(<treelist><name v="1"/><tree>)"
    R"(<treestr><name v="materialColor"/><value v="#ffff0000"/></treestr>)"
    R"(<treestr><name v="materialId"/><value v="wood"/></treestr>)"
    R"(<treestr><name v="materialLabel"/><value v="wood"/></treestr>)"
    R"(<treelist><name v="uvTileSets"/><tree>)"
    R"(<treelist><name v="1"/><tree><treestr><name v="uvTiles"/><value v="0x0 1x0"/></treestr></tree></treelist>)"
    R"(<treestr><name v="size"/><value v="1"/></treestr>)"
    R"(</tree></treelist>)"
    R"(</tree></treelist>)"
    R"(<treelist><name v="2"/><tree>)"
    R"(<treestr><name v="materialColor"/><value v="#ff00ff00"/></treestr>)"
    R"(<treestr><name v="materialId"/><value v="metal"/></treestr>)"
    R"(<treestr><name v="materialLabel"/><value v="metal"/></treestr>)"
    R"(<treelist><name v="uvTileSets"/><tree>)"
    R"(<treelist><name v="1"/><tree><treestr><name v="uvTiles"/><value v="1x0"/></treestr></tree></treelist>)"
    R"(<treestr><name v="size"/><value v="1"/></treestr>)"
    R"(</tree></treelist>)"
    R"(</tree></treelist>)"
    R"(<treestr><name v="size"/><value v="2"/></treestr>)"
    R"(</tree></treelist>)"
    R"(<treestr><name v="vertexCount"/><value v="12"/></treestr>)"
    R"(</tree></treelist>)"
    R"(<treestr><name v="version"/><value v="1"/></treestr>)"
    R"(</tree></treelist>)"
    R"(</tree></treelist></tree>)"
    R"(<sceneMaterialMap>)"
    R"(<sceneMaterialMapEntry><sceneMaterialName v="wood"/><uvSetMaterialMapList><uvSetMaterialMap><entries>)"
    R"(<uvSetMaterialMapEntry><uvTiles v="all"/><material><vgrGraphUrl v=""/></material></uvSetMaterialMapEntry>)"
    R"(</entries></uvSetMaterialMap></uvSetMaterialMapList></sceneMaterialMapEntry>)"
    R"(<sceneMaterialMapEntry><sceneMaterialName v="metal"/><uvSetMaterialMapList><uvSetMaterialMap><entries>)"
    R"(<uvSetMaterialMapEntry><uvTiles v="all"/><material><vgrGraphUrl v=""/></material></uvSetMaterialMapEntry>)"
    R"(</entries></uvSetMaterialMap></uvSetMaterialMapList></sceneMaterialMapEntry>)"
    R"(</sceneMaterialMap>)"
    R"(</resourceScene>)"
    R"(<resourceScene><identifier v="ball"/><uid v="811"/><type v="scene"/><format v="scene_primitive"/>)"
    R"(<filepath v=""/><source><binembedded><datalength v="6"/><strdata v="AAAABnicKy7ISC1KBQAJAAKI"/>)"
    R"(</binembedded></source></resourceScene>)"
    R"(<resourceScene><identifier v="ball_label"/><uid v="812"/><type v="scene"/><format v="scene_primitive"/>)"
    R"(<filepath v=""/><source><binembedded><datalength v="6"/><strdata v="AAAABnicCy7ISC1KBQAIQAJo"/>)"
    R"(</binembedded></source></resourceScene>)"
    R"(<resourceScene><identifier v="ball_blank"/><uid v="813"/><type v="scene"/><format v="scene_primitive"/>)"
    R"(<filepath v=""/><source><binembedded><datalength v="7"/><strdata v="AAAAB3icKy7ISC1KVQAAC6gCqA=="/>)"
    R"(</binembedded></source></resourceScene>)"
    R"(<resourceScene><identifier v="greeting"/><uid v="814"/><type v="scene"/><format v="obj"/>)"
    R"(<filepath v=""/><source><binembedded><datalength v="5"/><strdata v="AAAABXicy0jNyckHAAYsAhU="/>)"
    R"(</binembedded></source></resourceScene>)"
    R"(<resourceScene><identifier v="nothing"/><uid v="815"/><type v="scene"/><format v="scene_primitive"/>)"
    R"(<filepath v=""/><source><binembedded><datalength v="0"/><strdata v=""/></binembedded></source>)"
    R"(</resourceScene></content></package>)"
    "\n";

// Returns an empty array when the file cannot be opened. Two failed reads would compare equal,
// which is why the test checks that the original is not empty.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Compares whole files byte by byte: completing the map must give exactly the expected document,
// and undoing it exactly the original.
TEST(SceneResources, TheBehaviourCompletesTheMaterialMapInOneStep)
{
    QTemporaryDir folder;
    ScenePackage fixture(folder.path());
    Content::ResourceScene* chair = fixture.resource("chair");
    ASSERT_NE(chair, nullptr);
    {
        // A fixed date makes the recorded cache key known in advance.
        QFile mesh(fixture.meshPath);
        // Opened without truncation, so the mesh keeps the 323 bytes that the expected document
        // records. The date has to be set before anything asks for the information.
        ASSERT_TRUE(mesh.open(QIODevice::ReadWrite));
        // This moment is 1767323045678 ms since the epoch, the lastModifiedTime in the expected
        // document; the file system has to keep milliseconds for the two to agree.
        ASSERT_TRUE(mesh.setFileTime(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 678), Qt::UTC),
                                     QFileDevice::FileModificationTime));
    }
    const QByteArray original = fileBytes(Tev::Test::dataPath(QStringLiteral("vgrdatacontrol/scene_resources.vgr")));
    ASSERT_FALSE(original.isEmpty());
    const QByteArray before = Content::writePackageDocument(*fixture.package);
    ASSERT_TRUE(BehaviorUpdateResourceScene::accepts(chair));
    EXPECT_FALSE(BehaviorUpdateResourceScene::accepts(fixture.package));

    // Reached by the first walk over the loaded package: no step to join.
    BehaviorUpdateResourceScene walked;
    // Without a context the behaviour takes note of its resource but writes nothing, so merely
    // loading a package does not alter it.
    walked.attach(chair, nullptr);
    EXPECT_EQ(walked.scene(), chair);
    EXPECT_EQ(Content::writePackageDocument(*fixture.package), before);

    // Reached inside a modification: the information, then the map.
    BehaviorUpdateResourceScene inserted;
    // The behaviour writes the record and the map through the context it is given. Both therefore
    // belong to this step, and no separate "Write new Tree values" appears in the list.
    fixture.harness.modifier->executeDataModification(
        [&inserted, chair](Tev::Data::ModificationContext& context) {
            inserted.attach(chair, &context);
            return true;
        },
        QStringLiteral("Complete material map"), QString());
    EXPECT_EQ(fixture.steps(), QStringList{QStringLiteral("Complete material map")});
    const Tev::Core::UrlAliases aliases;
    ASSERT_TRUE(savePackage(*fixture.package, fixture.path, aliases));
    EXPECT_EQ(fileBytes(fixture.path).toStdString(), std::string(kCompletedScenePackage));

    // Undone, the package saves as the hand-written original again.
    ASSERT_TRUE(fixture.harness.recorder->undo());
    // One undo takes back the record and the map together, since they were made in the same step.
    EXPECT_EQ(Content::writePackageDocument(*fixture.package), before);
    ASSERT_TRUE(savePackage(*fixture.package, fixture.path, aliases));
    EXPECT_EQ(fileBytes(fixture.path).toStdString(), original.toStdString());
}

// Wood uses the tiles 0x0 and 1x0. The test follows which of them belong to graph G as the UDIM
// flag and then the mesh change.
TEST(SceneResources, TheTileProviderFollowsTheInformationAndTheUdimFlag)
{
    QTemporaryDir folder;
    ScenePackage fixture(folder.path());
    Content::ResourceScene* chair = fixture.resource("chair");
    ASSERT_NE(chair, nullptr);
    ResourceSceneListener* listener = ResourceSceneListener::getOrCreate(*chair);
    const std::string g = "pkg:///g";
    const std::string h = "pkg:///h";
    Content::UVSetMaterialMap* map = nullptr;
    {
        // The map of the wood material's first UV set: everything to G, the
        // second tile to H.
        Tev::Data::ModificationContext context(std::make_shared<Tev::Data::HistoryScratch>());
        chair->isUdim.setValue(context, true);
        // The information is requested with the open context, so a record written on the way joins
        // this modification. The map then gets an entry for each material, wood first.
        chair->completeMaterialMap(context, sceneMaterials(listener->sceneInfo(&context)));
        map = chair->sceneMaterialMap.elementAt(0)->uvSetMaterialMapList.elementAt(0);
        // The completed map starts with one entry covering all tiles, which is given to G below.
        ASSERT_EQ(map->entries.count(), 1u);
        map->entries.elementAt(0)->material.vgrGraphUrl.setValue(context, g);
        auto second = std::make_unique<Content::UVSetMaterialMapEntry>();
        // The new entry is not part of the package yet, so its values are set directly, without a
        // context; the insert below is the recorded change.
        Content::assignDetached<std::string>(second->uvTiles, "1x0");
        Content::assignDetached<std::string>(second->material.vgrGraphUrl, h);
        std::vector<std::unique_ptr<Tev::Data::BaseObject>> inserted;
        inserted.push_back(std::move(second));
        // Placed after the entry for all tiles. For 1x0 both entries match, and the results below
        // show that this later, narrower one takes the tile.
        map->entries.insert(context, 1, inserted);
    }
    using Tiles = UVTileProvider::Tiles;
    UVTileProvider provider(UVTileProvider::MapBox(map), g);
    int changes = 0;
    provider.tilesChanged.connect([&changes] { ++changes; });
    // G covers all tiles, but 1x0 has gone to H, which leaves 0x0 out of the two that wood uses.
    EXPECT_EQ(provider.tiles(), (Tiles{{0, 0}}));
    EXPECT_EQ(UVTileProvider::computeTiles(UVTileProvider::MapBox(map), ""), (Tiles{{0, 0}, {1, 0}}));

    // Without the flag the provider reports no tiles, and the change is announced once.
    listener->setUdim(false);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(provider.tiles(), Tiles{});
    // Undoes setUdim(false) alone; the map edited above is still in place, so G gets 0x0 back.
    ASSERT_TRUE(fixture.harness.recorder->undo());
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(provider.tiles(), (Tiles{{0, 0}}));

    // New information reaches the provider: the wood now lies in the second
    // tile only, which H holds.
    {
        QFile mesh(fixture.meshPath);
        ASSERT_TRUE(mesh.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The texture coordinates run from 1.1 to 1.5 across and 0.1 to 0.5 up. Rounded down they
        // all give 1 and 0, so the triangle lies in tile 1x0.
        mesh.write("v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 1.1 0.1\nvt 1.5 0.1\nvt 1.5 0.5\nusemtl wood\nf 1/1 2/2 3/3\n");
    }
    // Dropping the information is enough to make the provider announce a change; its next answer
    // is based on the new mesh.
    listener->invalidate();
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(provider.tiles(), Tiles{});
    EXPECT_EQ(UVTileProvider::computeTiles(UVTileProvider::MapBox(map), ""), (Tiles{{1, 0}}));
}
