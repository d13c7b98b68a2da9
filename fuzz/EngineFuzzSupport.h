// The engine context the engine's fuzz entry points share. The engine allows
// one context per process and the replay test runs every entry point in one
// process, so the context is held here, made with or without a graphics
// device as the entry point asks, and made again when the next one asks for
// the other kind.
#pragma once

#include "FuzzSupport.h"

#include "engine/api/SorbexEngine.h"
#include "engine/api/api_calls.h"

namespace Tev::Fuzz {

// The engine context, made on first use; `device` asks for one with a
// graphics device on the OpenGL context current on the calling thread.
inline engine_context* engineContext(bool device)
{
    static engine_context* context = nullptr;
    static bool withDevice = false;
    if (context && withDevice == device)
        return context;
    if (context)
        require(sorbex::api_context_release(context) == SORBEX_OK, "the engine context releases");
    context = nullptr;
    // Any non-null pointer names the current OpenGL context as the device.
    static uint8_t deviceToken[16] = {};
    require(sorbex::api_context_init_impl(&context, device ? deviceToken : nullptr, SORBEX_API_VERSION, -1) ==
                SORBEX_OK,
            device ? "an engine context on the current OpenGL context" : "an engine context without a device");
    withDevice = device;
    return context;
}

} // namespace Tev::Fuzz
