// The desktop program as a user starts it: its command line, the documents it
// loads from a resources folder and the single running instance, each run a
// real process in a private home.
#include "ProgramProcess.h"

#include "support/HangBound.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <csignal>
#include <sys/types.h>

using Tev::Test::ProgramHome;
using Tev::Test::ProgramProcess;

namespace {

// Only ends a hang, in the time the machine answered in: beside eight times
// as many busy processes as processors a start is given an eighth of one.
constexpr int startTimeoutMs = 600000;

QString readGolden(const QString& name)
{
    QFile file(QStringLiteral(TEV_TEST_DATA_DIR "/app/main/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    return QString::fromUtf8(file.readAll());
}

QStringList withResources(QStringList arguments)
{
    arguments.prepend(ProgramProcess::testResourcesFolder());
    arguments.prepend(QStringLiteral("-r"));
    return arguments;
}

QString storedPid(const ProgramHome& home)
{
    QSettings settings(QDir(home.path()).filePath(QStringLiteral("config/Quorvane/Sorbex Crucivel.conf")),
                       QSettings::IniFormat);
    const QStringList keys = settings.allKeys();
    for (const QString& key : keys) {
        if (key.endsWith(QLatin1String("session/instancePID")))
            return settings.value(key).toString();
    }
    return QString();
}

// The error lines of a run.
QStringList unexpectedErrors(const QString& output)
{
    QStringList errors;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("[ERROR]")))
            errors << line;
    }
    return errors;
}

// Where each of the lines is in the output, -1 for a missing one.
QList<int> positions(const QString& output, const QStringList& lines)
{
    QList<int> found;
    for (const QString& line : lines)
        found << output.indexOf(line);
    return found;
}

} // namespace

// The help is what a console program prints: it needs no display, and a
// window's options given beside it do not keep it from printing.
TEST(ProgramCommandLine, HelpPrintsTheDescriptionAndTheOptionsWithoutADisplay)
{
    QString expected = readGolden(QStringLiteral("help.txt"));
    expected.replace(QStringLiteral("@PROGRAM@"), ProgramProcess::programPath());
    const QList<QStringList> cases{{QStringLiteral("--help")},
                                   {QStringLiteral("-h")},
                                   {QStringLiteral("-d"), QStringLiteral("--help")}};
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        ProgramHome home;
        ProgramProcess program(home);
        QProcessEnvironment environment = home.environment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        program.setEnvironment(environment);
        program.start(arguments);
        ASSERT_TRUE(program.waitForExit(startTimeoutMs));
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_EQ(program.output().toStdString(), expected.toStdString());
    }
}

// The version needs no display either; a start without a display it can
// reach says so in one line and ends with code 1, where Qt's fatal message
// spoke of reinstalling the program and it ended with SIGABRT.
TEST(ProgramCommandLine, TheVersionPrintsAndAStartWithoutADisplayEndsInOneLine)
{
    // A display no server can hold, whatever runs on this machine: one whose
    // socket would be in a folder made for it and left empty.
    const QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const QString nowhere = empty.filePath(QStringLiteral("X0")) + QStringLiteral(":0");
    const struct {
        QString display; // empty: no DISPLAY
        QStringList arguments;
        int exitCode;
        QString output;
    } cases[] = {
        {QString(), {QStringLiteral("--version")}, 0, QStringLiteral("Sorbex Crucivel 2.1.0\n")},
        {QString(), {}, 1,
         QStringLiteral("Sorbex Crucivel needs a display for its window and could not open one (DISPLAY is not set).\n")},
        {nowhere, {}, 1,
         QStringLiteral("Sorbex Crucivel needs a display for its window and could not open one (DISPLAY is \"") +
             nowhere + QStringLiteral("\").\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.display.isEmpty() ? std::string("no DISPLAY") : c.display.toStdString());
        ProgramHome home;
        ProgramProcess program(home);
        QProcessEnvironment environment = home.environment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        if (!c.display.isEmpty())
            environment.insert(QStringLiteral("DISPLAY"), c.display);
        program.setEnvironment(environment);
        program.start(c.arguments);
        ASSERT_TRUE(program.waitForExit(startTimeoutMs));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), c.exitCode);
        EXPECT_EQ(program.output().toStdString(), c.output.toStdString());
    }
}

