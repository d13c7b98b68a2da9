// A small program the core tests start as a separate process: it uses the
// process-wide temporary folder or application settings as the desktop
// program would, and reports what it did on its standard output.
#include "core/settings/ApplicationSettings.h"
#include "core/BaseLogger.h"
#include "core/files/DeviceLocalFile.h"
#include "core/watchers/FileStatusWatcher.h"
#include "core/logging/Log.h"
#include "core/plugins/SharedLibrary.h"
#include "core/files/TempFiles.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include <grp.h>
#include <unistd.h>

namespace {

// Watches a file and prints each status signal as a line until standard input
// closes. Started as root it first becomes "nobody", so permission changes
// are visible to it.
int watchStatus(QCoreApplication& app, const QString& path)
{
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        std::cout << "error cannot drop privileges" << std::endl;
        return 3;
    }
    Tev::Core::FileStatusWatcher watcher(path);
    QObject::connect(&watcher, &Tev::Core::FileStatusWatcher::existChanged,
                     [](bool exist) { std::cout << "exist " << exist << std::endl; });
    QObject::connect(&watcher, &Tev::Core::FileStatusWatcher::isWritableChanged,
                     [](bool writable) { std::cout << "writable " << writable << std::endl; });
    QObject::connect(&watcher, &Tev::Core::FileStatusWatcher::lastModifiedChanged,
                     [] { std::cout << "modified" << std::endl; });
    QObject::connect(&watcher, &Tev::Core::FileStatusWatcher::fileSizeChanged,
                     [](qint64 size) { std::cout << "size " << size << std::endl; });
    QObject::connect(&watcher, &Tev::Core::FileStatusWatcher::fileContentChanged,
                     [] { std::cout << "content" << std::endl; });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&app, &input] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            app.quit();
        }
    });
    std::cout << "ready " << watcher.exist() << " " << watcher.isWritable() << std::endl;
    return app.exec();
}

// Loads a library and mounts a resource pack before any application object
// exists, as code run during early start-up would; prints the library's
// answer (-1 when nothing loaded) and whether the pack was mounted.
int loadBeforeApplication(const char* libraryName, const char* packName)
{
    Tev::Core::Log::bindLogger(Tev::CrucBase::baseLogger(), QStringLiteral("Base"));
    Tev::Core::Log::addDelegate(QSharedPointer<Tev::Core::Log::LogToConsoleDelegate>::create());
    int answer = -1;
    if (Tev::CrucBase::LibraryHandle library = Tev::CrucBase::loadSharedLibrary(QString::fromLocal8Bit(libraryName))) {
        using AnswerFunction = int (*)();
        if (auto function = reinterpret_cast<AnswerFunction>(
                Tev::CrucBase::resolveSymbol(library, QStringLiteral("coreTestModuleAnswer"))))
            answer = function();
        Tev::CrucBase::freeSharedLibrary(library);
    }
    const bool mounted = Tev::CrucBase::registerExternalResource(QString::fromLocal8Bit(packName));
    std::cout << "library " << answer << std::endl << "pack " << mounted << std::endl;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "before-application") == 0)
        return loadBeforeApplication(argv[2], argv[3]);
    // "as-nobody <mode> ...": the mode runs as the user "nobody" when started
    // as root, the other user of the permission tests.
    if (argc >= 2 && std::strcmp(argv[1], "as-nobody") == 0) {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            std::cout << "error cannot drop privileges" << std::endl;
            return 3;
        }
        for (int i = 1; i + 1 < argc; ++i)
            argv[i] = argv[i + 1];
        --argc;
    }

    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("SorbexTests"));
    QCoreApplication::setApplicationName(QStringLiteral("SorbexCrucivelTests"));
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2)
        return 1;

    if (args.at(1) == QLatin1String("tempbase")) {
        std::cout << Tev::Core::TempFiles::applicationTemporaryDirectory().toStdString() << std::endl;
        return 0;
    }
    if (args.at(1) == QLatin1String("tempfiles")) {
        // Writes a marker into its own temporary folder, a file at a
        // temporary file path and a copy of a buffer, reports the three
        // paths (empty when refused), then holds them until its standard
        // input closes.
        Tev::Core::Log::addDelegate(QSharedPointer<Tev::Core::Log::LogToConsoleDelegate>::create());
        const QString folder = Tev::Core::TempFiles::instance().temporaryPath();
        if (!folder.isEmpty()) {
            QFile marker(QDir(folder).filePath(QStringLiteral("marker.txt")));
            if (!marker.open(QIODevice::WriteOnly))
                return 2;
            marker.write(QByteArray::number(QCoreApplication::applicationPid()));
        }
        const QString filePath = Tev::Core::TempFiles::instance().temporaryFilePath(QStringLiteral("probe_%TIMESTAMP%"));
        if (!filePath.isEmpty()) {
            QFile probe(filePath);
            if (!probe.open(QIODevice::WriteOnly))
                return 2;
        }
        QByteArray bytes("copied");
        QBuffer buffer(&bytes);
        const Tev::Core::DeviceLocalFile copy(&buffer, QString());
        std::cout << "folder " << folder.toStdString() << std::endl;
        std::cout << "file " << filePath.toStdString() << std::endl;
        std::cout << "copy " << copy.fileName().toStdString() << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        return 0;
    }
    if (args.at(1) == QLatin1String("status") && args.size() == 3)
        return watchStatus(app, args.at(2));
    if (args.at(1) == QLatin1String("settings") && args.size() == 4) {
        Tev::Core::ApplicationSettings& front = Tev::Core::ApplicationSettings::instance();
        front.settings()->setValue(args.at(2), args.at(3));
        std::cout << front.settings()->fileName().toStdString() << std::endl;
        Tev::Core::ApplicationSettings::destroyInstance();
        return 0;
    }
    return 1;
}
