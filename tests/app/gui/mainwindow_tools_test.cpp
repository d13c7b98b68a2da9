// The main window's tools, through the real window the application object
// loads: archives sent by a launcher over the live link, the 2D view's
// clone-patch and transform tools driven by the mouse, the view that keeps
// its last image while it changes size, and the debug window and menu of
// debug builds. These cases join the window's suite after its earlier cases
// (the project, the brick photograph's stack in Create) and before the
// reloads that end the program.
#include "gui/GUIApp.h"
#include "application/App.h"

#include "assetutils/AssetUtils.h"
#include "debug/QQDebugUtils.h"
#include "qmlhost/GUI.h"
#include "settings/UserSettingsController.h"
#include "settings/UserSettingsView.h"
#include "shell/QQStackDocument.h"
#include "viewer2d/QQBrushWidget.h"

#include "filters/FiltersLogger.h"
#include "ViewsDrop.h"
#include "support/HangBound.h"
#include "support/LogCapture.h"

#include "assets/AssetDatabaseService.h"
#include "assets/collections/CollectionAsset.h"
#include "renderablebase/workflows/UserWorkflow.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlExpression>
#include <QQuickItem>
#include <QPixmap>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QScreen>
#include <QTest>
#include <QUrl>
#include <QVector2D>
#include <QVector4D>
#include <Qt3DRender/QAbstractTexture>
#include <Qt3DRender/QCullFace>
#include <Qt3DRender/QEffect>
#include <Qt3DRender/QMaterial>
#include <Qt3DRender/QParameter>
#include <Qt3DRender/QRenderPass>
#include <Qt3DRender/QTechnique>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using Tev::CrucGUI::GUIApp;

namespace {

GUIApp& app()
{
    return *static_cast<GUIApp*>(QCoreApplication::instance());
}

QQuickWindow* window()
{
    return app().gui()->rootWindow();
}

QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

QObject* named(const QString& name)
{
    QObject* found = window()->findChild<QObject*>(name);
    return found ? found : findItem(window()->contentItem(), name);
}

QQuickItem* item(const QString& name)
{
    return qobject_cast<QQuickItem*>(named(name));
}

// Polls the event loop until the condition holds.
bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > Tev::Test::hangBound(timeoutMs))
            return false;
        QTest::qWait(20);
    }
    return true;
}

QPoint centreOf(QQuickItem* target)
{
    return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
}

void click(QQuickItem* target)
{
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(target->isVisible()) << target->objectName().toStdString();
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centreOf(target));
}

QVariant evaluate(const QString& expression)
{
    QQmlExpression qml(qmlContext(window()), window(), expression);
    const QVariant value = qml.evaluate();
    EXPECT_FALSE(qml.hasError()) << qml.error().toString().toStdString();
    return value;
}

int currentLab()
{
    return named(QStringLiteral("labManager"))->property("currentLab").toInt();
}

// The QML engine's warnings about the documents while the object lives.
class QmlWarnings {
public:
    QmlWarnings()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&QmlWarnings::record);
    }
    ~QmlWarnings()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList list() const { return m_warnings; }

private:
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type != QtDebugMsg && type != QtInfoMsg && message.contains(QLatin1String(".qml:")))
            s_current->m_warnings << message;
        if (s_current->m_previous)
            s_current->m_previous(type, context, message);
    }
    static QmlWarnings* s_current;
    QtMessageHandler m_previous = nullptr;
    QStringList m_warnings;
};
QmlWarnings* QmlWarnings::s_current = nullptr;

} // namespace

// A launcher on the same machine joins the live link as a second process and
// sends the local paths of two cooked archives; their materials join the
// launcher collection of the library, and the item's log shows the last URL.
TEST(MainWindow, ArchivesALauncherSendsOverTheLiveLinkJoinTheLauncherCollection)
{
    QmlWarnings warnings;
    QObject* link = named(QStringLiteral("launcherLink"));
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->property("listen").toBool());

    auto* service = Tev::Assets::AssetDatabaseService::instance();
    auto* collection = qobject_cast<Tev::Assets::CollectionAsset*>(
        service->getAsset(Tev::CrucGUI::AssetUtils::getVendamatLauncherCollectionRef()));
    ASSERT_NE(collection, nullptr);
    const int before = collection->assetCount();

    // Outside the shipped content, one under a folder with a non-ASCII name.
    QTemporaryDir folder;
    const QDir materials(QDir(Tev::AppUtils::App::applicationAssetsPath()).filePath(QStringLiteral("Materials/Basics")));
    const QString planks = folder.filePath(QStringLiteral("planks.vgrar"));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Métal brossé")));
    const QString metal = folder.filePath(QStringLiteral("Métal brossé/brushed_metal.vgrar"));
    ASSERT_TRUE(QFile::copy(materials.filePath(QStringLiteral("planks.vgrar")), planks));
    ASSERT_TRUE(QFile::copy(materials.filePath(QStringLiteral("brushed_metal.vgrar")), metal));

    QProcess launcher;
    launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    launcher.start(QStringLiteral(LAUNCHER_SENDER_PATH), {QStringLiteral("Sorbex launcher"), planks, metal});
    ASSERT_TRUE(launcher.waitForStarted());
    EXPECT_TRUE(waitFor([&] { return collection->assetCount() == before + 2; }, 120000))
        << collection->assetCount() << " materials; the launcher said: " << launcher.readAllStandardOutput().toStdString();
    QStringList names;
    for (const Tev::Assets::AssetReference* member : collection->collectionAssetAssets) {
        const Tev::Assets::Asset* asset = service->getAsset(member);
        names << (asset ? asset->name.value() : QString());
    }
    EXPECT_TRUE(names.contains(QStringLiteral("Planks"))) << names.join(", ").toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Brushed Metal"))) << names.join(", ").toStdString();
    EXPECT_EQ(link->property("debugLog").toStringList(),
              (QStringList{QStringLiteral("Got URLs from Sorbex launcher:"), QUrl::fromLocalFile(metal).toString()}));

    launcher.closeWriteChannel();
    EXPECT_TRUE(launcher.waitForFinished(30000));
    EXPECT_EQ(launcher.exitCode(), 0);
    EXPECT_EQ(warnings.list(), QStringList());
}

