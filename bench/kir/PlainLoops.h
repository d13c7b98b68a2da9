// The plain single-threaded loops the conversion benchmark measures the
// library against: one statement per sample, no threads, no intrinsics.
// They are built to vectorise (see CMakeLists.txt), so a speed-up is quoted
// against the best such a loop does, not against scalar code.
#pragma once

#include "kir/View.h"

namespace Velmora::KIR::Bench {

// 8-bit RGB rows of `from` into float rows of `to`: each sample / 255.
void plainRgb8ToFloat(const View& from, const View& to);
// Float RGB rows of `from` into 8-bit rows of `to`: each sample times 255,
// rounded half up and clamped to 0 ... 255.
void plainFloatToRgb8(const View& from, const View& to);

} // namespace Velmora::KIR::Bench
