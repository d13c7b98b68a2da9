/*
 * Computes the sequence on the CPU and packs it into a deferred upload. The callable owns its copy
 * of the values, so it can run on another thread long after the call that made it, and each run
 * makes a new texture that the caller has to delete.
 */
#include "oglbase/RadicalInverse.h"

#include "oglbase/GLContextUtils.h"

#include <QOpenGLFunctions_3_3_Core>

#include <cstdint>

namespace Tev::OGLBase {

void fillRadicalInverse(std::vector<float>& values, std::size_t count)
{
    values.resize(count);
    for (std::size_t i = 1; i <= count; ++i) {
        // Mirrors the bits of i about the binary point, lowest bit first: 6 is 110, so its bits
        // add 0 + 0.25 + 0.125 = 0.375. Starting at 1 keeps the value 0 out.
        double value = 0.0;
        double weight = 0.5;
        for (std::uint64_t bits = i; bits != 0; bits >>= 1, weight *= 0.5)
            if (bits & 1u)
                value += weight;
        values[i - 1] = static_cast<float>(value);
    }
}

std::vector<float> radicalInverseSequence(std::size_t count)
{
    std::vector<float> values;
    fillRadicalInverse(values, count);
    return values;
}

std::function<unsigned()> createRadicalInverseTexture(std::size_t count)
{
    return [values = radicalInverseSequence(count)]() -> unsigned {
        QOpenGLFunctions_3_3_Core* gl = currentFunctions();
        if (!gl)
            return 0;
        GLuint texture = 0;
        gl->glGenTextures(1, &texture);
        gl->glBindTexture(GL_TEXTURE_2D, texture);
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, GLsizei(values.size()), 1, 0, GL_RED, GL_FLOAT, values.data());
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        // With level 0 alone, GL's default mipmapping filter would leave the texture incomplete.
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        return texture;
    };
}

} // namespace Tev::OGLBase
