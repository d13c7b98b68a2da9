// The desktop program's application object, built once from a command line
// whose resources folder is missing, with the program's registrations, QML
// types, compiled-in resources and context objects in place as its start-up
// routine makes them: the queue of context properties, the start of the user
// interface on the compiled-in main window and the exit hooks.
#include "gui/GUIApp.h"
#include "application/App.h"

#include "main/DatabaseCompletion.h"
#include "main/Registration.h"
#include "main/Startup.h"

#include "CrucGuiResources.h"

#include "assetutils/AssetUtils.h"
#include "graphics/GLContextManager.h"
#include "graphics/GraphicsLogger.h"
#include "graphics/ImageHandler.h"
#include "graphics/PImageGraphicsItem.h"
#include "graphics/PolymorphicImage.h"
#include "image/codecs/SurfacesIOService.h"
#include "image/core/CachedSurfaceMgr.h"
#include "image/core/SurfaceCacheDisk.h"
#include "context/GlobalScope.h"
#include "context/KeysManager.h"
#include "context/PauseManager.h"
#include "context/QmlUtils.h"
#include "sorbex/evaluation/RenderRefusals.h"
#include "qmlhost/GUI.h"
#include "settings/UserSettingsController.h"
#include "settings/UserSettingsView.h"
#include "tweaks/budget/QQSorbexBudgetManager.h"
#include "assets/materialutils/MonitoringRenderer.h"
#include "update/CrucGuiLogger.h"

#include "assets/AssetDatabaseService.h"
#include "assets/collections/CollectionAsset.h"
#include "core/Exception.h"
#include "core/components/ComponentsTable.h"
#include "core/messaging/MessagingService.h"
#include "core/async/AsyncEventDispatcher.h"
#include "nimbra/linking/LinkerApi.h"
#include "nimbra/linking/LinkerLibrary.h"
#include "renderablebase/CrucSurfaceService.h"
#include "renderablebase/CrucSurface.h"
#include "renderablebase/SurfaceFactory.h"

#include "ViewsDrop.h"
#include "support/FailureReport.h"
#include "support/FrameWait.h"
#include "support/HangBound.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include "network/NetworkTestSupport.h"
#include "network/TestHttpServer.h"
#include "statistics/StatisticsTestSupport.h"

#include "core/settings/ApplicationSettings.h"
#include "statistics/StatisticsSettings.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QDir>
#include <QElapsedTimer>
#include <QGLContext>
#include <QGLWidget>
#include <QFile>
#include <QLatin1String>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlExpression>
#include <QUrl>
#include <QVariantMap>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStringList>
#include <QUndoStack>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <functional>
#include <thread>
#include <memory>

using Tev::CrucGUI::GUIApp;

namespace {

QTemporaryDir* g_home = nullptr;
std::unique_ptr<Tev::Test::LogCapture>* g_startLog = nullptr;

// The QML engine's warnings about the documents (they name a document line,
// "qrc:/...qml:12:5: ..."), kept from the start on; other messages pass on.
QStringList g_documentWarnings;
// The usage events the interface logged as it sent them.
QStringList g_sentEvents;
QtMessageHandler g_previousHandler = nullptr;
// The statistics service the program's usage events go to.
Tev::NetTest::TestHttpServer* g_statistics = nullptr;

void recordDocumentWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && message.contains(QLatin1String(".qml:")))
        g_documentWarnings << message;
    if (type == QtInfoMsg && message.startsWith(QLatin1String("Sending event (")))
        g_sentEvents << message;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

QString missingResources()
{
    return g_home->filePath(QStringLiteral("no resources here"));
}

GUIApp& app()
{
    return *static_cast<GUIApp*>(QCoreApplication::instance());
}

bool logHas(const Tev::Test::LogCapture& log, const std::string& message)
{
    for (const std::string& line : log.messages())
        if (line == message)
            return true;
    return false;
}

} // namespace

TEST(GUIApp, AMissingResourcesFolderIsLoggedAndTheCompiledInDocumentsLoad)
{
    EXPECT_TRUE(logHas(**g_startLog,
                       "Tev::CrucGUI::GUIApp::initialize(): Failed to set external resources path (directory not found: " +
                           missingResources().toStdString() + ")"));
    EXPECT_TRUE(logHas(**g_startLog, "Tev::CrucGUI::GUI::run(): Loading QML engine with file: "
                                     "qrc:/crucgui/Apps/Sorbex Crucivel/Main.qml"));
    ASSERT_NE(app().gui(), nullptr);
    QQuickWindow* window = app().gui()->rootWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), QStringLiteral("mainWindow"));
    EXPECT_EQ(window->title(), QStringLiteral("Sorbex Crucivel"));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(g_documentWarnings, QStringList());
}

TEST(GUIApp, ContextPropertiesArePublishedOnceByName)
{
    QQmlContext* context = app().gui()->engine()->rootContext();
    EXPECT_EQ(context->contextProperty(QStringLiteral("GUIApp")).value<QObject*>(), &app());

    Tev::Test::LogCapture log(Tev::CrucGUI::crucGuiLogger());
    QObject other;
    using DuplicateError = Tev::Exception::Exception<2, Tev::Exception::InternalException>;
    EXPECT_THROW(app().queueAddContextProperty(QStringLiteral("GUIApp"), &other), DuplicateError);
    EXPECT_TRUE(logHas(log, "Exception thrown: Tev::CrucGUI::GUIApp::queueAddContextProperty(): A property of the "
                            "same name already exists: GUIApp"));
    // Queued after initialize: never published.
    app().queueAddContextProperty(QStringLiteral("Late"), &other);
    EXPECT_FALSE(context->contextProperty(QStringLiteral("Late")).isValid());
    EXPECT_EQ(context->contextProperty(QStringLiteral("GUIApp")).value<QObject*>(), &app());
}

TEST(GUIApp, QmlInterface)
{
    EXPECT_FALSE(app().property("sorbexServiceStatus").isValid());
    EXPECT_EQ(app().property("updateManager").value<QObject*>(), app().updateManager());
    EXPECT_NE(app().updateManager(), nullptr);
    EXPECT_EQ(app().styleHints()->mousePressAndHoldInterval(), 300);
    EXPECT_TRUE(app().parser().isSet(QStringLiteral("resources")));
    EXPECT_EQ(app().parser().value(QStringLiteral("application")), QStringLiteral("Sorbex Crucivel"));
    app().raiseWindow();
}