namespace {

// The 2D view's texture tool item, once shown.
QQuickItem* textureTool()
{
    return item(QStringLiteral("viewer2D"))->property("textureToolItem").value<QQuickItem*>();
}

// A window position at (u, v) of the texture's central tile in the 2D view.
QPoint tilePoint(double u, double v)
{
    QQuickItem* viewer = item(QStringLiteral("textureViewer2D"));
    const double scale = viewer->property("textureScale").toDouble();
    const QVector2D offset = viewer->property("offset").value<QVector2D>();
    const double x = (viewer->width() - scale) / 2 + offset.x() + u * scale;
    const double y = (viewer->height() - scale) / 2 + offset.y() + v * scale;
    return viewer->mapToScene(QPointF(x, y)).toPoint();
}

// The window as the display shows it, once two looks in a row agree. Not
// QQuickWindow::grabWindow: it renders a frame that is never swapped, and on
// the software renderer the render thread then keeps the process's OpenGL
// gate, which every other thread waits for (the program never grabs).
QImage grabWindow()
{
    QScreen* screen = window()->screen();
    QImage shown = screen->grabWindow(window()->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    for (int look = 0; look < 50; ++look) {
        QTest::qWait(50);
        QImage again = screen->grabWindow(window()->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        if (again == shown)
            break;
        shown = std::move(again);
    }
    return shown;
}

// The share of pixels of the rectangle that differ by more than the
// tolerance on some channel.
double changedShare(const QImage& a, const QImage& b, const QRect& area, int tolerance = 12)
{
    int changed = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance
                || std::abs(qBlue(p) - qBlue(q)) > tolerance)
                ++changed;
        }
    return double(changed) / double(area.width() * area.height());
}

// The lines of a log, one an indented line, for a failure's message.
std::string joinedLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += "\n  " + line;
    return text;
}

bool stackComputing()
{
    return named(QStringLiteral("stackDocument"))->property("isComputing").toBool();
}

// In Create, the window active and LAYERS open, as a user starts an edit of
// the stack.
void openLayersInCreate()
{
    ASSERT_EQ(currentLab(), 1);
    window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window(), 30000));
    if (item(QStringLiteral("rightPanel"))->property("openPanel").toString() != QLatin1String("LAYERS"))
        click(item(QStringLiteral("toolbarButton_LAYERS")));
    ASSERT_TRUE(waitFor([] { return item(QStringLiteral("layerList")); }, 60000));
}

// A click on the layer's row, away from its buttons, unless it is selected.
void selectLayer(QQuickItem* layer)
{
    if (!layer->property("selected").toBool())
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier,
                          layer->mapToScene(QPointF(layer->width() - 20, layer->height() / 2)).toPoint());
}

} // namespace

