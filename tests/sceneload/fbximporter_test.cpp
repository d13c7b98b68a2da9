// Imports of the sample files of the Debian assimp-testmodels package through
// the loader manager: entities per node, names, materials, UV sets, units,
// axes, shared meshes, cameras, temporary files, cancellation, damaged input
// and the one-at-a-time rule.
#include "CapturedLog.h"

#include "core/logging/Log.h"
#include "core/progress/ProgressManager.h"
#include "core/files/TempFiles.h"
#include "scenegraph/EntityComponent.h"
#include "scenegraph/Scene.h"
#include "sceneload/fbx/FBXKit.h"
#include "sceneload/loaders/SceneLoaderManager.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

using namespace Tev::SceneLoad;
using namespace Tev::SceneGraph;
using SceneLoadTest::LogLine;
using SceneLoadTest::LogRecorder;

namespace {

// The trailing slash is needed because model() only appends: "FBX/box.fbx" becomes
// "/usr/share/assimp/models/FBX/box.fbx".
const QString kModels = QStringLiteral("/usr/share/assimp/models/");

QString model(const QString& relative)
{
    return kModels + relative;
}

// Every load option except computing tangents. The helpers below build LoadOptions from the flags
// alone, with no tangent provider.
constexpr int kPlainFlags = LoadOptions::All & ~LoadOptions::ComputeTangents;

// A progress manager that answers cancellation as told and lets a test look
// at each call.
class TestProgress : public Tev::Core::AbstractProgressManager {
public:
    void setDisplayDelegate(const QSharedPointer<Tev::Core::IProgressDisplayDelegate>&) override {}
    void beginTask(const QString& name) override
    {
        // Raised before the callback, so the outermost task reports depth 1 and a task begun
        // inside it depth 2.
        ++depth;
        if (onBegin)
            onBegin(depth, name);
    }
    void beginStep(float, const QString&) override
    {
        if (onStep)
            onStep();
    }
    void setProgress(float) override {}
    void endTask() override
    {
        // Called before the depth is lowered, so the end of a task reports the same depth as its
        // beginning. The counting by depth in the two-thread test relies on this.
        if (onEnd)
            onEnd(depth);
        --depth;
    }
    bool isCanceled() override
    {
        // The query counts itself first: with cancelAfter at 2, queries 1 and 2 are answered "no"
        // and query 3 is the first "yes". A negative cancelAfter short-circuits to "no".
        ++cancelQueries;
        return cancelAfter >= 0 && cancelQueries > cancelAfter;
    }
    // Does nothing, so cancelQueries keeps counting over the life of the object, also across
    // several loads that share it.
    void resetCanceled() override {}

    // Returns to 0 once each begun task has been ended, which is how a test sees that a load
    // unwound its tasks.
    int depth = 0;
    int cancelAfter = -1; // the number of queries answered "no" before "yes"; -1 never
    // Also read after an uncancelled load, to learn how many queries a full import makes.
    int cancelQueries = 0;
    // The three hooks may stay empty; each is tested before it is called, so a test sets only
    // those it needs.
    std::function<void(int, const QString&)> onBegin;
    std::function<void()> onStep;
    std::function<void(int)> onEnd;
};

// Takes ownership of the raw pointer that the loader manager returns; null means no scene. The
// format key is the file's suffix in its own case, so "box.FBX" is loaded under "FBX". The file is
// handed over unopened.
std::unique_ptr<Scene> loadFile(const QString& path, int flags = kPlainFlags, TestProgress* progress = nullptr)
{
    // Stands in when the caller passes no progress object. It never cancels, and it lives until
    // the load has returned.
    TestProgress own;
    QFile file(path);
    return std::unique_ptr<Scene>(SceneLoaderManager::load(&file, QFileInfo(path).suffix().toLatin1(),
                                                           LoadOptions(flags), progress ? progress : &own));
}

// Loads from memory. A buffer has no file name to take a suffix from, so the caller must name the
// format.
std::unique_ptr<Scene> loadBytes(const QByteArray& bytes, const QByteArray& format, TestProgress* progress = nullptr)
{
    TestProgress own;
    // QBuffer wants a pointer to a non-const array. The copy is declared before the buffer, so it
    // is destroyed after it.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    return std::unique_ptr<Scene>(
        SceneLoaderManager::load(&buffer, format, LoadOptions(kPlainFlags), progress ? progress : &own));
}

