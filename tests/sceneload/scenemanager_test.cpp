// The scene manager through its handlers: sharing held scenes, reloading
// released ones, announcements of new versions, the loading guard, and the
// two scope guards.
#include "GeneratorFixtures.h"

#include "core/components/ComponentsTable.h"
#include "core/watchers/FileStatusWatcher.h"
#include "scenegraph/TangentSpaceLibrary.h"
#include "sceneload/primitives/PlaneGenerator.h"
#include "sceneload/manager/SceneHandler.h"
#include "sceneload/manager/SceneManager.h"
#include "sceneload/manager/ScopedDefaultOptions.h"
#include "sceneload/manager/ScopedSceneUnloader.h"

#include "support/QtPrinters.h"

#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Tev::SceneGraph;
using namespace Tev::SceneLoad;
using namespace SceneLoadTest;

namespace {

using ScenePtr = SceneManager::SceneSPtr;

// A handler whose load runs a function of the test's own.
class CallbackHandler : public SceneHandler {
public:
    using Load = std::function<Scene*(const LoadOptions&)>;

    explicit CallbackHandler(Load load) : m_load(std::move(load)) {}

    // Counts the call and keeps the flags before running the function, so a load that throws or
    // gives null is counted too. The tests tell a shared scene from a loaded one by this counter.
    Scene* load(const LoadOptions& options, Tev::Core::AbstractProgressManager*) override
    {
        ++loads;
        lastFlags = options.flags;
        return m_load(options);
    }
    quint32 checksum() override { return checksumValue; }

    // Atomic because the test with two threads runs load on one handler from both at once.
    // lastFlags stays -1 until the first load.
    std::atomic<int> loads{0};
    std::atomic<int> lastFlags{-1};
    quint32 checksumValue = 0;

private:
    Load m_load;
};

// The lambda copies the shared pointer, so the generator lives as long as the handler. release()
// gives up the ownership that generate returned, because load has to hand out a raw pointer.
QSharedPointer<CallbackHandler> generatorHandler(const ISceneGenerator::SPtr& generator)
{
    return QSharedPointer<CallbackHandler>::create(
        [generator](const LoadOptions& options) { return generator->generate(options).release(); });
}

// A plane of segments by 1 cells. A cell is two triangles that share no vertices, so one segment
// gives 6 vertices and two give 12.
QSharedPointer<CallbackHandler> planeHandler(uint32_t segments = 1)
{
    const Float3 zero{0.f, 0.f, 0.f};
    return generatorHandler(std::make_shared<PlaneGenerator>(1.f, 1.f, segments, 1u, zero, zero));
}

// A missing scene counts as 0 vertices, so a failed load shows up as a wrong number in the
// comparison and not as a null access.
uint64_t vertexCountOf(const ScenePtr& scene)
{
    return scene ? onlyMesh(*scene)->vertexCount() : 0;
}

// The manager's signals in the order they came, as "loaded"/"unloaded"/
// "invalidated" with the Id's key and flags.
class SignalLog {
public:
    struct Event {
        QByteArray kind;
        QByteArray key;
        int flags;
        bool operator==(const Event& other) const
        {
            return kind == other.kind && key == other.key && flags == other.flags;
        }
    };

    // The slots run directly while the manager emits on the test's thread, so events can be
    // compared right after a call without running an event loop. A log sees just what happens
    // after it is made; tests create it late to leave out earlier signals.
    explicit SignalLog(SceneManager& manager)
    {
        QObject::connect(&manager, &SceneManager::sceneIsLoadedChanged, &m_context,
                         [this](const SceneManager::Id& id, bool loaded) {
                             events.push_back({loaded ? "loaded" : "unloaded", id.key, id.options.flags});
                         });
        QObject::connect(&manager, &SceneManager::sceneInvalidated, &m_context,
                         [this](const SceneManager::Id& id) { events.push_back({"invalidated", id.key, id.options.flags}); });
    }

