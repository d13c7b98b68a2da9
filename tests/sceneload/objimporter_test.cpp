// OBJ files through the loader manager: real sample files against an
// independent reader, names, colours, options, reports and cancellation.
#include "CapturedLog.h"
#include "ObjFixtures.h"

#include "core/logging/Log.h"
#include "scenegraph/Entity.h"
#include "scenegraph/EntityComponent.h"
#include "scenegraph/Mesh.h"
#include "scenegraph/Scene.h"
#include "scenegraph/TangentSpaceLibrary.h"
#include "sceneload/LoadOptions.h"
#include "sceneload/loaders/SceneLoaderManager.h"
#include "support/QtPrinters.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace Tev::SceneLoad;
using namespace Tev::SceneGraph;
using SceneLoadTest::CapturedLog;

namespace {

// Wraps the loader manager's raw pointer in an owner and fixes the format key to "obj". Tests pass
// files and buffers that are not open yet, and without a progress object the loader receives null.
std::unique_ptr<Scene> loadDevice(QIODevice* device, const LoadOptions& options = LoadOptions(),
                                  Tev::Core::AbstractProgressManager* progress = nullptr)
{
    return std::unique_ptr<Scene>(SceneLoaderManager::load(device, "obj", options, progress));
}

// Taken by value because QBuffer needs an array it may write to. The array and the buffer both
// live until the load has returned.
std::unique_ptr<Scene> loadBytes(QByteArray bytes, const LoadOptions& options = LoadOptions())
{
    QBuffer buffer(&bytes);
    return loadDevice(&buffer, options);
}

// Gives the meshes in entity order and leaves out entities without a mesh display. Positions
// therefore do not match those of the entities: with a plain root at entity 0, the mesh of entity
// 1 is at index 0.
std::vector<Mesh::SPtr> meshesOf(const Scene& scene)
{
    std::vector<Mesh::SPtr> meshes;
    for (const Entity::SPtr& entity : scene.entities()) {
        if (auto* display = dynamic_cast<MeshDisplayComponent*>(entity->display()))
            meshes.push_back(display->mesh());
    }
    return meshes;
}

// A triangle count and a bounding box. The box starts inside out, so the first point sets both
// ends; with no points it keeps those start values and must not be compared.
struct Summary {
    uint64_t triangles = 0;
    float low[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float high[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    void extend(float x, float y, float z)
    {
        const float p[3] = {x, y, z};
        for (int i = 0; i < 3; ++i) {
            low[i] = std::min(low[i], p[i]);
            high[i] = std::max(high[i], p[i]);
        }
    }
};

// Goes through the triangle indices, not the position array, so vertices that no face uses do not
// widen the box. The independent reader's summary is built the same way, which makes the two
// comparable.
Summary summarise(const Scene& scene)
{
    Summary summary;
    for (const Mesh::SPtr& mesh : meshesOf(scene)) {
        for (const Submesh::SPtr& submesh : mesh->submeshes()) {
            summary.triangles += submesh->triangleCount();
            for (uint64_t t = 0; t < submesh->triangleCount(); ++t) {
                for (uint32_t index : (*submesh->triangles)[t].indices) {
                    // A vertex shared by several triangles is visited more than once, which
                    // changes neither minimum nor maximum.
                    const Float3& p = (*mesh->positions())[index];
                    summary.extend(p.x, p.y, p.z);
                }
            }
        }
    }
    return summary;
}

// The same file as the independent reader sees it: triangles and the corners
// they use.
bool summariseReference(const QString& path, Summary& summary)
{
    // Owns the scene that ReadFile returns and frees it when it is destroyed, so everything needed
    // is copied into the summary before returning.
    Assimp::Importer importer;
    const aiScene* scene =
        importer.ReadFile(path.toStdString(), aiProcess_Triangulate | aiProcess_JoinIdenticalVertices);
    // The reader refused the file. The summary is left untouched, and the caller skips the
    // comparison.
    if (!scene)
        return false;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            // Triangulation splits polygons but leaves points and lines, which have one or two
            // indices, as they are.
            if (face.mNumIndices != 3)
                continue;
            ++summary.triangles;
            for (unsigned c = 0; c < 3; ++c) {
                const aiVector3D& p = mesh->mVertices[face.mIndices[c]];
                summary.extend(p.x, p.y, p.z);
            }
        }
    }
    return true;
}

// Sorted by name within each folder. A folder that does not exist adds nothing, so callers must
// check the list before trusting a loop over it.
QStringList sampleFiles()
{
    QStringList files;
    for (const char* folder : {"/usr/share/assimp/models/OBJ", "/usr/share/assimp/models/invalid"}) {
        const QDir dir(QString::fromLatin1(folder));
        for (const QString& name : dir.entryList({QStringLiteral("*.obj")}, QDir::Files, QDir::Name))
            files << dir.filePath(name);
    }
    return files;
}

// Joins each line as tag, colon and text with nothing between lines. The tests below rely on this
// when they look for "OBJSceneImporter:" at the start; the level is not included.
QString reportOf(const CapturedLog& log)
{
    QString text;
    for (const auto& line : log.lines())
        text += line.tag + QLatin1Char(':') + line.text;
    return text;
}

} // namespace

