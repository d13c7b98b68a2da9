/*
 * Hosts the QML engine of one application and decides which document it shows. Initialisation sets
 * import paths and the graph kit, then loads the application's page if the asset database is open,
 * or a failsafe page if not. If that yields no visible main window, a small built-in document is
 * loaded as well. Render callbacks and frame requests pass through to the event manager, which is
 * connected to the window only when the database is loaded.
 */
#include "qmlhost/GUI.h"

#include "qmlhost/EventManager.h"
#include "qmlhost/LocalNetworkAccess.h"
#include "qmlhost/QuickWindowGate.h"

#include "qanava/QuickQanava.h"
#include "update/CrucGuiLogger.h"

#include "assets/AssetDatabaseService.h"
#include "core/Exception.h"

#include <QCoreApplication>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QUrl>

namespace Tev::CrucGUI {

namespace {

const std::string& guiTag()
{
    static const std::string tag("GUI");
    return tag;
}

bool databaseLoaded()
{
    return Tev::Assets::AssetDatabaseService::instance()->getDatabase() != nullptr;
}

// A QDir on a resources path: Qt's resource paths start with ":".
QUrl fileUrl(const QString& path)
{
    // QUrl needs the scheme spelled out: ":/app/Main.qml" becomes "qrc:/app/Main.qml".
    if (path.startsWith(QLatin1Char(':')))
        return QUrl(QStringLiteral("qrc") + path);
    return QUrl::fromLocalFile(path);
}

} // namespace

class GUI::Impl_ {
public:
    Impl_(GUI* owner, const QString& applicationName, const QString& qmlFile, const QString& rootPath)
        : engine(std::make_unique<QQmlApplicationEngine>()), rootDir(QDir::cleanPath(rootPath)), appDir(rootDir),
          qmlFile(qmlFile), eventManager(owner)
    {
        engine->setNetworkAccessManagerFactory(&networkAccess);
        // A folder that does not exist leaves the directory where it was.
        appDir.cd(QStringLiteral("Apps"));
        // Root "/opt/x" and application "Viewer" give "/opt/x/Apps/Viewer". If there is no "Apps"
        // folder, "/opt/x/Viewer" is tried instead.
        appDir.cd(applicationName);
    }
    // The engine and its windows go first: the threaded render loop may call
    // the event manager until the window it renders is gone.
    virtual ~Impl_() { engine.reset(); }

    // Declared before the engine, which uses it until it is gone.
    LocalNetworkAccessFactory networkAccess;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QDir rootDir;
    QDir appDir;
    QString qmlFile;
    // Members are destroyed in reverse order, which would remove this one before the engine. The
    // explicit reset in the destructor is what lets it outlive the windows.
    EventManager eventManager;
    QuickWindowGate windowGate;
};

GUI::GUI(const QString& applicationName, const QString& qmlFile, const QString& rootPath)
    : d(std::make_unique<Impl_>(this, applicationName, qmlFile, rootPath))
{
}

GUI::~GUI()
{
    // Runs while the engine and the event manager still exist, so pending events such as queued
    // frame requests can still reach them.
    QCoreApplication::processEvents();
}

void GUI::initializeAndRun()
{
    // Import paths and context properties have to be in place before run loads a document, because
    // its imports and bindings are resolved during loading.
    d->engine->addImportPath(d->rootDir.path() + QStringLiteral("/Common"));
    d->engine->addImportPath(d->appDir.path());
    d->engine->addImportPath(QStringLiteral(":/qanava"));
    QuickQanava::initialize(d->engine.get());
    run();
}

void GUI::run()
{
    QUrl url;
    if (databaseLoaded()) {
        url = fileUrl(d->appDir.filePath(d->qmlFile));
        crucGuiLogger().info(guiTag()) << "Tev::CrucGUI::GUI::run(): Loading QML engine with file: "
                                       << url.toString();
    } else {
        url = fileUrl(d->appDir.filePath(QStringLiteral("DatabaseFailSafe.qml")));
        const bool tooLarge = Tev::Assets::AssetDatabaseService::instance()->loadFailure()
            == Tev::Assets::AssetDatabaseService::LoadFailure::TooLarge;
        crucGuiLogger().info(guiTag()) << "Tev::CrucGUI::GUI::run(): Showing database failsafe window"
                                       << (tooLarge ? ": the library is too large to open" : "");
    }
    d->engine->load(url);
    QQuickWindow* window = rootWindow();
    // A file that fails to load leaves no root object, hence a null window. The page must also
    // name its window "mainWindow" and show it; this applies to the failsafe page too.
    if (!window || window->objectName() != QLatin1String("mainWindow") || !window->isVisible())
        d->engine->loadData(fallbackDocument(), QUrl());
    if (databaseLoaded())
        d->eventManager.connectWindow(window);
}

void GUI::setRenderCallbacks(std::function<void()> synchronize, std::function<void()> render)
{
    d->eventManager.setCallbacks(std::move(synchronize), std::move(render));
}

void GUI::requestRender()
{
    d->eventManager.requestFrame();
}

QQmlApplicationEngine* GUI::engine() const
{
    return d->engine.get();
}

QQuickWindow* GUI::rootWindow() const
{
    const QList<QObject*> roots = d->engine->rootObjects();
    if (roots.isEmpty())
        return nullptr;
    // The last root is the one loaded most recently, so a fallback window takes precedence over a
    // page loaded before it. A root that is not a window gives null.
    return qobject_cast<QQuickWindow*>(roots.last());
}

void GUI::raiseWindow() const
{
    if (QQuickWindow* window = rootWindow()) {
        window->raise();
        window->requestActivate();
    }
}

QList<QObject*> GUI::getComponents(const QString& objectName) const
{
    QQuickWindow* window = rootWindow();
    if (!window)
        Tev::Exception::throwInternalException<0>(crucGuiLogger(), guiTag(),
                                                  "Tev::CrucGUI::GUI::getComponents(): QML is not instantiated");
    // Matches descendants at any depth in the QObject tree, but not the window itself. No match
    // gives an empty list; only a missing window throws.
    return window->findChildren<QObject*>(objectName, Qt::FindChildrenRecursively);
}

const QByteArray& GUI::fallbackDocument()
{
    // Needs no file of the application, only Qt's own QML modules. Its window carries the object
    // name that run looks for.
    static const QByteArray document = QStringLiteral(
        "import QtQuick 2.13;import QtQuick.Controls 2.13;import QtQuick.Window 2.13;ApplicationWindow {visible: "
        "true;    objectName: \"mainWindow\";    width: 200;    height: 50;    title: qsTr(\"Aaah!\");    Text{   "
        "     width:100; height: 100;        text: \"(\u256F\u00B0\u25A1\u00B0\uFF09\u256F\uFE35 \u253B\u2501\u253B\";"
        "    }}").toUtf8();
    return document;
}

} // namespace Tev::CrucGUI