// Keeps the order of the scene's entity list and any duplicate names, so comparing the whole list
// also checks the order.
QStringList entityNames(const Scene& scene)
{
    QStringList names;
    for (const auto& entity : scene.entities())
        names << entity->name();
    return names;
}

// Gives null for a null entity, for one without a display and for one whose display is not a mesh.
// Callers can therefore pass the result of a name lookup straight in and check only the mesh.
Mesh::SPtr meshOf(const Entity::SPtr& entity)
{
    auto* display = dynamic_cast<MeshDisplayComponent*>(entity ? entity->display() : nullptr);
    return display ? display->mesh() : nullptr;
}

QStringList temporaryImportFiles()
{
    // An empty path gives an empty list at once, since a QDir made from an empty string means the
    // working directory and would list unrelated files.
    const QString folder = Tev::Core::TempFiles::instance().temporaryPath();
    return folder.isEmpty() ? QStringList() : QDir(folder).entryList({QStringLiteral("temp.*")}, QDir::Files);
}

// Whatever was read, the scene is usable: every entity placed, every
// triangle index within its mesh.
void expectConsistent(const Scene& scene)
{
    for (const auto& entity : scene.entities()) {
        EXPECT_TRUE(entity->location());
        const Mesh::SPtr mesh = meshOf(entity);
        if (!mesh)
            continue;
        // Entities without a mesh, such as plain group nodes, have been skipped by now; their
        // location was checked first.
        for (const auto& submesh : mesh->submeshes()) {
            const auto& triangles = *submesh->triangles;
            for (uint64_t t = 0; t < triangles.count(); ++t) {
                // The fatal assertion leaves this helper at the first bad index instead of
                // reporting thousands. The calling test goes on with its next sample.
                for (const uint32_t index : triangles[t].indices)
                    ASSERT_LT(index, mesh->vertexCount());
            }
        }
    }
}

class FBXImporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One file stands for the whole package. Skipping in SetUp keeps the test body from
        // running, so a machine without the samples reports skips, not failures.
        if (!QFile::exists(model(QStringLiteral("FBX/box.fbx"))))
            GTEST_SKIP() << "assimp-testmodels is not installed (scripts/setup.sh installs it)";
    }
};

} // namespace