// In Create, the fill filter on top of the photograph's stack offers its
// clone-patch tool. With it, a Ctrl+click places the source and clears the
// mask, a stroke paints the target mask where the mouse went: the 2D view
// shows the stroke there over the texture, and the layer is computed again.
TEST(MainWindow, ABrushStrokeOfTheClonePatchToolChangesTheTextureOfThe2DView)
{
    QmlWarnings warnings;
    Tev::Test::LogCapture filtersLog(Tev::Filters::filtersLogger());
    ASSERT_NO_FATAL_FAILURE(openLayersInCreate());
    if (item(QStringLiteral("leftPanel"))->property("openPanel").toString() != QLatin1String("FILTERS"))
        click(item(QStringLiteral("toolbarButton_FILTERS")));
    ASSERT_TRUE(waitFor([] { return item(QStringLiteral("category_Material")); }, 60000));
    click(item(QStringLiteral("category_Material")));
    QQuickItem* filter = nullptr;
    ASSERT_TRUE(waitFor([&] { return (filter = item(QStringLiteral("assetThumbnail_Material Lumarest"))); }, 60000));
    QTest::mouseDClick(window(), Qt::LeftButton, Qt::NoModifier, centreOf(filter));
    QQuickItem* layer = nullptr;
    ASSERT_TRUE(waitFor([&] { return (layer = item(QStringLiteral("layer_Material Lumarest"))); }, 30000));
    ASSERT_TRUE(waitFor([] { return !stackComputing(); }, 300000));

    // Until a mask is painted the fill gives the stack's channels back as
    // they are, says so in LAYERS and logs nothing above the info level.
    selectLayer(layer);
    QQuickItem* reason = nullptr;
    ASSERT_TRUE(waitFor([&] { return (reason = item(QStringLiteral("layerUnavailableReason"))) && reason->isVisible(); },
                        60000));
    EXPECT_EQ(reason->property("text").toString(),
              QStringLiteral("Material Lumarest waits for a mask: its input passes through unchanged until you paint "
                             "the area to fill with the clone-patch tool."));
    for (const auto& line : filtersLog.lines())
        EXPECT_LT(line.severity, 1) << line.tag << ": " << line.message;
    filtersLog.clear();

    // The tool is offered for the selected fill layer only.
    QQuickItem* toolButton = nullptr;
    ASSERT_TRUE(waitFor([&] { return (toolButton = item(QStringLiteral("clonePatchToolButton"))) && toolButton->isVisible(); },
                        60000));
    EXPECT_FALSE(item(QStringLiteral("transformToolButton"))->isVisible());
    // The 2D view alone, at the default zoom: the whole tile shows.
    click(item(QStringLiteral("viewPhaseButton_1")));
    ASSERT_TRUE(waitFor([] { return item(QStringLiteral("textureViewer2D"))->isVisible(); }, 60000));
    // The photograph's own channel, whose bricks show under the tool.
    item(QStringLiteral("viewer2D"))->setProperty("channel", QStringLiteral("scan1"));
    ASSERT_TRUE(waitFor(
        [] {
            QObject* shown = item(QStringLiteral("viewer2D"))->property("shownView").value<QObject*>();
            return shown && shown->property("resolvedUsage").toString() == QLatin1String("scan1");
        },
        60000));
    click(toolButton);
    ASSERT_TRUE(waitFor([] { return textureTool() && textureTool()->objectName() == QLatin1String("clonePatchTool"); },
                        60000));
    QObject* clonePatch = textureTool()->property("toolData").value<QObject*>();
    ASSERT_NE(clonePatch, nullptr);
    QQuickItem* brush = item(QStringLiteral("brushWidget"));
    ASSERT_NE(brush, nullptr);
    // The new mask reaches the GPU, then the brush paints into it.
    ASSERT_TRUE(waitFor([&] { return brush->property("texture").isValid(); }, 30000));
    EXPECT_FALSE(clonePatch->property("hasSourcePosition").toBool());
    EXPECT_NEAR(brush->opacity(), 0.2, 1e-6);

    // A stroke before the source is placed paints nothing. The brush paints
    // on the render thread and says so there: its updates are counted on
    // this one, through a queued connection.
    auto* brushWidget = qobject_cast<Tev::CrucGUI::QQBrushWidget*>(brush);
    ASSERT_NE(brushWidget, nullptr);
    QObject updatesContext;
    int updates = 0;
    QObject::connect(brushWidget, &Tev::CrucGUI::QQBrushWidget::textureContentUpdated, &updatesContext,
                     [&updates] { ++updates; }, Qt::QueuedConnection);
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, tilePoint(0.1, 0.1));
    QTest::mouseMove(window(), tilePoint(0.2, 0.1));
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, tilePoint(0.2, 0.1));
    EXPECT_FALSE(clonePatch->property("hasTargetPosition").toBool());

    QTest::mouseClick(window(), Qt::LeftButton, Qt::ControlModifier, tilePoint(0.6, 0.6));
    ASSERT_TRUE(clonePatch->property("hasSourcePosition").toBool());
    const QVector2D source = clonePatch->property("sourcePosition").value<QVector2D>();
    EXPECT_NEAR(source.x(), 0.6, 0.01);
    EXPECT_NEAR(source.y(), 0.6, 0.01);
    ASSERT_TRUE(waitFor([&] { return updates > 0; }, 60000)) << "the mask was not cleared";

    // The stroke: a horizontal line near the top-left, in steps.
    const QImage cleared = grabWindow();
    const auto computations = [&] {
        int count = 0;
        for (const std::string& line : filtersLog.messages())
            count += line == "Launching new PatchMatch computation." ? 1 : 0;
        return count;
    };
    const int computationsBefore = computations();
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, tilePoint(0.08, 0.12));
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(window(), tilePoint(0.08 + 0.014 * step, 0.12));
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, tilePoint(0.22, 0.12));
    ASSERT_TRUE(waitFor([&] { return clonePatch->property("hasTargetPosition").toBool(); }, 60000));
    const QVector2D target = clonePatch->property("targetPosition").value<QVector2D>();
    EXPECT_NEAR(target.x(), 0.08, 0.01);
    EXPECT_NEAR(target.y(), 0.12, 0.01);

    // The mask holds the stroke where the mouse went, and black away from it.
    // It is saved until the saved mask holds the stroke: an update left from
    // clearing it may come after the stroke's moves, before its painting.
    QTemporaryDir saved;
    const QString maskFile = saved.filePath(QStringLiteral("mask.png"));
    QImage mask;
    // GL textures keep their rows bottom up: look for the stroke both ways.
    const auto maskAt = [&](double u, double v, bool flipped) {
        return qRed(mask.pixel(int(u * 1024), int((flipped ? 1 - v : v) * 1024)));
    };
    bool flipped = false;
    const auto strokeSaved = [&] {
        QFile::remove(maskFile);
        QMetaObject::invokeMethod(brush, "saveToFile", Q_ARG(QString, QUrl::fromLocalFile(maskFile).toString()));
        // The file is written on the render thread: read once it is whole.
        if (!waitFor([&] { return QImage(maskFile).size() == QSize(1024, 1024); }, 60000))
            return false;
        mask = QImage(maskFile);
        flipped = maskAt(0.15, 0.12, true) > maskAt(0.15, 0.12, false);
        return maskAt(0.15, 0.12, flipped) > 200;
    };
    ASSERT_TRUE(waitFor(strokeSaved, 30000)) << "the saved mask never held the stroke";
    ASSERT_EQ(mask.size(), QSize(1024, 1024));
    EXPECT_GT(maskAt(0.15, 0.12, flipped), 200);
    EXPECT_GT(maskAt(0.1, 0.12, flipped), 200);
    EXPECT_LT(maskAt(0.15, 0.3, flipped), 20);
    EXPECT_LT(maskAt(0.6, 0.6, flipped), 20);
    EXPECT_LT(maskAt(0.9, 0.12, flipped), 20);

    // The 2D view shows the stroke over the texture where the mouse went, and
    // the same picture away from it; the layer is computed again with the mask.
    const QRect stroke(tilePoint(0.09, 0.1), tilePoint(0.21, 0.14));
    const QRect away(tilePoint(0.5, 0.4), tilePoint(0.9, 0.95));
    QImage after;
    EXPECT_TRUE(waitFor(
        [&] {
            after = grabWindow();
            return changedShare(cleared, after, stroke) > 0.9;
        },
        60000))
        << "changed " << changedShare(cleared, after, stroke);
    EXPECT_LT(changedShare(cleared, after, away), 0.01);
    // The stroke's computation starts once the one the cleared mask started
    // has ended (the stroke's requests share no handle with the cancelled ones).
    // What the fill said tells a stroke it never got from one whose mask it
    // read back without the stroke ("No mask is painted yet").
    EXPECT_TRUE(waitFor([&] { return computations() > computationsBefore; }, 240000))
        << "the fill logged:" << joinedLines(filtersLog.messages());
    // A painted area: the layer no longer waits.
    EXPECT_TRUE(waitFor([&] { return !reason->isVisible(); }, 60000)) << reason->property("text").toString().toStdString();
    EXPECT_EQ(warnings.list(), QStringList());
    ASSERT_TRUE(waitFor([] { return !stackComputing(); }, 240000));
}

