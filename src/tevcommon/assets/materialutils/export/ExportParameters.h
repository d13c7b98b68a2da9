// What the export of one material reads from an export task: the evaluation
// parameters of the render, the image format text (used as file extension
// and format), the channels to write, the export preset laid on top of the
// material (or none), the temporary layer stack made of both while the task
// runs and the record of the files it writes. Copied by value; the two
// pointers are not owned, the record is shared by the copies.
#pragma once

#include "renderablebase/RenderParameters.h"
#include "renderablebase/Usage.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

namespace Tev::Assets {
class Asset;
class AssetReference;
} // namespace Tev::Assets

namespace Tev::MaterialUtils {

// The files an export has put in place, each once its content is complete
// and renamed over its name: only these are the export's, whatever else the
// folder holds under its names or dates. Filled by the writers' threads.
class WrittenFiles {
public:
    void add(const QString& path)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_files.append(path);
    }
    QStringList files() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_files;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_files;
};

struct ExportParameters {
    Tev::RenderableBase::RenderParameters evaluationParams;
    QString fileExtension = QStringLiteral("png");
    Tev::RenderableBase::Usages channels;
    const Tev::Assets::AssetReference* exportFilter = nullptr;
    Tev::Assets::Asset* temporaryStackAsset = nullptr;
    // Where the image export records what it wrote; none when nobody asks.
    std::shared_ptr<WrittenFiles> written;
};

} // namespace Tev::MaterialUtils
