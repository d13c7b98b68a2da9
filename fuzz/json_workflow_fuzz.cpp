// A workflow document (JSON: the outputs a material has) loaded by its
// workflow asset.
#include "FuzzSupport.h"

#include "renderablebase/registration/RenderableBaseRegistration.h"
#include "renderablebase/workflows/WorkflowAsset.h"

#include <QUrl>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Tev::Fuzz::ensureApplication();
    Tev::RenderableBase::registerTypes();
    const QString path = Tev::Fuzz::writeScratchFile(QStringLiteral("workflow.json"), data, size);
    Tev::RenderableBase::WorkflowAsset asset;
    asset.assetExternalFileURL = QUrl::fromLocalFile(path);
    asset.load();
    asset.unload();
    return 0;
}