    std::vector<Event> events;

private:
    // Receiver of both connections: its destruction cuts them, so the lambdas can't write to a log
    // that is gone. Declared after events, it is destroyed before them.
    QObject m_context;
};

// GoogleTest finds this function through the argument's type and uses it to print the events when
// a comparison fails.
void PrintTo(const SignalLog::Event& event, std::ostream* os)
{
    *os << event.kind.toStdString() << ' ' << event.key.toStdString() << ' ' << event.flags;
}

// GoogleTest makes a new fixture for each test, so no scene, handler or default option passes from
// one test to the next. It is a shared pointer because the scope guards and the components table
// take one.
class SceneManagerTest : public ::testing::Test {
protected:
    QSharedPointer<SceneManager> manager = QSharedPointer<SceneManager>::create();
};

// Registers the manager in the process's components table as start-up does,
// and takes it out again at the end of the test.
class RegisteredManager {
public:
    // The table belongs to the whole process, so its mutex is held while it is changed. The
    // manager is kept as a QObject pointer, and the same pointer is used to take it out.
    explicit RegisteredManager(const QSharedPointer<SceneManager>& manager) : m_object(manager)
    {
        auto* record = Tev::Core::ComponentsTable::instance();
        QMutexLocker locker(&record->mutex);
        record->table.addObject(m_object);
    }
    // An ASSERT leaves the test by returning, and this still runs then, so a failed test doesn't
    // leave its manager in the table for the next one.
    ~RegisteredManager()
    {
        auto* record = Tev::Core::ComponentsTable::instance();
        QMutexLocker locker(&record->mutex);
        record->table.removeObject(m_object);
    }

private:
    QSharedPointer<QObject> m_object;
};

// Global because qInstallMessageHandler takes a plain function, which can't carry state. The test
// that uses it clears it first.
std::vector<QString> qtDebugMessages;

void recordQtMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    qtDebugMessages.push_back(message);
}

} // namespace

TEST_F(SceneManagerTest, PrimitivesThroughTheComponentsTable)
{
    RegisteredManager registration(manager);
    const QSharedPointer<SceneManager> found = Tev::Core::firstComponent<SceneManager>();
    ASSERT_EQ(found, manager);

    // Kept beside the manager so that the load counters can be read after the requests.
    std::map<QByteArray, QSharedPointer<CallbackHandler>> handlers;
    for (const auto& [key, generator] : referencePrimitives()) {
        handlers[key] = generatorHandler(generator);
        found->registerScene(key, handlers[key]);
    }

    struct Expected {
        QByteArray key;
        std::vector<uint64_t> vertices; // per entity
        double unitScale;
    };
    // Vertices are not shared between triangles, so the counts are three per triangle. The cube
    // has 6 faces of 2 triangles, 6 * 2 * 3 = 36; the fine plane has 256 * 256 cells of 6
    // vertices, 393216.
    const Expected expected[] = {
        {"cube", {36}, builtInUnitScale()},
        {"cylinder", {432, 21600, 432}, builtInUnitScale()},
        {"hollow_box", {36}, builtInUnitScale()},
        {"inner_box", {36, 36}, builtInUnitScale()},
        {"plane", {6}, 1.0},
        {"plane_hires", {393216}, 1.0},
        {"sphere", {17280}, builtInUnitScale()},
    };
    // The test has to hold the scenes: without this map a scene would be gone before the second
    // request, which would then load again.
    std::map<QByteArray, ScenePtr> held;
    for (const Expected& e : expected) {
        const ScenePtr scene = found->scene(e.key, nullptr);
        ASSERT_TRUE(scene) << e.key.toStdString();
        held[e.key] = scene;
        EXPECT_EQ(scene->unitScale(), e.unitScale) << e.key.toStdString();
        // An ASSERT, because the loop below reads the entities by the index of the expected
        // counts.
        ASSERT_EQ(scene->entities().size(), static_cast<int>(e.vertices.size())) << e.key.toStdString();
        for (std::size_t i = 0; i < e.vertices.size(); ++i) {
            const auto& entity = scene->entities().at(static_cast<int>(i));
            EXPECT_EQ(entity->unitScale(), e.unitScale) << e.key.toStdString();
            auto mesh = meshOf(entity);
            ASSERT_TRUE(mesh);
            EXPECT_EQ(mesh->vertexCount(), e.vertices[i]) << e.key.toStdString() << " entity " << i;
            EXPECT_EQ(triangleCount(*mesh) * 3, e.vertices[i]) << e.key.toStdString() << " entity " << i;
        }
        // Held: the second request shares the scene and loads nothing.
        EXPECT_EQ(found->scene(e.key, nullptr), scene) << e.key.toStdString();
        EXPECT_EQ(handlers[e.key]->loads, 1) << e.key.toStdString();
    }

    // First cells as the shapes define them.
    auto hires = meshOf(held["plane_hires"]->entities().first());
    EXPECT_TRUE(near3(positionAt(*hires, 0), {50.f, 0.f, -50.f}, 0.f));
    // The plane runs from x = 50 to -50 in 256 steps of 100 / 256 = 0.390625, so the second vertex
    // lies at 49.609375. Its first texture coordinate moves by 1 / 256 in the negative direction.
    EXPECT_TRUE(near3(positionAt(*hires, 1), {50.f - 100.f / 256.f, 0.f, -50.f}, 1e-5f));
    EXPECT_TRUE(near2(uvAt(*hires, 1), {-1.f / 256.f, 0.f}));
    auto sphere = meshOf(held["sphere"]->entities().first());
    EXPECT_TRUE(near3(positionAt(*sphere, 2), {0.f, 0.04759f, -2.18097f}));
    EXPECT_TRUE(near3(positionAt(*sphere, 5), {-0.34118f, 0.04759f, -2.15412f}));
    auto cube = meshOf(held["cube"]->entities().first());
    EXPECT_TRUE(near3(positionAt(*cube, 2), {-50.f, 100.f, -50.f}, 0.f));
    EXPECT_TRUE(near3(normalAt(*cube, 0), {-1.f, 0.f, 0.f}, 1e-6f));
    // The hollow box has as many vertices as the cube, so the count can't tell them apart. The
    // normal does: the first one is (1, 0, 0) here and (-1, 0, 0) on the cube.
    auto hollow = meshOf(held["hollow_box"]->entities().first());
    EXPECT_TRUE(near3(normalAt(*hollow, 0), {1.f, 0.f, 0.f}, 1e-6f));
    // The order of the cylinder's entities is fixed: top cap, side, bottom cap. The normals of the
    // caps, up for entity 0 and down for entity 2, would show a swap that equal vertex counts
    // hide.
    auto topCap = meshOf(held["cylinder"]->entities().at(0));
    EXPECT_TRUE(near3(positionAt(*topCap, 5), {-4.35779f, 200.f, -49.80973f}));
    EXPECT_TRUE(near3(normalAt(*topCap, 5), {0.f, 1.f, 0.f}, 0.f));
    auto sideMesh = meshOf(held["cylinder"]->entities().at(1));
    EXPECT_TRUE(near3(positionAt(*sideMesh, 0), {0.f, 0.f, -50.f}));
    auto bottomCap = meshOf(held["cylinder"]->entities().at(2));
    EXPECT_TRUE(near3(normalAt(*bottomCap, 0), {0.f, -1.f, 0.f}, 1e-6f));

    // Released: known but not alive, and the next request loads again.
    held.clear();
    // The meshes taken from the scenes are let go as well, so that the test holds nothing of them
    // when it asks isAlive.
    hires.reset();
    sphere.reset();
    cube.reset();
    hollow.reset();
    topCap.reset();
    sideMesh.reset();
    bottomCap.reset();
    for (const Expected& e : expected) {
        // The entry outlasts its scene: the key stays known after the last holder has let go.
        // loadedScene looks without loading, so it gives null here where scene() would load.
        EXPECT_TRUE(found->isKnown(e.key)) << e.key.toStdString();
        EXPECT_FALSE(found->isAlive(e.key)) << e.key.toStdString();
        EXPECT_FALSE(found->loadedScene(e.key)) << e.key.toStdString();
    }
    EXPECT_TRUE(found->scene("sphere", nullptr));
    EXPECT_EQ(handlers["sphere"]->loads, 2);
}

