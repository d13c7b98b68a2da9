// Moves kept node results and input values from one handle to another
// after a graph was re-linked, as a mapping record made by the linker
// describes. Runs on the host's thread while neither handle renders.
#pragma once

#include <cstdint>

struct engine_handle;

namespace sorbex {

// Result 0, 28 (not a mapping record of version 1) or 29 (the record says
// nothing can be transferred); nothing changes on an error.
uint32_t transfer_cache(engine_handle& destination, engine_handle& source, const void* mapping);

} // namespace sorbex
