// The linker's assembly reader: one cooked assembly (.vgrasm) read,
// translated and linked alone.
#include "LinkerFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Tev::Fuzz::linkAssembly(data, size);
    return 0;
}