TEST(ProgramCommandLine, BadCommandLinesEndWithCodeOne)
{
    const QList<QStringList> cases{{QStringLiteral("--no-such-option")},
                                   {QStringLiteral("-r")},
                                   {QStringLiteral("--assets")}};
    for (const QStringList& arguments : cases) {
        ProgramHome home;
        ProgramProcess program(home);
        program.start(arguments);
        ASSERT_TRUE(program.waitForExit(startTimeoutMs)) << arguments.join(' ').toStdString();
        EXPECT_EQ(program.exitCode(), 1) << arguments.join(' ').toStdString();
        EXPECT_FALSE(program.output().contains(QStringLiteral("Register Instance")));
    }
}

TEST(ProgramResources, AMissingResourcesFolderFallsBackToTheCompiledInDocuments)
{
    ProgramHome home;
    ProgramProcess program(home);
    const QString missing = QDir(home.path()).filePath(QStringLiteral("no-such-folder"));
    program.start({QStringLiteral("-r"), missing});
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("Loading QML engine with file: "), startTimeoutMs))
        << program.output().toStdString();
    const QString output = program.output();
    EXPECT_TRUE(output.contains(QStringLiteral(
        "Tev::CrucGUI::GUIApp::initialize(): Failed to set external resources path (directory not found: ") +
                                missing + QStringLiteral(")")))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Loading QML engine with file: qrc:/crucgui/Apps/Sorbex Crucivel/Main.qml")));
    // The compiled-in window is there: nothing is left for the fallback.
    EXPECT_FALSE(output.contains(QStringLiteral("Aaah!")));
    program.kill();
}

TEST(ProgramResources, TheResourcesFolderServesMainOrSandbox)
{
    struct Case {
        QStringList arguments;
        QString document;
        QString debug;
    };
    const QList<Case> cases{
        {{}, QStringLiteral("Main.qml"), QStringLiteral("false")},
        {{QStringLiteral("-s")}, QStringLiteral("Sandbox.qml"), QStringLiteral("false")},
        {{QStringLiteral("-d")}, QStringLiteral("Main.qml"), QStringLiteral("true")},
        {{QStringLiteral("--sandbox"), QStringLiteral("--debug")}, QStringLiteral("Sandbox.qml"), QStringLiteral("true")},
    };
    for (const Case& run : cases) {
        ProgramHome home;
        ProgramProcess program(home);
        QStringList arguments = withResources(run.arguments);
        arguments << QStringLiteral("quit-after=0");
        program.start(arguments);
        ASSERT_TRUE(program.waitForExit(startTimeoutMs)) << program.output().toStdString();
        const QString output = program.output();
        EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("Loading QML engine with file: ") +
                                    QUrl::fromLocalFile(ProgramProcess::testResourcesFolder() +
                                                        QStringLiteral("/Apps/Sorbex Crucivel/") + run.document)
                                        .toString()))
            << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("test window: ") + run.document +
                                    QStringLiteral(", isDebugBuild: ") + run.debug +
                                    QStringLiteral(", application: Sorbex Crucivel")))
            << output.toStdString();
        // The clean end leaves no process ID behind.
        EXPECT_TRUE(output.contains(QStringLiteral("Remove PID")));
        EXPECT_TRUE(storedPid(home).isEmpty());
        EXPECT_FALSE(output.contains(QStringLiteral("[WARNING]"))) << output.toStdString();
        // A first start: no settings file yet, and no error for it.
        EXPECT_TRUE(unexpectedErrors(output).isEmpty()) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("No settings file yet, the defaults are used: ")));
        EXPECT_TRUE(output.contains(QStringLiteral("softwareVersion: 2.1.0\n"))) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("softwareVersionName: Sorbex Crucivel-2.1.0-rc.2\n")));
        // The program's own exit hooks, in their order, after those of the shell.
        const QList<int> hooks = positions(output, {QStringLiteral("Exit hook: delete the linked-folder watcher"),
                                                    QStringLiteral("Exit hook: save and close the asset database"),
                                                    QStringLiteral("Exit hook: shut the built-in filters down"),
                                                    QStringLiteral("Exit hook: switch the OpenGL check scopes off")});
        EXPECT_FALSE(hooks.contains(-1)) << output.toStdString();
        EXPECT_TRUE(std::is_sorted(hooks.begin(), hooks.end())) << output.toStdString();
    }
}

