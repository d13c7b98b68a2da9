// The graph input that a dynamic parameter reads: its identifier and its
// value type code.
#pragma once

#include <cstdint>
#include <string>

namespace Tev::VGRData::Desc {

struct InputInfo {
    std::string identifier;
    int32_t type = 0;
};

} // namespace Tev::VGRData::Desc
