// The export task queue over real renders of the starter materials: a
// collection exported as image files with subfolders, the graph project and
// cooked archive exports, the default export presets laid on a material, and
// the ways an export can fail without stalling the queue.
// The framework headers come before Qt's: one of them has a member named
// like a Qt keyword macro.
#include "nimbra/instances/GraphInstance.h"
#include "nimbra/instances/OutputInstance.h"
#include "nimbra/rendering/RendererImpl.h"

#include "engine/api/SorbexEngine.h"

#include "ExportTestKit.h"

#include "export/queue/ExportControllerPrivate.h"

#include "../../../assets/materialutils/export/PackageReadBack.h"

#include "assets/materialutils/export/tasks/ExportTaskData.h"

#include "assets/materialutils/MaterialUtilsLogger.h"
#include "assets/materialutils/export/BitmapExport.h"

#include "renderablebase/assets/RenderableAsset.h"
#include "renderablebase/descriptions/RenderableIODesc.h"
#include "renderablebase/registration/RenderableBaseRegistration.h"
#include "renderablebase/workflows/WorkflowControl.h"
#include "renderablebase/workflows/WorkflowData.h"

#include "sorbex/Package.h"
#include "sorbex/Renderer.h"
#include "sorbex/Service.h"
#include "sorbex/assets/SorbexArchiveAsset.h"
#include "sorbex/assets/SorbexFilterAsset.h"
#include "sorbex/assets/SorbexMaterialAsset.h"

#include "image/codecs/SurfacesIOService.h"
#include "image/core/Surface.h"

#include "assets/AssetsLogger.h"
#include "assets/collections/CollectionAsset.h"
#include "assets/collections/CollectionControl.h"

#include "core/async/ShutdownBudget.h"
#include "core/files/FileUtils.h"
#include "data/serialization/ClassRegistry.h"

#include "../../../sorbex/SorbexTestKit.h"

#include "support/HangWatch.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

#include <chrono>
#include <vector>

#include <dlfcn.h>

namespace ExportTest {

// A renderable asset whose renders never end until the test lets them,
// standing in for an engine that does not come back.
class HeldAsset : public Tev::RenderableBase::RenderableAsset {
    Q_OBJECT
public:
    explicit HeldAsset(QObject* parent = nullptr)
        : RenderableAsset(parent)
    {
    }
    // The one string serves both registration and assetTypeName(), so the database and the
    // instances agree on the type. Being a local static, the reference handed out stays valid.
    static const QString& typeName()
    {
        static const QString name = QStringLiteral("ExportTest::HeldAsset");
        return name;
    }
    // The lambda initialises a local static, so the type is declared and registered once however
    // many tests call this. It has to run before the first HeldAsset is made in a library.
    static void registerType()
    {
        static const bool registered = [] {
            Tev::Data::declareType<HeldAsset>(1);
            Tev::Assets::AssetDatabaseService::registerAssetType(typeName());
            return true;
        }();
        (void)registered;
    }
    const QString& assetTypeName() const override { return typeName(); }
    // False with nothing filled in: this asset brings no default metadata of its own.
    bool fillDefaultMetaData(Tev::Assets::MetaData&) override { return false; }
    Tev::RenderableBase::RenderableIODesc* getIODesc() override { return &m_desc; }
    // Ignores its parameters and the cancel controller, so a cancel from the queue has no effect
    // here. It stores a fresh future controller and returns that one's future, which stays
    // unfinished until release() reports on it.
    QFuture<Tev::RenderableBase::Results> render(Tev::RenderableBase::RenderParameters,
                                                 std::shared_ptr<Tev::Async::AsyncController>) override
    {
        held().push_back(Tev::Async::createFutureController<Tev::RenderableBase::Results>(QStringLiteral("held")));
        return held().back()->future();
    }
    // The renders of every held asset (copies too), in order.
    static std::vector<Tev::Async::FutureControllerSPtr<Tev::RenderableBase::Results>>& held()
    {
        // Static rather than a member, because the queue renders its own copy of an unsaved asset
        // and a test has no pointer to that copy. Tests poll this list for being non-empty to
        // learn that a render has begun.
        static std::vector<Tev::Async::FutureControllerSPtr<Tev::RenderableBase::Results>> renders;
        return renders;
    }
    // Ends each pending render with an empty result followed by the finish report, in the order
    // the renders were asked for. With nothing held it does nothing.
    static void release()
    {
        for (const auto& render : held()) {
            render->reportResult(Tev::RenderableBase::Results());
            render->reportFinished();
        }
        // Emptying the list lets the next wait for a non-empty list see a new render instead of an
        // old one.
        held().clear();
    }

private:
    Tev::RenderableBase::RenderableIODesc m_desc;
};

} // namespace ExportTest