// RESOURCES undocked into its own window: its cells ask the main window's
// thumbnail generator, and a material added there that has no picture yet
// is asked for.
TEST(MainWindow, TheUndockedResourcesWindowsCellsAskTheThumbnailGenerator)
{
    QmlWarnings warnings;
    window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window(), 30000));
    if (item(QStringLiteral("leftPanel"))->property("openPanel").toString() != QLatin1String("RESOURCES"))
        click(item(QStringLiteral("toolbarButton_RESOURCES")));
    QQuickItem* undock = nullptr;
    // The docked panel's button (the window's own panel has one too, hidden).
    ASSERT_TRUE(waitFor(
        [&] {
            return (undock = findItem(item(QStringLiteral("leftPanel")), QStringLiteral("undockButton")))
                   && undock->isVisible();
        },
        60000));
    click(undock);
    auto* resources = qobject_cast<QQuickWindow*>(evaluate(QStringLiteral("resourcesWindow")).value<QObject*>());
    ASSERT_NE(resources, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(resources, 30000));

    // A copy of a shipped archive is a material of its own, never shown yet.
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("undocked_planks.vgrar"));
    ASSERT_TRUE(QFile::copy(QDir(Tev::AppUtils::App::applicationAssetsPath())
                                .filePath(QStringLiteral("Materials/Basics/planks.vgrar")),
                            copy));
    evaluate(QStringLiteral("resourcesWindow.panel.currentCollectionRef = resourcesWindow.panel.libraryRootRef"));
    QVariant added;
    {
        QQmlExpression expression(qmlContext(window()), window(),
                                  QStringLiteral("resourcesWindow.panel.addUrls([\"%1\"])")
                                      .arg(QUrl::fromLocalFile(copy).toString()));
        added = expression.evaluate();
        ASSERT_FALSE(expression.hasError()) << expression.error().toString().toStdString();
    }
    ASSERT_EQ(added.toInt(), 1);

    // The window's cells reach the main window's generator, and the new
    // material's cell has asked it for a picture.
    QObject* generator = evaluate(QStringLiteral("mainWindow.thumbnailGenerator")).value<QObject*>();
    ASSERT_NE(generator, nullptr);
    EXPECT_EQ(evaluate(QStringLiteral("resourcesWindow.thumbnailGenerator")).value<QObject*>(), generator);
    QQuickItem* planks = nullptr;
    ASSERT_TRUE(waitFor([&] { return (planks = findItem(resources->contentItem(), QStringLiteral("assetThumbnail_Planks"))); },
                        30000));
    // Asked, or already answered.
    EXPECT_TRUE(waitFor(
        [&] {
            return planks->property("generator").value<QObject*>() == generator
                   && (planks->property("askedGenerator").value<QObject*>() == generator
                       || !planks->property("needsThumbnail").toBool());
        },
        30000))
        << "the cell asked nothing";

    resources->close();
    EXPECT_TRUE(waitFor([] { return !evaluate(QStringLiteral("mainWindow.resourcesUndocked")).toBool(); }, 60000));
    EXPECT_EQ(warnings.list(), QStringList());
}

// The transform tool over the 2D view edits the transformation it is given:
// a drag of the frame moves it, "+90°" turns it about its centre, "Reset
// transformation" puts the frame back on the tile. The transformation here
// is a QML object with the two properties the layer's view has.
TEST(MainWindow, TheTransformToolWritesTheFrameTheMouseMovesIntoTheTransformation)
{
    QmlWarnings warnings;
    QQmlComponent component(app().gui()->engine());
    component.setData("import QtQuick 2.15\nQtObject {\n"
                      "    property vector4d matrix: Qt.vector4d(1, 0, 0, 1)\n"
                      "    property vector2d offset: Qt.vector2d(0, 0)\n}\n",
                      QUrl());
    std::unique_ptr<QObject> transformation(component.create());
    ASSERT_NE(transformation, nullptr) << component.errorString().toStdString();
    QQuickItem* viewer = item(QStringLiteral("viewer2D"));
    click(item(QStringLiteral("viewPhaseButton_1")));
    ASSERT_TRUE(waitFor([] { return item(QStringLiteral("textureViewer2D"))->isVisible(); }, 60000));
    QMetaObject::invokeMethod(viewer, "showTextureTool", Q_ARG(QVariant, QStringLiteral("transform")),
                              Q_ARG(QVariant, QVariant::fromValue(transformation.get())));
    ASSERT_TRUE(waitFor([] { return textureTool() && textureTool()->objectName() == QLatin1String("transformTool"); },
                        60000));
    const double scale = item(QStringLiteral("textureViewer2D"))->property("textureScale").toDouble();
    const auto matrix = [&] { return transformation->property("matrix").value<QVector4D>(); };
    const auto offset = [&] { return transformation->property("offset").value<QVector2D>(); };

    // The identity puts the frame's centre on the tile's corner; a drag from
    // inside the frame moves it by the drag, in tiles.
    const QPoint from = tilePoint(0.2, 0.25);
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 5; ++step)
        QTest::mouseMove(window(), from + QPoint(10 * step, 5 * step));
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, from + QPoint(50, 25));
    EXPECT_NEAR(offset().x(), 50 / scale, 0.005);
    EXPECT_NEAR(offset().y(), 25 / scale, 0.005);
    EXPECT_EQ(matrix(), QVector4D(1, 0, 0, 1));

    click(item(QStringLiteral("rotatePlus90Button")));
    EXPECT_NEAR(matrix().x(), 0, 1e-4);
    EXPECT_NEAR(matrix().y(), 1, 1e-4);
    EXPECT_NEAR(matrix().z(), -1, 1e-4);
    EXPECT_NEAR(matrix().w(), 0, 1e-4);
    EXPECT_NEAR(offset().x(), 50 / scale, 0.005) << "the frame turned about another point than its centre";
    EXPECT_NEAR(offset().y(), 25 / scale, 0.005);

    click(item(QStringLiteral("resetTransformationButton")));
    EXPECT_EQ(matrix(), QVector4D(1, 0, 0, 1));
    EXPECT_EQ(offset(), QVector2D(0.5f, 0.5f));
    // Outside debug builds the tool does not offer the inverted transformation.
    EXPECT_FALSE(item(QStringLiteral("invertedTransformationBox"))->isVisible());
    QMetaObject::invokeMethod(viewer, "clearTextureTool");
    EXPECT_EQ(textureTool(), nullptr);
    click(item(QStringLiteral("viewPhaseButton_0")));
    EXPECT_EQ(warnings.list(), QStringList());
}

namespace {

// Enter, move and drop of a file over the middle of the views, as the window
// system sends them; whether the drop was taken.
bool dropOnTheViews(const QString& path)
{
    return GuiTest::dropUrlsOn(window(), item(QStringLiteral("viewArea")), {QUrl::fromLocalFile(path)});
}

} // namespace

