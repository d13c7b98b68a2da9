// The cooked archive reader (.vgrar) through the package reader: the 7z
// container, its description and the assemblies in it turned into a package.
#include "PackageFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Tev::Fuzz::readPackageFile(QStringLiteral("vgrar"), data, size);
    return 0;
}