// Every sample loads the same from a file and from memory. Where it has no
// N-gon, its triangles and their extent equal the independent reader's;
// otherwise the report names the N-gons.
TEST(OBJSceneImporter, SampleFilesMatchAnIndependentReader)
{
    const QStringList files = sampleFiles();
    // Stops a run without samples from passing with a loop that never executes.
    ASSERT_GE(files.size(), 20) << "the sample models are installed by scripts/setup.sh";
    for (const QString& path : files) {
        SCOPED_TRACE(path.toStdString());
        CapturedLog fileLog;
        QFile file(path);
        const std::unique_ptr<Scene> fromFile = loadDevice(&file);
        // Fixed before the second load starts, so its messages cannot slip into this report.
        const QString report = reportOf(fileLog);

        QFile source(path);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        QByteArray bytes = source.readAll();
        QBuffer buffer(&bytes);
        CapturedLog bufferLog;
        const std::unique_ptr<Scene> fromBuffer = loadDevice(&buffer);
        EXPECT_EQ(reportOf(bufferLog), report);
        // Both null or both scenes. After this, testing one of the two is enough to dereference
        // both.
        ASSERT_EQ(fromFile == nullptr, fromBuffer == nullptr);
        if (!fromFile) {
            // No scene: the file holds no valid face data, and says why.
            EXPECT_FALSE(report.isEmpty());
            continue;
        }
        const Summary ours = summarise(*fromFile);
        const Summary again = summarise(*fromBuffer);
        EXPECT_EQ(ours.triangles, again.triangles);

        if (report.contains(QStringLiteral("N-Gone face not supported"))) {
            // The N-gon message has to be the first thing in the report. Such files skip the
            // comparison, since their triangle counts need not agree with those of a reader that
            // handles the faces differently.
            EXPECT_TRUE(report.startsWith(QStringLiteral("OBJSceneImporter:Parsing error:\n  N-Gone")));
            continue;
        }
        Summary reference;
        // Files the independent reader cannot open still went through the checks between file and
        // memory above.
        if (!summariseReference(path, reference))
            continue;
        EXPECT_EQ(ours.triangles, reference.triangles);
        // Without triangles both boxes still hold their start values, so there is no extent to
        // compare.
        if (reference.triangles == 0)
            continue;
        // The two readers convert decimal text each their own way, which
        // may differ in the last bit.
        for (int i = 0; i < 3; ++i) {
            // The tolerance grows with the value: 1e-6 around zero, about 1e-4 for a coordinate of
            // 100, as float spacing grows too.
            EXPECT_NEAR(ours.low[i], reference.low[i], 1e-6 * (1.0 + std::fabs(reference.low[i]))) << i;
            EXPECT_NEAR(ours.high[i], reference.high[i], 1e-6 * (1.0 + std::fabs(reference.high[i]))) << i;
        }
    }
}

