// The scene loaders' formats and keys, and the loader manager's dispatch: the
// first loader that accepts a key decides, its importer always goes away.
#include "CapturedLog.h"

#include "core/logging/Log.h"
#include "scenegraph/Scene.h"
#include "sceneload/fbx/FBXSceneLoader.h"
#include "sceneload/obj/OBJSceneLoader.h"
#include "sceneload/loaders/SceneImporter.h"
#include "sceneload/loaders/SceneLoaderManager.h"

#include "support/QtPrinters.h"

#include <QBuffer>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

using namespace Tev::SceneLoad;
using Tev::Core::FileFilter;
using SceneLoadTest::CapturedLog;

namespace {

// Filled by the loaders and the importers through references, so it must outlive both. The tests
// declare it before the manager, which is therefore destroyed first.
struct DispatchRecord {
    std::vector<QByteArray> created; // "<loader>:<format>" per importer made
    int alive = 0;                   // importers not yet destroyed
    int imports = 0;
};

// What RecordingImporter::import does: give a new scene, return null as a failed import does, or
// leave through an exception.
enum class Outcome { Scene, Null, Throw };

class RecordingImporter : public SceneImporter {
public:
    RecordingImporter(QIODevice* device, const QByteArray& format, DispatchRecord& record, Outcome outcome)
        : SceneImporter(device, format)
        , m_record(record)
        , m_outcome(outcome)
    {
        // Counted up here and down in the destructor, so alive is 0 again once the importers made
        // so far are gone, whichever way import ended.
        ++m_record.alive;
    }
    ~RecordingImporter() override { --m_record.alive; }

    Tev::SceneGraph::Scene* import(const LoadOptions&, Tev::Core::AbstractProgressManager*) override
    {
        // Counted before the outcome is looked at, so an import that throws is counted as well.
        ++m_record.imports;
        if (m_outcome == Outcome::Throw)
            throw std::runtime_error("import failed");
        // The scene is a raw pointer that the caller must take over; the dispatch test below puts
        // the result of importScene into a unique_ptr for that reason.
        return m_outcome == Outcome::Scene ? new Tev::SceneGraph::Scene : nullptr;
    }

private:
    DispatchRecord& m_record;
    Outcome m_outcome;
};

// A loader of the test's own: accepts the given keys (every key when empty).
class RecordingLoader : public SceneLoader {
public:
    RecordingLoader(QByteArray name, QStringList keys, DispatchRecord& record, Outcome outcome)
        : m_name(std::move(name))
        , m_keys(std::move(keys))
        , m_record(record)
        , m_outcome(outcome)
    {
    }

    // With keys given, the base class decides. It can't see m_keys and learns of them through the
    // formats() override below, so the two must agree.
    bool canLoad(const QByteArray& format, const LoadOptions& options) const override
    {
        // An empty list ends the check here without asking the base class, so even an empty or
        // malformed key is accepted. The test for bad keys relies on that.
        return m_keys.isEmpty() || SceneLoader::canLoad(format, options);
    }
    std::unique_ptr<SceneImporter> createImporter(QIODevice* device, const QByteArray& format) const override
    {
        // Loader "first" asked for the key "x" records "first:x". The method is const, but it may
        // write to the record because the member is a reference.
        m_record.created.push_back(m_name + ':' + format);
        return std::make_unique<RecordingImporter>(device, format, m_record, m_outcome);
    }
    // Gives one filter per key, all under the loader's name: the keys "a" and "b" give two filters
    // with one extension each. A loader without keys lists no format, though it accepts them all.
    QList<FileFilter> formats() const override
    {
        QList<FileFilter> result;
        for (const QString& key : m_keys)
            result.append(FileFilter(m_name, {key}));
        return result;
    }

private:
    QByteArray m_name;
    QStringList m_keys;
    DispatchRecord& m_record;
    Outcome m_outcome;
};

// The order of the two push_back calls is the order in which the manager asks the loaders. The
// list holds unique pointers, so it has to be moved into the manager. Both loaders write to the
// same record, which shows who was chosen.
SceneLoaderManager twoLoaders(DispatchRecord& record, Outcome first, Outcome second, const QStringList& firstKeys,
                              const QStringList& secondKeys)
{
    SceneLoaderManager::LoaderList loaders;
    loaders.push_back(std::make_unique<RecordingLoader>("first", firstKeys, record, first));
    loaders.push_back(std::make_unique<RecordingLoader>("second", secondKeys, record, second));
    return SceneLoaderManager(std::move(loaders));
}

} // namespace

