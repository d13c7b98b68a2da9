// The QML views of the renderable layer: surface views over CPU and GPU
// surfaces (real textures on llvmpipe), the ordered view list and its lookup,
// the render cache service on a real folder, and a QML file under a
// QQmlEngine that reads them all.
#include "RenderableTestSupport.h"
#include "ServiceFixture.h"

#include "renderablebase/cache/RenderableCacheController.h"
#include "renderablebase/qml/CrucSurfaceView.h"
#include "renderablebase/qml/OrderedCrucSurfaceViewList.h"
#include "renderablebase/qml/QQRenderableCacheService.h"
#include "renderablebase/qml/QQUserWorkflowInfo.h"
#include "renderablebase/qml/RenderableQmlTypes.h"
#include "renderablebase/workflows/UserWorkflow.h"
#include "renderablebase/workflows/WorkflowData.h"

#include "data/objects/ScopedOptionInhibitor.h"

#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace Tev::RenderableBase;
using namespace Tev::Surfaces;

const Usage NormalUsage("normal", "", "Normal", Usage::Normal);
const Usage BaseColorUsage("baseColor", "", "Base Color", Usage::BaseColor);
// A custom usage has no built-in label or place, so views show the label given here and sort it
// behind the framework's channels.
const Usage ScanUsage("scan1", "", "Scan 1", Usage::Custom);

// Makes a surface that lives in memory only, so its view reports texture -1. The greyscale flag
// follows from the channel count: PF_LUMALPHA16 has two channels and counts as grey, PF_RGB8 has
// three and does not.
CrucSurfaceSPtr cpuSurface(uint32_t format, const Usage& usage, uint32_t width = 4, uint32_t height = 2)
{
    Surface surface;
    surface.allocate(SurfaceDescription(width, height, format));
    surface.clearPixels();
    return std::make_shared<CrucSurface>(std::move(surface), usage, 0, channelCount(format) <= 2);
}

using RenderableViews = RenderableTest::ServiceFixture;

TEST_F(RenderableViews, ViewsDescribeTheirSurface)
{
    // A view without a surface must answer each getter with a fallback, because QML bindings may
    // read it before a surface is set.
    const CrucSurfaceView empty(nullptr);
    EXPECT_EQ(empty.resolvedUsage(), "");
    EXPECT_EQ(empty.baseUsage(), 36);
    EXPECT_EQ(empty.usageDisplayName(), "");
    EXPECT_EQ(empty.textureName(), -1);
    EXPECT_FALSE(empty.isGrayScale());
    EXPECT_EQ(empty.colorChannelsName(), "Unknown channels");
    EXPECT_EQ(empty.colorChannelsPrecision(), "Unknown precision");
    EXPECT_EQ(empty.width(), 0);
    EXPECT_EQ(empty.height(), 0);

    // The uneven size of 6 x 3 makes swapped width and height visible. Two channels are enough for
    // the view to call the surface grey even though its usage is a colour channel.
    const CrucSurfaceView lumAlpha(cpuSurface(PF_LUMALPHA16, BaseColorUsage, 6, 3));
    EXPECT_EQ(lumAlpha.colorChannelsName(), "LumAlpha");
    EXPECT_EQ(lumAlpha.colorChannelsPrecision(), "16-bits integers");
    EXPECT_EQ(lumAlpha.textureName(), -1);
    EXPECT_TRUE(lumAlpha.isGrayScale());
    EXPECT_EQ(lumAlpha.resolvedUsage(), "baseColor");
    EXPECT_EQ(lumAlpha.usageDisplayName(), "Base Color");
    EXPECT_EQ(lumAlpha.baseUsage(), 1);
    EXPECT_EQ(lumAlpha.width(), 6);
    EXPECT_EQ(lumAlpha.height(), 3);

    // The texture belongs to the test. The inner scope ends the view and its surface before the
    // texture is deleted, so neither is left holding a dead name.
    const GLuint texture = makeTexture(8, 4);
    {
        const CrucSurfaceView gpu(std::make_shared<CrucSurface>(texture, 8, 4, NormalUsage, PF_RGBA8, 4, false,
                                                                GLsync(nullptr), false));
        EXPECT_EQ(gpu.textureName(), int(texture));
        EXPECT_EQ(gpu.colorChannelsName(), "RGBA");
        EXPECT_EQ(gpu.colorChannelsPrecision(), "8-bits integers");
    }
    gl()->glDeleteTextures(1, &texture);
}

