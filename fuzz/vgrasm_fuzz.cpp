// The cooked assembly reader (.vgrasm) through the package reader: the
// assembly's blocks and graph definitions turned into a package.
#include "PackageFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Tev::Fuzz::readPackageFile(QStringLiteral("vgrasm"), data, size);
    return 0;
}