// The main window as a user meets it: items found by object name, clicks and
// keys through the window, drops of files as the window system delivers them.
namespace {

const char* const brickPhotograph = "/usr/lib/python3/dist-packages/skimage/data/brick.png";

QQuickWindow* mainWindow()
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

// By object name: the window's objects, then the items of its scene.
QObject* named(const char* name)
{
    QObject* found = mainWindow()->findChild<QObject*>(QLatin1String(name));
    if (!found)
        found = findItem(mainWindow()->contentItem(), QLatin1String(name));
    return found;
}

QQuickItem* item(const char* name)
{
    return qobject_cast<QQuickItem*>(named(name));
}

void click(QQuickItem* target)
{
    ASSERT_NE(target, nullptr);
    // Positioners place new items when the window polishes, before its next
    // frame: an item made since the last frame is clicked where it shows.
    ASSERT_TRUE(Tev::Test::waitForNextFrame(mainWindow(), Tev::Test::hangBound(30000))) << "the window drew no frame";
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(mainWindow(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

int currentLab()
{
    return named("labManager")->property("currentLab").toInt();
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > Tev::Test::hangBound(timeoutMs))
            return false;
        QTest::qWait(50);
    }
    return true;
}

void changeLab(int lab, const char* button)
{
    click(item(button));
    EXPECT_TRUE(waitFor([lab] { return currentLab() == lab && !named("labManager")->property("changing").toBool(); },
                        60000));
}

// A drop of the URLs over the middle of the views; whether it was taken.
bool dropUrls(const QList<QUrl>& urls)
{
    return GuiTest::dropUrlsOn(mainWindow(), item("viewArea"), urls);
}

int layerCount()
{
    QObject* panel = item("rightPanel")->property("panelItem").value<QObject*>();
    return panel && panel->property("layerCount").isValid() ? panel->property("layerCount").toInt() : -1;
}

// The assets the RESOURCES panel shows of its current collection.
int libraryAssetCount()
{
    QObject* panel = item("leftPanel")->property("panelItem").value<QObject*>();
    return panel && panel->objectName() == QLatin1String("RESOURCES") ? panel->property("assetCount").toInt() : -1;
}

int outputRows(const char* itemName)
{
    auto* model = qobject_cast<QAbstractItemModel*>(item(itemName)->property("outputs").value<QObject*>());
    return model ? model->rowCount() : -1;
}

// The first item whose object name starts with `prefix`.
QQuickItem* findItemStartingWith(QQuickItem* root, const QString& prefix)
{
    if (!root)
        return nullptr;
    if (root->objectName().startsWith(prefix))
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItemStartingWith(child, prefix))
            return found;
    return nullptr;
}

// Window shortcuts reach only the active window; on a display without a
// window manager a busy machine can be slow to grant it.
bool activateMainWindow()
{
    mainWindow()->requestActivate();
    return QTest::qWaitForWindowActive(mainWindow(), 30000);
}

QObject* contextObject(const char* name)
{
    return app().gui()->engine()->rootContext()->contextProperty(QLatin1String(name)).value<QObject*>();
}

// How many hits of the usage event the statistics service has received, as
// the statistics client writes it: "5(category*action*label)(value)".
int hits(const QString& event)
{
    int count = 0;
    for (const auto& request : g_statistics->requests())
        if (Tev::StatisticsTest::hitItem(request, QStringLiteral("utme")) == event)
            ++count;
    return count;
}

bool hitArrives(const QString& event, int before)
{
    return waitFor([&] { return hits(event) > before; }, 60000);
}

// Each event sent makes one hit: once all have arrived, a count taken is
// not raised by a late hit of an earlier event.
bool allSentEventsArrived()
{
    const auto eventHits = [] {
        int count = 0;
        for (const auto& request : g_statistics->requests())
            count += Tev::StatisticsTest::hitItem(request, QStringLiteral("utme")).isEmpty() ? 0 : 1;
        return count;
    };
    return waitFor([&] { return eventHits() == g_sentEvents.size(); }, 60000);
}

struct BadFiles {
    QTemporaryDir folder;
    QList<QUrl> urls() const
    {
        QFile notAnImage(folder.filePath(QStringLiteral("notes.png")));
        notAnImage.open(QIODevice::WriteOnly);
        notAnImage.write("not a picture");
        notAnImage.close();
        QFile unreadable(folder.filePath(QStringLiteral("locked.jpg")));
        unreadable.open(QIODevice::WriteOnly);
        unreadable.close();
        unreadable.setPermissions(QFileDevice::Permissions());
        QDir(folder.path()).mkdir(QStringLiteral("a folder.png"));
        return {QUrl::fromLocalFile(folder.filePath(QStringLiteral("a folder.png"))),
                QUrl::fromLocalFile(notAnImage.fileName()), QUrl::fromLocalFile(unreadable.fileName())};
    }
};

} // namespace

TEST(MainWindow, AFirstStartOpensTheWelcomeScreenAndANewProjectLandsInCreateWithAnEmptyStack)
{
    mainWindow()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mainWindow()));
    QObject* welcome = named("welcomeScreen");
    ASSERT_NE(welcome, nullptr);
    EXPECT_TRUE(welcome->property("visible").toBool());
    EXPECT_TRUE(welcome->property("noAutoClose").toBool());
    EXPECT_EQ(currentLab(), 1);

    QQuickItem* name = item("projectNameField");
    ASSERT_NE(name, nullptr);
    name->setProperty("text", QStringLiteral("First"));
    click(item("createProjectButton"));
    EXPECT_TRUE(waitFor([welcome] { return !welcome->property("visible").toBool(); }, 60000));
    // The project is remembered for the next start.
    EXPECT_FALSE(Tev::Settings::UserSettingsSingleton::controller()->settings()->lastOpenedProjectId().isEmpty());
    EXPECT_EQ(currentLab(), 1);
    EXPECT_TRUE(waitFor([] { return layerCount() == 0; }, 60000));
    EXPECT_EQ(g_documentWarnings, QStringList());
}

// A long message at the window's foot stands between the side panels: it
// covered the foot of LAYERS, where an empty stack's hint stands, as it
// spanned the window.
TEST(MainWindow, AMessageStandsBetweenTheSidePanels)
{
    ASSERT_EQ(currentLab(), 1);
    QQuickItem* hint = item("emptyStackHint");
    QQuickItem* messaging = item("messaging");
    QQuickItem* left = item("leftPanel");
    QQuickItem* right = item("rightPanel");
    ASSERT_TRUE(hint && messaging && left && right);
    ASSERT_TRUE(hint->isVisible());
    const QString text = QStringLiteral(
        "The stack could not be saved: the folder \"/home/somebody/Documents/Materials/Walls and floors/old harbour\" "
        "cannot be written, as its owner keeps it to themselves; choose another collection in RESOURCES, or give "
        "yourself the right to write there, and save again.");
    QMetaObject::invokeMethod(messaging, "show", Q_ARG(QVariant, text), Q_ARG(QVariant, true));
    ASSERT_TRUE(Tev::Test::waitForNextFrame(mainWindow(), Tev::Test::hangBound(30000))) << "the window drew no frame";
    ASSERT_TRUE(messaging->isVisible());
    const auto inScene = [](QQuickItem* shown) {
        return shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height()));
    };
    const QRectF message = inScene(messaging);
    EXPECT_FALSE(message.intersects(inScene(hint)));
    EXPECT_GE(message.left(), inScene(left).right());
    EXPECT_LE(message.right(), inScene(right).left());
    // Its words wrap within it, none cut.
    QQuickItem* words = findItem(messaging, QStringLiteral("messagingText"));
    ASSERT_NE(words, nullptr);
    EXPECT_FALSE(words->property("truncated").toBool());
    EXPECT_GT(words->property("lineCount").toInt(), 1);
    EXPECT_LE(inScene(words).right(), message.right());
    messaging->setProperty("text", QString());
}

