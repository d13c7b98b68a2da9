// The base-2 radical-inverse (van der Corput) sequence as a float vector and
// as a count x 1 GL_R32F texture, sampled by the environment shaders.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace Tev::OGLBase {

// Element i - 1 is the radical inverse of i: 0.5, 0.25, 0.75, 0.125 ...
std::vector<float> radicalInverseSequence(std::size_t count);
void fillRadicalInverse(std::vector<float>& values, std::size_t count);

// The sequence is computed now; the callable makes the texture later, with a
// context current on the calling thread, and returns its name.
std::function<unsigned()> createRadicalInverseTexture(std::size_t count);

} // namespace Tev::OGLBase