TEST(OBJSceneImporter, SceneHasARootAndOneEntityPerNonEmptyMesh)
{
    // The group "empty" has no face and must not appear, so two entities remain: the root and
    // "tri".
    const auto scene = loadBytes("v 0 0 0\nv 1 0 0\nv 0 1 0\no empty\no tri\nusemtl red\nf 1 2 3\n");
    ASSERT_TRUE(scene);
    const auto& entities = scene->entities();
    ASSERT_EQ(entities.size(), 2);
    EXPECT_EQ(entities[0]->name(), QStringLiteral("root"));
    EXPECT_EQ(entities[0]->label(), QStringLiteral("Root"));
    ASSERT_TRUE(entities[0]->location());
    // The root has a location but no parent, and the mesh entity hangs directly below it.
    EXPECT_EQ(entities[0]->location()->parentLocation(), nullptr);
    EXPECT_EQ(entities[1]->name(), QStringLiteral("tri"));
    ASSERT_TRUE(entities[1]->location());
    EXPECT_EQ(entities[1]->location()->parentLocation(), entities[0]->location());
    const auto meshes = meshesOf(*scene);
    ASSERT_EQ(meshes.size(), 1u);
    ASSERT_EQ(meshes[0]->submeshes().size(), 1u);
    EXPECT_EQ(meshes[0]->submeshes()[0]->materialId, QStringLiteral("red"));
    // The usemtl name serves as both id and label, though no material library is named in the
    // text.
    EXPECT_EQ(meshes[0]->submeshes()[0]->materialLabel, QStringLiteral("red"));

    const auto verticesOnly = loadBytes("v 0 0 0\nv 1 0 0\n");
    ASSERT_TRUE(verticesOnly);
    // Vertices without faces are no error: the load gives a scene that holds just the root.
    EXPECT_EQ(verticesOnly->entities().size(), 1);
}