// A graph labels its outputs by identifier: the view shows the channel by
// its built-in label and gives its place in the channel lists.
TEST_F(RenderableViews, AViewShowsItsChannelByLabelAndPlace)
{
    // The label passed in is the bare identifier "baseColor", yet the view has to show "Base
    // Color". The label of the usage only counts for custom channels, as the scan below shows.
    const CrucSurfaceView graphOutput(cpuSurface(PF_RGB8, Usage("baseColor", "", "baseColor", Usage::BaseColor)));
    EXPECT_EQ(graphOutput.usageDisplayName(), "Base Color");
    EXPECT_EQ(graphOutput.usageDisplayRank(), 0);
    const CrucSurfaceView height(cpuSurface(PF_LUM16, Usage("height", "", "height", Usage::Height)));
    EXPECT_EQ(height.usageDisplayName(), "Height");
    EXPECT_EQ(height.usageDisplayRank(), 7);
    const CrucSurfaceView scan(cpuSurface(PF_RGB8, ScanUsage));
    EXPECT_EQ(scan.usageDisplayName(), "Scan 1");
    // The largest 16-bit number serves as the rank of a channel without a place in the lists, so
    // it sorts behind ranks such as 0 and 7.
    EXPECT_EQ(scan.usageDisplayRank(), 65535);
}

TEST_F(RenderableViews, PixelFormatsNameTheirChannelsAndPrecision)
{
    // Both tables are indexed by the pixel format number and need 20 entries each, with 0 and 19
    // as the unknown ends. Format 7, for example, reads "Grayscale" here and "16-bits integers"
    // below. A format added in the middle shifts both tables.
    const char* names[] = {"Unknown channels", "Grayscale", "LumAlpha", "RGB", "BGR", "RGBA", "BGRA",
                           "Grayscale", "LumAlpha", "RGB", "RGBA", "Grayscale", "LumAlpha", "RGB", "RGBA",
                           "Grayscale", "LumAlpha", "RGB", "RGBA", "Unknown channels"};
    const char* precisions[] = {"Unknown precision", "8-bits integers", "8-bits integers", "8-bits integers",
                                "8-bits integers", "8-bits integers", "8-bits integers", "16-bits integers",
                                "16-bits integers", "16-bits integers", "16-bits integers", "16-bits floats",
                                "16-bits floats", "16-bits floats", "16-bits floats", "32-bits floats",
                                "32-bits floats", "32-bits floats", "32-bits floats", "Unknown precision"};
    for (int format = 0; format <= 19; ++format) {
        EXPECT_EQ(CrucSurfaceView::channelsNameOf(format), names[format]) << format;
        EXPECT_EQ(CrucSurfaceView::precisionOf(format), precisions[format]) << format;
    }
    // A negative format must be caught before it is used as an index.
    EXPECT_EQ(CrucSurfaceView::channelsNameOf(-1), "Unknown channels");
}

TEST_F(RenderableViews, TheListKeepsChannelOrderAndFindsTheFirstOfAUsage)
{
    CrucSurfaceView scan(cpuSurface(PF_RGB8, ScanUsage));
    CrucSurfaceView normal(cpuSurface(PF_RGB8, NormalUsage));
    CrucSurfaceView secondNormal(cpuSurface(PF_RGB16, NormalUsage));
    CrucSurfaceView baseColor(cpuSurface(PF_RGB8, BaseColorUsage));
    CrucSurfaceView empty(nullptr);
    // Declared after the views it points to, so the list is destroyed before them.
    OrderedCrucSurfaceViewList list(&CrucSurfaceView::lessThan);
    // The views are passed out of order on purpose, with an unset one among them, so that the
    // order checked below can only come from the comparison function.
    list.setObjects({&scan, &empty, &normal, &baseColor, &secondNormal});
    QStringList order;
    for (QObject* object : list.objects())
        order.append(qobject_cast<CrucSurfaceView*>(object)->resolvedUsage());

    // Sorted by the usage order: base colour before normal, the custom scan
    // and the unset view after the framework kinds.
    ASSERT_EQ(order.size(), 5);
    EXPECT_LT(order.indexOf("baseColor"), order.indexOf("normal"));
    EXPECT_LT(order.indexOf("normal"), order.indexOf("scan1"));
    // Base colour takes row 0 and the two normal views rows 1 and 2, so the lookup has to return
    // 1, the first match, with the second normal directly behind it.
    const int first = list.getIndex("normal");
    EXPECT_EQ(first, order.indexOf("normal"));
    EXPECT_EQ(qobject_cast<CrucSurfaceView*>(list.objects()[first + 1])->resolvedUsage(), "normal");
    EXPECT_EQ(list.getIndex("Normal"), -1) << "the lookup is case-sensitive";
    EXPECT_EQ(list.getIndex("height"), -1);
    // Checks neighbours in reverse: a later row must not be less than the one before it. Asking
    // for the opposite, a strict increase, would fail for the two normal views, which compare as
    // equal.
    for (int row = 0; row + 1 < order.size(); ++row)
        EXPECT_FALSE(CrucSurfaceView::lessThan(list.objects()[row + 1], list.objects()[row])) << row;
}

