// A small program the core tests start as a separate process: it uses the
// process-wide temporary folder or application settings as the desktop
// program would, and reports what it did on its standard output.
#include "core/ApplicationSettings.h"
#include "core/TempFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("SorbexTests"));
    QCoreApplication::setApplicationName(QStringLiteral("SorbexCrucivelTests"));
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2)
        return 1;

    if (args.at(1) == QLatin1String("tempfiles")) {
        // Writes a marker into its own temporary folder, then holds it until
        // its standard input closes.
        const QString folder = Tev::Core::TempFiles::instance().temporaryPath();
        QFile marker(QDir(folder).filePath(QStringLiteral("marker.txt")));
        if (!marker.open(QIODevice::WriteOnly))
            return 2;
        marker.write(QByteArray::number(QCoreApplication::applicationPid()));
        marker.close();
        std::cout << folder.toStdString() << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        return 0;
    }
    if (args.at(1) == QLatin1String("settings") && args.size() == 4) {
        Tev::Core::ApplicationSettings& front = Tev::Core::ApplicationSettings::instance();
        front.settings()->setValue(args.at(2), args.at(3));
        std::cout << front.settings()->fileName().toStdString() << std::endl;
        Tev::Core::ApplicationSettings::destroyInstance();
        return 0;
    }
    return 1;
}
