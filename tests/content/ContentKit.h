// What the content tests share: the image codecs registered once for the
// whole program, and the folders the build writes the content into.
#pragma once

#include <QString>

namespace ContentTest {

// FreeImage initialised and our codecs registered, once per program.
void registerCodecs();

} // namespace ContentTest
