// Blocking sleep of the calling thread.
#pragma once

namespace Tev::Core {

// Blocks for `milliseconds` without processing events; returns no earlier.
void sleepMilliseconds(int milliseconds);

} // namespace Tev::Core
