// Prints cache identifiers so that a test can compare them across processes;
// with a configuration path it adds those of an OpenColorIO display transform.
#include "colormanagement/BuiltInTransforms.h"
#include "colormanagement/DisplayTransform.h"
#include "colormanagement/OCIOColorManagementEngine.h"

#include <cinttypes>
#include <cstdio>
#include <exception>

using namespace Tev::ColorManagement;

// Writes lower-case hex without leading zeros, the same form that QString::number(value, 16) gives
// in the test reading this output.
static void print(const CacheId& id)
{
    std::printf("%" PRIx64 " %" PRIx64 "\n", id.first, id.second);
}

// The order of the lines matters to the test: four built-in identifiers come first, then the two
// of the film display at indices 4 and 5.
int main(int argc, char** argv)
{
    const ShaderDescription description{"displayFunction", 32};
    DisplayTransform display(linearsRGBTosRGBTransform());
    print(display.getGpuShaderTextCacheId(description));
    print(display.getGpuLut3DCacheId(description));
    print(DisplayTransform().getGpuShaderTextCacheId(description));
    print(sRGBToLinearsRGBTransform()->getGpuShaderTextCacheId(description));
    if (argc > 1) {
        // A failure goes to stderr with exit code 1, so standard output holds identifiers only and
        // the test can show the reason.
        try {
            OCIOColorManagementEngine engine(argv[1], OCIOEngineSettings());
            engine.initialize();
            const DisplayTransformSPtr film = engine.makeDisplayTransform("Film", "Film");
            print(film->getGpuShaderTextCacheId(description));
            print(film->getGpuLut3DCacheId(description));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
    }
    return 0;
}