// ZBrush writes its colours in "#MRGB" lines; the mesh is named after the
// file in either line-ending form.
TEST(OBJSceneImporter, ZBrushExportKeepsColoursAndTakesTheFileName)
{
    // Each group of eight hex digits colours one vertex, in file order across the two #MRGB lines:
    // three on the first and one on the second make four for four vertices.
    const QByteArray lf("# File exported by ZBrush version 2021\n"
                        "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n"
                        "#MRGB ff102030ff405060ff708090\n#MRGB 80a0b0c0\n"
                        "g ZBrushPolyMesh3D\nf 1 2 3 4\n");
    QByteArray crlf = lf;
    // Only the line endings differ between the two versions, so both must give the same name and
    // the same colours.
    crlf.replace("\n", "\r\n");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<std::vector<float>> colourSets;
    for (const QByteArray& bytes : {lf, crlf}) {
        // Two dots in the name show where it is cut: the mesh is called "head", not "head.final".
        // Both rounds write to the same path, hence the truncation on opening.
        const QString path = dir.filePath(QStringLiteral("head.final.obj"));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        // Closing flushes the text to disk before a second QFile reads it.
        out.close();
        QFile file(path);
        CapturedLog log;
        const auto scene = loadDevice(&file);
        ASSERT_TRUE(scene);
        EXPECT_TRUE(log.lines().empty()) << reportOf(log).toStdString();
        const auto meshes = meshesOf(*scene);
        ASSERT_EQ(meshes.size(), 1u);
        EXPECT_EQ(meshes[0]->name(), QStringLiteral("head"));
        EXPECT_EQ(scene->entities()[1]->name(), QStringLiteral("head"));
        ASSERT_TRUE(meshes[0]->colors());
        // Fatal, because the loop below reads four colours by index.
        ASSERT_EQ(meshes[0]->colors()->count(), 4u);
        std::vector<float> colours;
        for (uint64_t i = 0; i < 4; ++i) {
            const Float4& c = (*meshes[0]->colors())[i];
            colours.insert(colours.end(), {c.x, c.y, c.z, c.w});
        }
        colourSets.push_back(colours);
    }
    EXPECT_EQ(colourSets[0], colourSets[1]);
    // Entry 0 is x of the first vertex: ff102030 gives 0x10 = 16, so the leading ff is not the red
    // value. Entry 15 is w of the fourth vertex: 80a0b0c0 puts its leading 0x80 = 128 there. Entry
    // 14 is that vertex's z, 0xc0 = 192.
    EXPECT_FLOAT_EQ(colourSets[0][0], 16.f / 255.f);
    EXPECT_FLOAT_EQ(colourSets[0][15], 128.f / 255.f);
    EXPECT_FLOAT_EQ(colourSets[0][14], 192.f / 255.f);

    // Not a file: the default group name stays.
    const auto fromMemory = loadBytes(lf);
    ASSERT_TRUE(fromMemory);
    EXPECT_EQ(meshesOf(*fromMemory).at(0)->name(), QStringLiteral("ZBrushPolyMesh3D"));
    const auto unnamed = loadBytes("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    ASSERT_TRUE(unnamed);
    // With neither a group nor a file name the mesh name is empty, and the load still succeeds.
    EXPECT_EQ(meshesOf(*unnamed).at(0)->name(), QString());
}

TEST(OBJSceneImporter, OptionsChooseTheAttributes)
{
    // The text contains UVs, a normal and colours, so an attribute missing from the mesh was left
    // out by the flags and not for want of data.
    const QByteArray bytes("v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\n"
                           "#MRGB ff000000ff000000ff000000\nf 1/1/1 2/2/1 3/3/1\n");
    struct Case {
        int flags;
        bool normals, uvs, colours;
    };
    // The last two rows separate the two normal flags: either one alone is enough to give the mesh
    // normals. A mesh gets UVs or colours only where their own flag is set.
    const Case cases[] = {
        {LoadOptions::Normals | LoadOptions::ComputeNormals | LoadOptions::UVs | LoadOptions::Colors, true, true, true},
        {LoadOptions::UVs, false, true, false},
        {LoadOptions::Normals | LoadOptions::Colors, true, false, true},
        {LoadOptions::ComputeNormals, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const auto scene = loadBytes(bytes, LoadOptions(c.flags));
        ASSERT_TRUE(scene);
        const Mesh::SPtr mesh = meshesOf(*scene).at(0);
        EXPECT_EQ(bool(mesh->normals()), c.normals);
        EXPECT_EQ(!mesh->uvSets().empty(), c.uvs);
        EXPECT_EQ(bool(mesh->colors()), c.colours);
        // No row asks for tangents, so none may turn up.
        EXPECT_FALSE(mesh->tangents());
    }
}

// Tangents need normals and a UV set; unwelding for them and welding again
// leaves the mesh's vertices as they were.
TEST(OBJSceneImporter, TangentsNeedUVs)
{
    auto library = QSharedPointer<TangentSpaceLibrary::LibraryHandle>::create(QStringLiteral(TANGENT_TEST_LIBRARY));
    // Without the library's entry there would be nothing to compute tangents with, so the test
    // stops and prints the reason.
    ASSERT_TRUE(library->isEntryResolved()) << library->errorString().toStdString();
    auto provider = QSharedPointer<TangentSpaceProvider>::create();
    // The entry comes from the library handle, which this function keeps until the loads are done.
    provider->entry = library->entry();
    // A unit square whose UVs equal its x and y, so U grows along +X and the tangent must be (1,
    // 0). The face lists its corners as 1 2 4 3 to follow the outline.
    const QByteArray bytes("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvt 1 1\n"
                           "f 1/1 2/2 4/4 3/3\n");
    const int computed = LoadOptions::ComputeNormals | LoadOptions::ComputeTangents;
    const auto withUVs = loadBytes(bytes, LoadOptions(computed | LoadOptions::UVs, provider));
    ASSERT_TRUE(withUVs);
    const Mesh::SPtr mesh = meshesOf(*withUVs).at(0);
    ASSERT_TRUE(mesh->tangents());
    // The square becomes two triangles with six corners. Four vertices at the end show that the
    // corners split for the tangents were joined again.
    EXPECT_EQ(mesh->vertexCount(), 4u);
    EXPECT_EQ(mesh->tangents()->count(), 4u);
    const Float4& t = (*mesh->tangents())[0];
    EXPECT_NEAR(t.x, 1.f, 1e-6);
    EXPECT_NEAR(t.y, 0.f, 1e-6);

    const auto withoutUVs = loadBytes(bytes, LoadOptions(computed, provider));
    ASSERT_TRUE(withoutUVs);
    // The file still has vt lines, but without the UVs flag the mesh gets no UV set. The tangents
    // are then left out while the scene and its normals are kept.
    EXPECT_FALSE(meshesOf(*withoutUVs).at(0)->tangents());
    EXPECT_TRUE(meshesOf(*withoutUVs).at(0)->normals());
}

TEST(OBJSceneImporter, ReportsListEveryErrorUnderItsKind)
{
    {
        CapturedLog log;
        const auto scene = loadBytes("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 2\n");
        EXPECT_TRUE(scene);
        // One message per load, however many errors it lists. This block and those after it have
        // their own log, so earlier lines are not counted.
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].level, 2);
        EXPECT_EQ(log.lines()[0].tag, QStringLiteral("OBJSceneImporter"));
        // The two-corner face is quoted with its line number, counted from 1. The valid triangle
        // before it still gives a scene, so the level here is 2.
        EXPECT_EQ(log.lines()[0].text, QStringLiteral("Parsing error:\n  N-Gone face not supported\nline 5 => f 1 2\n"));
    }
    {
        CapturedLog log;
        EXPECT_FALSE(loadBytes("v 1 2\nf 1 2 7\n"));
        ASSERT_EQ(log.lines().size(), 1u);
        // Both kinds of error share one message, the parsing errors before the data errors. No
        // scene comes back, because the only face uses invalid indices.
        EXPECT_EQ(log.lines()[0].text,
                  QStringLiteral("Parsing error:\n  Invalid vertex\nline 1 => v 1 2\n"
                                 "Invalid data error:\n  invalid indices (index / first_invalid_index)\n"
                                 "  position: 2 / 2\n  normal: 0 / 1\n  tex coord: 0 / 1\n"));
    }
    {
        CapturedLog log;
        QFile missing(QStringLiteral("/nonexistent/model.obj"));
        EXPECT_FALSE(loadDevice(&missing));
        ASSERT_EQ(log.lines().size(), 1u);
        // The device's own error text is read after the load, since it is the failed opening that
        // sets it.
        EXPECT_EQ(log.lines()[0].text, QStringLiteral("Open File Failed:\n  ") + missing.errorString() + "\n");
    }
}

