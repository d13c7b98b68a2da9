/*
 * Turns a UV tile into its UDIM number and back, and uses that number to fill "$(udim)" in paths.
 * In the other direction, a path pattern becomes a regular expression whose captured text is
 * parsed into a number and then into a tile. Both directions share the formula 1001 + u + 10 * v,
 * so a change to one must be matched in the other.
 */
#include "vgrdatacontrol/resources/ResourceContext.h"

#include "image/core/DebugListener.h"
#include "vgrdata/content/Resource.h"
#include "vgrdatacontrol/resources/ResourceListener.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace Tev::VGRDataControl {

namespace {

const QString& udimVariable()
{
    static const QString variable = QStringLiteral("$(udim)");
    return variable;
}

} // namespace

quint16 ResourceContext::udimNumber() const
{
    // Tile u=2, v=3 gives 1001 + 2 + 30 = 1033. A u above 9 would run into the next row's numbers,
    // so it falls back to 1001.
    if (!isValid() || uvTile.u < 0 || uvTile.u > 9 || uvTile.v < 0)
        return 1001;
    const quint16 number = static_cast<quint16>(1001u + static_cast<quint32>(uvTile.u) + 10u * static_cast<quint32>(uvTile.v));
    return number > 1000 ? number : quint16(1001);
}

ResourceContext ResourceContext::fromUdimNumber(quint16 number)
{
    // The inverse of udimNumber() for numbers from 1001 up: 1033 gives u = 1032 % 10 = 2 and v =
    // 32 / 10 = 3.
    return ResourceContext(Tev::Core::UVTileCoordinate{(number - 1) % 10, (number - 1001) / 10});
}

QString ResourceContext::resolvePath(const QString& path) const
{
    if (!path.contains(udimVariable()))
        return path;
    if (!isValid())
        Tev::debugWarning("No context for resolving the resource, defaulting to the first uv tile",
                          "src/tevcommon/vgrdatacontrol/src/resourcecontext", 61);
    QString resolved = path;
    return resolved.replace(udimVariable(), QString::number(udimNumber()));
}

QString ResourceContext::resolvedPathOf(const Tev::Data::SecuredPtr<Tev::VGRData::Content::Resource>& resource) const
{
    // This lookup can create the listener of an attached resource that has none yet.
    ResourceListener* listener = ResourceListener::fromResource(resource);
    return listener ? resolvePath(listener->filePath()) : QString();
}

uint qHash(const ResourceContext& context, uint seed)
{
    Q_UNUSED(seed);
    const std::string text = context.isValid() ? Tev::Core::UVTile::toString(context.uvTile) : std::string();
    return qHash(QString::fromStdString(text), 0);
}

QList<ResourceContext> udimTiles(const QString& path)
{
    QString escaped = QRegularExpression::escape(QDir::cleanPath(path));
    // escape() has put backslashes before the variable's punctuation, so the escaped spelling is
    // what gets replaced by the capture group.
    escaped.replace(QStringLiteral("\\$\\(udim\\)"), QStringLiteral("(?<udim>.*)"));
    const QRegularExpression expression(QLatin1Char('^') + escaped + QLatin1Char('$'));
    QList<ResourceContext> tiles;
    if (expression.captureCount() < 1) {
        if (QFile::exists(path))
            tiles.append(ResourceContext::firstUvTile());
        return tiles;
    }
    const QDir directory = QFileInfo(path).dir();
    const QFileInfoList entries = directory.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        const QRegularExpressionMatch match = expression.match(entry.absoluteFilePath());
        if (!match.hasMatch())
            continue;
        bool ok = false;
        // For "rock.$(udim).png", the file "rock.1012.png" captures 1012 and gives tile (1, 1).
        // Text that is no number, or one above 65535, fails the conversion and the file is
        // skipped.
        const ushort number = match.captured(QStringLiteral("udim")).toUShort(&ok, 10);
        if (!ok || number <= 1000)
            continue;
        tiles.append(ResourceContext::fromUdimNumber(number));
    }
    return tiles;
}

QStringList udimTilePaths(const QString& path)
{
    QStringList paths;
    for (const ResourceContext& tile : udimTiles(path))
        paths.append(tile.resolvePath(path));
    return paths;
}

QRegularExpression pathVariablePattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\$\\(([^)]*)\\)"));
    return pattern;
}

} // namespace Tev::VGRDataControl
