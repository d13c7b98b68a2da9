// The QML engine host of the desktop program: it sets the import paths, loads
// the main document of the selected application (its sandbox document, or the
// fail-safe window when the asset database did not load), shows a minimal
// window when the QML produced no visible main window, and hands the main
// window's render signals to the event manager. Main thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QQmlApplicationEngine;
class QQuickWindow;

namespace Tev::CrucGUI {

class GUI {
public:
    // `rootPath` is ":/crucgui" for the compiled-in resources or a folder.
    GUI(const QString& applicationName, const QString& qmlFile, const QString& rootPath);
    virtual ~GUI();
    GUI(const GUI&) = delete;
    GUI& operator=(const GUI&) = delete;

    void initializeAndRun();
    void run();
    void setRenderCallbacks(std::function<void()> synchronize, std::function<void()> render);
    // Asks the main window for a frame, in which the render callbacks run;
    // callable from any thread while the host lives.
    void requestRender();

    QQmlApplicationEngine* engine() const;
    QQuickWindow* rootWindow() const;
    void raiseWindow() const;
    // Throws an InternalException (code 0) while there is no root window.
    QList<QObject*> getComponents(const QString& objectName) const;

    // The window shown when the loaded QML gave no visible "mainWindow".
    static const QByteArray& fallbackDocument();

private:
    class Impl_;
    std::unique_ptr<Impl_> d;
};

} // namespace Tev::CrucGUI