UserWorkflowSPtr workflowWithShader(const QString& shader)
{
    WorkflowData data;
    {
        // The fields of the workflow data are read-only by default, so the shader can be written
        // only while this object lives. The scope ends before the data is passed on, which puts
        // the protection back first.
        Tev::Data::ScopedOptionInhibitor writable(&data, Tev::Data::ScopedOptionInhibitor::ReadOnly);
        data.fragmentShader = QUrl(shader);
    }
    return std::make_shared<UserWorkflow>(data, UserWorkflow::Policies());
}

TEST(UserWorkflowInfo, ShowsTheShaderAndAnnouncesEverySet)
{
    RenderableTest::registerAll();
    QQUserWorkflowInfo info;
    EXPECT_EQ(info.fragmentShaderPath(), QUrl());
    // Both signals write into one list, so their relative order is tested along with their number.
    QStringList signalOrder;
    QObject::connect(&info, &QQUserWorkflowInfo::userWorkflowChanged, [&] { signalOrder.append("workflow"); });
    QObject::connect(&info, &QQUserWorkflowInfo::fragmentShaderPathChanged, [&] { signalOrder.append("shader"); });

    const UserWorkflowSPtr workflow = workflowWithShader("qrc:/shaders/PBRShaderSpecGloss.frag");
    info.setUserWorkflow(workflow);
    // Setting the same workflow again still sends both signals; there is no check for an unchanged
    // value. Listeners therefore must not take a signal as proof of a difference.
    info.setUserWorkflow(workflow);
    EXPECT_EQ(signalOrder, QStringList({"workflow", "shader", "workflow", "shader"}));
    EXPECT_EQ(info.userWorkflow(), workflow);
    EXPECT_EQ(info.fragmentShaderPath(), QUrl("qrc:/shaders/PBRShaderSpecGloss.frag"));

    // Clearing the workflow counts as a set too: three calls with two signals each make six
    // entries.
    info.setUserWorkflow(nullptr);
    EXPECT_EQ(info.fragmentShaderPath(), QUrl());
    EXPECT_EQ(signalOrder.size(), 6);
}

class CacheServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        m_folder = m_root.filePath("renderCache");
        // The setting is a getter and a setter over m_folder, so a move made by the controller
        // shows up in the fixture's own field and the tests can read it there.
        m_controller = std::make_unique<RenderableCacheController>(RenderableCacheFolderSetting{
            [this] { return m_folder; }, [this](const QString& path) { m_folder = path; }});
        setRenderableCacheController(m_controller.get());
        // QFile creates no directories, so the cache folder has to exist once the controller is in
        // place. The two files give the tests something to lose.
        writeFile(QDir(m_folder).filePath("a_baseColor_sRGB.tif"));
        writeFile(QDir(m_folder).filePath("a.lock"));
    }
    // The global controller pointer does not own its target, so it is cleared here, before the
    // fixture destroys m_controller.
    void TearDown() override { setRenderableCacheController(nullptr); }

    static void writeFile(const QString& path)
    {
        QFile file(path);
        // A failed assertion leaves only this helper, and the test goes on with the failure
        // recorded.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }

    // Declared first and so destroyed last: the directory tree is removed after the controller is
    // gone.
    QTemporaryDir m_root;
    QString m_folder;
    std::unique_ptr<RenderableCacheController> m_controller;
};

