// Describes the mesh formats one family of importers understands and makes
// importers for them. Loaders hold no state and may be asked from any thread.
#pragma once

#include "core/files/FileFilter.h"
#include "sceneload/LoadOptions.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <memory>

class QIODevice;

namespace Tev::SceneLoad {

class SceneImporter;

class SceneLoader {
public:
    virtual ~SceneLoader();

    // The whole key is compared with each extension, ignoring case: a file
    // name or an extension with its dot is not a format key.
    virtual bool canLoad(const QByteArray& format, const LoadOptions& options) const;
    virtual std::unique_ptr<SceneImporter> createImporter(QIODevice* device, const QByteArray& format) const = 0;
    virtual QList<Tev::Core::FileFilter> formats() const = 0;
    // One "Name (*.ext)" text per format, after what the list holds.
    void appendFilters(QStringList& filters) const;
    // The bare extensions, after what the list holds.
    void appendSuffixes(QStringList& suffixes) const;
};

} // namespace Tev::SceneLoad
