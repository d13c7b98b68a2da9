// Prints cache identifiers so that a test can compare them across processes.
#include "colormanagement/BuiltInTransforms.h"
#include "colormanagement/DisplayTransform.h"

#include <cinttypes>
#include <cstdio>

using namespace Tev::ColorManagement;

static void print(const CacheId& id)
{
    std::printf("%" PRIx64 " %" PRIx64 "\n", id.first, id.second);
}

int main()
{
    const ShaderDescription description{"displayFunction", 32};
    DisplayTransform display(linearsRGBTosRGBTransform());
    print(display.getGpuShaderTextCacheId(description));
    print(display.getGpuLut3DCacheId(description));
    print(DisplayTransform().getGpuShaderTextCacheId(description));
    print(sRGBToLinearsRGBTransform()->getGpuShaderTextCacheId(description));
    return 0;
}
