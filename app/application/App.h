// The base of the desktop program's application object: it owns the command
// line, the hooks run when the program is about to quit, the application-wide
// folders, the version texts shown by the user interface and the export of
// the log file. Everything it publishes is part of the QML interface of the
// context property "GUIApp". Main thread only.
#pragma once

#include <QApplication>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace Tev::AppUtils {

class App : public QApplication {
    Q_OBJECT
    Q_PROPERTY(QString applicationResourcesPath READ applicationResourcesPath CONSTANT)
    Q_PROPERTY(QString applicationName READ applicationDisplayName CONSTANT)
    Q_PROPERTY(QString applicationDecoratedName READ applicationDisplayName CONSTANT)
    Q_PROPERTY(QString applicationVersion READ applicationVersionText CONSTANT)
    Q_PROPERTY(QString applicationCodename READ applicationCodename CONSTANT)
    Q_PROPERTY(QString applicationDecoratedCodename READ applicationCodename CONSTANT)
    Q_PROPERTY(int applicationBuildNumber READ applicationBuildNumber CONSTANT)
    Q_PROPERTY(QString applicationBuildHash READ applicationBuildHash CONSTANT)
    Q_PROPERTY(QString applicationLicences READ applicationLicences CONSTANT)
    Q_PROPERTY(QString applicationLicensesFolder READ applicationLicensesFolder CONSTANT)
    Q_PROPERTY(QString applicationReleaseNotesLink READ applicationReleaseNotesLink CONSTANT)
    Q_PROPERTY(QString osVersion READ osVersion CONSTANT)
    Q_PROPERTY(QStringList gpuInfo READ gpuInfo CONSTANT)
    Q_PROPERTY(bool distributionVelmora READ distributionVelmora CONSTANT)
    Q_PROPERTY(bool morlinEnabled READ morlinEnabled CONSTANT)
    Q_PROPERTY(QString countryCode READ countryCode WRITE setCountryCode NOTIFY countryCodeChanged)
public:
    App(int& argc, char** argv);
    ~App() override;

    // Process-wide Qt settings; before the application object exists.
    static void prepareApplication();
    // Logs what prepareApplication found wrong; it runs before logging exists.
    static void logPreparationWarnings();
    // "log.txt" in the application data folder.
    static QString logFilePath();
    // The "assets" option, else "Resources/assets" beside the program, else
    // the build's default folder.
    static QString applicationAssetsPath();
    // The name shown everywhere, "Sorbex Crucivel".
    static QString displayName();

    virtual void initialize(const std::vector<QString>& resourcePacks);
    virtual QString helpText() const;
    virtual void addCommandLineOptions();
    // What helpText and addCommandLineOptions give of this class, for a
    // parser without an application object (the help printed on a console).
    static QString baseHelpText();
    static void addBaseOptions(QCommandLineParser& parser);
    // `text` with every "{{EXECUTABLE_NAME}}" replaced by the display name.
    static QString withProgramName(QString text);

    void addExitHook(std::function<void()> hook);
    QCommandLineParser& parser() { return m_parser; }
    const QCommandLineParser& parser() const { return m_parser; }

    // Copies the log into the folder `path` under a name of its own; an empty
    // text when it did, else why not, in words the window shows.
    Q_INVOKABLE QString exportLogFileToPath(const QString& path) const;
    Q_INVOKABLE void windowApplicationShown();
    Q_INVOKABLE QString chinaCountryCode() const;

    QString applicationResourcesPath() const { return applicationAssetsPath(); }
    QString applicationDisplayName() const { return displayName(); }
    QString applicationVersionText() const;
    QString applicationCodename() const;
    int applicationBuildNumber() const;
    QString applicationBuildHash() const;
    QString applicationLicences() const;
    QString applicationLicensesFolder() const;
    QString applicationReleaseNotesLink() const;
    QString osVersion() const;
    QStringList gpuInfo() const;
    bool distributionVelmora() const { return false; }
    bool morlinEnabled() const { return false; }
    QString countryCode() const { return m_countryCode; }
    void setCountryCode(const QString& code);

signals:
    void guiStarted();
    void countryCodeChanged();

public slots:
    void slot_cleanupBeforeExit();

protected:
    // Called by the subclass's constructor once its members exist, so that
    // its overrides of helpText and addCommandLineOptions are the ones used.
    void setUpCommandLine();
    void applyAssetsOption();

private:
    void applyApplicationDescription();
    static void logGpuMemory();

    QCommandLineParser m_parser;
    std::vector<std::function<void()>> m_exitHooks;
    QString m_countryCode;
};

// The folder of the "resources" option: `defaultRoot` when the option was not
// given, the empty text (the compiled-in resources) for "embedded", else the
// value, which must be an existing folder (ParameterException code 1).
QString resolveResourcesRoot(bool optionGiven, const QString& optionValue, const QString& defaultRoot);
// "thirdparty_licenses" beside the program, else the build's licence folder.
QString licensesFolder();

} // namespace Tev::AppUtils