TEST_F(FBXImporterTest, EveryFormatGivesEntitiesPerNodeWithMaterialsAndUvSets)
{
    struct Case {
        QString file;
        QStringList entities;
        // Looked up by name, so it has to be unique in its file: the first row uses "Cube3", as
        // "Куб1" occurs twice.
        QString meshEntity;
        QStringList materialIds;
        QList<QColor> colours;
        int uvSets;
        double unitScale;
    };
    // The rows differ on purpose: the first has a scale of 0.01 and two entities with one name,
    // the Collada row has two UV sets, and the DXF row has its mesh on the root entity itself and
    // no UV set.
    const QList<Case> cases = {
        {QStringLiteral("FBX/cubes_with_names.fbx"),
         {QStringLiteral("RootNode"), QStringLiteral("Cube2"), QStringLiteral("Куб1"), QStringLiteral("Cube3"),
          QStringLiteral("Куб1")},
         QStringLiteral("Cube3"),
         {QStringLiteral("Mat_Red")},
         {QColor::fromRgbF(0.8, 0.0, 0.0)},
         1,
         0.01},
        {QStringLiteral("FBX/box.fbx"),
         {QStringLiteral("RootNode"), QStringLiteral("root")},
         QStringLiteral("root"),
         {QStringLiteral("Material_50")},
         {QColor::fromRgbF(0.992157, 0.92549, 0.65098)},
         0,
         1.0},
        {QStringLiteral("3DS/cube_with_diffuse_texture.3DS"),
         {QStringLiteral("<3DSRoot>"), QStringLiteral("Quader01")},
         QStringLiteral("Quader01"),
         {QStringLiteral("01 - Default")},
         {QColor::fromRgbF(0.588235, 0.588235, 0.588235)},
         1,
         1.0},
        {QStringLiteral("Collada/cube_with_2UVs.DAE"),
         {QStringLiteral("MaxScene"), QStringLiteral("node-Szenenstamm"), QStringLiteral("node-Quader01")},
         QStringLiteral("node-Quader01"),
         {QStringLiteral("ColorEffectR138G8B110-material")},
         {QColor::fromRgbF(0.541176, 0.0313725, 0.431373)},
         2,
         1.0},
        {QStringLiteral("DXF/PinkEggFromLW.dxf"),
         {QStringLiteral("<DXF_ROOT>")},
         QStringLiteral("<DXF_ROOT>"),
         {QStringLiteral("DefaultMaterial")},
         {QColor::fromRgbF(0.9, 0.9, 0.9)},
         0,
         1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const auto scene = loadFile(model(c.file));
        ASSERT_TRUE(scene);
        // Compares names, count and order in one step.
        EXPECT_EQ(entityNames(*scene), c.entities);
        EXPECT_DOUBLE_EQ(scene->unitScale(), c.unitScale);
        for (const auto& entity : scene->entities()) {
            // The scale must reach each entity as well as the scene: 0.01 in both places for the
            // first row.
            EXPECT_DOUBLE_EQ(entity->unitScale(), c.unitScale);
            EXPECT_TRUE(entity->location());
        }
        // A name that is not found ends as a null mesh here, so the assertion below reports it
        // before anything is dereferenced.
        const Mesh::SPtr mesh = meshOf(scene->entityByName(c.meshEntity));
        ASSERT_TRUE(mesh);
        EXPECT_GT(mesh->vertexCount(), 0u);
        QStringList ids;
        QList<QColor> colours;
        for (const auto& submesh : mesh->submeshes()) {
            ids << submesh->materialId;
            // These formats give a material one name, which serves as both its id and its label.
            EXPECT_EQ(submesh->materialLabel, submesh->materialId);
            colours << submesh->color;
            EXPECT_GT(submesh->triangleCount(), 0u);
        }
        EXPECT_EQ(ids, c.materialIds);
        // Fatal, because the loop below indexes both lists with the same counter.
        ASSERT_EQ(colours.size(), c.colours.size());
        for (int i = 0; i < colours.size(); ++i)
            EXPECT_NEAR(colours[i].redF(), c.colours[i].redF(), 1e-3);
        EXPECT_EQ(static_cast<int>(mesh->uvSets().size()), c.uvSets);
        if (c.uvSets > 0) {
            // Channels no texture names serve the diffuse colour.
            ASSERT_EQ(mesh->uvSetsByChannel().count(0), 1u);
            // All UV sets are listed under channel 0, so the Collada row expects two entries
            // there.
            EXPECT_EQ(static_cast<int>(mesh->uvSetsByChannel().at(0).size()), c.uvSets);
        }
    }
}

TEST_F(FBXImporterTest, LocationsKeepTheNodeTree)
{
    const auto scene = loadFile(model(QStringLiteral("FBX/cubes_with_names.fbx")));
    ASSERT_TRUE(scene);
    const auto& entities = scene->entities();
    // The order is the one in the table above: 0 RootNode, 1 Cube2, 2 Куб1, 3 Cube3, 4 Куб1.
    // Positions are used because the name "Куб1" cannot tell entities 2 and 4 apart.
    ASSERT_EQ(entities.size(), 5);
    // Each "Куб1" directly follows its own parent in the list: entity 2 belongs to Cube2, entity 4
    // to Cube3.
    EXPECT_EQ(entities[2]->location()->parentLocation(), entities[1]->location());
    EXPECT_EQ(entities[4]->location()->parentLocation(), entities[3]->location());
    EXPECT_EQ(entities[1]->location()->parentLocation(), entities[0]->location());
    // Cube3 sits at (-1.07, 0.998, 9.39) under the root.
    const Matrix4& local = entities[3]->location()->localMatrix();
    // The translation is in elements 12 to 14 of the flat array: 12 holds x and 14 holds z.
    EXPECT_NEAR(local.values[12], -1.07, 0.01);
    EXPECT_NEAR(local.values[14], 9.39, 0.01);
    // The two nodes with the same name have different meshes.
    EXPECT_NE(meshOf(entities[2]), meshOf(entities[4]));
}

TEST_F(FBXImporterTest, ZUpFileComesYUp)
{
    const auto scene = loadFile(model(QStringLiteral("FBX/embedded_ascii/box.FBX")));
    ASSERT_TRUE(scene);
    const Entity::SPtr box = scene->entityByName(QStringLiteral("Box001"));
    ASSERT_TRUE(box && box->location());
    // The file's up axis (Z) now maps onto Y, its front (-Y) onto Z.
    const Matrix4& m = box->location()->localMatrix();
    // The arguments are row, then column. Element (1, 2) carries the node's Z into Y, and (2, 1)
    // carries its Y into Z; the minus sign there is what sends -Y to +Z. A zero at (2, 2) shows
    // that no part of Z stays on Z.
    EXPECT_NEAR(m(1, 2), 0.0254, 1e-6);
    EXPECT_NEAR(m(2, 2), 0.0, 1e-6);
    EXPECT_NEAR(m(2, 1), -0.0254, 1e-6);
    // A Y-up file keeps its node matrices.
    const auto yUp = loadFile(model(QStringLiteral("FBX/cubes_with_names.fbx")));
    const Matrix4& plain = yUp->entityByName(QStringLiteral("Cube2"))->location()->localMatrix();
    // The factor of 10 is still on the diagonal and (1, 2) is still 0, so no change of axes was
    // mixed into this matrix.
    EXPECT_NEAR(plain(1, 1), 10.0, 1e-4);
    EXPECT_NEAR(plain(1, 2), 0.0, 1e-4);
}

TEST_F(FBXImporterTest, InstancedNodesShareOneMesh)
{
    const auto scene = loadFile(model(QStringLiteral("Collada/teapot_instancenodes.DAE")));
    ASSERT_TRUE(scene);
    std::vector<Mesh::SPtr> meshes;
    // Collected in a loop because a lookup by name yields a single entity, while both instances
    // carry the same name.
    for (const auto& entity : scene->entities()) {
        if (entity->name() == QLatin1String("Teapot01-node"))
            meshes.push_back(meshOf(entity));
    }
    ASSERT_EQ(meshes.size(), 2u);
    // Needed before the comparison: two null meshes would also compare equal.
    ASSERT_TRUE(meshes[0]);
    // Compares pointers, not contents, so two equal copies of the teapot would fail.
    EXPECT_EQ(meshes[0], meshes[1]);
    EXPECT_DOUBLE_EQ(scene->unitScale(), 1.0);
}

TEST_F(FBXImporterTest, CamerasGetComponents)
{
    const auto collada = loadFile(model(QStringLiteral("Collada/cameras.dae")));
    ASSERT_TRUE(collada);
    int cameras = 0;
    for (const auto& entity : collada->entities()) {
        if (!entity->camera())
            continue;
        ++cameras;
        const CameraParameters& p = entity->camera()->parameters();
        // The aperture, target distance and near clip are expected to be the same for all three
        // cameras; focal length and far clip are checked on one camera below.
        EXPECT_FLOAT_EQ(p.apertureWidth, 36.f);
        EXPECT_FLOAT_EQ(p.distToTarget, 1.f);
        EXPECT_FLOAT_EQ(p.nearClip, 0.1f);
    }
    EXPECT_EQ(cameras, 3);
    // Camera: half angle 0.857556 rad over an 18 mm half gate.
    const CameraParameters& first = collada->entityByName(QStringLiteral("Camera"))->camera()->parameters();
    // The focal length is half the aperture width over the tangent of the half angle: 18 /
    // tan(0.857556) is about 15.57.
    EXPECT_NEAR(first.focalLength, 18.0 / std::tan(0.857556), 1e-3);
    EXPECT_FLOAT_EQ(first.farClip, 100.f);

    const auto targeted = loadFile(model(QStringLiteral("3DS/TargetCameraAnim.3ds")));
    ASSERT_TRUE(targeted);
    const Entity::SPtr camera = targeted->entityByName(QStringLiteral("Camera01"));
    ASSERT_TRUE(camera && camera->camera());
    // An ordinary object in the same file must not get a camera component.
    EXPECT_FALSE(targeted->entityByName(QStringLiteral("Box01"))->camera());
    // The same formula with the half angle of this file: 18 / tan(0.930842) is about 13.40.
    EXPECT_NEAR(camera->camera()->parameters().focalLength, 18.0 / std::tan(0.930842), 1e-3);
}

TEST_F(FBXImporterTest, BlenderCamerasGetAQuarterTurnAndMeshesDoNot)
{
    const QString path = model(QStringLiteral("FBX/global_settings.fbx"));
    const auto scene = loadFile(path);
    ASSERT_TRUE(scene);

    // The node matrices as the kit reads them, for comparison.
    auto manager = Kit::Manager::create();
    ASSERT_TRUE(manager);
    // Declared after the manager, as the importer is, so both are destroyed before it.
    Kit::Scene kitScene;
    Kit::Importer importer(*manager);
    ASSERT_TRUE(importer.initialize(path.toUtf8()));
    ASSERT_TRUE(importer.import(kitScene));
    ASSERT_TRUE(Kit::triangulate(*manager, kitScene));

    Kit::AMatrix turn;
    // A rotation of -90 degrees about Y, the one expected on cameras only.
    turn.setR({0, -90, 0, 0});
    // Two camera nodes and two others. The names carry the expectation: one that starts with
    // "Camera" must have a camera component, the others must not.
    for (const char* name : {"Camera", "Camera.001", "Cube", "Mball"}) {
        SCOPED_TRACE(name);
        const Kit::Node* node = kitScene.findNodeByName(name);
        ASSERT_TRUE(node);
        const Entity::SPtr entity = scene->entityByName(QString::fromLatin1(name));
        ASSERT_TRUE(entity && entity->location());
        const bool isCamera = entity->camera() != nullptr;
        EXPECT_EQ(isCamera, QByteArray(name).startsWith("Camera"));
        // The turn stands on the right of the node's matrix. Matrix products do not commute, so
        // swapping the two would expect a different placement.
        const Kit::AMatrix expected = isCamera ? node->localTransform * turn : node->localTransform;
        const Matrix4& actual = entity->location()->localMatrix();
        // Compares the flat arrays element by element; the index is printed so a failure shows
        // which element is off.
        for (std::size_t i = 0; i < 16; ++i)
            EXPECT_NEAR(actual.values[i], expected.values[i], 1e-4) << i;
        if (isCamera) {
            // The turn is really there: the matrices differ.
            EXPECT_GT(std::fabs(actual.values[0] - node->localTransform.values[0]) +
                          std::fabs(actual.values[2] - node->localTransform.values[2]),
                      1e-3);
        }
    }
}

TEST_F(FBXImporterTest, BufferIsReadThroughATemporaryFileThatIsRemoved)
{
    QFile file(model(QStringLiteral("FBX/box.fbx")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Taken before the load so that files already in the folder are not counted as the import's
    // own.
    const QStringList before = temporaryImportFiles();
    QStringList during;
    TestProgress progress;
    // Steps begin while the import is running, so this looks into the folder at that time. It
    // keeps the first listing that is not empty and leaves it alone on later steps.
    progress.onStep = [&during] {
        if (during.isEmpty())
            during = temporaryImportFiles();
    };
    const auto scene = loadBytes(bytes, "fbx", &progress);
    ASSERT_TRUE(scene);
    EXPECT_EQ(entityNames(*scene), (QStringList{QStringLiteral("RootNode"), QStringLiteral("root")}));
    // Exactly one more file than before. Were the folder never seen in use, the list would be
    // empty and this would fail.
    ASSERT_EQ(during.size(), before.size() + 1);
    QStringList added = during;
    // Taking away the earlier names leaves just the file that this import created.
    for (const QString& name : before)
        added.removeAll(name);
    ASSERT_EQ(added.size(), 1);
    // The file carries the format key as its suffix, although a buffer has no name of its own.
    EXPECT_TRUE(added.front().endsWith(QLatin1String(".fbx"))) << added.front().toStdString();
    EXPECT_EQ(temporaryImportFiles(), before);
}

TEST_F(FBXImporterTest, CancelGivesNull)
{
    const QString path = model(QStringLiteral("FBX/cubes_with_names.fbx"));
    // How often an uncancelled import asks; its last four questions come after
    // each of the file's four meshes.
    TestProgress counting;
    ASSERT_TRUE(loadFile(path, kPlainFlags, &counting));
    // The total for a full import. If it is 10, queries 7 to 10 follow meshes 1 to 4, so a
    // cancelAfter of 10 - 3 = 7 says "no" after the first mesh and "yes" at query 8, after the
    // second.
    const int queries = counting.cancelQueries;
    ASSERT_GT(queries, 4);

    struct Case {
        int answersBeforeCancel;
        bool scene;
    };
    // Cancelled during the kit's load, after the second mesh, never.
    for (const Case& c : {Case{0, false}, Case{queries - 3, false}, Case{queries, true}}) {
        TestProgress progress;
        // With the full count as the limit, the last query is still answered "no" and the import
        // completes.
        progress.cancelAfter = c.answersBeforeCancel;
        const auto scene = loadFile(path, kPlainFlags, &progress);
        EXPECT_EQ(scene != nullptr, c.scene) << c.answersBeforeCancel;
        // Tasks are ended on the cancelled path too, not only after success.
        EXPECT_EQ(progress.depth, 0);
        if (!c.scene) {
            EXPECT_EQ(progress.cancelQueries, c.answersBeforeCancel + 1); // it stopped at the first "yes"
        }
    }
}

TEST_F(FBXImporterTest, DamagedFilesAreReportedAndLeaveNothingBehind)
{
    QFile file(model(QStringLiteral("FBX/box.fbx")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QStringList before = temporaryImportFiles();
    auto recorder = QSharedPointer<LogRecorder>::create();
    {
        // Records just the failing loads of this block; the successful import at the end runs
        // after the delegate has been taken off again.
        Tev::Core::Log::ScopedPushLogDelegate scope(recorder);
        // Three kinds of unusable input: a file cut to a third, no bytes at all, and a path that
        // does not exist.
        EXPECT_FALSE(loadBytes(bytes.left(bytes.size() / 3), "fbx"));
        EXPECT_FALSE(loadBytes(QByteArray(), "dae"));
        EXPECT_FALSE(loadFile(model(QStringLiteral("FBX/does_not_exist.fbx"))));
        // Text of another format under the keys of the kit's formats, in any
        // case and with any flags, and without a progress manager.
        QByteArray text("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
        QBuffer device(&text);
        // One buffer serves two loads in a row, so the first load must leave it fit for the
        // second.
        EXPECT_FALSE(SceneLoaderManager::load(&device, "fBx", LoadOptions(LoadOptions::All), nullptr));
        EXPECT_FALSE(SceneLoaderManager::load(&device, "3ds", LoadOptions(LoadOptions::Tangents), nullptr));
    }
    int errors = 0;
    for (const LogLine& line : recorder->lines()) {
        // Counts a line only if its tag, opening words and level all match, so other messages
        // cannot make up the number.
        if (line.tag == QLatin1String("FBX") && line.text.startsWith(QLatin1String("Error returned: ")) &&
            line.level == 1)
            ++errors;
    }
    // One error for each failed load: the cut file, the empty one, the missing one and the two
    // attempts with OBJ text.
    EXPECT_EQ(errors, 5);
    EXPECT_EQ(temporaryImportFiles(), before);
    // The mutex was released: the next import runs.
    EXPECT_TRUE(loadBytes(bytes, "fbx"));
}

TEST_F(FBXImporterTest, DamagedEmbeddedMediaInFbxTextIsRefused)
{
    QFile file(model(QStringLiteral("FBX/embedded_ascii/box.FBX")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray original = file.readAll();
    const int content = original.indexOf("Content:");
    // indexOf gives -1 when the keyword is missing, and the test would then damage an unrelated
    // byte.
    ASSERT_GT(content, 0);
    // The first quote after the keyword opens the embedded data; 100 bytes further on lies inside
    // it. One byte is overwritten, so the file keeps its length and its structure.
    const int data = original.indexOf('"', content) + 100;

    struct Case {
        char replacement;
        bool readable;
    };
    // The first case proves that the edit alone does no harm, as 'A' is a letter of the base64
    // alphabet. '!' and the non-ASCII byte are not in it, and '=' is padding, which belongs only
    // at the end.
    for (const Case& c : {Case{'A', true}, Case{'!', false}, Case{'=', false}, Case{'\xca', false}}) {
        QByteArray bytes = original;
        bytes[data] = c.replacement;
        // A new recorder for each case, so the count of one line below covers this load alone.
        auto recorder = QSharedPointer<LogRecorder>::create();
        // Declared outside the inner block, so the result can be checked after the log delegate is
        // gone.
        std::unique_ptr<Scene> scene;
        {
            Tev::Core::Log::ScopedPushLogDelegate scope(recorder);
            scene = loadBytes(bytes, "fbx");
        }
        EXPECT_EQ(scene != nullptr, c.readable) << c.replacement;
        if (!c.readable) {
            // Fatal, because the next line reads element 0. It also demands that the refusal is
            // reported once and not repeated further up.
            ASSERT_EQ(recorder->lines().size(), 1u);
            EXPECT_EQ(recorder->lines()[0].text, QStringLiteral("Error returned: FBX: damaged embedded content"));
        }
    }
}

TEST_F(FBXImporterTest, ImportsOnTwoThreadsRunOneAtATime)
{
    // The number of threads now inside a task of depth 2. The next counter keeps the highest value
    // this one reached, the third the number of scenes loaded.
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::atomic<int> scenes{0};
    // Captures the counters by reference, which holds because both threads are joined before they
    // go out of scope.
    const auto run = [&] {
        // One per thread: its depth and query counters are plain integers and must not be shared.
        TestProgress progress;
        // Every task below the outer "Loading Scene..." runs under the lock.
        progress.onBegin = [&](int depth, const QString&) {
            if (depth == 2) {
                const int now = ++inside;
                int seen = most.load();
                // Raises the maximum without a lock. When another thread changed the value first,
                // the failed exchange reloads "seen" and the loop tries again, or stops if that
                // value is already as high as "now".
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
            }
        };
        progress.onEnd = [&](int depth) {
            if (depth == 2)
                --inside;
        };
        // Stretches the time spent inside an import, so that two overlapping imports would be
        // likely to meet and push the maximum to 2.
        progress.onStep = [] { std::this_thread::sleep_for(std::chrono::microseconds(200)); };
        for (int i = 0; i < 3; ++i) {
            if (loadFile(model(QStringLiteral("FBX/cubes_with_names.fbx")), kPlainFlags, &progress))
                ++scenes;
        }
    };
    std::thread first(run);
    std::thread second(run);
    first.join();
    second.join();
    // Two threads with three loads each; waiting for the lock must not make a load fail.
    EXPECT_EQ(scenes.load(), 6);
    // Exactly 1 says two things: the counting hook did run, and no two threads were inside
    // together.
    EXPECT_EQ(most.load(), 1);
}

// Mutated samples must give a scene or null, never a crash (damaged embedded
// media in FBX text crashed the reader before they were refused); run under
// AddressSanitizer (TEV_SANITIZE=address) to see memory faults. Collada is
// left out: some mutations make the reader itself run without end.
TEST_F(FBXImporterTest, MutatedSamplesNeverCrash)
{
    const QStringList samples = {QStringLiteral("FBX/box.fbx"), QStringLiteral("FBX/embedded_ascii/box.FBX"),
                                 QStringLiteral("3DS/cube_with_diffuse_texture.3DS"),
                                 QStringLiteral("DXF/PinkEggFromLW.dxf")};
    // The fixed seed makes each run produce the same mutations, so a failure can be repeated.
    QRandomGenerator random(52);
    auto recorder = QSharedPointer<LogRecorder>::create();
    Tev::Core::Log::ScopedPushLogDelegate scope(recorder);
    // Rounds per sample: four samples give 240 loads.
    constexpr int kRounds = 60;
    int loaded = 0;
    int refused = 0;
    for (const QString& sample : samples) {
        QFile file(model(sample));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray original = file.readAll();
        const QByteArray format = QFileInfo(sample).suffix().toLower().toLatin1();
        for (int round = 0; round < kRounds; ++round) {
            QByteArray bytes = original;
            // bounded(8) yields 0 to 7, so between 1 and 8 bytes are overwritten. A byte may be
            // hit twice or get its old value back.
            const int flips = 1 + static_cast<int>(random.bounded(8));
            for (int i = 0; i < flips; ++i)
                bytes[static_cast<int>(random.bounded(bytes.size()))] = static_cast<char>(random.bounded(256));
            // Every fifth round, 4, 9, 14 and so on, also cuts the file at a random place: 12 of
            // the 60 rounds.
            if (round % 5 == 4)
                bytes.truncate(static_cast<int>(random.bounded(bytes.size())));
            const auto scene = loadBytes(bytes, format);
            (scene ? loaded : refused) += 1;
            if (scene)
                expectConsistent(*scene);
        }
    }
    // The mutations reach both outcomes.
    EXPECT_GT(loaded, 0);
    // If all mutations loaded, or none did, the test would exercise only one of the two paths.
    EXPECT_GT(refused, 0);
}