TEST(SceneLoaderManager, ListsTheFiveFormatsFbxLoaderFirst)
{
    const QList<FileFilter>& formats = SceneLoaderManager::instance().formats();
    // The order counts as well as the content: the four formats of the FBX loader come first, then
    // the one of the OBJ loader, the same order as the loaders checked below.
    const QList<FileFilter> expected = {
        FileFilter(QStringLiteral("AutoDesk 3D Studio Mesh"), {QStringLiteral("3ds")}),
        FileFilter(QStringLiteral("AutoDesk Collada"), {QStringLiteral("dae")}),
        FileFilter(QStringLiteral("AutoDesk AutoCAD Drawing"), {QStringLiteral("dxf")}),
        FileFilter(QStringLiteral("AutoDesk"), {QStringLiteral("fbx")}),
        FileFilter(QStringLiteral("OBJ Files"), {QStringLiteral("obj")}),
    };
    // An ASSERT, because the loop reads formats by the index of expected and would run past the
    // end of a shorter list.
    ASSERT_EQ(formats.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(formats.at(i).name, expected.at(i).name) << i;
        EXPECT_EQ(formats.at(i).extensions, expected.at(i).extensions) << i;
        EXPECT_TRUE(formats.at(i).data.isNull()) << i;
    }
    ASSERT_EQ(SceneLoaderManager::instance().loaders().size(), 2u);
    EXPECT_NE(dynamic_cast<FBXSceneLoader*>(SceneLoaderManager::instance().loaders()[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<OBJSceneLoader*>(SceneLoaderManager::instance().loaders()[1].get()), nullptr);

    // Both lists start with an entry of their own, so the comparisons below show that the loaders
    // append to what is there and don't replace it.
    QStringList filters{QStringLiteral("All files (*)")};
    QStringList suffixes{QStringLiteral("png")};
    for (const auto& loader : SceneLoaderManager::instance().loaders()) {
        loader->appendFilters(filters);
        loader->appendSuffixes(suffixes);
    }
    EXPECT_EQ(filters, (QStringList{QStringLiteral("All files (*)"), QStringLiteral("AutoDesk 3D Studio Mesh (*.3ds)"),
                                    QStringLiteral("AutoDesk Collada (*.dae)"),
                                    QStringLiteral("AutoDesk AutoCAD Drawing (*.dxf)"),
                                    QStringLiteral("AutoDesk (*.fbx)"), QStringLiteral("OBJ Files (*.obj)")}));
    EXPECT_EQ(suffixes, (QStringList{QStringLiteral("png"), QStringLiteral("3ds"), QStringLiteral("dae"),
                                     QStringLiteral("dxf"), QStringLiteral("fbx"), QStringLiteral("obj")}));
}

TEST(SceneLoader, AcceptsWholeKeysInAnyCase)
{
    const FBXSceneLoader fbx;
    const OBJSceneLoader obj;
    const LoadOptions all(LoadOptions::All);
    struct Case {
        QByteArray key;
        bool fbx;
        bool obj;
    };
    // The whole key has to match: ".obj" and "a.fbx" merely end in a known suffix, and "fbx " is
    // not trimmed. The last key is four bytes long with a zero at its end; a comparison that
    // stopped at the zero would take it for "obj".
    const Case cases[] = {
        {"fbx", true, false},  {"FBX", true, false},    {"Dae", true, false},    {"3DS", true, false},
        {"dXf", true, false},  {"obj", false, true},    {"OBJ", false, true},    {"", false, false},
        {".obj", false, false}, {"a.fbx", false, false}, {"fbx ", false, false}, {"stl", false, false},
        {QByteArray("obj\0", 4), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fbx.canLoad(c.key, all), c.fbx) << c.key.toStdString();
        EXPECT_EQ(obj.canLoad(c.key, all), c.obj) << c.key.toStdString();
    }

    // OBJ files hold no tangents: asking for stored ones without allowing
    // computed ones is refused; the FBX loader has no such rule.
    EXPECT_FALSE(obj.canLoad("obj", LoadOptions(LoadOptions::Tangents)));
    EXPECT_FALSE(obj.canLoad("obj", LoadOptions(LoadOptions::Tangents | LoadOptions::Normals)));
    EXPECT_TRUE(obj.canLoad("obj", LoadOptions(LoadOptions::Tangents | LoadOptions::ComputeTangents)));
    // With no flags set nothing asks for stored tangents, so the rule doesn't apply and the key
    // alone decides.
    EXPECT_TRUE(obj.canLoad("obj", LoadOptions(0)));
    EXPECT_TRUE(fbx.canLoad("fbx", LoadOptions(LoadOptions::Tangents)));
}

TEST(SceneLoaderManager, FirstAcceptingLoaderDecides)
{
    // The second loader accepts "x" in all three cases, so whether it gets its turn depends on the
    // first loader alone.
    const QStringList both{QStringLiteral("x")};
    struct Case {
        const char* name;
        Outcome first;
        Outcome second;
        QStringList firstKeys;
        bool scene;
        std::vector<QByteArray> created;
    };
    // In the last case the first loader knows "y" but is asked for "x", so the second one makes
    // the importer and its scene is returned. The Null outcome of the first loader plays no part
    // there.
    const Case cases[] = {
        {"first gives a scene", Outcome::Scene, Outcome::Scene, both, true, {"first:x"}},
        // A failed import is final: the second loader is not tried.
        {"first fails", Outcome::Null, Outcome::Scene, both, false, {"first:x"}},
        {"first refuses", Outcome::Null, Outcome::Scene, {QStringLiteral("y")}, true, {"second:x"}},
    };
    for (const Case& c : cases) {
        DispatchRecord record;
        SceneLoaderManager manager = twoLoaders(record, c.first, c.second, c.firstKeys, both);
        QBuffer device;
        std::unique_ptr<Tev::SceneGraph::Scene> scene(manager.importScene(&device, "x", LoadOptions(), nullptr));
        EXPECT_EQ(scene != nullptr, c.scene) << c.name;
        EXPECT_EQ(record.created, c.created) << c.name;
        EXPECT_EQ(record.imports, 1) << c.name;
        // Checked while the manager still lives, so the importer must have been destroyed by
        // importScene itself and not along with the manager.
        EXPECT_EQ(record.alive, 0) << c.name;
    }
}

TEST(SceneLoaderManager, ImporterIsDestroyedWhenImportThrows)
{
    DispatchRecord record;
    // Empty key lists make both loaders accept "x". The second would give a scene, so a manager
    // that went on after the exception would show up as a second entry in created.
    SceneLoaderManager manager = twoLoaders(record, Outcome::Throw, Outcome::Scene, {}, {});
    QBuffer device;
    EXPECT_THROW(manager.importScene(&device, "x", LoadOptions(), nullptr), std::runtime_error);
    EXPECT_EQ(record.created, std::vector<QByteArray>{"first:x"});
    EXPECT_EQ(record.alive, 0);
}

TEST(SceneLoaderManager, KeysThatAreNoSuffixCreateNoImporter)
{
    // Loaders that accept every key: only the manager stands between a bad
    // key and an importer.
    DispatchRecord record;
    SceneLoaderManager manager = twoLoaders(record, Outcome::Scene, Outcome::Scene, {}, {});
    QBuffer device;
    // A null and an empty QByteArray compare equal but differ in isNull(), so both are tried. The
    // others carry a dot, a path separator or a zero byte, none of which belongs in a suffix.
    for (const QByteArray& key : {QByteArray(), QByteArray(""), QByteArray(".obj"), QByteArray("mesh.obj"),
                                  QByteArray("dir/obj"), QByteArray("..\\obj"), QByteArray("obj\0", 4)}) {
        EXPECT_EQ(manager.importScene(&device, key, LoadOptions(), nullptr), nullptr) << key.toStdString();
    }
    EXPECT_TRUE(record.created.empty());

    // No loader accepting a key: null, no importer.
    DispatchRecord refused;
    // Here the key is well formed and the refusal comes from the loaders: "c" is neither "a" nor
    // "b".
    SceneLoaderManager picky = twoLoaders(refused, Outcome::Scene, Outcome::Scene, {QStringLiteral("a")},
                                          {QStringLiteral("b")});
    EXPECT_EQ(picky.importScene(&device, "c", LoadOptions(), nullptr), nullptr);
    EXPECT_TRUE(refused.created.empty());
}

// Keys reach the built-in loaders in any case; options that ask for tangents
// stored in the source keep OBJ files away, and other keys reach no importer.
TEST(SceneLoaderManager, BuiltInImportersDispatchByKeyAndOptions)
{
    // One triangle: three vertices and a face. Indices in OBJ files start at 1, so the face names
    // the vertices 1, 2 and 3.
    QByteArray bytes("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    // One buffer, not opened here, serves the five cases in turn. The first two both expect a
    // scene, so the second load must get the bytes again after the first has read them.
    QBuffer device(&bytes);
    struct Case {
        QByteArray key;
        int flags;
        bool scene;
    };
    const Case cases[] = {
        {"OBJ", LoadOptions::All, true},
        {"obj", LoadOptions::Tangents | LoadOptions::ComputeTangents, true},
        {"obj", LoadOptions::Tangents, false},
        {"stl", LoadOptions::All, false},
        {"", LoadOptions::All, false},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so lines are matched to the case that wrote them. The log has
        // to stay empty for refused keys too: a refusal shows in the null result alone.
        CapturedLog log;
        std::unique_ptr<Tev::SceneGraph::Scene> scene(
            SceneLoaderManager::load(&device, c.key, LoadOptions(c.flags), nullptr));
        EXPECT_EQ(scene != nullptr, c.scene) << c.key.toStdString();
        EXPECT_TRUE(log.lines().empty()) << c.key.toStdString();
    }
}
