// Cooks one graph project package file into a cooked archive file:
//   cruccooker <vgr file path> <package name> <vgrar file path>
// Exit code 0 when the archive was written, 1 for missing arguments, 2 for
// any other failure. Nothing goes to the standard output stream; failures go
// to the log, which this program writes to the standard error stream.
#include "core/logging/Log.h"
#include "core/settings/ApplicationSettings.h"
#include "vgrservice/Service.h"
#include "vgrservice/VgrServiceLogger.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <cstdio>

namespace {

// The process log on the standard error stream, one "[LEVEL][tag]text" line
// per message.
class LogToStderr : public Tev::Core::Log::AbstractDelegate {
public:
    void log(int level, const QString& tag, const QString& text) override
    {
        static const char* const levels[] = {"[INFO]", "[WARNING]", "[ERROR]"};
        const char* name = level >= 0 && level <= 2 ? levels[level] : "";
        std::fprintf(stderr, "%s[%s]%s\n", name, tag.toUtf8().constData(), text.toUtf8().constData());
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Sorbex Crucivel"));
    if (argc < 4) {
        std::fputs("Usage: cruccooker <vgr file path> <package name> <vgrar file path>\n", stderr);
        return 1;
    }
    const QString packagePath = QFile::decodeName(argv[1]);
    const QString packageName = QFile::decodeName(argv[2]);
    const QString archivePath = QFile::decodeName(argv[3]);

    Tev::Core::Log::ScopedPushLogDelegate console(Tev::Core::Log::AbstractDelegateSPtr(new LogToStderr));
    Tev::Vgr::logger().setFunction([](int severity, const std::string& tag, const std::string& message) {
        Tev::Core::Log::log(severity, QString::fromStdString(tag), QString::fromStdString(message));
    });

    Tev::Vgr::Service& service = Tev::Vgr::Service::instance();
    const bool written = service.cookToFile(packagePath, packageName, archivePath);
    Tev::Vgr::releaseGlobalServices();
    Tev::Core::ApplicationSettings::destroyInstance();
    return written ? 0 : 2;
}
