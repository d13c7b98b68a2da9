// What the export of one material reads from an export task: the evaluation
// parameters of the render, the image format text (used as file extension
// and format), the channels to write, the export preset laid on top of the
// material (or none) and the temporary layer stack made of both while the
// task runs. Copied by value; the two pointers are not owned.
#pragma once

#include "renderablebase/RenderParameters.h"
#include "renderablebase/Usage.h"

#include <QString>

namespace Tev::Assets {
class Asset;
class AssetReference;
} // namespace Tev::Assets

namespace Tev::MaterialUtils {

struct ExportParameters {
    Tev::RenderableBase::RenderParameters evaluationParams;
    QString fileExtension = QStringLiteral("png");
    Tev::RenderableBase::Usages channels;
    const Tev::Assets::AssetReference* exportFilter = nullptr;
    Tev::Assets::Asset* temporaryStackAsset = nullptr;
};

} // namespace Tev::MaterialUtils