// A filter with a matrix and an offset on the stack offers the transform
// tool: a drag of its frame in the 2D view writes the layer's offset, the
// matrix staying, and the stack is evaluated again with it.
TEST(MainWindow, TheTransformToolDragsTheFrameOfALayersTransformation)
{
    QmlWarnings warnings;
    ASSERT_NO_FATAL_FAILURE(openLayersInCreate());
    // In Create an archive dropped on the views goes on top of the stack.
    ASSERT_TRUE(dropOnTheViews(QStringLiteral(TEV_TRANSFORMED_FILTER)));
    QQuickItem* layer = nullptr;
    ASSERT_TRUE(waitFor([&] { return (layer = item(QStringLiteral("layer_Transformed Material"))); }, 30000));
    ASSERT_TRUE(waitFor([] { return !stackComputing(); }, 300000));
    selectLayer(layer);
    QQuickItem* toolButton = nullptr;
    ASSERT_TRUE(waitFor([&] { return (toolButton = item(QStringLiteral("transformToolButton"))) && toolButton->isVisible(); },
                        60000));
    EXPECT_FALSE(item(QStringLiteral("clonePatchToolButton"))->isVisible());
    click(item(QStringLiteral("viewPhaseButton_1")));
    ASSERT_TRUE(waitFor([] { return item(QStringLiteral("textureViewer2D"))->isVisible(); }, 60000));
    click(toolButton);
    ASSERT_TRUE(waitFor([] { return textureTool() && textureTool()->objectName() == QLatin1String("transformTool"); },
                        60000));
    // The layer's view goes when the layer's preset does (deselected, or
    // made anew): the tool is withdrawn with it.
    QPointer<QObject> transformation = textureTool()->property("toolData").value<QObject*>();
    ASSERT_NE(transformation, nullptr);
    const auto matrix = [&] { return transformation->property("matrix").value<QVector4D>(); };
    const auto offset = [&] { return transformation->property("offset").value<QVector2D>(); };
    // The filter's defaults: the frame on the tile.
    EXPECT_TRUE(waitFor([&] { return !transformation || offset() == QVector2D(0.5f, 0.5f); }, 30000));
    ASSERT_FALSE(transformation.isNull()) << "the tool was withdrawn; the layer is "
                                          << (layer->property("selected").toBool() ? "selected" : "not selected");
    ASSERT_EQ(matrix(), QVector4D(1, 0, 0, 1));
    ASSERT_EQ(offset(), QVector2D(0.5f, 0.5f));

    // The evaluations the stack starts from here on.
    auto* document = qobject_cast<Tev::CrucGUI::QQStackDocument*>(named(QStringLiteral("stackDocument")));
    ASSERT_NE(document, nullptr);
    QObject evaluationsContext;
    int evaluations = 0;
    QObject::connect(document, &Tev::CrucGUI::QQStackDocument::isComputingChanged, &evaluationsContext,
                     [document, &evaluations] { evaluations += document->isComputing() ? 1 : 0; });

    const double scale = item(QStringLiteral("textureViewer2D"))->property("textureScale").toDouble();
    const QPoint from = tilePoint(0.4, 0.45);
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 5; ++step)
        QTest::mouseMove(window(), from + QPoint(10 * step, 5 * step));
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, from + QPoint(50, 25));
    EXPECT_NEAR(offset().x(), 0.5 + 50 / scale, 0.005);
    EXPECT_NEAR(offset().y(), 0.5 + 25 / scale, 0.005);
    EXPECT_EQ(matrix(), QVector4D(1, 0, 0, 1));
    EXPECT_TRUE(waitFor([&] { return evaluations > 0; }, 30000)) << "the moved frame was not evaluated";

    QMetaObject::invokeMethod(item(QStringLiteral("viewer2D")), "clearTextureTool");
    click(item(QStringLiteral("viewPhaseButton_0")));
    // The stack as the later cases expect it: without the layer.
    ASSERT_TRUE(waitFor([] { return !stackComputing(); }, 240000));
    click(item(QStringLiteral("deleteLayerButton")));
    EXPECT_TRUE(waitFor([] { return !item(QStringLiteral("layer_Transformed Material")); }, 60000));
    EXPECT_EQ(warnings.list(), QStringList());
    ASSERT_TRUE(waitFor([] { return !stackComputing(); }, 240000));
}

// The resize sequence steps on the 3D view's frames, and the window's
// thumbnail generator renders on the same thread: under load a frame can wait
// seconds for a thumbnail beside it.
constexpr int kResizeSettledMs = 60000;

