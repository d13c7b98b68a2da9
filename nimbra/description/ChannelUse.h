// The fixed table of channel uses that names what an output or input stands
// for (base colour, normal, roughness ...).
#pragma once

#include <cstdint>

namespace Nimbra {

constexpr std::int32_t ChannelUseCount = 37;
// The use of a channel name that is not in the table.
constexpr std::int32_t ChannelUseUnknown = 36;

// The name of a channel use; null outside 0..36.
const char* channelUseName(std::int32_t channelUse);
// Exact, whole-text comparison; ChannelUseUnknown when no name matches.
std::int32_t channelUseFromName(const char* name);

} // namespace Nimbra
