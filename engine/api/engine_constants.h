// Identity numbers of this engine: platform, API version and the linked
// binary format it reads.
#pragma once

#include <cstdint>

namespace sorbex {

constexpr uint32_t engine_platform = 12;
constexpr uint32_t engine_api_version = 0x10009;
constexpr uint32_t binary_format_number = 11;

} // namespace sorbex