TEST_F(SceneManagerTest, RegistrationWithoutAKeyStoresNothing)
{
    SignalLog log(*manager);
    qtDebugMessages.clear();
    // The call returns the handler that was in place, and it is put back after the two
    // registrations. No ASSERT stands between, as its early return would leave the test's handler
    // installed.
    const QtMessageHandler previous = qInstallMessageHandler(recordQtMessage);
    manager->registerScene(QByteArray(), planeHandler());
    manager->registerScene("", planeHandler());
    qInstallMessageHandler(previous);

    EXPECT_EQ(qtDebugMessages, (std::vector<QString>{QStringLiteral("Can't register a scene with an id null or empty !"),
                                                     QStringLiteral("Can't register a scene with an id null or empty !")}));
    EXPECT_TRUE(log.events.empty());
    EXPECT_FALSE(manager->hasHandler(""));
    EXPECT_FALSE(manager->isKnown(QByteArray("")));
    EXPECT_FALSE(manager->scene("", nullptr));
}

TEST_F(SceneManagerTest, RegistrationWithAndWithoutAScene)
{
    SignalLog log(*manager);
    auto handler = planeHandler();
    handler->checksumValue = 77;
    manager->registerScene("plane", handler);
    // Registering without a scene already sends "loaded" for the default options, though no load
    // has run and isAlive is false. The signal announces the entry, not a scene in memory.
    EXPECT_EQ(log.events, (std::vector<SignalLog::Event>{{"loaded", "plane", LoadOptions::All}}));
    EXPECT_TRUE(manager->hasHandler("plane"));
    EXPECT_EQ(manager->handler("plane"), handler);
    EXPECT_TRUE(manager->isKnown(QByteArray("plane")));
    EXPECT_FALSE(manager->isAlive("plane"));
    EXPECT_EQ(manager->checksum("plane"), 77u);
    // 0 is the answer for a key without a handler. A CallbackHandler also starts at 0, so 77 is
    // set above to make the two distinguishable.
    EXPECT_EQ(manager->checksum("none"), 0u);
    EXPECT_FALSE(manager->handler("none"));

    // A second registration replaces the handler and the entry's scene.
    auto replacement = planeHandler(3);
    // This empty scene comes with the registration and is returned as it is. The test holds it,
    // and both load counters staying at 0 show that neither handler was asked.
    const ScenePtr given(new Scene);
    manager->registerScene("plane", replacement, given);
    EXPECT_EQ(manager->handler("plane"), replacement);
    EXPECT_EQ(manager->loadedScene("plane"), given);
    EXPECT_EQ(manager->scene("plane", nullptr), given);
    EXPECT_EQ(handler->loads, 0);
    EXPECT_EQ(replacement->loads, 0);
}

