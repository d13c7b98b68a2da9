// Test stand-in for the graph linker's unpacking of a cooked archive: it opens
// the 7z container with our reader and hands the package reader the
// description, the assembly and every other file of the content folder through
// the callbacks, as the linker library is to do. It also records the order of
// the linker calls and counts the contexts and handles still alive.
#pragma once

#include "nimbra/linking/LinkerApi.h"

#include <string>
#include <vector>

namespace NimbraTest {

const Nimbra::Details::LinkerApi& archiveLinkerApi();

// The linker functions called since the last reset, by name.
std::vector<std::string>& linkerCalls();
int liveLinkerObjects();
// The API version given to the last context init.
std::uint32_t lastLinkerApiVersion();

// Installs the stand-in for a scope and restores the previous binding.
class ScopedArchiveLinker {
public:
    ScopedArchiveLinker();
    ~ScopedArchiveLinker();
    ScopedArchiveLinker(const ScopedArchiveLinker&) = delete;
    ScopedArchiveLinker& operator=(const ScopedArchiveLinker&) = delete;

private:
    const Nimbra::Details::LinkerApi* m_previous;
};

} // namespace NimbraTest