// The geometry line of the top-level window of that title, as the X server
// tells it; empty while there is none.
QString windowGeometry(const QString& title)
{
    QProcess lookup;
    lookup.start(QStringLiteral("xwininfo"), {QStringLiteral("-name"), title});
    lookup.waitForFinished(10000);
    if (lookup.exitCode() != 0)
        return QString();
    const QStringList lines = QString::fromUtf8(lookup.readAllStandardOutput()).split(QLatin1Char('\n'));
    QString width;
    QString height;
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("Width:")))
            width = trimmed.mid(6).trimmed();
        else if (trimmed.startsWith(QLatin1String("Height:")))
            height = trimmed.mid(7).trimmed();
    }
    return width + QLatin1Char('x') + height;
}

TEST(ProgramResources, AnUnknownApplicationShowsTheFallbackWindow)
{
    ProgramHome home;
    ProgramProcess program(home);
    program.start(withResources({QStringLiteral("-a"), QStringLiteral("No Such Application")}));
    ASSERT_TRUE(program.waitForOutput(QStringLiteral("Loading QML engine with file: "), startTimeoutMs))
        << program.output().toStdString();
    QString geometry;
    QDeadlineTimer deadline(startTimeoutMs);
    while (geometry.isEmpty() && !deadline.hasExpired()) {
        QThread::msleep(100);
        geometry = windowGeometry(QStringLiteral("Aaah!"));
    }
    EXPECT_EQ(geometry, QStringLiteral("200x50")) << program.output().toStdString();
    // Still running: the fallback window keeps the program alive.
    EXPECT_FALSE(program.waitForExit(500));
    program.kill();
}

TEST(ProgramResources, AnUnreadableLibraryShowsTheFailSafeWindowEvenInTheSandbox)
{
    for (const QStringList& extra : {QStringList{}, QStringList{QStringLiteral("-s")}}) {
        ProgramHome home;
        QDir().mkpath(home.dataFolder());
        QFile database(QDir(home.dataFolder()).filePath(QStringLiteral("crucivelDatabase.json")));
        ASSERT_TRUE(database.open(QIODevice::WriteOnly));
        database.write("{ this is not a library");
        database.close();
        ProgramProcess program(home);
        program.start(withResources(extra) << QStringLiteral("quit-after=0"));
        ASSERT_TRUE(program.waitForExit(startTimeoutMs)) << program.output().toStdString();
        const QString output = program.output();
        EXPECT_TRUE(output.contains(QStringLiteral("Tev::CrucGUI::GUI::run(): Showing database failsafe window")));
        EXPECT_TRUE(output.contains(QStringLiteral("test window: DatabaseFailSafe.qml")))
            << output.toStdString();
        EXPECT_FALSE(output.contains(QStringLiteral("Loading QML engine with file:")));
    }
}