TEST_F(SceneManagerTest, HeldScenesAreSharedAndReleasedOnesReload)
{
    auto handler = planeHandler();
    manager->registerScene("plane", handler);
    // Made after the registration, so the single "loaded" expected below comes from the first
    // request; the shared ones send nothing.
    SignalLog log(*manager);
    ScenePtr first = manager->scene("plane", nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(manager->scene("plane", nullptr), first);
    EXPECT_EQ(manager->loadedScene("plane"), first);
    EXPECT_EQ(handler->loads, 1);
    EXPECT_EQ(log.events, (std::vector<SignalLog::Event>{{"loaded", "plane", LoadOptions::All}}));

    // A QPointer turns null when its object is destroyed. It does so as soon as first is reset,
    // which shows that the manager keeps no scene alive by itself. This must be checked before the
    // next request loads a new one.
    QPointer<Scene> watch(first.data());
    first.reset();
    EXPECT_TRUE(watch.isNull());
    EXPECT_TRUE(manager->isKnown(QByteArray("plane")));
    EXPECT_FALSE(manager->isAlive("plane"));
    EXPECT_TRUE(manager->scene("plane", nullptr));
    EXPECT_EQ(handler->loads, 2);

    // A load that gives nothing leaves a known Id without a scene; the next
    // request tries again.
    auto failing = QSharedPointer<CallbackHandler>::create([](const LoadOptions&) { return nullptr; });
    manager->registerScene("broken", failing);
    // Failure is not remembered: two requests lead to two loads, and the key stays known all the
    // while.
    EXPECT_FALSE(manager->scene("broken", nullptr));
    EXPECT_FALSE(manager->scene("broken", nullptr));
    EXPECT_EQ(failing->loads, 2);
    EXPECT_TRUE(manager->isKnown(QByteArray("broken")));
    EXPECT_FALSE(manager->scene("unregistered", nullptr));
}

TEST_F(SceneManagerTest, ALoadAskingTheManagerOnItsOwnThreadGetsNull)
{
    manager->registerScene("other", planeHandler());
    std::vector<bool> innerResults;
    // Runs inside the manager's own load on the same thread. The inner request must return null at
    // once and not start a second load, although "other" has a working handler.
    auto nested = QSharedPointer<CallbackHandler>::create([&](const LoadOptions&) {
        innerResults.push_back(!manager->scene("other", nullptr).isNull());
        return new Scene;
    });
    manager->registerScene("nested", nested);

    // A slot that asks for a scene while the signal ends a load gets null too.
    std::vector<bool> slotResults;
    QObject context;
    QObject::connect(manager.data(), &SceneManager::sceneIsLoadedChanged, &context,
                     [&](const SceneManager::Id& id, bool) {
                         // Needed because the request for "other" at the end of the test sends the
                         // same signal, and the slot would then ask again from there.
                         if (id.key == "nested")
                             slotResults.push_back(!manager->scene("other", nullptr).isNull());
                     });

    const ScenePtr scene = manager->scene("nested", nullptr);
    EXPECT_TRUE(scene);
    // Exactly one entry: the handler ran once and its inner request got null, while the outer load
    // still gave its scene.
    EXPECT_EQ(innerResults, std::vector<bool>{false});
    EXPECT_EQ(slotResults, std::vector<bool>{false});
    // Registration has already made "other" known, so what must not have happened is that one of
    // the refused requests gave it a scene.
    EXPECT_FALSE(manager->isKnown(QByteArray("other")) && manager->isAlive("other"));
    // After the load this thread loads again.
    EXPECT_TRUE(manager->scene("other", nullptr));
}

TEST_F(SceneManagerTest, AThrowingLoadChangesNothingAndClearsTheMark)
{
    // The return type is written out because the body just throws; it would otherwise be deduced
    // as void and not fit the handler's function type.
    auto throwing = QSharedPointer<CallbackHandler>::create([](const LoadOptions&) -> Scene* {
        throw std::runtime_error("cannot read");
    });
    manager->registerScene("throwing", throwing);
    // Takes out the entry that registration made but leaves the handler. The key is then unknown
    // before the load, so isKnown below would reveal an entry added by the failed one.
    manager->unload(QByteArray("throwing"));
    SignalLog log(*manager);
    EXPECT_THROW(manager->scene("throwing", nullptr), std::runtime_error);
    EXPECT_TRUE(log.events.empty());
    EXPECT_FALSE(manager->isKnown(QByteArray("throwing")));
    // Another key on the same thread: if the exception had left the mark of a running load behind,
    // this request would get null as a nested one does.
    manager->registerScene("plane", planeHandler());
    EXPECT_TRUE(manager->scene("plane", nullptr));
}

TEST_F(SceneManagerTest, LoadsOnTwoThreadsRunAtTheSameTime)
{
    // Each load waits until the other thread's load has begun: both can only
    // finish when the manager holds no lock while a handler loads.
    std::mutex mutex;
    std::condition_variable bothInside;
    int inside = 0;
    auto handler = QSharedPointer<CallbackHandler>::create([&](const LoadOptions&) {
        std::unique_lock<std::mutex> lock(mutex);
        ++inside;
        bothInside.notify_all();
        // Waiting releases the mutex, so the other thread can enter and raise inside to 2. If the
        // manager ran the loads one after the other, the first would give up after 10 seconds and
        // return null, and the test would fail instead of hanging.
        const bool met = bothInside.wait_for(lock, std::chrono::seconds(10), [&] { return inside == 2; });
        return met ? new Scene : nullptr;
    });
    manager->registerScene("slow", handler);
    ScenePtr results[2];
    // The threads write to different elements, and the results are read after both joins, so the
    // array needs no lock.
    std::thread first([&] { results[0] = manager->scene("slow", nullptr); });
    std::thread second([&] { results[1] = manager->scene("slow", nullptr); });
    first.join();
    second.join();
    EXPECT_TRUE(results[0]);
    EXPECT_TRUE(results[1]);
    // Overlapping loads of one key are not merged: both callers get the scene their own load made.
    EXPECT_NE(results[0], results[1]);
    EXPECT_EQ(handler->loads, 2);
    EXPECT_TRUE(manager->isAlive("slow"));
}

TEST_F(SceneManagerTest, UnloadAndInvalidate)
{
    manager->registerScene("plane", planeHandler());
    const ScenePtr held = manager->scene("plane", nullptr);
    SignalLog log(*manager);

    EXPECT_FALSE(manager->unload(QByteArray("unknown")));
    // An unknown key is announced as invalidated but gets no entry. The unload before it returns
    // false and sends nothing, as the single event shows.
    manager->invalidate(QByteArray("unknown"));
    EXPECT_EQ(log.events, (std::vector<SignalLog::Event>{{"invalidated", "unknown", LoadOptions::All}}));
    EXPECT_FALSE(manager->isKnown(QByteArray("unknown")));

    log.events.clear();
    // The entry is reset and stays: "loaded" announces it without a scene, as on registration, and
    // "invalidated" follows. isAlive is then false although held still keeps the old scene, so the
    // next request would load.
    manager->invalidate(QByteArray("plane"));
    EXPECT_EQ(log.events, (std::vector<SignalLog::Event>{{"loaded", "plane", LoadOptions::All},
                                                         {"invalidated", "plane", LoadOptions::All}}));
    EXPECT_TRUE(manager->isKnown(QByteArray("plane")));
    EXPECT_FALSE(manager->isAlive("plane"));
    EXPECT_TRUE(held); // the holder keeps its scene

    log.events.clear();
    // Unlike invalidate, this removes the entry itself, so the key is no longer known. The handler
    // stays registered and a later request can load again.
    EXPECT_TRUE(manager->unload(QByteArray("plane")));
    EXPECT_EQ(log.events, (std::vector<SignalLog::Event>{{"unloaded", "plane", LoadOptions::All}}));
    EXPECT_FALSE(manager->isKnown(QByteArray("plane")));
    EXPECT_TRUE(manager->hasHandler("plane"));
}

TEST_F(SceneManagerTest, IdsAreKeyAndFlagsNotProvider)
{
    using Id = SceneManager::Id;
    const auto provider = QSharedPointer<TangentSpaceProvider>::create();
    EXPECT_TRUE((Id{"a", LoadOptions(1)} == Id{"a", LoadOptions(1, provider)}));
    // The order must agree with equality: Ids that differ in the provider alone are equal, so
    // neither may come before the other.
    EXPECT_FALSE((Id{"a", LoadOptions(1)} < Id{"a", LoadOptions(1, provider)}));
    // The key is compared before the flags, so "a" comes before "ab" whatever their options are.
    EXPECT_TRUE((Id{"a", LoadOptions(LoadOptions::All)} < Id{"ab", LoadOptions(0)}));
    EXPECT_TRUE((Id{"ab", LoadOptions(LoadOptions::All)} < Id{"b", LoadOptions(0)}));
    // Bytes are compared unsigned: 0xff comes after "z", while as a signed char it would be -1 and
    // come first.
    EXPECT_TRUE((Id{"z", LoadOptions(0)} < Id{"\xff", LoadOptions(0)}));
    // The flags are compared as signed numbers, so -1 comes before 1.
    EXPECT_TRUE((Id{"a", LoadOptions(-1)} < Id{"a", LoadOptions(1)}));

    auto handler = planeHandler();
    manager->registerScene("plane", handler);
    const ScenePtr all = manager->scene("plane", nullptr);
    {
        ScopedDefaultOptions scope(manager);
        // The same flags with a provider make the same Id, so the held scene is shared and no load
        // runs.
        manager->setDefaultOptions(LoadOptions(LoadOptions::All, provider));
        EXPECT_EQ(manager->scene("plane", nullptr), all);
        EXPECT_EQ(handler->loads, 1);

        // Other flags make another Id under the same key. It is loaded separately, and the entry
        // for the full options stays beside it.
        manager->setDefaultOptions(LoadOptions(LoadOptions::Normals));
        const ScenePtr normalsOnly = manager->scene("plane", nullptr);
        EXPECT_NE(normalsOnly, all);
        EXPECT_EQ(handler->loads, 2);
        EXPECT_EQ(handler->lastFlags, LoadOptions::Normals);
        EXPECT_TRUE(manager->isKnown(Id{"plane", LoadOptions(LoadOptions::All)}));
    }
    EXPECT_EQ(manager->defaultOptions().flags, LoadOptions::All);
    EXPECT_FALSE(manager->defaultOptions().provider);
    // The scope has put the old defaults back, so the plain key leads to the first scene again,
    // which is still held.
    EXPECT_EQ(manager->scene("plane", nullptr), all);
}

TEST_F(SceneManagerTest, ANewVersionResetsEveryVariantOfTheFirstKeyOnly)
{
    // One handler under two keys: its announcement reaches the first key.
    auto shared = planeHandler();
    // "b" is registered before "a" on purpose: the first key is the first in key order, not the
    // first registered.
    manager->registerScene("b", shared);
    manager->registerScene("a", shared);
    // Three scenes end up held: "a" and "b" with the default options and, from the scope below,
    // "a" with UVs alone.
    std::vector<ScenePtr> held{manager->scene("a", nullptr), manager->scene("b", nullptr)};
    {
        ScopedDefaultOptions scope(manager);
        manager->setDefaultOptions(LoadOptions(LoadOptions::UVs));
        held.push_back(manager->scene("a", nullptr));
    }
    SignalLog log(*manager);
    // Both variants of "a" are reset one after the other, each with a "loaded" and an
    // "invalidated". No event names "b", and its scene stays alive.
    emit shared->newVersionAvailable();

    EXPECT_EQ(log.events, (std::vector<SignalLog::Event>{{"loaded", "a", LoadOptions::UVs},
                                                         {"invalidated", "a", LoadOptions::UVs},
                                                         {"loaded", "a", LoadOptions::All},
                                                         {"invalidated", "a", LoadOptions::All}}));
    EXPECT_FALSE(manager->isAlive("a"));
    EXPECT_TRUE(manager->isKnown(QByteArray("a")));
    EXPECT_TRUE(manager->isAlive("b"));

    // Unloaded and loaded again, the key still hears the handler once.
    held.clear();
    // Removes the entry for the default options alone; the UVs variant stays known, though its
    // scene has been released. That is why the next announcement still covers two variants.
    manager->unload(QByteArray("a"));
    held.push_back(manager->scene("a", nullptr));
    log.events.clear();
    emit shared->newVersionAvailable();
    // Four events again and not eight: unloading and loading must not connect the handler a second
    // time.
    EXPECT_EQ(log.events, (std::vector<SignalLog::Event>{{"loaded", "a", LoadOptions::UVs},
                                                         {"invalidated", "a", LoadOptions::UVs},
                                                         {"loaded", "a", LoadOptions::All},
                                                         {"invalidated", "a", LoadOptions::All}}));
}

TEST_F(SceneManagerTest, UnregisteredHandlersAreForgotten)
{
    auto handler = planeHandler();
    handler->checksumValue = 5;
    manager->registerScene("plane", handler);
    const ScenePtr held = manager->scene("plane", nullptr);
    SignalLog log(*manager);
    // Drops the handler along with the entry, even while a scene is held. checksum then gives 0 as
    // for an unknown key, though the handler itself would still answer 5.
    manager->unregisterScene("plane");
    EXPECT_EQ(log.events, (std::vector<SignalLog::Event>{{"unloaded", "plane", LoadOptions::All}}));
    EXPECT_FALSE(manager->hasHandler("plane"));
    EXPECT_FALSE(manager->isKnown(QByteArray("plane")));
    EXPECT_EQ(manager->checksum("plane"), 0u);
    EXPECT_FALSE(manager->scene("plane", nullptr));

    log.events.clear();
    // The test still owns the handler and can emit its signal; the manager must have cut the
    // connection, so nothing arrives.
    emit handler->newVersionAvailable();
    EXPECT_TRUE(log.events.empty());
}

namespace {

// A scene source on disk: the file holds the number of cells of a plane. A
// rewrite of the file announces a new version.
class WatchedFileHandler : public SceneHandler {
public:
    explicit WatchedFileHandler(const QString& path) : m_path(path), m_watcher(path)
    {
        // Passes the watcher's signal straight on as the handler's own, so the manager hears of a
        // changed file just as it does when a test emits newVersionAvailable.
        connect(&m_watcher, &Tev::Core::FileStatusWatcher::fileContentChanged, this,
                &SceneHandler::newVersionAvailable);
    }

    // Reads the file on each call and keeps nothing, so a load after a rewrite sees the new
    // content. For "13\n" the line end is trimmed and a plane of 13 cells results.
    Scene* load(const LoadOptions& options, Tev::Core::AbstractProgressManager*) override
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return nullptr;
        bool ok = false;
        const uint segments = file.readAll().trimmed().toUInt(&ok);
        // An empty file or one that holds no unsigned number gives no scene, and so does one that
        // can't be opened.
        if (!ok)
            return nullptr;
        const Float3 zero{0.f, 0.f, 0.f};
        return PlaneGenerator(1.f, 1.f, segments, 1u, zero, zero).generate(options).release();
    }

    // Computed from the file as it is at the call, not stored at construction, so it differs after
    // a rewrite even before the scene is loaded again.
    quint32 checksum() override
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray content = file.readAll();
        return qChecksum(content.constData(), static_cast<uint>(content.size()));
    }

private:
    QString m_path;
    Tev::Core::FileStatusWatcher m_watcher;
};

