/*
 * Builds a package from the linking.xml fixture and the caller's assembly bytes, and turns a
 * library name such as "foo" into the path of libfoo.so.
 */
#include "LinkingGraph.h"

#include <fstream>
#include <sstream>

namespace NimbraTest {

std::unique_ptr<Nimbra::PackageDesc> loadLinkingPackage(const std::string& assembly)
{
    // A file that can't be opened yields an empty description.
    std::ifstream file(TEV_TEST_DATA_DIR "/nimbra/linking.xml", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return std::make_unique<Nimbra::PackageDesc>(assembly.data(), assembly.size(), text.str().c_str(),
                                                 Nimbra::PackageOptions());
}

std::string fakeLibraryPath(const char* name)
{
    return std::string(NIMBRA_FAKES_DIR) + "/lib" + name + ".so";
}

} // namespace NimbraTest
