// A real cooked package for the live-object tests: the fixture description
// packed with an assembly into a 7z archive and read through the stand-in
// linker, as a host reads a cooked archive.
#pragma once

#include "nimbra/description/PackageDesc.h"

#include <memory>
#include <string>

namespace NimbraTest {

// The 7z bytes of a cooked archive holding the description of `fixture`
// (a file under tests/data/nimbra).
std::string cookedArchive(const char* fixture);
// The package read from that archive; graphs are empty when reading failed.
std::unique_ptr<Nimbra::PackageDesc> loadCookedPackage(const char* fixture);

} // namespace NimbraTest