// QSaveFile writes to a temporary file and puts it in the place of the old one on commit, so
// neither the watcher nor a load sees half the content. A short write returns before commit and
// leaves the old file as it was.
bool writeFile(const QString& path, const QByteArray& content)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
}

} // namespace

TEST_F(SceneManagerTest, AWatchedFileAnnouncesItsNewVersion)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("plane.txt"));
    // Written before the handler is made, so the watcher starts with a file that exists.
    ASSERT_TRUE(writeFile(path, "2\n"));
    auto handler = QSharedPointer<WatchedFileHandler>::create(path);
    manager->registerScene("file", handler);
    const quint32 before = manager->checksum("file");

    const ScenePtr all = manager->scene("file", nullptr);
    ScenePtr uvsOnly;
    {
        ScopedDefaultOptions scope(manager);
        manager->setDefaultOptions(LoadOptions(LoadOptions::UVs));
        uvsOnly = manager->scene("file", nullptr);
    }
    // 2 cells of 6 vertices give 12. The load options decide what a vertex carries, not how many
    // there are, so both variants agree.
    EXPECT_EQ(vertexCountOf(all), 12u);
    EXPECT_EQ(vertexCountOf(uvsOnly), 12u);

    SignalLog log(*manager);
    ASSERT_TRUE(writeFile(path, "13\n"));
    // Waiting runs the event loop, which the watcher needs to deliver its signal. Two variants
    // with two events each make four. A timeout is an EXPECT, so the comparison below still prints
    // what did arrive.
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.events.size() >= 4; }, 10000));
    // Let late file events arrive: they must not announce the same change again.
    QTest::qWait(300);
    EXPECT_EQ(log.events, (std::vector<SignalLog::Event>{{"loaded", "file", LoadOptions::UVs},
                                                         {"invalidated", "file", LoadOptions::UVs},
                                                         {"loaded", "file", LoadOptions::All},
                                                         {"invalidated", "file", LoadOptions::All}}));
    EXPECT_TRUE(manager->isKnown(SceneManager::Id{"file", LoadOptions(LoadOptions::UVs)}));
    EXPECT_TRUE(manager->isKnown(QByteArray("file")));
    EXPECT_FALSE(manager->isAlive("file"));
    EXPECT_NE(manager->checksum("file"), before);
    // The holders keep the old version; the next request reads the new one.
    EXPECT_EQ(vertexCountOf(all), 12u);
    // 13 cells of 6 vertices give 78, while the scene held in all keeps the 12 it was loaded with.
    EXPECT_EQ(vertexCountOf(manager->scene("file", nullptr)), 78u);
    // This scope lasts to the end of the test, because the last request needs the UVs options to
    // reach the other variant.
    ScopedDefaultOptions scope(manager);
    manager->setDefaultOptions(LoadOptions(LoadOptions::UVs));
    EXPECT_EQ(vertexCountOf(manager->scene("file", nullptr)), 78u);
}

