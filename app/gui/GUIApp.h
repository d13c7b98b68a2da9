// The application object of the desktop program: the one QApplication of the
// process, with the desktop command line, the update manager, the queue of
// context properties published to QML, the QML engine host, crash reporting
// and the bug-report entry point. QML reaches it as "GUIApp". Main thread only.
#pragma once

#include "application/App.h"
#include "update/UpdateManager.h"

#include <QHash>
#include <QVariant>

#include <memory>

namespace Tev {
class CrashReporter;
}

namespace Tev::CrucGUI {

class GUI;

class GUIApp : public Tev::AppUtils::App {
    Q_OBJECT
    Q_PROPERTY(QVariant sorbexServiceStatus READ sorbexServiceStatus NOTIFY serviceStatusChanged)
    // Not a pointer to const: QML reads only object pointers it can convert.
    Q_PROPERTY(Tev::CrucGUI::UpdateManager* updateManager READ updateManager CONSTANT)
public:
    // Parses the command line; help and bad command lines end the process.
    GUIApp(int& argc, char** argv);
    ~GUIApp() override;

    // Before initialize; a name queued twice throws (InternalException code 2)
    // and keeps the first object.
    void queueAddContextProperty(const QString& name, QObject* object);

    void initialize(const std::vector<QString>& resourcePacks) override;
    QString helpText() const override;
    void addCommandLineOptions() override;
    // The desktop command line, description and options, declared on a
    // parser of no application object: the help printed without a display.
    static void describeCommandLine(QCommandLineParser& parser);

    Q_INVOKABLE void showBugReportGui();
    Q_INVOKABLE void reload();

    QVariant sorbexServiceStatus() const { return QVariant(); }
    UpdateManager* updateManager() { return &m_updateManager; }
    // The QML engine host, null before initialize and after exit hook 2.
    GUI* gui() const { return m_gui.get(); }

signals:
    void serviceStatusChanged();

public slots:
    void raiseWindow();

private:
    static QString desktopHelpText();
    static void addDesktopOptions(QCommandLineParser& commandLine);

    UpdateManager m_updateManager;
    std::unique_ptr<Tev::CrashReporter> m_crashReporter;
    QHash<QString, QObject*> m_contextProperties;
    std::unique_ptr<GUI> m_gui;
};

} // namespace Tev::CrucGUI