// When the 3D view's place changes size, its last image stands in for it,
// with shadows off, until the size has settled; then the view takes the new
// size and shows again, and the image goes.
TEST(MainWindow, The3DViewKeepsItsLastImageWhileItsPlaceChangesSize)
{
    QmlWarnings warnings;
    QQuickItem* container = item(QStringLiteral("viewport3DContainer"));
    QQuickItem* viewer = item(QStringLiteral("viewport3D"));
    QQuickItem* mask = item(QStringLiteral("viewportResizeMask"));
    ASSERT_NE(container, nullptr);
    ASSERT_NE(viewer, nullptr);
    ASSERT_NE(mask, nullptr);
    QObject* resizer = named(QStringLiteral("viewportResizer"));
    ASSERT_NE(resizer, nullptr);
    const auto settled = [&] { return resizer->property("step").toInt() == 0; };
    // The sequence is over once the view shows again at its size and its
    // last image has gone, which is a frame after the size has settled.
    const auto ended = [&] { return settled() && viewer->isVisible() && !mask->isVisible(); };
    const auto shadowsOn = [&] { return viewer->property("nbShadowsPerFrame").toInt() > 0; };
    Tev::Settings::UserSettingsView* settings = Tev::Settings::UserSettingsSingleton::controller()->settings();
    const bool shadowsBefore = settings->shaderShadowsEnabled();
    // A view that has not drawn its first frames yet has no image to stand
    // in for it and follows its container at once: the cases before may
    // have left it hidden, and a loaded machine may not have drawn them yet.
    ASSERT_TRUE(waitFor([&] { return viewer->property("isDisplayReady").toBool(); }, kResizeSettledMs))
        << "the 3D view never drew";
    ASSERT_TRUE(waitFor(ended, kResizeSettledMs));
    // Switching shadows on runs the sequence too: they come once it ends.
    settings->setShaderShadowsEnabled(!shadowsBefore);
    settings->setShaderShadowsEnabled(true);
    EXPECT_FALSE(settled());
    EXPECT_FALSE(shadowsOn());
    ASSERT_TRUE(waitFor(ended, kResizeSettledMs));
    EXPECT_TRUE(shadowsOn());
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_FALSE(mask->isVisible());
    EXPECT_EQ(viewer->width(), container->width());

    // What the user sees, in order, as the view's place halves.
    QStringList seen;
    const auto record = [&] {
        seen << QStringLiteral("view %1, image %2, shadows %3")
                    .arg(viewer->isVisible() ? "shown" : "hidden", mask->isVisible() ? "shown" : "hidden",
                         viewer->property("nbShadowsPerFrame").toInt() > 0 ? "on" : "off");
    };
    const QMetaObject::Connection a = QObject::connect(viewer, &QQuickItem::visibleChanged, record);
    const QMetaObject::Connection b = QObject::connect(mask, &QQuickItem::visibleChanged, record);
    const qreal fullWidth = container->width();
    click(item(QStringLiteral("viewPhaseButton_2")));
    ASSERT_NEAR(container->width(), fullWidth / 2, 1);
    // Until the size settles the view keeps its old size.
    EXPECT_EQ(viewer->width(), fullWidth);
    EXPECT_EQ(viewer->property("nbShadowsPerFrame").toInt(), 0);
    EXPECT_TRUE(waitFor(ended, kResizeSettledMs));
    QObject::disconnect(a);
    QObject::disconnect(b);
    EXPECT_EQ(seen.join(QStringLiteral(" | ")).toStdString(),
              "view shown, image shown, shadows off | view hidden, image shown, shadows off | "
              "view shown, image shown, shadows on | view shown, image hidden, shadows on");
    EXPECT_EQ(viewer->width(), container->width());
    EXPECT_EQ(viewer->height(), container->height());

    click(item(QStringLiteral("viewPhaseButton_0")));
    EXPECT_TRUE(waitFor(ended, kResizeSettledMs));
    EXPECT_EQ(viewer->width(), container->width());
    settings->setShaderShadowsEnabled(shadowsBefore);
    EXPECT_TRUE(waitFor(ended, kResizeSettledMs));
    EXPECT_EQ(warnings.list(), QStringList());
}

namespace {

// The generic material of the view's mesh, and one of its shader parameters.
Qt3DRender::QMaterial* meshMaterial()
{
    for (QQuickItem* child : item(QStringLiteral("viewport3D"))->findChildren<QQuickItem*>()) {
        auto* scene = child->property("entity").value<QObject*>();
        for (auto* material : scene ? scene->findChildren<Qt3DRender::QMaterial*>() : QList<Qt3DRender::QMaterial*>())
            if (material->property("renderingParams").isValid())
                return material;
    }
    return nullptr;
}

QVariant materialParameter(const QString& name)
{
    Qt3DRender::QMaterial* material = meshMaterial();
    for (Qt3DRender::QParameter* parameter : material ? material->parameters() : QVector<Qt3DRender::QParameter*>())
        if (parameter->name() == name)
            return parameter->value();
    return {};
}

// The face culling of the opaque passes of the mesh (the transparent ones
// cull as their pass needs, whatever the setting).
QList<Qt3DRender::QCullFace::CullingMode> opaqueCulling()
{
    QList<Qt3DRender::QCullFace::CullingMode> modes;
    Qt3DRender::QMaterial* material = meshMaterial();
    for (auto* effect : material ? material->findChildren<Qt3DRender::QEffect*>() : QList<Qt3DRender::QEffect*>())
        for (Qt3DRender::QTechnique* technique : effect->techniques())
            if (technique->renderPasses().size() == 3)
                for (Qt3DRender::QRenderPass* pass : technique->renderPasses())
                    for (Qt3DRender::QRenderState* state : pass->renderStates())
                        if (auto* cull = qobject_cast<Qt3DRender::QCullFace*>(state))
                            modes << cull->mode();
    return modes;
}

} // namespace

// The settings of VIEWER SETTINGS that cannot change a closed sphere of even
// opacity, nor a converged frame, reach the 3D view's render states and its
// shadow batch: double-sided faces, mip-maps for opacity and the shadows per
// frame (at most the four shadow maps the view renders a frame: a larger
// batch skipped the environment's rays beyond the fourth; none while
// shadows are off). The viewport scene program shows the others on its
// pixels.
TEST(MainWindow, TheViewerSettingsWithoutAPictureReachThe3DViewsStates)
{
    QmlWarnings warnings;
    Tev::Settings::UserSettingsView* settings = Tev::Settings::UserSettingsSingleton::controller()->settings();
    using Culling = Qt3DRender::QCullFace::CullingMode;
    const Culling back = Qt3DRender::QCullFace::Back;
    const Culling none = Qt3DRender::QCullFace::NoCulling;
    const auto opacityFilter = [] {
        auto* texture = qobject_cast<Qt3DRender::QAbstractTexture*>(materialParameter("opacity_tex").value<QObject*>());
        return texture ? texture->minificationFilter() : Qt3DRender::QAbstractTexture::Nearest;
    };
    ASSERT_FALSE(settings->shaderUseMipmapsForAlpha());
    ASSERT_FALSE(settings->shaderDoubleSidedEnabled());
    EXPECT_EQ(opacityFilter(), Qt3DRender::QAbstractTexture::Linear);
    settings->setShaderUseMipmapsForAlpha(true);
    EXPECT_EQ(opacityFilter(), Qt3DRender::QAbstractTexture::LinearMipMapLinear);
    settings->setShaderUseMipmapsForAlpha(false);
    EXPECT_EQ(opacityFilter(), Qt3DRender::QAbstractTexture::Linear);
    EXPECT_EQ(opaqueCulling(), QList<Culling>({back, back, back}));
    settings->setShaderDoubleSidedEnabled(true);
    EXPECT_EQ(opaqueCulling(), QList<Culling>({none, none, none}));
    settings->setShaderDoubleSidedEnabled(false);
    EXPECT_EQ(opaqueCulling(), QList<Culling>({back, back, back}));

    QQuickItem* viewer = item(QStringLiteral("viewport3D"));
    QObject* resizer = named(QStringLiteral("viewportResizer"));
    const auto settled = [resizer] { return resizer->property("step").toInt() == 0; };
    const bool shadowsBefore = settings->shaderShadowsEnabled();
    const int perFrame = settings->shaderShadowsNumberPerFrame();
    settings->setShaderShadowsEnabled(false);
    ASSERT_TRUE(waitFor(settled, kResizeSettledMs));
    for (const auto& [value, batch] : {std::pair(2, 0), std::pair(16, 0)}) {
        settings->setShaderShadowsNumberPerFrame(value);
        EXPECT_EQ(viewer->property("nbShadowsPerFrame").toInt(), batch) << value;
    }
    settings->setShaderShadowsEnabled(true);
    ASSERT_TRUE(waitFor(settled, kResizeSettledMs));
    for (const auto& [value, batch] : {std::pair(2, 2), std::pair(16, 4), std::pair(4, 4)}) {
        settings->setShaderShadowsNumberPerFrame(value);
        EXPECT_EQ(viewer->property("nbShadowsPerFrame").toInt(), batch) << value;
    }
    settings->setShaderShadowsNumberPerFrame(perFrame);
    settings->setShaderShadowsEnabled(shadowsBefore);
    EXPECT_TRUE(waitFor(settled, kResizeSettledMs));
    EXPECT_EQ(warnings.list(), QStringList());
}

