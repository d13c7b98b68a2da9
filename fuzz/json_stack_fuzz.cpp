// A saved layer stack document (JSON) loaded by its tree asset.
#include "FuzzSupport.h"

#include "metacompositing/asset/TreeAsset.h"
#include "metacompositing/registration/MetaCompositingRegistration.h"

#include <QUrl>

// Hands the input to a new asset through a scratch file, since the asset is given its document by
// URL.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Tev::Fuzz::ensureApplication();
    Tev::MetaCompositing::registerTypes();
    // The file is truncated on each run, so a longer earlier input leaves nothing behind.
    const QString path = Tev::Fuzz::writeScratchFile(QStringLiteral("stack.json"), data, size);
    Tev::MetaCompositing::TreeAsset asset;
    asset.assetExternalFileURL = QUrl::fromLocalFile(path);
    asset.load();
    asset.unload();
    return 0;
}