TEST(ProgramSingleInstance, ASecondInstanceHandsItsArgumentsToTheFirst)
{
    ProgramHome home;
    ProgramProcess first(home);
    first.start(withResources({QStringLiteral("quit-after=15000")}));
    ASSERT_TRUE(first.waitForOutput(QStringLiteral("test window: Main.qml"), startTimeoutMs))
        << first.output().toStdString();
    EXPECT_EQ(storedPid(home), QString::number(first.pid()));

    ProgramProcess second(home);
    second.start({QStringLiteral("--skip-version-check"), QStringLiteral("first extra"), QStringLiteral("ü")});
    ASSERT_TRUE(second.waitForExit(startTimeoutMs)) << second.output().toStdString();
    EXPECT_EQ(second.exitCode(), 0) << second.output().toStdString();
    EXPECT_TRUE(second.output().contains(QStringLiteral("Found instance PID: ") + QString::number(first.pid())));
    // The second process never opened the library nor a window.
    EXPECT_FALSE(second.output().contains(QStringLiteral("Loading QML engine")));

    ASSERT_TRUE(first.waitForOutput(QStringLiteral("[3] ü"), startTimeoutMs)) << first.output().toStdString();
    const QString output = first.output();
    EXPECT_TRUE(output.contains(QStringLiteral("Arguments Received:")));
    EXPECT_TRUE(output.contains(QStringLiteral("  Arguments List 0")));
    EXPECT_TRUE(output.contains(QStringLiteral("    [0] ") + ProgramProcess::programPath()));
    EXPECT_TRUE(output.contains(QStringLiteral("    [1] --skip-version-check")));
    EXPECT_TRUE(output.contains(QStringLiteral("    [2] first extra")));
    // The first instance still owns the stored process ID.
    EXPECT_EQ(storedPid(home), QString::number(first.pid()));
    first.kill();
}

// A socket's path must fit in the address of a local socket (108 bytes): in a
// temporary folder of a long path the server could not listen and every
// start opened a window of its own. The folders too long are passed over,
// the same way by every start, down to a short one of the system's.
TEST(ProgramSingleInstance, ALongTemporaryFolderStillLeadsASecondStartToTheFirst)
{
    struct Case {
        const char* name;
        bool longCache;
    };
    for (const Case c : {Case{"a long temporary folder", false}, Case{"long temporary and cache folders", true}}) {
        SCOPED_TRACE(c.name);
        ProgramHome home;
        const QString temporary = QDir(home.path()).filePath(QStringLiteral("tmp/") + QString(90, QLatin1Char('t')));
        ASSERT_TRUE(QDir().mkpath(temporary));
        QProcessEnvironment environment = home.environment();
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        environment.insert(QStringLiteral("TMPDIR"), temporary);
        if (c.longCache)
            environment.insert(QStringLiteral("XDG_CACHE_HOME"),
                               QDir(home.path()).filePath(QString(90, QLatin1Char('c'))));
        ProgramProcess first(home);
        first.setEnvironment(environment);
        first.start(withResources({}));
        ASSERT_TRUE(first.waitForOutput(QStringLiteral("test window: Main.qml"), startTimeoutMs))
            << first.output().toStdString();
        EXPECT_FALSE(first.output().contains(QStringLiteral("cannot listen"))) << first.output().toStdString();
        // The server's name is text: the digest in hex.
        const int named = first.output().indexOf(QStringLiteral("local Server ID: tevipc-"));
        ASSERT_GE(named, 0) << first.output().toStdString();
        const QString name = first.output().mid(named + 17).section(QLatin1Char('\n'), 0, 0);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^tevipc-[0-9a-f]{32}-[0-9]+$")).match(name).hasMatch())
            << name.toStdString();

        ProgramProcess second(home);
        second.setEnvironment(environment);
        second.start(withResources({QStringLiteral("opened by the second start")}));
        ASSERT_TRUE(second.waitForExit(startTimeoutMs)) << second.output().toStdString();
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_FALSE(second.output().contains(QStringLiteral("test window: Main.qml"))) << second.output().toStdString();
        EXPECT_TRUE(first.waitForOutput(QStringLiteral("opened by the second start"), startTimeoutMs))
            << first.output().toStdString();
        first.kill();
    }
}

