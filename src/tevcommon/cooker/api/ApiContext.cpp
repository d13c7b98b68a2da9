#include "cooker/api/ApiContext.h"

#include "archive/ArchiveManager.h"
#include "archive/FileSystemArchive.h"
#include "archive/PsdArchive.h"
#include "archive/SevenZipArchive.h"
#include "core/files/TempFiles.h"
#include "psd/PhotographCodecs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace Tev::Cooker {

namespace {

const char16_t kEmptyWide[] = {0};

} // namespace

ApiContext::ApiContext(uint32_t version) : m_version(version)
{
    m_options[1] = 255;
    m_options[OcioConfig] = reinterpret_cast<uint64_t>(kEmptyWide);
}

QString ApiContext::ocioConfigPath() const
{
    const auto* text = reinterpret_cast<const char16_t*>(option(OcioConfig));
    return text == nullptr ? QString() : QString::fromUtf16(text);
}

void ApiContext::notifyProgress(SorbexCookerHandle* handle, int32_t stage) const
{
    if (m_callbacks[Progress] != nullptr)
        reinterpret_cast<SorbexCookerProgressCallback>(m_callbacks[Progress])(handle, stage);
}

void ApiContext::log(SorbexCookerHandle* handle, int32_t level, const QString& text) const
{
    if (m_callbacks[Log] == nullptr)
        return;
    const QByteArray latin1 = text.toLatin1();
    reinterpret_cast<SorbexCookerLogCallback>(m_callbacks[Log])(handle, level, latin1.constData());
}

void setUpProcessOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;

    if (QCoreApplication::instance() == nullptr) {
        // Lives to the end of the process, like the arguments it keeps
        // pointers to: cooks of a host without Qt run on it until exit.
        static int argc = 1;
        static char name[] = "dummy";
        static char* argv[] = {name, nullptr};
        static QCoreApplication* application = new QCoreApplication(argc, argv);
        Q_UNUSED(application);
    }
    // Plug-ins come from beside the program, never from the working folder.
    const QDir programFolder(QCoreApplication::applicationDirPath());
    QCoreApplication::addLibraryPath(programFolder.filePath(QStringLiteral("plugins")));

    Tev::Image::Codec::registerPhotographCodecs();

    // Inside this process's private temporary folder, so no other user can
    // plant files where the PSD program writes its layers.
    const QString temporary =
        Tev::Core::TempFiles::instance().temporaryPath(QStringLiteral("%1-%2").arg(QStringLiteral("Sorbex"),
                                                                                    QStringLiteral("Cooker")));

    QString psdProgram;
    for (const QString& folder : {QCoreApplication::applicationDirPath()}) {
        const QString candidate = QDir(folder).filePath(QStringLiteral("psdparse"));
        if (QFileInfo::exists(candidate)) {
            psdProgram = candidate;
            break;
        }
    }

    Tev::Archive::ArchiveManager* archives = Tev::Archive::ArchiveManager::instance();
    // Without the private folder the PSD program would write its layers
    // into the working folder; PSD files then stay unreadable instead.
    if (!temporary.isEmpty()) {
        archives->registerFactory(
            Tev::Archive::IArchiveFactorySPtr(new Tev::Archive::PsdArchiveFactory(psdProgram, QDir(temporary))));
    }
    // A resource may be an entry of a 7z container beside its package.
    archives->registerFactory(Tev::Archive::IArchiveFactorySPtr(new Tev::Archive::SevenZipArchiveFactory));
    archives->registerFactory(Tev::Archive::IArchiveFactorySPtr(new Tev::Archive::FileSystemArchiveFactory));
}

} // namespace Tev::Cooker