TEST_F(SceneManagerTest, ScopedUnloaderDropsReleasedScenesLoadedInItsScope)
{
    manager->registerScene("kept", planeHandler());
    manager->registerScene("released", planeHandler());
    manager->registerScene("gone", planeHandler());
    // Registration made the three keys known. Their entries are taken out first, so what is known
    // after the scope comes from the loads inside it.
    manager->unload(QByteArray("kept"));
    manager->unload(QByteArray("released"));
    manager->unload(QByteArray("gone"));
    ScenePtr kept;
    {
        ScopedSceneUnloader unloader(manager);
        // Held by a variable outside the scope, so this scene is still alive when the unloader is
        // destroyed and its entry stays. The scene of "released" is gone as soon as its line ends,
        // so its entry is removed.
        kept = manager->scene("kept", nullptr);
        EXPECT_TRUE(manager->scene("released", nullptr));
        EXPECT_TRUE(manager->scene("gone", nullptr));
        manager->unload(QByteArray("gone"));
        // "gone" was loaded in the scope too, but the unload by hand took it off the list, so the
        // guard has nothing left to do for it.
        EXPECT_EQ(unloader.trackedKeys(), (QList<QByteArray>{"kept", "released"}));
        EXPECT_TRUE(manager->isKnown(QByteArray("released")));
    }
    EXPECT_TRUE(manager->isKnown(QByteArray("kept")));
    EXPECT_TRUE(manager->isAlive("kept"));
    EXPECT_FALSE(manager->isKnown(QByteArray("released")));

    // Made for one key, it tracks that key only.
    kept.reset();
    {
        // "kept" is tracked from the start, without being loaded inside this scope. Its scene was
        // released just before, so the end of the scope removes the entry.
        ScopedSceneUnloader unloader(manager, "kept");
        EXPECT_TRUE(manager->scene("released", nullptr));
        EXPECT_EQ(unloader.trackedKeys(), QList<QByteArray>{"kept"});
    }
    EXPECT_FALSE(manager->isKnown(QByteArray("kept")));
    // Loaded inside the scope and released at once, but not the key the guard was made for, so its
    // entry stays.
    EXPECT_TRUE(manager->isKnown(QByteArray("released")));
}

