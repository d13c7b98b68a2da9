// The description fixture of the linking tests (a system output size and
// seed, numeric, image and string inputs, two image outputs and a numeric
// one) read as a package whose assembly is the given text, and the fake
// libraries the tests load by path.
#pragma once

#include "nimbra/description/PackageDesc.h"

#include <memory>
#include <string>

namespace NimbraTest {

// Graph 0 of "linking.xml" with the given assembly bytes.
std::unique_ptr<Nimbra::PackageDesc> loadLinkingPackage(const std::string& assembly);

// Absolute path of a test library built beside the tests.
std::string fakeLibraryPath(const char* name);

} // namespace NimbraTest
