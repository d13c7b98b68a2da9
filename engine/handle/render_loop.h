// The render loop of a handle: takes commands between steps, applies input
// jobs and steps the head output job until it is finished, on the caller's
// thread or on a thread of the handle.
#pragma once

#include "engine/handle/engine_handle.h"

namespace sorbex {

// Starts rendering (the checks of the export are the caller's): 10 when the
// handle already runs; with SORBEX_START_OWN_THREAD returns at once.
uint32_t handle_start(engine_handle& handle, uint32_t flags);

uint32_t render_loop(engine_handle& handle);

} // namespace sorbex
