// The three engines a host binds by engine type, each through a table of its
// exports: type 0 the statically linked blending engine, type 1 the blending
// engine library and type 2 the OpenGL engine library, both loaded by path.
#pragma once

#include "../engine/EngineLibrary.h"

#include "engine/blend/SorbexBlend.h"

#include <string>

namespace Tev::Test {

inline EngineLibrary& engineOfType(int type)
{
    static EngineLibrary cpuBlend = [] {
        EngineLibrary l;
#define SORBEX_TAKE_STATIC(name)                                                                                  \
    l.name = &::name;                                                                                             \
    ++l.resolved;
        SORBEX_EXPORTS(SORBEX_TAKE_STATIC)
#undef SORBEX_TAKE_STATIC
        return l;
    }();
    static EngineLibrary gpuBlend = [] {
        EngineLibrary l;
        l.loadFrom(std::string(TEV_BINARY_DIR) + "/bin/libsorbex_ogl3_blend.so");
        return l;
    }();
    if (type == 0)
        return cpuBlend;
    if (type == 1)
        return gpuBlend;
    return EngineLibrary::instance();
}

} // namespace Tev::Test
