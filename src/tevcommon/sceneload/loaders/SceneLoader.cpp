/*
 * Answers the format questions of every loader from the list its subclass returns from formats(),
 * so a subclass that adds a format there needs no other change.
 */
#include "sceneload/loaders/SceneLoader.h"

#include "sceneload/loaders/SceneImporter.h"

#include <QString>

namespace Tev::SceneLoad {

SceneLoader::~SceneLoader() = default;

// The options play no part here; an override may use them.
bool SceneLoader::canLoad(const QByteArray& format, const LoadOptions&) const
{
    // The whole key: a NUL byte must not end it early.
    const QString key = QString::fromUtf8(format.constData(), format.size());
    const QList<Tev::Core::FileFilter> known = formats();
    for (const Tev::Core::FileFilter& filter : known) {
        if (filter.hasExtension(key))
            return true;
    }
    return false;
}

void SceneLoader::appendFilters(QStringList& filters) const
{
    const QList<Tev::Core::FileFilter> known = formats();
    for (const Tev::Core::FileFilter& filter : known) {
        // A filter with two extensions gives two entries: Mesh with a and b becomes "Mesh (*.a)"
        // and "Mesh (*.b)".
        for (const QString& extension : filter.extensions)
            filters.append(filter.name + QStringLiteral(" (*.") + extension + QLatin1Char(')'));
    }
}

void SceneLoader::appendSuffixes(QStringList& suffixes) const
{
    const QList<Tev::Core::FileFilter> known = formats();
    for (const Tev::Core::FileFilter& filter : known)
        suffixes.append(filter.extensions);
}

} // namespace Tev::SceneLoad
