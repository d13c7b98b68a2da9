// The cooked assembly reader (.vgrasm) through the package reader: the
// assembly's blocks and graph definitions turned into a package. An assembly
// is read with its description beside it (the .xml of the same name), so an
// input holds both: the description, the separator line below, then the
// assembly's bytes. Without the separator the whole input is the assembly and
// the description is empty.
#include "PackageFuzzSupport.h"

#include <cstring>

namespace {

constexpr char kSeparator[] = "\n<!--vgrasm-->\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const size_t separatorSize = sizeof(kSeparator) - 1;
    const auto* begin = reinterpret_cast<const char*>(data);
    const char* found = size >= separatorSize
                            ? static_cast<const char*>(memmem(begin, size, kSeparator, separatorSize))
                            : nullptr;
    const size_t descriptionSize = found ? static_cast<size_t>(found - begin) : 0;
    const size_t assemblyStart = found ? descriptionSize + separatorSize : 0;
    const QString description = Tev::Fuzz::writeScratchFile(QStringLiteral("input.xml"), data, descriptionSize);
    Tev::Fuzz::require(!description.isEmpty(), "the description is written");
    Tev::Fuzz::readPackageFile(QStringLiteral("vgrasm"), data + assemblyStart, size - assemblyStart);
    return 0;
}
