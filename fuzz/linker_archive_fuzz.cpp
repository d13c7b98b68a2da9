// The linker's archive reader: a cooked archive unpacked as the linker's
// hosts push it, and every assembly in it linked.
#include "LinkerFuzzSupport.h"

#include "linker/ArchiveUnpacker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<SorbexLinker::ArchiveFile> files;
    try {
        files = SorbexLinker::unpackArchive(data, size);
    } catch (const SorbexLinker::LinkerFailure&) {
        return 0;
    }
    for (const SorbexLinker::ArchiveFile& file : files) {
        if (file.kind == SorbexLinker::ArchiveFile::Assembly)
            Tev::Fuzz::linkAssembly(reinterpret_cast<const uint8_t*>(file.bytes.data()), file.bytes.size());
    }
    return 0;
}