TEST(MainWindow, ViewportDropsByLab)
{
    // Devazir and Manage take nothing.
    const int libraryBefore = libraryAssetCount();
    for (const auto& lab : {std::make_pair(2, "labButton_Devazir"), std::make_pair(3, "labButton_Manage")}) {
        changeLab(lab.first, lab.second);
        EXPECT_FALSE(dropUrls({QUrl::fromLocalFile(QString::fromLatin1(brickPhotograph))})) << lab.second;
        QTest::qWait(200);
        EXPECT_EQ(libraryAssetCount(), libraryBefore) << lab.second;
    }

    // Explore: a material archive and a photograph join the current
    // collection, the user's library, the photograph as an image, which
    // RESOURCES then lists; folders, files that are no images and unreadable
    // files do not.
    changeLab(0, "labButton_Explore");
    EXPECT_FALSE(item("toolbarButton_TWEAK")->isEnabled());
    // A disabled panel does not open: the right bar shows EXPORT instead.
    EXPECT_EQ(item("rightPanel")->property("openPanel").toString(), QStringLiteral("EXPORT"));
    BadFiles bad;
    dropUrls(bad.urls());
    QTest::qWait(300);
    EXPECT_EQ(libraryAssetCount(), libraryBefore);
    // RESOURCES of the left bar (the window to undock it into has its own).
    QObject* typeFilter = findItem(item("leftPanel")->property("panelItem").value<QQuickItem*>(),
                                   QStringLiteral("typeFilter"));
    ASSERT_NE(typeFilter, nullptr);
    EXPECT_EQ(typeFilter->property("currentIndex").toInt(), 0);
    EXPECT_TRUE(dropUrls({QUrl::fromLocalFile(QString::fromLatin1(brickPhotograph))}));
    EXPECT_TRUE(waitFor([typeFilter] { return typeFilter->property("currentIndex").toInt() == 2; }, 10000))
        << "RESOURCES lists " << typeFilter->property("currentText").toString().toStdString();
    EXPECT_TRUE(waitFor([] { return libraryAssetCount() == 1; }, 10000)) << libraryAssetCount();
    typeFilter->setProperty("currentIndex", 0);
    EXPECT_TRUE(waitFor([libraryBefore] { return libraryAssetCount() == libraryBefore; }, 10000));
    // A material of the user's own, outside the shipped content.
    const QString material = bad.folder.filePath(QStringLiteral("tiles.vgrar"));
    ASSERT_TRUE(QFile::copy(
        QDir(Tev::AppUtils::App::applicationAssetsPath()).filePath(QStringLiteral("Materials/Basics/tiles.vgrar")), material));
    EXPECT_TRUE(dropUrls({QUrl::fromLocalFile(material)}));
    EXPECT_TRUE(waitFor([libraryBefore] { return libraryAssetCount() == libraryBefore + 1; }, 60000))
        << libraryBefore << " then " << libraryAssetCount();

    // During a lab change nothing is taken.
    QObject* labs = named("labManager");
    QMetaObject::invokeMethod(labs, "requestLabChange", Q_ARG(QVariant, QVariant(1)));
    ASSERT_TRUE(labs->property("changing").toBool());
    EXPECT_TRUE(item("labChangeDimmer")->isVisible());
    EXPECT_FALSE(dropUrls({QUrl::fromLocalFile(QString::fromLatin1(brickPhotograph))}));
    // Nor does a click: the dimmer takes it before the lab tabs.
    {
        QQuickItem* manage = item("labButton_Manage");
        const QPointF at = manage->mapToScene(QPointF(manage->width() / 2, manage->height() / 2));
        QMouseEvent press(QEvent::MouseButtonPress, at, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(mainWindow(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(mainWindow(), &release);
    }
    EXPECT_TRUE(waitFor([] { return currentLab() == 1; }, 60000));
    QTest::qWait(300);
    EXPECT_EQ(currentLab(), 1);
    // EXPORT stayed open on the way from Explore; LAYERS shows the stack.
    click(item("toolbarButton_LAYERS"));
    QTest::qWait(300);
    EXPECT_EQ(layerCount(), 0);

    // Create: the three layers of a photograph, one event-loop turn after
    // the drop, and the 3D view shows the stack.
    EXPECT_TRUE(dropUrls({QUrl::fromLocalFile(QString::fromLatin1(brickPhotograph))}));
    EXPECT_EQ(layerCount(), 0);
    EXPECT_TRUE(waitFor([] { return layerCount() == 3; }, 120000)) << layerCount();
    EXPECT_TRUE(waitFor([] { return outputRows("viewport3D") > 0; }, 120000));

    // Bad files add no layer.
    dropUrls(bad.urls());
    QTest::qWait(500);
    EXPECT_EQ(layerCount(), 3);

    // Explore shows the same material through the monitoring renderer, and
    // TWEAK, disabled while the view had nothing, opens for it.
    changeLab(0, "labButton_Explore");
    EXPECT_TRUE(waitFor([] { return outputRows("viewport3D") > 0; }, 120000));
    EXPECT_TRUE(item("toolbarButton_TWEAK")->isEnabled());
    changeLab(1, "labButton_Create");
    EXPECT_EQ(g_documentWarnings, QStringList());
}

TEST(MainWindow, TTogglesTheRepeatOfTheShown2DViewOnly)
{
    QQuickItem* viewer = item("textureViewer2D");
    ASSERT_NE(viewer, nullptr);
    const bool before = viewer->property("repeat").toBool();
    // Window shortcuts reach only the active window; on a display without a
    // window manager a busy machine can be slow to grant it.
    mainWindow()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow(), 30000));
    QTest::keyClick(mainWindow(), Qt::Key_T);
    EXPECT_EQ(viewer->property("repeat").toBool(), before) << "the 2D view is hidden";
    click(item("viewPhaseButton_1"));
    ASSERT_TRUE(waitFor([viewer] { return viewer->isVisible(); }, 60000));
    QTest::keyClick(mainWindow(), Qt::Key_T);
    EXPECT_EQ(viewer->property("repeat").toBool(), !before);
    QTest::keyClick(mainWindow(), Qt::Key_T);
    EXPECT_EQ(viewer->property("repeat").toBool(), before);
    click(item("viewPhaseButton_0"));
}

// An edit in Create is undone and redone there; in Devazir and Manage the
// keys leave it alone.
TEST(MainWindow, UndoAndRedoActOnTheStackInCreateOnly)
{
    ASSERT_TRUE(activateMainWindow());
    if (item("rightPanel")->property("openPanel").toString() != QLatin1String("LAYERS"))
        click(item("toolbarButton_LAYERS"));
    ASSERT_TRUE(waitFor([] { return layerCount() == 3; }, 60000)) << layerCount();
    QObject* layers = item("rightPanel")->property("panelItem").value<QObject*>();
    const auto stack = layers->property("undoStack").value<QSharedPointer<QUndoStack>>();
    ASSERT_FALSE(stack.isNull());
    QQuickItem* visibility = findItemStartingWith(mainWindow()->contentItem(), QStringLiteral("layerVisibility_"));
    ASSERT_NE(visibility, nullptr);
    const QString layerName = visibility->objectName().mid(int(qstrlen("layerVisibility_")));
    const auto shown = [layerName] {
        QQuickItem* row = findItem(mainWindow()->contentItem(), QStringLiteral("layer_") + layerName);
        return row ? row->property("shown").toBool() : true;
    };
    const auto undo = [] { QTest::keyClick(mainWindow(), Qt::Key_Z, Qt::ControlModifier); };
    const auto redo = [] { QTest::keyClick(mainWindow(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); };

    // Hidden, then shown again: two steps, the second undone, so that both
    // keys have something to act on.
    const int start = stack->index();
    click(visibility);
    ASSERT_TRUE(waitFor([&] { return !shown(); }, 60000));
    click(visibility);
    ASSERT_TRUE(waitFor([&] { return shown(); }, 60000));
    ASSERT_EQ(stack->index(), start + 2);
    undo();
    EXPECT_TRUE(waitFor([&] { return !shown(); }, 60000));
    EXPECT_EQ(stack->index(), start + 1);

    for (const auto& lab : {std::make_pair(2, "labButton_Devazir"), std::make_pair(3, "labButton_Manage")}) {
        changeLab(lab.first, lab.second);
        // The stack of Create is still the session's document there.
        undo();
        QCoreApplication::processEvents();
        EXPECT_EQ(stack->index(), start + 1) << lab.second;
        redo();
        QCoreApplication::processEvents();
        EXPECT_EQ(stack->index(), start + 1) << lab.second;
    }
    changeLab(1, "labButton_Create");
    ASSERT_TRUE(waitFor([] { return layerCount() == 3; }, 60000));
    EXPECT_FALSE(shown());
    undo();
    EXPECT_TRUE(waitFor([&] { return shown(); }, 60000));
    EXPECT_EQ(stack->index(), start);
    redo();
    EXPECT_TRUE(waitFor([&] { return !shown(); }, 60000));
    redo();
    EXPECT_TRUE(waitFor([&] { return shown(); }, 60000));
    EXPECT_EQ(stack->index(), start + 2);
    EXPECT_EQ(g_documentWarnings, QStringList());
}

// "P" switches the interface's pause on and off; typed into a text field it
// is a letter.
TEST(MainWindow, PSwitchesThePause)
{
    QObject* pause = contextObject("PauseManager");
    ASSERT_NE(pause, nullptr);
    ASSERT_FALSE(pause->property("isPaused").toBool());
    QSignalSpy paused(pause, SIGNAL(pauseCalled()));
    QSignalSpy resumed(pause, SIGNAL(resumeCalled()));
    ASSERT_TRUE(activateMainWindow());
    item("rootObject")->forceActiveFocus();
    QTest::keyClick(mainWindow(), Qt::Key_P);
    EXPECT_TRUE(pause->property("isPaused").toBool());
    EXPECT_EQ(paused.count(), 1);
    QTest::keyClick(mainWindow(), Qt::Key_P);
    EXPECT_FALSE(pause->property("isPaused").toBool());
    EXPECT_EQ(resumed.count(), 1);

    if (item("rightPanel")->property("openPanel").toString() != QLatin1String("LAYERS"))
        click(item("toolbarButton_LAYERS"));
    QQuickItem* field = nullptr;
    ASSERT_TRUE(waitFor([&] { return (field = item("saveNameField")) && field->isEnabled(); }, 60000));
    click(field);
    ASSERT_TRUE(waitFor([field] { return field->hasActiveFocus(); }, 60000));
    QTest::keyClick(mainWindow(), 'p');
    QTest::keyClick(mainWindow(), 't');
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("pt"));
    EXPECT_FALSE(pause->property("isPaused").toBool());
    EXPECT_EQ(paused.count(), 1);
    field->setProperty("text", QString());
    item("rootObject")->forceActiveFocus();
}

// Leaving Create takes the texture tool off the 2D view.
TEST(MainWindow, LeavingCreateClearsTheTextureTool)
{
    QQuickItem* viewer = item("viewer2D");
    ASSERT_NE(viewer, nullptr);
    QQmlComponent tool(app().gui()->engine());
    tool.setData("import QtQuick 2.15\nItem { objectName: \"maskBrush\" }\n", QUrl());
    ASSERT_TRUE(tool.isReady()) << tool.errorString().toStdString();
    ASSERT_EQ(currentLab(), 1);
    viewer->setProperty("textureTool", QVariant::fromValue(&tool));
    ASSERT_NE(viewer->property("textureToolItem").value<QObject*>(), nullptr);
    QPointer<QObject> shownTool = viewer->property("textureToolItem").value<QObject*>();
    EXPECT_EQ(shownTool->objectName(), QStringLiteral("maskBrush"));

    changeLab(0, "labButton_Explore");
    EXPECT_EQ(viewer->property("textureTool").value<QQmlComponent*>(), nullptr);
    EXPECT_EQ(viewer->property("textureToolItem").value<QObject*>(), nullptr);
    EXPECT_TRUE(waitFor([&] { return shownTool.isNull(); }, 60000));
    changeLab(1, "labButton_Create");
}

// The usage events of the window reach the statistics service: those of
// the start, a panel's opening, a drop of files in Explore.
TEST(MainWindow, TheWindowSendsItsUsageEvents)
{
    const QStringList gpu = app().gpuInfo();
    ASSERT_EQ(gpu.size(), 4);
    for (const QString& sent :
         {QStringLiteral("Sending event (Global, Launch, )"), QStringLiteral("Sending event (GPU, Vendor, %1)").arg(gpu[0]),
          QStringLiteral("Sending event (GPU, Renderer, %1)").arg(gpu[1]),
          QStringLiteral("Sending event (GPU, Memory, %1)").arg(gpu[2]),
          QStringLiteral("Sending event (GPU, Memory_String, %1)").arg(gpu[3]),
          QStringLiteral("Sending event (Global, Version, %1)").arg(app().applicationVersionText()),
          QStringLiteral("Sending event (Global, OSVersion, %1)").arg(app().osVersion())})
        EXPECT_TRUE(g_sentEvents.contains(sent)) << sent.toStdString();
    EXPECT_TRUE(hitArrives(QStringLiteral("5(Global*Launch)(0)"), 0));
    EXPECT_TRUE(hitArrives(QStringLiteral("5(Global*Version*%1)(0)").arg(app().applicationVersionText()), 0));
    EXPECT_TRUE(hitArrives(QStringLiteral("5(GPU*Vendor*%1)(0)").arg(gpu[0]), 0));

    // A panel's opening, each time it opens; the lab change to Devazir opens
    // COLOR EXTRACTION.
    struct Case {
        int lab;
        const char* labButton;
        const char* panelButton;
        const char* label;
    };
    const Case cases[] = {
        {1, "labButton_Create", "toolbarButton_FILTERS", "filters"},
        {1, "labButton_Create", "toolbarButton_VIEWER SETTINGS", "viewSettings"},
        {1, "labButton_Create", "toolbarButton_RESOURCES", "mymaterials"},
        {0, "labButton_Explore", "toolbarButton_TWEAK", "baseMaterialSettings"},
        {2, "labButton_Devazir", nullptr, "color_extract"},
    };
    for (const Case& row : cases) {
        const QString event = QStringLiteral("5(panels*open*%1)(0)").arg(QLatin1String(row.label));
        ASSERT_TRUE(allSentEventsArrived()) << g_sentEvents.size() << " events sent";
        const int before = hits(event);
        if (currentLab() != row.lab)
            changeLab(row.lab, row.labButton);
        if (row.panelButton) {
            // The bars make their buttons again as the panels' states change.
            const char* button = row.panelButton;
            ASSERT_TRUE(waitFor([button] { return item(button) && item(button)->isEnabled(); }, 60000)) << button;
            const char* host = row.lab == 0 ? "rightPanel" : "leftPanel";
            if (item(host)->property("openPanel").toString() == QString::fromLatin1(button).mid(14))
                click(item(button));
            click(item(button));
        }
        EXPECT_TRUE(hitArrives(event, before)) << row.label;
    }

    // Files dropped in Explore, with their number.
    changeLab(0, "labButton_Explore");
    BadFiles bad;
    const QString drop = QStringLiteral("5(import*ViewportDragAndDrop)(3)");
    ASSERT_TRUE(allSentEventsArrived());
    const int before = hits(drop);
    EXPECT_TRUE(dropUrls(bad.urls()));
    EXPECT_TRUE(hitArrives(drop, before));
    changeLab(1, "labButton_Create");
    EXPECT_EQ(g_documentWarnings, QStringList());
}

TEST(MainWindow, TheMaterialLibraryResizesUpToTheStylesShareOfTheWindow)
{
    QQuickItem* library = item("materialLibrary");
    QQuickItem* handle = item("materialLibraryHandle");
    ASSERT_NE(library, nullptr);
    ASSERT_NE(handle, nullptr);
    const qreal before = library->height();
    const auto drag = [handle](int dy) {
        const QPoint grip = handle->mapToScene(QPointF(handle->width() / 2, 2)).toPoint();
        QTest::mousePress(mainWindow(), Qt::LeftButton, Qt::NoModifier, grip);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(mainWindow(), grip + QPoint(0, dy * step / 10));
        QTest::mouseRelease(mainWindow(), Qt::LeftButton, Qt::NoModifier, grip + QPoint(0, dy));
        // The layout follows before the next frame.
        QTest::qWait(100);
    };
    drag(-60);
    EXPECT_NEAR(library->height(), before + 60, 2);
    // Far up: no more than 40 % of the window.
    drag(-500);
    EXPECT_EQ(int(library->height()), int(mainWindow()->height() * 0.4));
    // Far down: its least height.
    drag(330);
    EXPECT_EQ(int(library->height()), 90);
    drag(-(150 - 90));
}

TEST(MainWindow, TheBudgetFollowsTheLabAndTheViewportResolution)
{
    Tev::Settings::UserSettingsView* settings = Tev::Settings::UserSettingsSingleton::controller()->settings();
    const Tev::Sorbex::QQSorbexBudgetManager budget;
    using Mode = Tev::Sorbex::QQSorbexBudgetManager;
    struct Case {
        int lab;
        const char* button;
        int logResolution;
        Mode::BudgetMode expected;
    };
    const Case cases[] = {
        {0, "labButton_Explore", 12, Mode::Full},   {0, "labButton_Explore", 11, Mode::High},
        {0, "labButton_Explore", 10, Mode::Medium}, {1, "labButton_Create", 12, Mode::High},
        {1, "labButton_Create", 11, Mode::High},    {1, "labButton_Create", 9, Mode::Medium},
        {3, "labButton_Manage", 12, Mode::High},    {2, "labButton_Devazir", 10, Mode::Medium},
    };
    const int previous = settings->viewportLogResolution();
    for (const Case& row : cases) {
        if (currentLab() != row.lab)
            changeLab(row.lab, row.button);
        settings->setViewportLogResolution(row.logResolution);
        QCoreApplication::processEvents();
        EXPECT_EQ(budget.budgetMode(), row.expected) << row.button << " at 2^" << row.logResolution;
    }
    settings->setViewportLogResolution(previous);
    changeLab(1, "labButton_Create");
}

TEST(MainWindow, CacheStrategiesOfTheViewsByLab)
{
    QQmlComponent component(app().gui()->engine(),
                            QUrl(QStringLiteral("qrc:/crucgui/Apps/Sorbex Crucivel/Components/ViewportStrategies.qml")));
    std::unique_ptr<QObject> strategies(component.create());
    ASSERT_NE(strategies, nullptr) << component.errorString().toStdString();
    using Load = Tev::MaterialUtils::DiskCacheStrategyEnums::LoadCacheStrategy;
    using Save = Tev::MaterialUtils::DiskCacheStrategyEnums::SaveCacheStrategy;
    namespace Cache = Tev::MaterialUtils::DiskCacheStrategyEnums;
    struct Case {
        int lab;
        bool temporaryAssets;
        Load load;
        Save save;
    };
    const Case cases[] = {
        {1, true, Cache::DoNotLoadCache, Cache::DoNotSaveCache},
        {1, false, Cache::LoadFromCacheAndCompute, Cache::SaveCache},
        {0, true, Cache::LoadFromCache, Cache::SaveCache},
        {0, false, Cache::LoadFromCache, Cache::SaveCache},
        {2, true, Cache::LoadFromCache, Cache::SaveCache},
        {3, false, Cache::LoadFromCache, Cache::SaveCache},
    };
    for (const Case& row : cases) {
        QVariant result;
        ASSERT_TRUE(QMetaObject::invokeMethod(strategies.get(), "cacheStrategies", Q_RETURN_ARG(QVariant, result),
                                              Q_ARG(QVariant, row.lab), Q_ARG(QVariant, row.temporaryAssets)));
        const QVariantMap chosen = result.toMap();
        EXPECT_EQ(chosen.value(QStringLiteral("load")).toInt(), int(row.load)) << "lab " << row.lab;
        EXPECT_EQ(chosen.value(QStringLiteral("save")).toInt(), int(row.save)) << "lab " << row.lab;
    }
}

// The window's image dialog offers what the image codecs read, as the
// surfaces I/O service of the process tells it: each filter's label and
// suffixes in the service's order, a suffix the service names for two
// formats of one family shown once.
TEST(MainWindow, TheImageDialogFiltersComeFromTheSurfacesService)
{
    QObject* dialog = named("imageFileDialog");
    ASSERT_NE(dialog, nullptr);
    const QStringList filters = dialog->property("nameFilters").toStringList();
    const QStringList offered = Tev::SurfacesUtils::SurfacesIOService().comprehensiveAndSpecificFileDialogFilters_for_allFormats(
        Tev::SurfacesUtils::SurfacesIOService::Readable);
    const auto labelAndPatterns = [](const QString& filter, bool once) {
        const int open = filter.lastIndexOf(QLatin1Char('('));
        QStringList patterns;
        for (const QString& pattern : filter.mid(open + 1).chopped(1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (!once || !patterns.contains(pattern))
                patterns.append(pattern);
        }
        return filter.left(open).trimmed() + QLatin1Char('|') + patterns.join(QLatin1Char(' '));
    };
    ASSERT_EQ(filters.size(), offered.size()) << filters.join(QLatin1Char('\n')).toStdString();
    for (int i = 0; i < filters.size(); ++i) {
        EXPECT_EQ(labelAndPatterns(filters.at(i), false), labelAndPatterns(offered.at(i), true))
            << filters.at(i).toStdString();
    }
    ASSERT_GT(filters.size(), 2);
    EXPECT_TRUE(filters.first().contains(QLatin1String("*.exr"))) << filters.first().toStdString();
    EXPECT_TRUE(filters.first().contains(QLatin1String("*.png"))) << filters.first().toStdString();
}

// The image handler of the 2D views in the program's process: a photograph
// converted and filled into its editable image, which lives in the GL
// context of the manager the start-up registered.
TEST(MainWindow, TheImageHandlerShowsAPhotographInTheProgramsGLContext)
{
    const Tev::Surfaces::SurfaceSPtr photograph =
        Tev::SurfacesUtils::SurfacesIOService().loadSurface(QString::fromLatin1(brickPhotograph));
    ASSERT_TRUE(photograph);
    QTemporaryDir cacheFolder;
    const auto manager = std::make_shared<Tev::Image::Core::CachedSurfaceMgr>(
        std::make_shared<Tev::Image::Core::SurfaceCacheDisk>(cacheFolder.path()));
    const auto cached = std::make_shared<Tev::Image::Core::CachedSurface>(manager, photograph);
    Tev::Test::LogCapture log(Tev::Graphics::graphicsLogger());
    Tev::Graphics::ImageHandler handler;
    QSignalSpy changed(&handler, &Tev::Graphics::ImageHandler::imageChanged);
    handler.setSurface(cached, nullptr);
    ASSERT_TRUE(changed.wait(20000));
    ASSERT_TRUE(handler.hasImage());
    EXPECT_EQ(handler.size(), QSize(int(photograph->width()), int(photograph->height())));
    // The editable image holds the photograph's pixels (8-bit, so to 1/255).
    const Tev::Core::TaggedColor shown = handler.polymorphicImage() ? [&] {
        float r = 0, g = 0, b = 0, a = 0;
        EXPECT_TRUE(handler.polymorphicImage()->readPixel(10, 20, r, g, b, a));
        return Tev::Core::TaggedColor(r, g, b, a);
    }() : Tev::Core::TaggedColor();
    const Tev::Core::TaggedColor source = handler.pixelColor(10, 20);
    EXPECT_NEAR(shown.r, source.r, 1.5 / 255);
    EXPECT_NEAR(shown.g, source.g, 1.5 / 255);
    EXPECT_NEAR(shown.b, source.b, 1.5 / 255);
    for (const std::string& line : log.messages())
        ADD_FAILURE() << line;
}

namespace {

// The GL context managers of the process-wide registry, oldest first.
QList<QSharedPointer<Tev::Graphics::GLContextManager>> registeredContextManagers()
{
    Tev::Core::LockedComponentsTable* components = Tev::Core::ComponentsTable::instance();
    QMutexLocker locker(&components->mutex);
    return components->table.componentList<Tev::Graphics::GLContextManager>()->components();
}

} // namespace

// The start-up's registration is the one the image classes find: their GL
// scope makes its context current. A registration holds for its scope's
// life; at its end the manager leaves the registry and goes with its
// context, and the one registered before stays.
TEST(MainWindow, TheStartUpsGLContextManagerIsWhereTheImageClassesLookForIt)
{
    const QSharedPointer<Tev::Graphics::GLContextManager> startUps = Tev::Graphics::currentContextManager();
    ASSERT_FALSE(startUps.isNull());
    ASSERT_EQ(registeredContextManagers(), QList<QSharedPointer<Tev::Graphics::GLContextManager>>{startUps});
    {
        const Tev::Graphics::GLContextScope scope;
        ASSERT_TRUE(scope.isActive());
        EXPECT_EQ(QGLContext::currentContext(), startUps->widget()->context());
    }

    QWeakPointer<Tev::Graphics::GLContextManager> scoped;
    {
        const Tev::AppUtils::ScopedGLContextManager registration;
        const QList<QSharedPointer<Tev::Graphics::GLContextManager>> registered = registeredContextManagers();
        ASSERT_EQ(registered.size(), 2);
        EXPECT_EQ(registered.first(), startUps);
        scoped = registered.last();
    }
    EXPECT_TRUE(scoped.isNull()) << "the manager outlived its registration";
    EXPECT_EQ(registeredContextManagers(), QList<QSharedPointer<Tev::Graphics::GLContextManager>>{startUps});
    EXPECT_EQ(Tev::Graphics::currentContextManager(), startUps);
}

// A question asked from a worker thread, as the asset library's project
// import asks it, shown in the main window and closed by mouse: the caller
// gets the answer once the popup is gone, whichever way it was closed.
TEST(MainWindow, TheMessagingPopupAnswersTheWaitingCaller)
{
    QObject* popup = named("messagingPopup");
    ASSERT_NE(popup, nullptr);
    const auto popupItem = [popup](const char* name) {
        return findItem(popup->property("contentItem").value<QQuickItem*>(), QLatin1String(name));
    };
    const struct {
        const char* button;
        bool answer;
    } closings[] = {{"popupCloseButton", false}, {"acceptButton", true}, {"rejectButton", false}};
    for (const auto& closing : closings) {
        std::atomic<bool> answered{false};
        bool answer = !closing.answer;
        std::thread caller([&] {
            answer = Tev::CrucBase::requestConfirmation("ImportProjectWithUnavailableAsset");
            answered = true;
        });
        const bool shown = waitFor([&] { return popup->property("opened").toBool(); }, 60000);
        if (shown) {
            EXPECT_EQ(popupItem("popupTitle")->property("text").toString(), QStringLiteral("Unavailable features"));
            EXPECT_EQ(popupItem("acceptButton")->property("text").toString(), QStringLiteral("Continue"));
            EXPECT_EQ(popupItem("rejectButton")->property("text").toString(), QStringLiteral("Quit"));
            EXPECT_TRUE(popupItem("confirmationText")->property("text").toString().startsWith(
                QStringLiteral("You're trying to import a project that contains materials with unsupported filters")));
            click(popupItem(closing.button));
        }
        const bool returned = waitFor([&] { return answered.load(); }, 60000);
        if (!returned) // nothing else would release the caller
            popup->property("service").value<QObject*>()->setProperty("popupVisible", false);
        caller.join();
        ASSERT_TRUE(shown) << closing.button;
        ASSERT_TRUE(returned) << closing.button;
        EXPECT_EQ(answer, closing.answer) << closing.button;
        EXPECT_TRUE(waitFor([&] { return !popup->property("visible").toBool(); }, 60000));
    }
    EXPECT_EQ(g_documentWarnings, QStringList());
}

// After the main window's tests: the window they drove stays open beside the
// reloaded one.
TEST(GUIAppReload, ReloadLoadsTheDocumentOfTheLibraryStateAgain)
{
    QQmlApplicationEngine* engine = app().gui()->engine();
    const int before = engine->rootObjects().size();
    QQuickWindow* previous = app().gui()->rootWindow();
    app().reload();
    EXPECT_EQ(engine->rootObjects().size(), before + 1);
    ASSERT_NE(app().gui()->rootWindow(), nullptr);
    EXPECT_NE(app().gui()->rootWindow(), previous);
    EXPECT_EQ(app().gui()->rootWindow()->title(), QStringLiteral("Sorbex Crucivel"));
    EXPECT_EQ(app().gui()->rootWindow()->objectName(), QStringLiteral("mainWindow"));
    EXPECT_EQ(g_documentWarnings, QStringList());
}

namespace {

// A window made again, its view still starting, and whether its session
// holds a project.
struct StartingWindow {
    QQuickWindow* window = nullptr;
    QObject* viewport = nullptr;
    QObject* fallback = nullptr;
    std::unique_ptr<QQmlExpression> projectOpen;

    void reload()
    {
        app().reload();
        window = mainWindow();
        ASSERT_NE(window, nullptr);
        viewport = findItem(window->contentItem(), QStringLiteral("viewport3D"));
        ASSERT_NE(viewport, nullptr);
        ASSERT_FALSE(viewport->property("isDisplayReady").toBool());
        fallback = window->findChild<QObject*>(QStringLiteral("closeFallbackTimer"));
        ASSERT_NE(fallback, nullptr);
        EXPECT_EQ(fallback->property("interval").toInt(), 10000);
        // The project of the earlier tests is open again.
        projectOpen = std::make_unique<QQmlExpression>(qmlContext(window), window,
                                                       QStringLiteral("Session.projectRef !== null"));
        ASSERT_TRUE(projectOpen->evaluate().toBool());
    }
    bool sessionHoldsAProject() { return projectOpen->evaluate().toBool(); }
    // An expression in the window's own scope, where its ids are.
    QVariant evaluate(const QString& expression)
    {
        return QQmlExpression(qmlContext(window), window, expression).evaluate();
    }
    bool hasUnsavedLayers() { return evaluate(QStringLiteral("unsavedWork.hasUnsavedLayers")).toBool(); }
    QQuickItem* shownItem(const QString& name)
    {
        QQuickItem* found = findItem(window->contentItem(), name);
        return found && found->isVisible() ? found : nullptr;
    }
    bool questionShown() { return shownItem(QStringLiteral("unsavedWorkDiscard")) != nullptr; }
    void clickShown(const QString& name)
    {
        QQuickItem* target = nullptr;
        ASSERT_TRUE(waitFor([&] { return (target = shownItem(name)) != nullptr; }, 60000)) << name.toStdString();
        ASSERT_TRUE(Tev::Test::waitForNextFrame(window, Tev::Test::hangBound(30000))) << "the window drew no frame";
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    // A click the window handles before it returns, with no turn of the
    // event loop after it (QTest's clicks run one).
    void clickWithoutEventsAfter(const QString& name)
    {
        QQuickItem* target = nullptr;
        ASSERT_TRUE(waitFor([&] { return (target = shownItem(name)) != nullptr; }, 60000)) << name.toStdString();
        ASSERT_TRUE(Tev::Test::waitForNextFrame(window, Tev::Test::hangBound(30000))) << "the window drew no frame";
        const QPointF at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QMouseEvent press(QEvent::MouseButtonPress, at, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &release);
    }
    // The question about the unsaved stack, answered by the button of that
    // name ("unsavedWorkSave", "unsavedWorkDiscard", "unsavedWorkCancel").
    void answer(const QString& button)
    {
        ASSERT_TRUE(waitFor([&] { return questionShown(); }, 60000)) << "no question for " << button.toStdString();
        EXPECT_TRUE(window->isVisible());
        ASSERT_NO_FATAL_FAILURE(clickShown(button));
    }
    // A stack built and never saved: the close asks first, and the user
    // lets it go.
    void discardUnsavedWork()
    {
        if (hasUnsavedLayers())
            answer(QStringLiteral("unsavedWorkDiscard"));
    }
    // The stack of the earlier tests goes with the first window that closes:
    // the photograph dropped on the views of Create makes one again.
    void buildUnsavedStack()
    {
        if (hasUnsavedLayers())
            return;
        ASSERT_EQ(currentLab(), 1);
        ASSERT_TRUE(dropUrls({QUrl::fromLocalFile(QString::fromLatin1(brickPhotograph))}));
        ASSERT_TRUE(waitFor([&] { return hasUnsavedLayers(); }, 120000));
    }
    // A new collection of the user's library for RESOURCES to show: where the
    // document, whose own collection takes no materials, saves its stack.
    void showNewCollectionInResources(const QString& name)
    {
        ASSERT_FALSE(evaluate(QStringLiteral("mainWindow.collectionIsEditable(Session.document ? "
                                             "Session.document.collectionRef : null)"))
                         .toBool());
        ASSERT_TRUE(evaluate(QStringLiteral("mainWindow.resourcesCollectionRef = AssetUtils.addSubCollection("
                                            "AssetUtils.getDefaultLibraryCollectionRef(), \"%1\"); "
                                            "AssetUtils.compareAssetRefs(mainWindow.stackCollectionRef, "
                                            "mainWindow.resourcesCollectionRef)")
                                 .arg(name))
                        .toBool());
    }
    int stacksInResources()
    {
        return evaluate(QStringLiteral("AssetUtils.getMaterialCountInCollection(mainWindow.resourcesCollectionRef)"))
            .toInt();
    }
    int projectCount() { return evaluate(QStringLiteral("welcomeScreen.home.projectCount")).toInt(); }
    // The welcome screen's new project, named and asked for, on the screen
    // that `opening` shows (Open project…'s unless told).
    void createProjectOnTheWelcomeScreen(const QString& name,
                                         const QString& opening = QStringLiteral("mainWindow.showWelcomeScreen(false)"))
    {
        evaluate(opening);
        ASSERT_TRUE(waitFor([&] { return shownItem(QStringLiteral("createProjectButton")) != nullptr; }, 60000));
        shownItem(QStringLiteral("projectNameField"))->setProperty("text", name);
        ASSERT_NO_FATAL_FAILURE(clickShown(QStringLiteral("createProjectButton")));
    }
};

} // namespace

TEST(GUIAppReload, AWindowClosedWhileItsViewStartsClosesOnceTheViewIsReady)
{
    StartingWindow starting;
    ASSERT_NO_FATAL_FAILURE(starting.reload());
    // A loaded machine may take the view past the fallback's 10 s: the
    // fallback is held off here, and given its own test below.
    starting.fallback->setProperty("interval", 600000);
    QElapsedTimer clock;
    clock.start();
    qint64 readySeenAt = -1;
    qint64 hiddenAt = -1;
    bool readyWhenHidden = false;
    const QMetaObject::Connection hidden =
        QObject::connect(starting.window, &QWindow::visibleChanged, [&](bool visible) {
            if (!visible && hiddenAt < 0) {
                hiddenAt = clock.elapsed();
                readyWhenHidden = starting.viewport->property("isDisplayReady").toBool();
            }
        });

    // The stack of the earlier tests, never saved, is back with the project.
    EXPECT_TRUE(starting.hasUnsavedLayers());
    starting.window->close();
    ASSERT_NO_FATAL_FAILURE(starting.discardUnsavedWork());
    EXPECT_TRUE(starting.window->isVisible());
    EXPECT_TRUE(starting.sessionHoldsAProject()) << "the session was let go before the view was ready";
    EXPECT_TRUE(waitFor(
        [&] {
            if (readySeenAt < 0 && starting.viewport->property("isDisplayReady").toBool())
                readySeenAt = clock.elapsed();
            return hiddenAt >= 0;
        },
        120000));
    QObject::disconnect(hidden);
    // Closed as the view got ready, not before, and on its readiness rather
    // than on something later: a loaded machine may take seconds between
    // the two, never the half minute that only another cause would take.
    EXPECT_TRUE(readyWhenHidden);
    if (readySeenAt >= 0) {
        EXPECT_LT(hiddenAt - readySeenAt, Tev::Test::hangBound(30000))
            << "ready at " << readySeenAt << " ms, closed at " << hiddenAt;
    }
    EXPECT_FALSE(starting.sessionHoldsAProject());
    // Its close is reported.
    EXPECT_TRUE(hitArrives(QStringLiteral("5(Global*Close)(0)"), 0));
    EXPECT_EQ(g_documentWarnings, QStringList());
}

// A view that does not get ready in time keeps the window open no longer
// than the fallback; the window then closes as any other.
TEST(GUIAppReload, AViewThatDoesNotGetReadyInTimeHoldsTheCloseUntilTheFallbackOnly)
{
    StartingWindow starting;
    ASSERT_NO_FATAL_FAILURE(starting.reload());
    // Far less than the 60 frames the view renders before it is ready.
    starting.fallback->setProperty("interval", 200);
    const int closesBefore = hits(QStringLiteral("5(Global*Close)(0)"));
    starting.window->close();
    ASSERT_NO_FATAL_FAILURE(starting.discardUnsavedWork());
    EXPECT_TRUE(waitFor([&] { return !starting.window->isVisible(); }, 30000));
    EXPECT_FALSE(starting.viewport->property("isDisplayReady").toBool());
    EXPECT_FALSE(starting.sessionHoldsAProject());
    EXPECT_TRUE(hitArrives(QStringLiteral("5(Global*Close)(0)"), closesBefore));
    EXPECT_EQ(g_documentWarnings, QStringList());
}

// Quit with a stack never saved asks first: Cancel keeps the window and the
// layers, Discard ends without writing the stack, Save writes it into the
// collection RESOURCES shows (the document's own takes no materials) and
// then ends.
TEST(GUIAppReload, QuitAsksAboutAStackNeverSavedAndEndsAsAnswered)
{
    const struct {
        const char* button;
        bool ends;
        int stacksWritten;
    } answers[] = {{"unsavedWorkCancel", false, 0}, {"unsavedWorkDiscard", true, 0}, {"unsavedWorkSave", true, 1}};
    for (const auto& answer : answers) {
        const QString button = QLatin1String(answer.button);
        StartingWindow starting;
        ASSERT_NO_FATAL_FAILURE(starting.reload());
        ASSERT_NO_FATAL_FAILURE(starting.buildUnsavedStack()) << answer.button;
        ASSERT_NO_FATAL_FAILURE(starting.showNewCollectionInResources(button));
        int stacksWhenHidden = -1;
        const QMetaObject::Connection hidden =
            QObject::connect(starting.window, &QWindow::visibleChanged, [&](bool visible) {
                if (!visible && stacksWhenHidden < 0)
                    stacksWhenHidden = starting.stacksInResources();
            });
        starting.evaluate(QStringLiteral("fileMenu.quitRequested()"));
        ASSERT_NO_FATAL_FAILURE(starting.answer(button));
        if (answer.ends) {
            EXPECT_TRUE(waitFor([&] { return !starting.window->isVisible(); }, 120000)) << answer.button;
            EXPECT_FALSE(starting.sessionHoldsAProject()) << answer.button;
            EXPECT_EQ(stacksWhenHidden, answer.stacksWritten) << answer.button;
        } else {
            EXPECT_TRUE(waitFor([&] { return !starting.questionShown(); }, 60000));
            // Given the time the view takes to get ready, a close let through
            // would have hidden the window.
            EXPECT_TRUE(waitFor([&] { return starting.viewport->property("isDisplayReady").toBool(); }, 120000));
            EXPECT_TRUE(starting.window->isVisible());
            EXPECT_TRUE(starting.sessionHoldsAProject());
            EXPECT_TRUE(starting.hasUnsavedLayers());
        }
        QObject::disconnect(hidden);
        EXPECT_EQ(starting.stacksInResources(), answer.stacksWritten) << answer.button;
    }
    EXPECT_EQ(g_documentWarnings, QStringList());
}

// A new project, from the welcome screen or the file menu, asks about the
// stack never saved first; Cancel leaves the project, its stack and the list
// of projects as they were.
TEST(GUIAppReload, CancelledNewProjectsChangeNothing)
{
    StartingWindow starting;
    ASSERT_NO_FATAL_FAILURE(starting.reload());
    ASSERT_NO_FATAL_FAILURE(starting.buildUnsavedStack());
    const QByteArray project = starting.evaluate(QStringLiteral("AssetUtils.getAssetReferenceId(Session.projectRef)"))
                                   .toByteArray();
    ASSERT_FALSE(project.isEmpty());
    const int projects = starting.projectCount();
    const struct {
        const char* how;
        std::function<void()> ask;
    } requests[] = {
        {"welcome screen", [&] { starting.createProjectOnTheWelcomeScreen(QStringLiteral("Pebbles")); }},
        {"file menu", [&] {
             starting.createProjectOnTheWelcomeScreen(QStringLiteral("Shingle"),
                                                      QStringLiteral("fileMenu.newProjectRequested()"));
         }},
    };
    for (const auto& request : requests) {
        ASSERT_NO_FATAL_FAILURE(request.ask()) << request.how;
        ASSERT_NO_FATAL_FAILURE(starting.answer(QStringLiteral("unsavedWorkCancel"))) << request.how;
        EXPECT_TRUE(waitFor([&] { return !starting.questionShown(); }, 60000)) << request.how;
        EXPECT_EQ(starting.evaluate(QStringLiteral("AssetUtils.getAssetReferenceId(Session.projectRef)")).toByteArray(),
                  project)
            << request.how;
        EXPECT_EQ(starting.projectCount(), projects) << request.how;
        EXPECT_TRUE(starting.hasUnsavedLayers()) << request.how;
    }
    EXPECT_EQ(g_documentWarnings, QStringList());
}

// A SIGTERM while the save of a project change runs (the user answered Save)
// ends the program once that save is done, as the program's termination does
// (main/Startup.cpp); the stack is written once, and no project is made.
TEST(GUIAppReload, ASigtermDuringTheSaveOfAProjectChangeEndsAfterTheSave)
{
    StartingWindow starting;
    ASSERT_NO_FATAL_FAILURE(starting.reload());
    ASSERT_NO_FATAL_FAILURE(starting.buildUnsavedStack());
    ASSERT_NO_FATAL_FAILURE(starting.showNewCollectionInResources(QStringLiteral("Saved as the program ends")));
    const int projects = starting.projectCount();
    ASSERT_NO_FATAL_FAILURE(starting.createProjectOnTheWelcomeScreen(QStringLiteral("Gravel")));
    ASSERT_TRUE(waitFor([&] { return starting.questionShown(); }, 60000));
    // The save ends in a later turn of the event loop, which the termination
    // comes before.
    ASSERT_NO_FATAL_FAILURE(starting.clickWithoutEventsAfter(QStringLiteral("unsavedWorkSave")));
    ASSERT_TRUE(starting.evaluate(QStringLiteral("unsavedWork.saving")).toBool());
    ASSERT_TRUE(QMetaObject::invokeMethod(starting.window, "endWithoutQuestion"));
    EXPECT_TRUE(waitFor([&] { return !starting.window->isVisible(); }, 120000));
    EXPECT_FALSE(starting.sessionHoldsAProject());
    EXPECT_EQ(starting.stacksInResources(), 1);
    EXPECT_EQ(starting.projectCount(), projects);
    EXPECT_EQ(g_documentWarnings, QStringList());
}

// Last: nothing of the window is left afterwards.
TEST(GUIAppShutdown, TheExitHooksDeleteTheQmlEngineHost)
{
    app().slot_cleanupBeforeExit();
    EXPECT_EQ(app().gui(), nullptr);
    // Nothing left to raise.
    app().raiseWindow();

    // A render still running asks for uploads once the window has gone (the
    // library's close waits for its stacks' renders): they are done all the
    // same, or the quit waits for ever.
    Tev::Surfaces::Surface pixels;
    pixels.allocate(Tev::Surfaces::SurfaceDescription(2, 2, Tev::Surfaces::PF_RGBA8));
    pixels.clearPixels();
    const auto surface =
        std::make_shared<Tev::RenderableBase::CrucSurface>(std::move(pixels), Tev::RenderableBase::Usage(), 0, false);
    const QFuture<void> upload = Tev::RenderableBase::SurfaceFactory::uploadSurfacesToGPU({surface});
    EXPECT_TRUE(Tev::Test::waitUntil([&upload] { return upload.isFinished(); }, 60000));
    EXPECT_TRUE(surface->isGPU());
}

static void registerCompiledInResources()
{
    Q_INIT_RESOURCE(crucgui);
    Tev::CrucGUI::registerModuleResources();
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    Tev::Test::reportCrashesAndHangs();
    QTemporaryDir home;
    g_home = &home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    registerCompiledInResources();
    QCoreApplication::setOrganizationName(QStringLiteral("SorbexTests"));
    QCoreApplication::setApplicationName(QStringLiteral("SorbexCrucivelGuiAppTests"));
    QByteArray program(argv[0]);
    QByteArray resourcesOption("-r");
    QByteArray resources = missingResources().toUtf8();
    QByteArray skip("--skip-version-check");
    char* arguments[] = {program.data(), resourcesOption.data(), resources.data(), skip.data(), nullptr};
    int count = 4;
    GUIApp application(count, arguments);
    // What the program's start-up routine sets up before the interface: the
    // modules' types, the QML types with the resources they bring, the
    // services and the context objects the main window reaches.
    Tev::AppUtils::registerTypes();
    // Packages are read through the graph linker the build puts beside the program.
    Nimbra::Details::LinkerLibrary linker;
    if (linker.load(TEV_BINARY_DIR "/bin/libsorbex_linker.so"))
        Nimbra::Details::setLinkerApi(&linker.api());
    const std::vector<QString> packs = Tev::AppUtils::resourcePacks();
    const Tev::Settings::UserSettingsSingleton userSettings;
    const Tev::RenderableBase::CrucSurfaceService surfaceService;
    Tev::CrucBase::AsyncEventDispatcher_ dispatcher;
    Tev::Async::setDispatcher(&dispatcher);
    Tev::CrucGUI::PauseManager pauseManager;
    Tev::CrucGUI::KeysManager keysManager;
    Tev::CrucGUI::GlobalScope globalScope;
    Tev::CrucGUI::QmlUtils qmlUtils;
    Tev::Sorbex::RenderRefusals renderRefusals;
    // Each loaded library is completed with the shipped content, as at start.
    Tev::Assets::AssetDatabaseService* service = Tev::Assets::AssetDatabaseService::instance();
    QObject::connect(service, &Tev::Assets::AssetDatabaseService::databaseChanged, service,
                     [service] { Tev::AppUtils::onDatabaseChanged(service); });
    service->load();
    Tev::CrucGUI::AssetUtils assetUtils;
    application.queueAddContextProperty(QStringLiteral("GUIApp"), &application);
    application.queueAddContextProperty(QStringLiteral("SurfacesIOUtils"), Tev::AppUtils::surfacesIOService());
    application.queueAddContextProperty(QStringLiteral("PauseManager"), &pauseManager);
    application.queueAddContextProperty(QStringLiteral("KeysManager"), &keysManager);
    application.queueAddContextProperty(QStringLiteral("GlobalScope"), &globalScope);
    application.queueAddContextProperty(QStringLiteral("QmlUtils"), &qmlUtils);
    application.queueAddContextProperty(QStringLiteral("RenderRefusals"), &renderRefusals);
    application.queueAddContextProperty(QStringLiteral("AssetUtils"), &assetUtils);
    const Tev::AppUtils::ScopedGLContextManager glContextManager;

    // The usage events go to a statistics service of the test's own.
    Tev::NetTest::clearProxyEnvironment();
    Tev::NetTest::TestHttpServer statistics;
    g_statistics = &statistics;
    const Tev::Core::ISettingsSPtr mainSettings = Tev::Core::ApplicationSettings::instance().settings(QString());
    mainSettings->setValue(Tev::Analytics::statisticsCollectorKey(), statistics.origin());
    mainSettings->setValue(Tev::Analytics::statisticsHostKey(), QStringLiteral("site.test"));
    mainSettings->setValue(Tev::Analytics::statisticsPropertyIdKey(), QStringLiteral("UA-7"));

    std::unique_ptr<Tev::Test::LogCapture> startLog = std::make_unique<Tev::Test::LogCapture>(Tev::CrucGUI::crucGuiLogger());
    g_startLog = &startLog;
    g_previousHandler = qInstallMessageHandler(recordDocumentWarnings);
    application.initialize(packs);
    const int result = RUN_ALL_TESTS();
    startLog.reset();
    qInstallMessageHandler(g_previousHandler);
    // As at the program's quit: the window goes before the database it
    // reaches (the last test has run the hooks already unless a filter left
    // it out).
    application.slot_cleanupBeforeExit();
    Tev::Assets::AssetDatabaseService::shutdown();
    Tev::Async::setDispatcher(nullptr);
    return result;
}
