// The package reader on a project file (.vgr, XML) of any format version: the
// format updaters of older versions, the importer and the package updaters.
#include "PackageFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Tev::Fuzz::readPackageFile(QStringLiteral("vgr"), data, size);
    return 0;
}
