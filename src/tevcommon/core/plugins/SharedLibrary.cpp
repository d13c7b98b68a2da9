#include "core/plugins/SharedLibrary.h"

#include "core/BaseLogger.h"
#include "core/files/FileUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QResource>

#include <dlfcn.h>

namespace Tev::CrucBase {

namespace {

QString developmentResourcesDir()
{
#ifdef TEV_DEV_RESOURCES_DIR
    return QStringLiteral(TEV_DEV_RESOURCES_DIR);
#else
    return QString();
#endif
}

// Empty while the application folder is unknown, so that no pack is taken
// from the working folder.
QString installedResourcesDir()
{
    const QString applicationDir = applicationDirPath();
    if (applicationDir.isEmpty())
        return QString();
    return QDir(applicationDir).absoluteFilePath(QStringLiteral("Resources"));
}

} // namespace

LibraryHandle loadSharedLibrary(const QString& path)
{
    const QString applicationDir = applicationDirPath();
    if (applicationDir.isEmpty()) {
        // Without the application object the folder is unknown, and an empty
        // folder would resolve against the working folder, where anyone may
        // have left a library of the same name.
        baseLogger().error("Base") << "Tev::CrucBase::loadSharedLibrary(): The application folder is not known "
                                      "before the application object exists; refusing to load dynamic library: "
                                   << path;
        return nullptr;
    }
    const QString fileName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    QString chosen;
    if (!fileName.isEmpty()) {
        const QString inApplicationDir = QDir(applicationDir).absoluteFilePath(fileName);
        if (QFileInfo(inApplicationDir).isFile())
            chosen = inApplicationDir;
        else if (QFileInfo(path).isAbsolute() && QFileInfo(path).isFile())
            chosen = QDir::cleanPath(path);
    }
    if (chosen.isEmpty()) {
        baseLogger().error("Base") << "Tev::CrucBase::loadSharedLibrary(): Failed to retrieve dynamic library: "
                                   << path;
        return nullptr;
    }
    LibraryHandle handle = ::dlopen(QFile::encodeName(chosen).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        baseLogger().error("Base") << "Tev::CrucBase::loadSharedLibrary(): Failed to load dynamic library: "
                                   << chosen << " (" << (reason ? reason : "unknown reason") << ")";
    }
    return handle;
}

SymbolAddress resolveSymbol(LibraryHandle library, const QString& name)
{
    if (!library)
        return nullptr;
    return ::dlsym(library, name.toUtf8().constData());
}

void freeSharedLibrary(LibraryHandle library)
{
    if (library)
        ::dlclose(library);
}

bool registerExternalResource(const QString& fileName)
{
    const QString devDir = developmentResourcesDir();
    const QString installedDir = installedResourcesDir();
    if (!devDir.isEmpty()) {
        const QString candidate = QDir(devDir).absoluteFilePath(fileName);
        if (FileUtils::isExistingFile(candidate)) {
            const bool registered = QResource::registerResource(candidate);
            baseLogger().info("Base") << "Tev::CrucBase::registerExternalResource(): External resource " << fileName
                                      << " bound from dev environment: " << (registered ? 1 : 0);
            return registered;
        }
    }
    const QString candidate = installedDir.isEmpty() ? QString() : QDir(installedDir).absoluteFilePath(fileName);
    if (!candidate.isEmpty() && FileUtils::isExistingFile(candidate)) {
        const bool registered = QResource::registerResource(candidate);
        baseLogger().info("Base") << "Tev::CrucBase::registerExternalResource(): External resource " << fileName
                                  << " bound from installed file: " << (registered ? 1 : 0);
        return registered;
    }
    baseLogger().error("Base") << "Tev::CrucBase::registerExternalResource(): Resource file " << fileName
                               << " not found in directories " << devDir << " and " << installedDir;
    return false;
}

bool registerExternalResource(const QStringList& fileNames)
{
    bool all = true;
    for (const QString& name : fileNames)
        all = registerExternalResource(name) && all;
    return all;
}

} // namespace Tev::CrucBase