TEST(OBJSceneImporter, CancelDuringTheParseReturnsNullAndLogsNothing)
{
    // A faulty face comes first. A completed load would report it, so the empty log below shows
    // that cancelling drops the report as well.
    QByteArray bytes("f 1 2\n");
    // Grows the text past 4 MiB at 28 bytes a turn, so the parse needs several reads and can be
    // stopped between them. The index -1 means the latest vertex, so these faces are valid.
    while (bytes.size() < 4 * 1048576)
        bytes += "v 0.125 0.25 0.5\nf -1 -1 -1\n";
    ObjTest::SwitchingDevice device(bytes, bytes, 40);
    // Cancelled once the parse pass has begun reading.
    ObjTest::CancelingProgress progress([&device] { return device.secondPassReads() > 0; });
    CapturedLog log;
    EXPECT_FALSE(loadDevice(&device, LoadOptions(), &progress));
    EXPECT_TRUE(log.lines().empty());
    // The parse stopped within its first few reads instead of going through the whole text.
    EXPECT_LT(device.secondPassReads(), 4);
    // Each begun task was ended again in spite of the cancellation.
    EXPECT_EQ(progress.depth.load(), 0);
}

// Damaged copies of the real samples: every load ends, with a scene or a
// report, and (under the address sanitizer) touches no memory it must not.
TEST(OBJSceneImporter, MutatedSamplesNeverCrash)
{
    // A fixed seed, and a generator whose sequence the C++ standard prescribes, so a failing round
    // can be repeated.
    std::mt19937 random(20261218);
    // Characters that OBJ text and its #MRGB lines are made of, so many edits give nearly valid
    // lines that get further into the parser than random bytes would.
    const QByteArray alphabet("0123456789 -/.#\nvftgosun\r\tMRGBe+");
    for (const QString& path : sampleFiles()) {
        QFile source(path);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        // Limits the work per round to 64 KiB. A longer sample may be cut in the middle of a line,
        // which is one more kind of damage.
        const QByteArray original = source.readAll().left(64 * 1024);
        if (original.isEmpty())
            continue;
        for (int round = 0; round < 12; ++round) {
            QByteArray bytes = original;
            const int edits = 1 + int(random() % 24);
            // Removals can use up a short sample. The size test comes before the modulo, which
            // would otherwise divide by zero.
            for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
                const int at = int(random() % uint32_t(bytes.size()));
                const char c = alphabet[int(random() % uint32_t(alphabet.size()))];
                // Overwrites one byte, inserts one, or removes 1 to 8; QByteArray stops a removal
                // at its end.
                switch (random() % 3) {
                case 0:
                    bytes[at] = c;
                    break;
                case 1:
                    bytes.insert(at, c);
                    break;
                default:
                    bytes.remove(at, 1 + int(random() % 8));
                    break;
                }
            }
            // Odd rounds use one worker and even rounds four, so damaged text meets both settings.
            ObjTest::ScopedWorkers workers(round % 2 ? 1 : 4);
            CapturedLog log;
            const auto scene = loadBytes(bytes);
            // A reader always yields a record unless something went wrong,
            // and what went wrong is reported.
            if (!scene) {
                EXPECT_FALSE(log.lines().empty()) << path.toStdString();
            }
        }
    }
}