// The shader cache is placed before the log exists: what stopped it is said
// once the log is up, in the console and in the log file.
TEST(ProgramStart, AShaderCacheThatCannotBePlacedIsSaidInTheLog)
{
    ProgramHome home;
    const QString cache = QDir(home.path()).filePath(QStringLiteral("cache/Quorvane/Sorbex Crucivel"));
    ASSERT_TRUE(QDir().mkpath(cache));
    {
        QFile blocker(QDir(cache).filePath(QStringLiteral("qt3dshaders")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    ProgramProcess program(home);
    program.start(withResources({QStringLiteral("quit-after=0")}));
    ASSERT_TRUE(program.waitForExit(startTimeoutMs)) << program.output().toStdString();
    EXPECT_EQ(program.exitCode(), 0);
    const QString said = QStringLiteral("The 3D shader cache is off: the folder ") + cache + QStringLiteral("/qt3dshaders");
    EXPECT_EQ(program.output().count(said), 1) << program.output().toStdString();
    QFile log(QDir(home.dataFolder()).filePath(QStringLiteral("log.txt")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(log.readAll()).count(said), 1);
}

TEST(ProgramSingleInstance, AStaleProcessIdIsReplaced)
{
    ProgramHome home;
    qint64 stalePid = 0;
    {
        ProgramProcess crashed(home);
        crashed.start(withResources({}));
        ASSERT_TRUE(crashed.waitForOutput(QStringLiteral("test window: Main.qml"), startTimeoutMs));
        stalePid = crashed.pid();
        // Killed: no chance to remove its process ID.
        crashed.kill();
    }
    ASSERT_EQ(storedPid(home), QString::number(stalePid));

    ProgramProcess next(home);
    next.start(withResources({QStringLiteral("quit-after=0")}));
    const qint64 nextPid = next.pid();
    ASSERT_TRUE(next.waitForExit(startTimeoutMs)) << next.output().toStdString();
    const QString output = next.output();
    EXPECT_EQ(next.exitCode(), 0);
    EXPECT_TRUE(output.contains(QStringLiteral("Found instance PID: ") + QString::number(stalePid)));
    // The killed instance left its socket behind: nobody accepts on it.
    EXPECT_TRUE(output.contains(QStringLiteral("Fail to connect to local server: ConnectionRefusedError")))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Save PID: ") + QString::number(nextPid)));
    EXPECT_TRUE(output.contains(QStringLiteral("test window: Main.qml")));
}

TEST(ProgramBinary, ExportsTheDiscreteGpuRequestsAsData)
{
    QProcess symbols;
    symbols.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), ProgramProcess::programPath()});
    ASSERT_TRUE(symbols.waitForFinished(30000));
    ASSERT_EQ(symbols.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(symbols.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const char* name : {"NvOptimusEnablement", "AmdPowerXpressRequestHighPerformance"}) {
        bool found = false;
        for (const QString& line : lines) {
            const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // Initialised data, not code nor a zero-filled variable.
            if (parts.size() == 3 && parts[2] == QLatin1String(name))
                found = parts[1] == QLatin1String("D");
        }
        EXPECT_TRUE(found) << name;
    }
}

// A SIGTERM (a user logging out) ends the program as Quit does: the exit
// hooks run and the code is 0, whether the window has an end step of its own
// (the program's main window) or not (a document of a resources folder).
TEST(ProgramTermination, ASigtermEndsTheProgramAsQuitDoes)
{
    ProgramHome home;
    const QString missing = QDir(home.path()).filePath(QStringLiteral("no-such-folder"));
    const QStringList compiledIn{QStringLiteral("-r"), missing, QStringLiteral("--skip-version-check")};
    for (const QStringList& arguments : {compiledIn, withResources({})}) {
        ProgramProcess program(home);
        program.start(arguments);
        ASSERT_TRUE(program.waitForOutput(QStringLiteral("Loading QML engine with file: "), startTimeoutMs))
            << program.output().toStdString();
        ASSERT_EQ(::kill(pid_t(program.pid()), SIGTERM), 0);
        // The end waits for the 3D view's first frames (or its fallback), which
        // the sanitizer's build draws many times slower.
        ASSERT_TRUE(program.waitForExit(Tev::Test::hangBound(startTimeoutMs))) << program.output().toStdString();
        const QString output = program.output();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("SIGTERM received: the program ends as Quit does")))
            << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("Exit hook: save and close the asset database")))
            << output.toStdString();
    }
}