namespace {

using namespace Tev::MaterialUtils;
using ExportTest::ExportFixture;
using Tev::RenderableBase::Usage;
using Tev::RenderableBase::UsageEnums::ComputationPolicy;

// Expected paths go through the same file name rule as material names, so the tests need not know
// which characters the starter materials' names hold.
QString validName(const QString& name)
{
    return Tev::CrucBase::FileUtils::makeValidFileName(name);
}

// Looks for a part of a message, so callers can leave out whatever surrounds the text they care
// about.
bool logged(const Tev::Test::LogCapture& log, const std::string& part)
{
    for (const std::string& message : log.messages()) {
        if (message.find(part) != std::string::npos)
            return true;
    }
    return false;
}

TEST(ExportQueueRules, ExtensionsChooseTheExportAndRequestedChannelsAreAlwaysComputed)
{
    // This is a plain TEST without the fixture, so it registers the base types itself before it
    // touches usages and workflows.
    Tev::RenderableBase::registerTypes();
    // Case must not matter, and the extension counts as a whole: "vgr.png" begins with a graph
    // project's extension but has to come out as Bitmap, so a prefix match would fail here.
    for (const auto& [extension, type] : {std::pair{"png", ExportType::Bitmap}, {"PNG", ExportType::Bitmap},
                                          {"exr", ExportType::Bitmap}, {"VGRAR", ExportType::VGRAR},
                                          {"Vgr", ExportType::VGR}, {"vgr.png", ExportType::Bitmap}}) {
        EXPECT_EQ(exportTypeOfExtension(QString::fromLatin1(extension)), type) << extension;
    }

    using Tev::RenderableBase::UsageEnums::AlwaysCompute;
    using Tev::RenderableBase::UsageEnums::AlwaysIgnore;
    using Tev::RenderableBase::UsageEnums::Auto;
    // One policy for each path through exportWorkflow: roughness is a channel of the metallic
    // roughness workflow but switched off, while dirt and wear are extra usages that nobody
    // requests. The height requested below has no entry here at all.
    const Tev::RenderableBase::UserWorkflow::Policies given = {
        {QStringLiteral("roughness"), AlwaysIgnore}, {QStringLiteral("dirt"), AlwaysIgnore},
        {QStringLiteral("wear"), Auto}};
    // The requested list holds height and the number 42, so the odd entry passes through the whole
    // conversion together with a real channel.
    const Tev::RenderableBase::UserWorkflowSPtr exported =
        exportWorkflow(std::make_shared<Tev::RenderableBase::UserWorkflow>(
                           Tev::RenderableBase::WorkflowControl::metallicRoughnessWorkflow(), given),
                       channelsOf(ExportFixture::channels({"height"}) << QVariant(42)));
    ASSERT_NE(exported, nullptr);
    // A workflow channel switched off is computed again, a requested one is
    // added, other usages keep their policy; the channel that is no usage
    // counts as an empty one.
    EXPECT_EQ(exported->policies().value(QStringLiteral("roughness")), AlwaysCompute);
    EXPECT_EQ(exported->policies().value(QStringLiteral("height")), AlwaysCompute);
    EXPECT_EQ(exported->policies().value(QStringLiteral("dirt")), AlwaysIgnore);
    EXPECT_EQ(exported->policies().value(QStringLiteral("wear")), Auto);
    // Without a workflow there is nothing to adjust, and null comes back instead of a default
    // workflow.
    EXPECT_EQ(exportWorkflow(nullptr, {}), nullptr);
    const Tev::RenderableBase::Usages converted = channelsOf({QVariant(42)});
    // The size is checked before the element is read. A bad entry keeps its place as an Unset
    // usage and is not dropped, so the list's length stays that of the input.
    ASSERT_EQ(converted.size(), 1);
    EXPECT_EQ(converted[0].baseUsage(), Usage::Unset);
}

using ExportQueue = ExportFixture;

TEST_F(ExportQueue, ACollectionOfThreeMaterialsGivesAFolderPerMaterialEqualToTheirRenders)
{
    QList<Tev::Assets::Asset*> members;
    for (const char* stem : {"tiles", "planks", "brushed_metal"}) {
        Tev::Sorbex::SorbexMaterialAsset* material = starterMaterial(QString::fromLatin1(stem));
        ASSERT_NE(material, nullptr) << stem;
        members << material;
    }
    // The order of members is the order of the subtasks, which the loop below relies on when it
    // pairs members[index] with tasks[index].
    Tev::Assets::CollectionAsset* collection = collectionOf("set", members);
    const QDir out(folder.filePath(QStringLiteral("out")));
    const QStringList names = {"baseColor", "normal", "roughness"};

    ExportController controller;
    ExportTest::EventRecorder recorder(controller);
    // The two flags ask for a folder for the collection and for a folder per member, which gives
    // paths such as Set/<name>/<name>_normal.png.
    const ExportController::JobId id =
        controller.addExportCollectionTask(collection->ownReference(), 9, channels(names), QStringLiteral("Set"),
                                           QUrl::fromLocalFile(out.path()), true, true, QStringLiteral("png"), nullptr,
                                           workflow());
    // A new controller's first task gets id 2, and its members take the following ones: 3, 4 and 5
    // for the three materials. Zero is kept for a task that was not added.
    EXPECT_EQ(id, 2u);
    // The collection's folder is there before any export ran.
    EXPECT_TRUE(QFileInfo(out.filePath(QStringLiteral("Set"))).isDir());
    ASSERT_EQ(controller.tasks()->tasks.size(), 1u);
    ExportTaskData* task = controller.tasks()->tasks[0];
    // Subtasks exist as soon as the task is added, before the event loop has run, so their number
    // can be checked ahead of the wait.
    ASSERT_EQ(task->subtasks->tasks.size(), 3u);
    ASSERT_TRUE(waitIdle(controller));

    // On the collection's task these numbers count members, not images: three materials give 3,
    // although nine images are written.
    EXPECT_EQ(task->numberOfFiles.value(), 3u);
    EXPECT_EQ(task->numberOfExportedFiles.value(), 3u);
    QStringList expected;
    for (std::size_t index = 0; index < 3; ++index) {
        const ExportTaskData* child = task->subtasks->tasks[index];
        const QString name = validName(members[int(index)]->name.value());
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(child->id.value(), 3u + index);
        EXPECT_EQ(child->name.value(), name);
        // A member counts one more than its three channels. The folder comparison at the end shows
        // that just three images per material reach the disk.
        EXPECT_EQ(child->numberOfFiles.value(), 4u);
        EXPECT_EQ(child->numberOfExportedFiles.value(), 4u);
        // The batch render of the material, written by the image export itself.
        const QString direct = folder.filePath(QStringLiteral("direct/") + name);
        // Uses the finished subtask's own material and parameters, so the reference has the same
        // resolution, channels and workflow. A difference in pixels then comes from the queue and
        // not from the settings.
        const auto render = exportBitmaps(child->materialData.value(), child->exportParameters, direct, name);
        // The export completes through the event loop, so the test pumps it. Blocking on the
        // future here could keep it from ever finishing.
        ASSERT_TRUE(pumpUntil([&render] { return render.future().isFinished(); }));
        ASSERT_FALSE(render.future().isCanceled());
        for (const QString& channel : names) {
            const QString file = QStringLiteral("Set/%1/%1_%2.png").arg(name, channel);
            expected << file;
            const QImage exported(out.filePath(file));
            // The resolution is given as a power of two: 9 means 2^9 = 512 pixels a side. Checking
            // it first also catches a file that did not load, since such an image has size 0 x 0.
            EXPECT_EQ(exported.size(), QSize(512, 512)) << file.toStdString();
            const QImage reference(QDir(direct).filePath(QStringLiteral("%1_%2.png").arg(name, channel)));
            EXPECT_EQ(ExportTest::differingPixels(exported, reference), 0) << file.toStdString();
        }
    }
    // The names were gathered by material and channel, while the folder listing is compared as a
    // sorted list.
    expected.sort();
    EXPECT_EQ(ExportTest::filesBelow(out.path()), expected);
    // Members run one after the other, and each one's end is followed by a step of the collection.
    // The collection itself reports no start, and its finish comes after the step for its last
    // member.
    EXPECT_EQ(recorder.text(), "3:Started 3:Step 3:Finished 2:Step 4:Started 4:Step 4:Finished 2:Step "
                               "5:Started 5:Step 5:Finished 2:Step 2:Finished");
}

TEST_F(ExportQueue, GraphProjectArchiveAndFloatImagesOfOneMaterial)
{
    Tev::Sorbex::SorbexMaterialAsset* material = starterMaterial(QStringLiteral("tiles"));
    ASSERT_NE(material, nullptr);
    const QStringList names = {"baseColor", "normal", "height", "roughness"};
    const QDir out(folder.filePath(QStringLiteral("out")));
    ExportController controller;
    // Each export goes into a folder named after its extension as written here, while the file's
    // own extension comes out in lower case: "VGRAR" leads to VGRAR/Tile.vgrar, the path imported
    // below.
    for (const char* extension : {"exr", "png", "vgr", "VGRAR"}) {
        controller.addExportRenderableAssetTask(material, 6, channels(names), QStringLiteral("Tile"),
                                                QUrl::fromLocalFile(out.filePath(QString::fromLatin1(extension))),
                                                false, QString::fromLatin1(extension), nullptr, workflow());
    }
    // One wait covers all four exports, the cooking of the archive among them, so it is given its
    // own limit instead of the default.
    ASSERT_TRUE(waitIdle(controller, 600000));

    // The images keep their float values.
    const Tev::SurfacesUtils::SurfacesIOService io;
    const Tev::Surfaces::SurfaceSPtr height = io.loadSurface(out.filePath(QStringLiteral("exr/Tile_height.exr")));
    ASSERT_NE(height, nullptr);
    // The size and names would look the same if the values had been cut to integers on the way, so
    // the pixel format itself is checked.
    EXPECT_TRUE(Tev::Surfaces::isFloatingPointFormat(height->description().pixelFormat));

    // The graph project is read back with its images.
    const MaterialUtilsTest::ReadBackPackage package =
        MaterialUtilsTest::readBackPackage(out.filePath(QStringLiteral("vgr/Tile.vgr")));
    ASSERT_TRUE(package.loaded);
    // Each requested channel must come back as one output with one image resource: four names,
    // four of both.
    EXPECT_EQ(package.outputs.size(), std::size_t(names.size()));
    EXPECT_EQ(package.resources, names.size());

    // The cooked archive is imported and renders as the material did.
    Tev::Sorbex::SorbexArchiveAsset* archive = library.importArchive(out.filePath(QStringLiteral("VGRAR/Tile.vgrar")));
    ASSERT_NE(archive, nullptr);
    // Importing makes child assets below the archive. One graph was exported, so exactly one
    // material is expected, and it takes the original's place in the next export.
    const auto imported = library.childrenOf<Tev::Sorbex::SorbexMaterialAsset>(*archive);
    ASSERT_EQ(imported.size(), 1u);
    // Same resolution, channels and format as the png export above, so the two sets of images can
    // be compared pixel by pixel.
    controller.addExportRenderableAssetTask(imported.front(), 6, channels(names), QStringLiteral("Again"),
                                            QUrl::fromLocalFile(out.filePath(QStringLiteral("again"))), false,
                                            QStringLiteral("png"), nullptr, workflow());
    ASSERT_TRUE(waitIdle(controller));
    for (const QString& channel : names) {
        const QImage first(out.filePath(QStringLiteral("png/Tile_%1.png").arg(channel)));
        const QImage again(out.filePath(QStringLiteral("again/Again_%1.png").arg(channel)));
        // A missing file loads as a null image. If both were missing there would be no pixels to
        // differ, and the comparison below would have nothing to catch.
        ASSERT_FALSE(first.isNull()) << channel.toStdString();
        // The cooked graph need not match to the last bit, so up to one pixel in a hundred may
        // differ. At resolution 6 an image has 64 x 64 = 4096 pixels, and integer division allows
        // 40 of them.
        EXPECT_LE(ExportTest::differingPixels(first, again, 1), first.width() * first.height() / 100)
            << channel.toStdString();
    }
}

TEST_F(ExportQueue, EachDefaultPresetGivesItsFilesAndItsStackLivesOnlyWhileTheTaskRuns)
{
    Tev::Sorbex::SorbexMaterialAsset* material = starterMaterial(QStringLiteral("planks"));
    ASSERT_NE(material, nullptr);
    struct PresetCase {
        const char* stem;
        QStringList channels;
    };
    // The channels are those a preset is meant to give, not those of the plain material. The
    // packed preset, for one, is asked for occlusionRoughnessMetallic as a single image.
    const std::vector<PresetCase> cases = {
        {"normal_green_flipped", {"baseColor", "normal"}},
        {"packed_occlusion_roughness_metallic", {"baseColor", "occlusionRoughnessMetallic"}},
        {"specular_glossiness", {"diffuse", "specular", "glossiness"}}};
    for (const PresetCase& c : cases) {
        SCOPED_TRACE(c.stem);
        Tev::Sorbex::SorbexFilterAsset* preset = exportPreset(QString::fromLatin1(c.stem));
        ASSERT_NE(preset, nullptr);
        const QDir out(folder.filePath(QString::fromLatin1(c.stem)));
        // A controller per preset, so tasks[0] is this preset's task both in the handler and in
        // the checks.
        ExportController controller;
        QByteArray stackId;
        bool stackExistedWhileRunning = false;
        // Connected before the task is added so that its Started event cannot be missed. The stack
        // can be seen only from inside the run, since it is gone once the queue is idle.
        QObject::connect(&controller, &ExportController::taskStateChanged, &controller,
                         [&](ExportController::JobId, ExportController::TaskEventType event) {
                             // Reading the first entry before looking at the event works because
                             // this controller is given a single task and nothing clears the list.
                             const ExportTaskData* task = controller.tasks()->tasks[0];
                             if (event != ExportController::TaskEventType::Started)
                                 return;
                             Tev::Assets::Asset* stack = task->exportParameters.temporaryStackAsset;
                             // The id is kept rather than the pointer, because the asset is
                             // removed after the run and the pointer could not be used to ask
                             // about it then.
                             stackId = stack ? stack->ownReference()->id() : QByteArray();
                             stackExistedWhileRunning = library.service().getAssetById(stackId) != nullptr;
                         });
        controller.addExportRenderableAssetTask(material, 7, channels(c.channels), QStringLiteral("Planks"),
                                                QUrl::fromLocalFile(out.path()), false, QStringLiteral("png"),
                                                preset->ownReference(), workflow());
        ASSERT_TRUE(waitIdle(controller));
        // Has to hold for the next check to mean anything: an id that was never in the library
        // would also be looked up as null.
        EXPECT_TRUE(stackExistedWhileRunning);
        EXPECT_EQ(library.service().getAssetById(stackId), nullptr);
        // The task outlives its stack in the list, so its pointer to the stack must be cleared
        // along with the asset.
        EXPECT_EQ(controller.tasks()->tasks[0]->exportParameters.temporaryStackAsset, nullptr);
        QStringList expected;
        for (const QString& channel : c.channels)
            expected << QStringLiteral("Planks_%1.png").arg(channel);
        expected.sort();
        EXPECT_EQ(ExportTest::filesBelow(out.path()), expected);
        // Resolution 7 gives 2^7 = 128 pixels a side, also for channels that the preset made.
        for (const QString& file : expected)
            EXPECT_EQ(QImage(out.filePath(file)).size(), QSize(128, 128)) << file.toStdString();
    }
}

TEST_F(ExportQueue, FailuresFinishAtOnceAndTheNextTaskRuns)
{
    Tev::Sorbex::SorbexMaterialAsset* material = starterMaterial(QStringLiteral("tiles"));
    ASSERT_NE(material, nullptr);
    // Everything sits below root, so one listing of root at the end shows both what was written
    // and what was written in the wrong place.
    const QDir root(folder.filePath(QStringLiteral("root")));
    QDir().mkpath(root.filePath(QStringLiteral("out")));
    // A folder below a plain file can never be made, whoever runs the test.
    QFile blocker(root.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QUrl out = QUrl::fromLocalFile(root.filePath(QStringLiteral("out")));
    // The path goes through the plain file made above, so creating it fails for any user. Taking
    // away write permission would not stop a privileged one.
    const QUrl unwritable = QUrl::fromLocalFile(root.filePath(QStringLiteral("file/below")));

    Tev::Test::LogCapture log(materialUtilsLogger());
    ExportController controller;
    ExportTest::EventRecorder recorder(controller);
    const QVariantList names = channels({"baseColor"});
    // A material whose folder cannot be made, then hostile names.
    controller.addExportRenderableAssetTask(material, 5, names, QStringLiteral("Blocked"), unwritable, true,
                                            QStringLiteral("png"), nullptr, workflow());
    // The names cover climbing out of the folder, a separator, a reserved device name and the
    // parent folder alone. Each is used both as folder and as file prefix, since the flag asks for
    // a folder per export.
    for (const char* hostile : {"../../x", "a/b", "CON", ".."}) {
        controller.addExportRenderableAssetTask(material, 5, names, QString::fromLatin1(hostile), out, true,
                                                QStringLiteral("png"), nullptr, workflow());
    }
    // A collection whose folder cannot be made is not added.
    Tev::Assets::CollectionAsset* empty = library.collection("empty");
    // The refusal is given at once by the returned 0, unlike the blocked material above, which is
    // queued and then finishes without having started.
    EXPECT_EQ(controller.addExportCollectionTask(empty->ownReference(), 5, names, QStringLiteral("C"), unwritable, true,
                                                 true, QStringLiteral("png"), nullptr, workflow()),
              0u);
    // An empty collection, and a nested one whose member left the library.
    const ExportController::JobId emptyId = controller.addExportCollectionTask(
        empty->ownReference(), 5, names, QStringLiteral("Empty"), out, true, true, QStringLiteral("png"), nullptr,
        workflow());
    Tev::Assets::CollectionAsset* inner = collectionOf("inner", {material});
    // Nothing in the library has the id "gone", so this member can be listed but not found. It
    // follows the good material, which must still be exported.
    Tev::Assets::CollectionControl::addAsset(
        inner, new Tev::Assets::AssetReference(QByteArrayLiteral("gone"), QStringLiteral("gone"),
                                               Tev::Assets::AssetReference::Scope::Persistent, inner));
    Tev::Assets::CollectionAsset* outer = collectionOf("outer", {inner});
    // A folder for the collection but none per member: the image lands in Outer/inner, beside
    // where a material's own folder would have been.
    const ExportController::JobId outerId = controller.addExportCollectionTask(
        outer->ownReference(), 5, names, QStringLiteral("Outer"), out, true, false, QStringLiteral("png"), nullptr,
        workflow());
    ASSERT_TRUE(waitIdle(controller));

    // The message names the folder of the export itself, file/below/Blocked, and not just the
    // target folder that was passed in.
    EXPECT_TRUE(logged(log, "Could not create directory " + root.filePath(QStringLiteral("file/below/Blocked")).toStdString()));
    EXPECT_TRUE(logged(log, "id=gone;"));
    const QString name = validName(material->name.value());
    // What the names turn into: "../../x" gives __x..xx, "a/b" gives axb, "CON" gives _CON and
    // ".." gives __. With the channel added the last becomes ___baseColor.png, two underscores
    // from the name and one as separator.
    QStringList expected = {"file", "out/__x..xx/__x..xx_baseColor.png", "out/_CON/_CON_baseColor.png",
                            "out/Outer/inner/" + name + "_baseColor.png", "out/__/___baseColor.png",
                            "out/axb/axb_baseColor.png"};
    expected.sort();
    EXPECT_EQ(ExportTest::filesBelow(root.path()), expected) << "hostile names stay inside the folder";
    // The blocked task finished without a start; so did the empty collection.
    const std::string events = recorder.text();
    // Searching backwards from position 0 can match only at the very beginning, so this is a test
    // for a prefix. Task 2 is the blocked material, and its finish has to be the first event of
    // all.
    EXPECT_EQ(events.rfind("2:Finished", 0), 0u) << events;
    EXPECT_NE(events.find(std::to_string(emptyId) + ":Finished"), std::string::npos) << events;
    EXPECT_EQ(events.find(std::to_string(emptyId) + ":Started"), std::string::npos) << events;
    // The nested collection ends with its last member, the outer one with it.
    const std::string innerText = std::to_string(outerId + 1), outerText = std::to_string(outerId);
    // Ids are given depth first: with outer as n, inner is n+1 and its material n+2. The text then
    // ends with n+2 finished, inner's step and finish, outer's step and finish. The lost member
    // adds no events after the material's.
    const std::string ending = std::to_string(outerId + 2) + ":Finished " + innerText + ":Step " + innerText + ":Finished "
                               + outerText + ":Step " + outerText + ":Finished";
    // Guards the subtraction below: the sizes are unsigned, so a shorter text would wrap to a huge
    // position and substr would throw instead of giving a readable failure.
    ASSERT_GE(events.size(), ending.size());
    EXPECT_EQ(events.substr(events.size() - ending.size()), ending) << events;
}

// Each member of a collection that fails says why in its task; the others
// are written all the same and the collection ends.
TEST_F(ExportQueue, AMemberThatFailsTellsWhyAndTheOthersAreWritten)
{
    QList<Tev::Assets::Asset*> members;
    QStringList names;
    for (const char* stem : {"tiles", "planks", "brushed_metal"}) {
        Tev::Sorbex::SorbexMaterialAsset* material = starterMaterial(QString::fromLatin1(stem));
        ASSERT_NE(material, nullptr) << stem;
        members << material;
        names << validName(material->name.value());
    }
    Tev::Assets::CollectionAsset* collection = collectionOf("mixed", members);
    const QDir out(folder.filePath(QStringLiteral("out")));
    // The first member's folder is taken by a file; the second one's image
    // file by a folder.
    QDir().mkpath(out.path());
    // A file with exactly the name of the first member's folder makes creating that folder fail.
    QFile blocker(out.filePath(names[0]));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // This also creates the second member's folder, so that member gets past the folder step and
    // fails later, when it writes the image.
    QDir().mkpath(out.filePath(QStringLiteral("%1/%1_baseColor.png").arg(names[1])));

    ExportController controller;
    // With no folder for the collection, the members' folders sit directly in out, where the two
    // obstacles were placed. The name "Mixed" therefore does not appear in any path.
    const ExportController::JobId id = controller.addExportCollectionTask(
        collection->ownReference(), 4, channels({"baseColor"}), QStringLiteral("Mixed"), QUrl::fromLocalFile(out.path()),
        false, true, QStringLiteral("png"), nullptr, workflow());
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(waitIdle(controller));
    const ExportTaskData* task = controller.tasks()->tasks[0];
    EXPECT_EQ(task->status.value(), ExportStatus::Finished);
    // The count follows members that have ended, failed ones included, so it reaches 3 although a
    // single image was written.
    EXPECT_EQ(task->numberOfExportedFiles.value(), 3u);
    // The collection does not take over its members' errors. A caller who wants the reasons has to
    // look through the subtasks.
    EXPECT_TRUE(task->error.isEmpty());
    ASSERT_EQ(task->subtasks->tasks.size(), 3u);
    // One text per member, in member order. Only baseColor was requested, hence "1 of 1". Both
    // placeholders are filled by one arg call, so a % sign in a name is not taken for another
    // placeholder.
    const QStringList errors = {
        QStringLiteral("The folder \"%1\" could not be made.").arg(out.filePath(names[0])),
        QStringLiteral("1 of 1 files could not be written: %1_baseColor.png (Refusing to write '%2': it is not a "
                       "regular file)")
            .arg(names[1], out.filePath(QStringLiteral("%1/%1_baseColor.png").arg(names[1]))),
        QString()};
    for (int index = 0; index < 3; ++index) {
        const ExportTaskData* member = task->subtasks->tasks[std::size_t(index)];
        EXPECT_EQ(member->status.value(), ExportStatus::Finished) << index;
        EXPECT_EQ(member->error.toStdString(), errors[index].toStdString()) << index;
    }
    // Asks for a regular file and not mere existence, because a folder of such a name exists for
    // the second member.
    EXPECT_TRUE(QFileInfo(out.filePath(QStringLiteral("%1/%1_baseColor.png").arg(names[2]))).isFile());
}

// A queue deleted during its export stops that export: nothing of it is
// written afterwards, while an export beside it still runs to its end.
TEST_F(ExportQueue, AQueueDeletedDuringItsExportWritesNothingMore)
{
    Tev::Sorbex::SorbexMaterialAsset* material = starterMaterial(QStringLiteral("tiles"));
    ASSERT_NE(material, nullptr);
    const QStringList names = {"baseColor", "normal", "roughness", "metallic", "height"};
    const QDir stopped(folder.filePath(QStringLiteral("stopped")));
    const QDir control(folder.filePath(QStringLiteral("control")));
    // On the heap so that the test can choose the moment of its end, in the middle of an export.
    auto* controller = new ExportController;
    bool started = false;
    // The controller is also the context object, so the connection ends with it and the handler
    // cannot touch the local flag afterwards.
    QObject::connect(controller, &ExportController::taskStateChanged, controller,
                     [&started](ExportController::JobId, ExportController::TaskEventType event) {
                         started = started || event == ExportController::TaskEventType::Started;
                     });
    // Resolution 11 means 2048 pixels a side for five channels, which makes the render long enough
    // to be interrupted.
    ASSERT_NE(controller->addExportRenderableAssetTask(material, 11, channels(names), QStringLiteral("T"),
                                                       QUrl::fromLocalFile(stopped.path()), false,
                                                       QStringLiteral("png"), nullptr, workflow()),
              0u);
    ASSERT_TRUE(pumpUntil([&started] { return started; }));
    // A precondition and not the result: if images were there already, the deletion would have
    // nothing left to stop and the test would prove nothing.
    ASSERT_TRUE(stopped.entryList(QDir::Files).isEmpty()) << "the render ended before it could be stopped";
    delete controller;

    // The same export beside it, to its end: the stopped one had time to
    // finish had it gone on.
    ExportController other;
    other.addExportRenderableAssetTask(material, 11, channels(names), QStringLiteral("T"),
                                       QUrl::fromLocalFile(control.path()), false, QStringLiteral("png"), nullptr,
                                       workflow());
    ASSERT_TRUE(waitIdle(other));
    EXPECT_EQ(control.entryList(QDir::Files).size(), names.size());
    // Work left over from the deleted queue gets a chance to show itself before the folder is
    // looked at for the last time.
    ASSERT_TRUE(pumpUntilSettled());
    // Hidden files are listed too, so a partly written one would count. Joining the names makes a
    // failure print what was left.
    EXPECT_EQ(stopped.entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')).toStdString(), "");
}

// A queue deleted while it renders an unsaved material through a preset
// waits for the cancelled render before its stack goes, and takes the
// stack and its copy of the material out of the library.
TEST_F(ExportQueue, AQueueDeletedDuringItsExportLeavesNoTemporaryAssets)
{
    Tev::Sorbex::SorbexMaterialAsset* material = starterMaterial(QStringLiteral("tiles"));
    ASSERT_NE(material, nullptr);
    Tev::Sorbex::SorbexFilterAsset* preset = exportPreset(QStringLiteral("normal_green_flipped"));
    ASSERT_NE(preset, nullptr);
    // A temporary copy stands for a material that was never saved. That is what makes the queue
    // take a further copy of its own.
    auto* unsaved = qobject_cast<Tev::RenderableBase::RenderableAsset*>(library.service().createTemporaryCopy(material));
    ASSERT_NE(unsaved, nullptr);
    const QDir out(folder.filePath(QStringLiteral("cut")));
    auto* controller = new ExportController;
    QByteArray stackId;
    QObject::connect(controller, &ExportController::taskStateChanged, controller,
                     [&](ExportController::JobId, ExportController::TaskEventType event) {
                         const Tev::Assets::Asset* stack = controller->tasks()->tasks[0]->exportParameters.temporaryStackAsset;
                         // The id is noted once the export has started and has a stack, so waiting
                         // for a non-empty id below means that the deletion falls into the run.
                         if (event == ExportController::TaskEventType::Started && stack)
                             stackId = stack->ownReference()->id();
                     });
    ASSERT_NE(controller->addExportRenderableAssetTask(unsaved, 11, channels({"baseColor", "normal"}),
                                                       QStringLiteral("Cut"), QUrl::fromLocalFile(out.path()), false,
                                                       QStringLiteral("png"), preset->ownReference(), workflow()),
              0u);
    // The queue's copy exists right after the call that adds the task, so its id can be read here.
    // After the deletion there is no task left to ask.
    const QByteArray copyId = controller->tasks()->tasks[0]->materialData->id();
    ASSERT_NE(library.service().getAssetById(copyId), nullptr);
    ASSERT_TRUE(pumpUntil([&stackId] { return !stackId.isEmpty(); }));
    delete controller;
    // Polled rather than checked once, as the removal from the library need not be complete when
    // the delete returns.
    ASSERT_TRUE(pumpUntil([&] {
        return library.service().getAssetById(stackId) == nullptr && library.service().getAssetById(copyId) == nullptr;
    }));
    // The queue may remove what it made itself, but the caller's unsaved material has to stay.
    EXPECT_NE(library.service().getAsset(unsaved->ownReference()), nullptr);
}

// A queue deleted while its render never ends (an engine that does not come
// back) returns once its bound is over and says which export it drops; the
// copy of the unsaved material that render reads stays until the render
// ends, then goes, and nothing of the export is written. Before the bound
// the deletion never returned and the watch ended the program.
TEST_F(ExportQueue, AQueueDeletedWhileItsRenderNeverEndsReturnsWithinItsBoundAndSaysWhatItDrops)
{
    ExportTest::HeldAsset::registerType();
    auto* unsaved = qobject_cast<ExportTest::HeldAsset*>(
        library.service().createTemporaryCopy(library.make<ExportTest::HeldAsset>("held")));
    ASSERT_NE(unsaved, nullptr);
    const QDir out(folder.filePath(QStringLiteral("held")));
    auto* controller = new ExportController;
    ASSERT_NE(controller->addExportRenderableAssetTask(unsaved, 4, channels({"baseColor"}), QStringLiteral("Held"),
                                                       QUrl::fromLocalFile(out.path()), false, QStringLiteral("png"),
                                                       nullptr, workflow()),
              0u);
    const QByteArray copyId = controller->tasks()->tasks[0]->materialData->id();
    // The deletion has to meet a render that is already waiting. Without this it could come before
    // the render began, and the bound would not be used.
    ASSERT_TRUE(pumpUntil([] { return !ExportTest::HeldAsset::held().empty(); }));

    // A static setting, shared by all queues in the program. It is shortened just before the
    // deletion, and the same 300 ms must appear in the message.
    ExportControllerPrivate::setShutdownBound(std::chrono::milliseconds(300));
    Tev::Test::LogCapture log(materialUtilsLogger());
    {
        // The inner scope ends the watch right after the deletion, so the later waits do not count
        // against its 60 seconds.
        const Tev::Test::HangWatch watch(std::chrono::seconds(60), "the export queue's deletion");
        delete controller;
    }
    // Put back at once, since later tests in this program would otherwise run with the short
    // bound.
    ExportControllerPrivate::setShutdownBound(ExportControllerPrivate::ShutdownBound);
    EXPECT_TRUE(logged(log, "The export of \"Held\" to \"" + out.path().toStdString()
                                + "\" did not end within 300 ms of its cancel; it is dropped unfinished."));
    EXPECT_NE(library.service().getAssetById(copyId), nullptr) << "the held render still reads the copy";

    ExportTest::HeldAsset::release();
    // With the render ended nothing reads the copy any more, and it has to go although the queue
    // that made it no longer exists.
    ASSERT_TRUE(pumpUntil([&] { return library.service().getAssetById(copyId) == nullptr; }));
    ASSERT_TRUE(pumpUntilSettled());
    EXPECT_EQ(out.entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')).toStdString(), "");
    EXPECT_NE(library.service().getAsset(unsaved->ownReference()), nullptr);
}

// The program's end while the engine does not come back: the export queue
// waits for its export, whose render never ends, and then the engine service
// for its render thread, stuck in the engine's start. Within one shutdown
// they share one bound, the service's wait getting what the export's left
// (the least a wait gets, here) instead of a bound of its own; alone, the
// service's wait keeps its whole bound. Each says what it drops.
TEST_F(ExportQueue, AQuitWithAnEngineThatDoesNotComeBackWaitsOneBoundForTheExportAndTheEngine)
{
    using Nimbra::Details::RendererImpl;
    QTemporaryDir cookFolder;
    const QString archive = QDir(cookFolder.path()).filePath(QStringLiteral("material.vgrar"));
    // The fake engine replaces the rendering, not the package: loading and instancing below need a
    // really cooked archive.
    ASSERT_TRUE(SorbexTest::cookWithCruccooker(QStringLiteral("material.vgr"), QStringLiteral("SorbexMaterial"), archive));
    const SorbexTest::ScopedLinker linker;
    ASSERT_TRUE(linker.loaded()) << linker.error();
    // The switches fetched from this handle reach the renderer because opening the same library
    // file again in a process gives the same loaded library, with the same state. RTLD_LOCAL keeps
    // its symbols from taking the place of others.
    void* fake = dlopen(SORBEX_FAKES_DIR "/libsorbex_sse2_blend.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(fake, nullptr) << dlerror();
    auto setPorts = reinterpret_cast<void (*)(const uint32_t*, uint32_t, const uint32_t*, const uint32_t*, uint32_t)>(
        dlsym(fake, "fakeEngineSetPorts"));
    auto block = reinterpret_cast<void (*)(bool)>(dlsym(fake, "fakeEngineBlockStarts"));
    auto starts = reinterpret_cast<uint32_t (*)()>(dlsym(fake, "fakeEngineStarts"));
    ASSERT_TRUE(setPorts && block && starts);
    // Engines are loaded from the folder of fakes from here on. The setting is static, so it is
    // undone at the end of the test.
    Tev::Sorbex::Renderer::setEngineLibraryFolder(QStringLiteral(SORBEX_FAKES_DIR));
    ExportTest::HeldAsset::registerType();
    // Remembered for the end of the test, as this bound too is shared by the whole program.
    const std::chrono::milliseconds previousNoProgress = RendererImpl::noProgressBound();
    // Both waits' own bound: 2 s.
    RendererImpl::setNoProgressBound(std::chrono::milliseconds(1000));
    // Equal to the shutdown budget begun below, so a render that never ends uses up the whole
    // budget before the engine service has its turn.
    ExportControllerPrivate::setShutdownBound(std::chrono::milliseconds(2000));

    struct Case {
        const char* name;
        bool withExport;
        const char* engineDrops;
    };
    // With the export, 2000 of the 2000 ms are spent before the service waits, and it gets the
    // minimum of 250 ms. Alone, it has its full 2 s. In both cases the one blocked computation is
    // the one job dropped.
    const Case cases[] = {
        {"the export and the engine", true,
         "Renderer: the render thread has not come back from the engine within 250 ms; its engine and 1 queued "
         "job(s) are dropped and left to it\n"},
        {"the engine alone", false,
         "Renderer: the render thread has not come back from the engine within 2 s; its engine and 1 queued job(s) "
         "are dropped and left to it\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Tev::Sorbex::PackageSPtr package = Tev::Sorbex::Package::create(QUrl::fromLocalFile(archive));
        Tev::Sorbex::GraphInstanceSPtr material;
        // A package can offer several graphs, so the wanted one is picked by the end of its URL.
        for (const QString& url : package->getGraphUrls()) {
            if (url.endsWith(QStringLiteral("/material")))
                material = Tev::Sorbex::GraphInstanceSPtr(package->createGraphInstance(url));
        }
        ASSERT_TRUE(material);
        std::vector<uint32_t> outputs;
        for (const Nimbra::OutputInstancePtr& output : material->engineInstance()->outputs())
            outputs.push_back(output->desc()->uid);
        const std::vector<uint32_t> types(outputs.size(), SORBEX_TYPE_IMAGE);
        // The fake engine has to report the outputs this graph has: the uids are read from the
        // instance, and each is declared as an image. The first port list is left empty.
        setPorts(nullptr, 0, outputs.data(), types.data(), uint32_t(outputs.size()));

        ExportController* controller = nullptr;
        QString exportFolder;
        if (c.withExport) {
            auto* unsaved = qobject_cast<ExportTest::HeldAsset*>(
                library.service().createTemporaryCopy(library.make<ExportTest::HeldAsset>("held")));
            ASSERT_NE(unsaved, nullptr);
            exportFolder = folder.filePath(QStringLiteral("held"));
            controller = new ExportController;
            ASSERT_NE(controller->addExportRenderableAssetTask(unsaved, 4, channels({"baseColor"}), QStringLiteral("Held"),
                                                               QUrl::fromLocalFile(exportFolder), false,
                                                               QStringLiteral("png"), nullptr, workflow()),
                      0u);
            ASSERT_TRUE(pumpUntil([] { return !ExportTest::HeldAsset::held().empty(); }));
        }
        // A new service per case, because each case shuts its service down.
        auto service = std::make_unique<Tev::Sorbex::Service>();
        // Set before the computation is asked for, so that the render thread is certain to get
        // stuck in the engine's start.
        block(true);
        // The counter belongs to the library and keeps its value from one case to the next, so the
        // wait looks for a change and not for a fixed number.
        const uint32_t before = starts();
        const QFuture<Tev::RenderableBase::Results> render = service->computeGraph(
            Tev::RenderableBase::ENGINE_CPU_BLEND, material, std::make_shared<Tev::Async::AsyncController>());
        // Waits until the thread is inside the engine. A shutdown before that point could drop the
        // job without waiting for anything.
        ASSERT_TRUE(pumpUntil([&] { return starts() != before; })) << "the render reached the engine";

        Tev::Test::LogCapture log(materialUtilsLogger());
        // Begun before both waits, since it is what they share. It has to be ended again below, or
        // the next case would start with a budget already spent.
        Tev::Core::ShutdownBudget::begin(std::chrono::milliseconds(2000));
        // The renderer reports on the standard error stream and not through the logger captured
        // above, so the two messages are collected in two ways.
        testing::internal::CaptureStderr();
        {
            const Tev::Test::HangWatch watch(std::chrono::seconds(60), "the end with a hung engine");
            // The export queue goes first and the engine service second; the expected 250 ms
            // depend on this order. Without an export the pointer is null and the delete does
            // nothing.
            delete controller;
            service->shutdown();
        }
        const std::string said = testing::internal::GetCapturedStderr();
        Tev::Core::ShutdownBudget::end();
        if (c.withExport) {
            EXPECT_TRUE(logged(log, "The export of \"Held\" to \"" + exportFolder.toStdString() +
                                        "\" did not end within 2000 ms of its cancel; it is dropped unfinished."));
        }
        EXPECT_NE(said.find(c.engineDrops), std::string::npos) << said;
        // First and last occurrence at the same place means that there is one. The check above has
        // already ruled out that both searches found nothing.
        EXPECT_EQ(said.find("the render thread has not come back"), said.rfind("the render thread has not come back"))
            << "told once: " << said;
        // The caller's future must not stay open when its job is dropped, or whoever waits for it
        // would wait for good.
        EXPECT_TRUE(render.isCanceled());

        // The stuck thread can leave the engine only after this, so it has to come before the wait
        // for the orphaned renderers.
        block(false);
        ExportTest::HeldAsset::release();
        // No thread may still run engine code when the library is closed after the loop, so the
        // count has to reach zero first.
        EXPECT_TRUE(pumpUntil([] { return RendererImpl::orphanedCount() == 0; })) << "the thread ends once released";
        EXPECT_TRUE(pumpUntilSettled());
        service.reset();
    }
    ExportControllerPrivate::setShutdownBound(ExportControllerPrivate::ShutdownBound);
    RendererImpl::setNoProgressBound(previousNoProgress);
    Tev::Sorbex::Renderer::setEngineLibraryFolder(QStringLiteral(TEV_BINARY_DIR "/bin"));
    // Comes last: the function pointers fetched above point into this library and are no use
    // afterwards.
    dlclose(fake);
}

TEST_F(ExportQueue, AnUnsavedMaterialIsExportedAsItWasWhenQueuedAndItsCopyGoesAfter)
{
    Tev::Sorbex::SorbexMaterialAsset* material = starterMaterial(QStringLiteral("tiles"));
    ASSERT_NE(material, nullptr);
    auto* unsaved = qobject_cast<Tev::RenderableBase::RenderableAsset*>(library.service().createTemporaryCopy(material));
    ASSERT_NE(unsaved, nullptr);
    // Confirms the starting point: the copy the queue takes is for materials whose reference is
    // not persistent.
    ASSERT_FALSE(unsaved->ownReference()->isPersistent());
    ExportController controller;
    const QDir out(folder.filePath(QStringLiteral("out")));
    controller.addExportRenderableAssetTask(unsaved, 4, channels({"baseColor"}), QStringLiteral("Unsaved"),
                                            QUrl::fromLocalFile(out.path()), false, QStringLiteral("png"), nullptr,
                                            workflow());
    const ExportTaskData* task = controller.tasks()->tasks[0];
    // Read while the task still holds its copy, because after the run the copy is gone and only
    // the id is left to ask with.
    const QByteArray copyId = task->materialData->id();
    EXPECT_NE(copyId, unsaved->ownReference()->id());
    EXPECT_NE(library.service().getAssetById(copyId), nullptr);
    ASSERT_TRUE(waitIdle(controller));
    // Exactly the queue's copy has gone; the next check shows that the material it was taken from
    // is still in the library.
    EXPECT_EQ(library.service().getAssetById(copyId), nullptr);
    EXPECT_NE(library.service().getAsset(unsaved->ownReference()), nullptr);
    EXPECT_EQ(out.entryList(QDir::Files), QStringList{"Unsaved_baseColor.png"});
}

// A render that gives nothing is a failure, not an empty success.
TEST_F(ExportQueue, AnExportOfAnAssetThatCannotRenderReportsFailure)
{
    // A reference to an id that no asset has. It lives on the stack, which is long enough because
    // the test waits for the operation before it returns.
    Tev::Assets::AssetReference missing(QByteArrayLiteral("missing"), QStringLiteral("missing"),
                                        Tev::Assets::AssetReference::Scope::Persistent);
    ExportParameters parameters;
    parameters.evaluationParams.log2Res = 4;
    parameters.evaluationParams.userWorkflow = workflow();
    parameters.channels = channelsOf(channels({"baseColor"}));
    Tev::Test::LogCapture log(materialUtilsLogger());
    const auto operation = exportBitmaps(&missing, parameters, folder.filePath(QStringLiteral("none")), QStringLiteral("M"));
    ASSERT_TRUE(pumpUntil([&operation] { return operation.future().isFinished(); }));
    // A cancelled future need not hold a result, so this has to be settled before result() is
    // read. The failure is told through the result and not through a cancel.
    ASSERT_FALSE(operation.future().isCanceled());
    EXPECT_FALSE(operation.future().result().success);
    EXPECT_TRUE(operation.future().result().bitmaps.isEmpty());
    EXPECT_TRUE(logged(log, "the render gave no channel"));
}

TEST_F(ExportQueue, ClearingWhileACollectionRunsTakesOnlyFinishedTasks)
{
    Tev::Sorbex::SorbexMaterialAsset* first = starterMaterial(QStringLiteral("tiles"));
    Tev::Sorbex::SorbexMaterialAsset* second = starterMaterial(QStringLiteral("planks"));
    ASSERT_TRUE(first && second);
    ExportController controller;
    const QUrl out = QUrl::fromLocalFile(folder.filePath(QStringLiteral("out")));
    controller.addExportRenderableAssetTask(first, 4, channels({"baseColor"}), QStringLiteral("Alone"), out, false,
                                            QStringLiteral("png"), nullptr, workflow());
    // The first task has to be finished before the collection is added, so that the clearing below
    // has one finished task at the top level.
    ASSERT_TRUE(waitIdle(controller));
    Tev::Assets::CollectionAsset* collection = collectionOf("two", {first, second});
    const ExportController::JobId id = controller.addExportCollectionTask(
        collection->ownReference(), 4, channels({"baseColor"}), QStringLiteral("Two"), out, true, true,
        QStringLiteral("png"), nullptr, workflow());
    ExportTaskData* task = controller.tasks()->tasks[1];
    ASSERT_EQ(task->id.value(), id);
    // Waits for the first of two members only. At that moment the collection itself is still
    // unfinished, with one member done and one to go.
    ASSERT_TRUE(pumpUntil(
        [task] { return task->subtasks->tasks[0]->status.value() == ExportStatus::Finished; }));
    // Clearing reaches into the running collection as well: Alone goes, the finished member id + 1
    // goes, and the collection stays with member id + 2.
    controller.clearFinishedTopLevelTasks();
    ASSERT_EQ(controller.tasks()->tasks.size(), 1u);
    // The same object must remain, not a rebuilt one, as the running export and this test both
    // still hold on to it.
    EXPECT_EQ(controller.tasks()->tasks[0], task);
    ASSERT_EQ(task->subtasks->tasks.size(), 1u);
    EXPECT_EQ(task->subtasks->tasks[0]->id.value(), id + 2);
    // Taking out a finished member must not upset the progress of the collection, which still has
    // to reach its end.
    ASSERT_TRUE(waitIdle(controller));
    EXPECT_EQ(task->status.value(), ExportStatus::Finished);
}

// The image export itself: the channels are written side by side; a cancel
// once two of the four files are written leaves the files written by then
// and nothing of the others, and its record lists exactly those. Which two
// come first is the scheduler's choice.
TEST_F(ExportQueue, ACancelAfterTwoOfFourFilesLeavesTwo)
{
    Tev::Sorbex::SorbexMaterialAsset* material = starterMaterial(QStringLiteral("tiles"));
    ASSERT_NE(material, nullptr);
    ExportParameters parameters;
    // 4096 pixels a side, so that writing takes long enough for a cancel to fall between the
    // files.
    parameters.evaluationParams.log2Res = 12;
    parameters.evaluationParams.userWorkflow = workflow();
    // Two grey channels, quick to write, and two colour ones that take longer.
    parameters.channels = channelsOf(channels({"roughness", "metallic", "baseColor", "normal"}));
    // Shared between the test and the export: the export enters the paths it has written, and the
    // test reads them after the cancel.
    parameters.written = std::make_shared<WrittenFiles>();
    const QDir out(folder.filePath(QStringLiteral("cancel")));
    QDir().mkpath(out.path());
    // Counts files that bear their final name ending in .png, so one still being written under
    // another ending is not taken for a finished one.
    const auto finals = [&out] {
        QStringList files = out.entryList(QDir::Files);
        files = files.filter(QRegularExpression(QStringLiteral("\\.png$")));
        files.sort();
        return files;
    };
    const auto operation = exportBitmaps(material->ownReference(), parameters, out.path(), QStringLiteral("T"));
    ASSERT_TRUE(pumpUntil([&finals] { return finals().size() >= 2; }));
    operation.controller()->cancel();
    // Listed after the cancel and not before it, since a file may have been completed between the
    // last poll and the cancel. That is why at least two are expected and not exactly two.
    const QStringList before = finals();
    ASSERT_TRUE(pumpUntil([&operation] { return operation.future().isFinished(); }));
    EXPECT_TRUE(operation.future().isCanceled());
    EXPECT_GE(before.size(), 2);
    EXPECT_LT(before.size(), 4) << "every file was written before the cancel: it cancelled nothing";
    const QStringList all{"T_baseColor.png", "T_metallic.png", "T_normal.png", "T_roughness.png"};
    for (const QString& name : before)
        EXPECT_TRUE(all.contains(name)) << name.toStdString();
    // This listing has no filter on the ending and includes hidden files, so it fails both for an
    // image completed after the snapshot and for a partial file left behind.
    EXPECT_EQ(out.entryList(QDir::Files | QDir::Hidden), before);
    QStringList recorded;
    for (const QString& path : parameters.written->files())
        recorded << QFileInfo(path).fileName();
    recorded.sort();
    // The record has to agree with the disk in both directions: no written file missing from it
    // and no unfinished one in it.
    EXPECT_EQ(recorded, before);
}

} // namespace

// Collections that list each other, as a damaged library holds them: the
// export walks each collection once, into one folder, and ends.
TEST_F(ExportQueue, CollectionsInACircleAndOneSharedAreEachExportedOnce)
{
    Tev::Sorbex::SorbexMaterialAsset* material = starterMaterial(QStringLiteral("tiles"));
    ASSERT_NE(material, nullptr);
    Tev::Assets::CollectionAsset* shared = collectionOf("shared", {material});
    Tev::Assets::CollectionAsset* c = collectionOf("c", {material});
    Tev::Assets::CollectionAsset* b = collectionOf("b", {c, shared});
    // Built from the inside out, since a collection needs its members first. The line after this
    // closes the circle: a holds b, b holds c, and c holds a again, while shared is a member of
    // both a and b.
    Tev::Assets::CollectionAsset* a = collectionOf("a", {b, shared});
    // Appended past the edits' refusal, as a document read from disk can hold it.
    c->collectionAssetAssets.append(a->ownReference());
    const QDir out(folder.filePath(QStringLiteral("out")));

    Tev::Test::LogCapture log(materialUtilsLogger());
    // Two captures, because the circle is noticed by the walk over the assets and the repeated
    // collection by the export, and they write to different loggers.
    Tev::Test::LogCapture assetsLog(Tev::Assets::assetsLogger());
    ExportController controller;
    const QVariantList names = channels({"baseColor"});
    const ExportController::JobId id =
        controller.addExportCollectionTask(a->ownReference(), 5, names, QStringLiteral("A"),
                                           QUrl::fromLocalFile(out.path()), true, false, QStringLiteral("png"),
                                           nullptr, workflow());
    ASSERT_NE(id, 0u);
    // Coming to an end is a result in itself here: a walk that followed the circle would never
    // become idle.
    ASSERT_TRUE(waitIdle(controller));

    const QString file = validName(material->name.value()) + QStringLiteral("_baseColor.png");
    // The walk goes a, b, c, then shared inside b. When a reaches shared a second time it is
    // already done, so there is no A/shared. The same material is still written twice, once for c
    // and once for shared: what is limited to one export is a collection, not its materials.
    QStringList expected = {"A/b/c/" + file, "A/b/shared/" + file};
    expected.sort();
    EXPECT_EQ(ExportTest::filesBelow(out.path()), expected);
    EXPECT_TRUE(logged(log, "is exported once, in \"" + out.filePath(QStringLiteral("A/b/shared")).toStdString()));
    EXPECT_TRUE(logged(assetsLog, "contains itself, the walk does not enter it again"));
}

#include "exportcontroller_test.moc"
