// Opens a cooked archive held in memory and hands out the files of its
// content folder: the description XML, the assembly and every other file.
// Nothing is handed out unless the whole archive reads and its assemblies
// are well formed, so a damaged archive never half-fills a package.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace SorbexLinker {

struct ArchiveFile {
    enum Kind { Description, Assembly, Resource };
    Kind kind = Resource;
    std::u16string name; // relative to the content folder
    std::string bytes;
};

// The folder of a cooked archive whose files the package reader receives.
extern const char* const kContentFolder;

// Throws LinkerFailure: SORBEX_LINKER_BAD_ARCHIVE for a container that does
// not read, SORBEX_LINKER_UNSAFE_NAME for one naming an entry by a path that
// leaves its folder, SORBEX_LINKER_BAD_ASSEMBLY or SORBEX_LINKER_BAD_PROGRAM for a
// broken assembly inside it.
std::vector<ArchiveFile> unpackArchive(const void* bytes, uint64_t size);

} // namespace SorbexLinker