// The window holds one thumbnail generator, out of sight, whose captured
// frames are 512 pixels square, on the session's workflow without the user's
// per-usage overrides; the asset items of the window reach it.
TEST(MainWindow, HoldsOneThumbnailGeneratorOnTheSessionsWorkflow)
{
    const QList<QQuickItem*> generators = window()->findChildren<QQuickItem*>(QStringLiteral("ThumbnailGenerator"));
    ASSERT_EQ(generators.size(), 1);
    QQuickItem* generator = generators.front();
    EXPECT_EQ(evaluate(QStringLiteral("mainWindow.thumbnailGenerator")).value<QObject*>(), generator);
    EXPECT_EQ(generator->position(), QPointF(-30000, -30000));
    EXPECT_EQ(qRound(generator->width() * window()->devicePixelRatio()), 512);
    EXPECT_EQ(qRound(generator->height() * window()->devicePixelRatio()), 512);
    EXPECT_NE(generator->property("viewport").value<QObject*>(), nullptr);

    const auto session = evaluate(QStringLiteral("Session.userWorkflow")).value<Tev::RenderableBase::UserWorkflowSPtr>();
    const auto bound = generator->property("userWorkflow").value<Tev::RenderableBase::UserWorkflowSPtr>();
    ASSERT_TRUE(session && session->data());
    ASSERT_TRUE(bound);
    EXPECT_TRUE(*bound == Tev::RenderableBase::UserWorkflow(*session->data(), {}));
}

