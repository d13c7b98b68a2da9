/*
 * Builds the texts that explain why a filter layer cannot run or has no effect; an empty string
 * means there is nothing to report. The functions keep no state, but the availability check reads
 * the environment and the disk anew at each call, so a weights file added while the program runs
 * is found the next time. The mask and placement checks depend on their arguments alone.
 */
#include "stack/models/FilterRequirements.h"

#include "core/files/FileUtils.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>

namespace Tev::MetaCompositing {

QStringList unshaderWeightsPaths()
{
    // The assets folder the program runs with ("--assets" included), as the
    // plug-in reads it; beside the program when none was published.
    QString assets = Tev::CrucBase::publishedApplicationAssetsPath();
    if (assets.isEmpty())
        assets = QDir(Tev::CrucBase::applicationDirPath()).filePath(QStringLiteral("Resources/assets"));
    const QString shipped = QDir(assets).filePath(QStringLiteral("MachineLearning/Unshader/data/parameters/data"));
    // The plug-in takes XDG_DATA_HOME only when it is an absolute path, as
    // every XDG reader does.
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    // With XDG_DATA_HOME "/srv/d" the user's file is "/srv/d/unshader/parameters/data"; with "d",
    // or unset, the base becomes $HOME/.local/share.
    const QString userBase = !dataHome.isEmpty() && dataHome.startsWith('/')
                                 ? QFile::decodeName(dataHome)
                                 : QFile::decodeName(qgetenv("HOME")) + QStringLiteral("/.local/share");
    // The order matters to filterUnavailableReason(), which takes the first path as the shipped
    // one and the last as the user's own.
    return {shipped, userBase + QStringLiteral("/unshader/parameters/data")};
}

QString filterUnavailableReason(const QByteArray& filterDescId)
{
    if (filterDescId != QByteArrayLiteral("filterDesc://unshader"))
        return {};
    const QStringList paths = unshaderWeightsPaths();
    // One existing file is enough. A folder called "data" at either path does not count.
    for (const QString& path : paths)
        if (QFileInfo(path).isFile())
            return {};
    // Both paths go into one arg() call, so a "%2" inside the first path is not taken for a
    // placeholder.
    return QStringLiteral("Unshader cannot run: its weights file is not shipped with the program. "
                          "Put the file \"data\" at %1 (or %2).")
        .arg(QDir::toNativeSeparators(paths.last()), QDir::toNativeSeparators(paths.first()));
}

QString maskWaitReason(const QByteArray& filterDescId, const QString& filterName, bool targetPainted)
{
    if (targetPainted)
        return {};
    // The ids are compared byte for byte, so a different letter case would give no message.
    if (filterDescId != QByteArrayLiteral("filterDesc://material lumarest")
        && filterDescId != QByteArrayLiteral("filterDesc://image lumarest"))
        return {};
    return QStringLiteral("%1 waits for a mask: its input passes through unchanged until you paint the area to fill "
                          "with the clone-patch tool.")
        .arg(filterName);
}

QString misplacedFilterReason(const QString& filterName, const QString& wantedVariant)
{
    // The variant tells what kind of input arrives, not what the filter is made for: "filterMat"
    // means that a material reaches a photograph filter.
    if (wantedVariant == QLatin1String("filterMat"))
        return QStringLiteral("%1 does nothing here: it works on photographs, and what reaches it is a material. "
                              "Its input passes through unchanged; place it directly under Image to Material, "
                              "between it and the photograph.")
            .arg(filterName);
    if (wantedVariant == QLatin1String("filterImg"))
        return QStringLiteral("%1 does nothing here: it works on a material, and what reaches it is a photograph. "
                              "Its input passes through unchanged; place it above Image to Material.")
            .arg(filterName);
    return {};
}

} // namespace Tev::MetaCompositing
