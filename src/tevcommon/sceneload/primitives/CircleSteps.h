// The direction of step i of s around a vertical axis, shared by the disc and
// the tube so their seams line up: step 0 on the -z side, steps advancing
// towards -x.
#pragma once

#include <cmath>
#include <cstdint>

namespace Tev::SceneLoad {

struct CircleStep {
    float cosine;
    float sine;
};

inline CircleStep circleStep(uint32_t i, uint32_t s)
{
    const auto alpha = static_cast<float>(static_cast<double>(s - i) / s * (2.0 * M_PI) - M_PI / 2.0);
    return {std::cos(alpha), std::sin(alpha)};
}

} // namespace Tev::SceneLoad