// Started with the debug option, the window offers Ctrl+D, which shows and
// hides the debug window with the asset load-locker cache, and Ctrl+Shift+D,
// which opens the debug menu (the debug window, the evaluation graph window,
// a crash on purpose); without it neither key does anything. The transform
// tool then offers its inverted transformation and its centre.
TEST(MainWindow, DebugBuildsOfferTheDebugWindowAndMenu)
{
    QmlWarnings warnings;
    ASSERT_FALSE(Tev::CrucGUI::QQDebugUtils().isDebugBuild());
    window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window(), 30000));
    QTest::keyClick(window(), Qt::Key_D, Qt::ControlModifier);
    QTest::keyClick(window(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(evaluate(QStringLiteral("DebugUtils.showDebug")).toBool());
    EXPECT_EQ(named(QStringLiteral("debugMenuLoader"))->property("item").value<QObject*>(), nullptr);

    // As the application object does for the option, then the window again.
    Tev::CrucGUI::QQDebugUtils::setDebugBuild(true);
    app().reload();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window(), 30000));
    QObject* menu = named(QStringLiteral("debugMenuLoader"))->property("item").value<QObject*>();
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(menu->property("visible").toBool());
    QTest::keyClick(window(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(waitFor([&] { return menu->property("visible").toBool(); }, 60000));
    // The menu's items lie in the window's overlay.
    QQuickItem* scene = window()->contentItem();
    QQuickItem* crash = findItem(scene, QStringLiteral("debugMenu_crash"));
    ASSERT_NE(crash, nullptr);
    EXPECT_EQ(crash->property("text").toString(), QStringLiteral("CRASH !"));
    QQuickItem* show = findItem(scene, QStringLiteral("debugMenu_showDebug"));
    ASSERT_NE(show, nullptr);
    ASSERT_TRUE(waitFor([&] { return show->isVisible() && show->width() > 0; }, 60000));
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centreOf(show));
    EXPECT_TRUE(waitFor([&] { return !menu->property("visible").toBool(); }, 60000));
    EXPECT_TRUE(evaluate(QStringLiteral("DebugUtils.showDebug")).toBool());
    ASSERT_TRUE(waitFor(
        [] {
            auto* shown = named(QStringLiteral("debugWindowLoader"))->property("item").value<QWindow*>();
            return shown && shown->isExposed();
        },
        60000));
    // Ctrl+D hides it, and shows it again.
    window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window(), 30000));
    QTest::keyClick(window(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_FALSE(evaluate(QStringLiteral("DebugUtils.showDebug")).toBool());
    EXPECT_TRUE(waitFor(
        [] { return named(QStringLiteral("debugWindowLoader"))->property("item").value<QObject*>() == nullptr; },
        60000));

    QTest::keyClick(window(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_TRUE(evaluate(QStringLiteral("DebugUtils.showDebug")).toBool());
    QWindow* debugWindow = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            debugWindow = named(QStringLiteral("debugWindowLoader"))->property("item").value<QWindow*>();
            return debugWindow && debugWindow->isExposed();
        },
        60000));
    EXPECT_EQ(debugWindow->objectName(), QStringLiteral("debugWindow"));
    const int cacheSize = Tev::CrucGUI::QQDebugUtils().assetLoadLockerCacheSize();
    QObject* sizeLabel =
        findItem(qobject_cast<QQuickWindow*>(debugWindow)->contentItem(), QStringLiteral("loadLockerCacheSize"));
    ASSERT_NE(sizeLabel, nullptr);
    EXPECT_TRUE(sizeLabel->property("text").toString().contains(QString::number(cacheSize)))
        << sizeLabel->property("text").toString().toStdString();
    // The 3D view shows its frame rate meanwhile.
    EXPECT_TRUE(item(QStringLiteral("viewport3D"))->property("fpsDisplay").toBool());

    // The transform tool shows whether its transformation is inverted.
    {
        QQmlComponent component(app().gui()->engine());
        component.setData("import QtQuick 2.15\nQtObject {\n"
                          "    property vector4d matrix: Qt.vector4d(1, 0, 0, 1)\n"
                          "    property vector2d offset: Qt.vector2d(0, 0)\n}\n",
                          QUrl());
        std::unique_ptr<QObject> transformation(component.create());
        ASSERT_NE(transformation, nullptr) << component.errorString().toStdString();
        QQuickItem* viewer = item(QStringLiteral("viewer2D"));
        click(item(QStringLiteral("viewPhaseButton_1")));
        // The 2D view shows once the reloaded window has rendered the stack.
        ASSERT_TRUE(waitFor([] { return item(QStringLiteral("textureViewer2D"))->isVisible(); }, 30000));
        QMetaObject::invokeMethod(viewer, "showTextureTool", Q_ARG(QVariant, QStringLiteral("transform")),
                                  Q_ARG(QVariant, QVariant::fromValue(transformation.get())));
        ASSERT_TRUE(waitFor([] { return item(QStringLiteral("invertedTransformationBox")); }, 60000));
        const auto offset = [&] { return transformation->property("offset").value<QVector2D>(); };
        // The centre about which the layer's matrix acts is typed in; it is
        // used from the next write of the transformation on, not before.
        const auto type = [](const QString& field, const QString& text) {
            click(item(field));
            QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
            for (const QChar c : text)
                QTest::keyClick(window(), c.toLatin1());
        };
        type(QStringLiteral("sorbexInputCenterXField"), QStringLiteral("0.25"));
        type(QStringLiteral("sorbexInputCenterYField"), QStringLiteral("-0.5"));
        QObject* transformMatrix = textureTool()->property("transformMatrix").value<QObject*>();
        EXPECT_EQ(transformMatrix->property("sorbexInputCenter").value<QVector2D>(), QVector2D(0.25f, -0.5f));
        EXPECT_EQ(offset(), QVector2D(0, 0));
        // The reset frame's centre (0.5, 0.5), measured from the centre.
        click(item(QStringLiteral("resetTransformationButton")));
        EXPECT_EQ(transformation->property("matrix").value<QVector4D>(), QVector4D(1, 0, 0, 1));
        EXPECT_NEAR(offset().x(), 0.25, 1e-5);
        EXPECT_NEAR(offset().y(), 1.0, 1e-5);
        // A quarter turn about the frame's centre keeps that offset; the
        // inverse of the turned map is written with the offset -M^-1 o.
        click(item(QStringLiteral("rotatePlus90Button")));
        EXPECT_NEAR(transformation->property("matrix").value<QVector4D>().z(), -1, 1e-4);
        EXPECT_NEAR(offset().x(), 0.25, 1e-4);
        EXPECT_NEAR(offset().y(), 1.0, 1e-4);
        click(item(QStringLiteral("invertedTransformationBox")));
        const QVector4D inverse = transformation->property("matrix").value<QVector4D>();
        EXPECT_NEAR(inverse.y(), -1, 1e-4);
        EXPECT_NEAR(inverse.z(), 1, 1e-4);
        EXPECT_NEAR(offset().x(), -1.0, 1e-4);
        EXPECT_NEAR(offset().y(), 0.25, 1e-4);
        QMetaObject::invokeMethod(viewer, "clearTextureTool");
        click(item(QStringLiteral("viewPhaseButton_0")));
    }

    // The debug menu opens the evaluation graph window, which holds the
    // temporary tree of the stack LAYERS edits; its graph view stays empty.
    {
        if (item(QStringLiteral("rightPanel"))->property("openPanel").toString() != QLatin1String("LAYERS"))
            click(item(QStringLiteral("toolbarButton_LAYERS")));
        // The brick photograph's stack of the earlier cases.
        ASSERT_GT(evaluate(QStringLiteral("layersPanel().layerCount")).toInt(), 0);
        auto* stackTree = evaluate(QStringLiteral("layersPanel().tree.currentTempTreeRef")).value<QObject*>();
        ASSERT_NE(stackTree, nullptr);
        window()->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window(), 30000));
        QTest::keyClick(window(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(waitFor([&] { return menu->property("visible").toBool(); }, 60000));
        QQuickItem* open = findItem(window()->contentItem(), QStringLiteral("debugMenu_evaluationGraph"));
        ASSERT_NE(open, nullptr);
        ASSERT_TRUE(waitFor([&] { return open->isVisible() && open->width() > 0; }, 60000));
        QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centreOf(open));
        QQuickWindow* graphWindow = nullptr;
        ASSERT_TRUE(waitFor(
            [&] {
                graphWindow = named(QStringLiteral("evaluationGraphWindowLoader"))
                                  ->property("item")
                                  .value<QQuickWindow*>();
                return graphWindow && graphWindow->isExposed();
            },
            60000));
        QQuickItem* graphDebug = findItem(graphWindow->contentItem(), QStringLiteral("evaluationGraphDebug"));
        ASSERT_NE(graphDebug, nullptr);
        EXPECT_EQ(graphDebug->property("treeRef").value<QObject*>(), stackTree);
        QQuickItem* graphView = findItem(graphWindow->contentItem(), QStringLiteral("evaluationGraphView"));
        ASSERT_NE(graphView, nullptr);
        EXPECT_TRUE(graphView->property("container").value<QQuickItem*>()->childItems().isEmpty());
        QPointer<QWindow> graphClosed = graphWindow;
        graphWindow->close();
        EXPECT_TRUE(waitFor([&] { return graphClosed.isNull(); }, 60000));
    }

    // Closing the debug window ends it as Ctrl+D does.
    QPointer<QWindow> closed = debugWindow;
    debugWindow->close();
    EXPECT_TRUE(waitFor([&] { return closed.isNull(); }, 60000));
    EXPECT_FALSE(evaluate(QStringLiteral("DebugUtils.showDebug")).toBool());
    EXPECT_FALSE(item(QStringLiteral("viewport3D"))->property("fpsDisplay").toBool());
    EXPECT_EQ(warnings.list(), QStringList());
}
