// What the image export of one material reads from an export task: the
// evaluation parameters of the render, the image format text (used as file
// extension and format) and the channels to write. Copied by value.
#pragma once

#include "renderablebase/RenderParameters.h"
#include "renderablebase/Usage.h"

#include <QString>

namespace Tev::MaterialUtils {

struct ExportParameters {
    Tev::RenderableBase::RenderParameters evaluationParams;
    QString fileExtension = QStringLiteral("png");
    Tev::RenderableBase::Usages channels;
};

} // namespace Tev::MaterialUtils
