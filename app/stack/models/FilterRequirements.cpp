#include "stack/models/FilterRequirements.h"

#include "core/files/FileUtils.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>

namespace Tev::MetaCompositing {

QStringList unshaderWeightsPaths()
{
    const QString shipped = QDir(Tev::CrucBase::applicationDirPath())
                                .filePath(QStringLiteral("Resources/assets/MachineLearning/Unshader/data/parameters/data"));
    // The plug-in takes XDG_DATA_HOME only when it is an absolute path, as
    // every XDG reader does.
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const QString userBase = !dataHome.isEmpty() && dataHome.startsWith('/')
                                 ? QFile::decodeName(dataHome)
                                 : QFile::decodeName(qgetenv("HOME")) + QStringLiteral("/.local/share");
    return {shipped, userBase + QStringLiteral("/unshader/parameters/data")};
}

QString filterUnavailableReason(const QByteArray& filterDescId)
{
    if (filterDescId != QByteArrayLiteral("filterDesc://unshader"))
        return {};
    const QStringList paths = unshaderWeightsPaths();
    for (const QString& path : paths)
        if (QFileInfo(path).isFile())
            return {};
    return QStringLiteral("Unshader cannot run: its weights file is not shipped with the program. "
                          "Put the file \"data\" at %1 (or %2).")
        .arg(QDir::toNativeSeparators(paths.last()), QDir::toNativeSeparators(paths.first()));
}

} // namespace Tev::MetaCompositing