TEST_F(CacheServiceTest, TheServiceShowsClearsPurgesAndMovesTheFolder)
{
    Tev::Settings::QQRenderableCacheService service;
    EXPECT_EQ(service.cacheFolderPath(), m_folder);

    // Kept as a copy, because m_folder changes as soon as the cache moves.
    const QString original = m_folder;
    service.resetCacheFolder(original);
    EXPECT_EQ(QDir(original).entryList(QDir::Files).size(), 2) << "the current folder stays as it is";

    // Clearing removes the files but keeps the folder, whereas purging further down removes the
    // folder itself.
    service.clear();
    EXPECT_TRUE(QDir(original).exists());
    EXPECT_TRUE(QDir(original).entryList(QDir::Files).isEmpty());

    writeFile(QDir(original).filePath("b_normal_.tif"));
    // The parent "moved" does not exist yet, so the move has to create the whole path. The old
    // folder must disappear although a file was just written into it.
    const QString moved = m_root.filePath("moved/cache");
    service.resetCacheFolder(moved);
    EXPECT_EQ(service.cacheFolderPath(), moved);
    EXPECT_FALSE(QDir(original).exists());
    EXPECT_TRUE(QDir(moved).exists());

    service.purge();
    EXPECT_FALSE(QDir(moved).exists());

    // The service was built while a controller was set, so an empty path here shows that it looks
    // the controller up on each call and keeps no pointer of its own.
    setRenderableCacheController(nullptr);
    EXPECT_EQ(service.cacheFolderPath(), "");
    service.resetCacheFolder(original);
    service.clear();
    EXPECT_EQ(m_folder, moved) << "without a controller nothing changes";
}

TEST_F(CacheServiceTest, AQmlFileReadsTheViewsAndDrivesTheCache)
{
    // The types have to be registered before the engine loads the file, or its imports and
    // property types would not resolve.
    RenderableTest::registerAll();
    registerRenderableQmlTypes();
    registerSurfaceMetaTypes();
    CrucSurfaceView normal(cpuSurface(PF_RGB16, NormalUsage, 16, 8));
    CrucSurfaceView baseColor(cpuSurface(PF_RGB8, BaseColorUsage));
    OrderedCrucSurfaceViewList views(&CrucSurfaceView::lessThan);
    views.setObjects({&normal, &baseColor});

    // Declared after the views and the list, so the engine and the objects it created are
    // destroyed while the context properties still point to living objects.
    QQmlEngine engine;
    // Set before create(), since the bindings of the file are first evaluated while the object is
    // being built.
    engine.rootContext()->setContextProperty("views", &views);
    engine.rootContext()->setContextProperty("normalView", &normal);
    QQmlComponent component(&engine,
                            QUrl::fromLocalFile(QStringLiteral(TEV_TEST_DATA_DIR "/renderablebase/qml/RenderableViews.qml")));
    // create() returns null when the file has errors, and the component then holds the messages
    // that the next check prints.
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    ASSERT_NE(qobject_cast<Tev::Settings::QQRenderableCacheService*>(root.get()), nullptr);

    EXPECT_EQ(root->property("normalUsage").toString(), "normal");
    EXPECT_EQ(root->property("normalBaseUsage").toInt(), 7);
    EXPECT_EQ(root->property("normalDisplayName").toString(), "Normal");
    EXPECT_EQ(root->property("normalLine").toString(), "16 x 8 RGB 16-bits integers");
    EXPECT_EQ(root->property("normalTexture").toInt(), -1);
    EXPECT_FALSE(root->property("normalGrey").toBool());
    // Base colour sorts into row 0, so normal is in row 1 although it was passed first.
    EXPECT_EQ(root->property("normalRow").toInt(), 1);
    EXPECT_EQ(root->property("missingRow").toInt(), -1);
    EXPECT_EQ(root->property("comboWidget").toInt(), 5);
    EXPECT_EQ(root->property("imageType").toInt(), 8);

    // The workflow item of the file follows a workflow set from outside.
    auto* workflowInfo = root->findChild<QQUserWorkflowInfo*>("workflowInfo");
    ASSERT_NE(workflowInfo, nullptr);
    EXPECT_EQ(root->property("workflowShader").toUrl(), QUrl());
    // The shader is read back at once, without an event loop, so the binding has to update
    // directly on the change signal.
    workflowInfo->setUserWorkflow(workflowWithShader("qrc:/shaders/Custom.frag"));
    EXPECT_EQ(root->property("workflowShader").toUrl(), QUrl("qrc:/shaders/Custom.frag"));

    const QString moved = m_root.filePath("fromQml");
    // Functions written in QML take their arguments as QVariant, so the path has to be wrapped in
    // one for the call to find its target.
    ASSERT_TRUE(QMetaObject::invokeMethod(root.get(), "moveCache", Q_ARG(QVariant, moved)));
    EXPECT_EQ(root->property("folderBefore").toString(), m_root.filePath("renderCache"));
    EXPECT_EQ(root->property("folderAfter").toString(), moved);
    EXPECT_TRUE(QDir(moved).exists());
}

} // namespace