TEST_F(SceneManagerTest, ScopedDefaultOptionsRestoreTheDefaults)
{
    const auto provider = QSharedPointer<TangentSpaceProvider>::create();
    // The defaults are changed before the scope begins, so the checks at the end show that the
    // guard returns to the values it found and not to those of a new manager.
    manager->setDefaultOptions(LoadOptions(LoadOptions::Colors, provider));
    auto handler = planeHandler();
    manager->registerScene("plane", handler);
    {
        ScopedDefaultOptions scope(manager);
        manager->setDefaultOptions(LoadOptions(LoadOptions::Normals | LoadOptions::UVs));
        // makeId takes the defaults in force at the call, so the same key gives different Ids
        // inside and after the scope.
        EXPECT_EQ(manager->makeId("plane").options.flags, LoadOptions::Normals | LoadOptions::UVs);
        EXPECT_TRUE(manager->scene("plane", nullptr));
        EXPECT_EQ(handler->lastFlags, LoadOptions::Normals | LoadOptions::UVs);
    }
    EXPECT_EQ(manager->defaultOptions().flags, LoadOptions::Colors);
    // Checked by itself, because Ids leave the provider out and a lost one would not show in a
    // comparison of them.
    EXPECT_EQ(manager->defaultOptions().provider, provider);
    EXPECT_EQ(manager->makeId("plane").options.flags, LoadOptions::Colors);
}
