/*
 * Translates between channel use numbers and their names through one table, in which a name's
 * position is its number.
 */
#include "nimbra/description/ChannelUse.h"

#include <cstring>

namespace Nimbra {

namespace {

// Reordering changes the numbers. The last name has to stay at ChannelUseUnknown, and a missing
// one would leave a null pointer for strcmp.
const char* const kChannelUseNames[ChannelUseCount] = {
    "diffuse", "baseColor", "opacity", "emissive", "ambient", "ambientOcclusion", "mask",
    "normal", "bump", "height", "displacement", "specular", "specularLevel", "specularColor",
    "glossiness", "roughness", "anisotropyLevel", "anisotropyAngle", "transmissive", "reflection",
    "refraction", "coatWeight", "coatSpecularLevel", "coatColor", "coatRoughness", "coatNormal",
    "environment", "IOR", "scattering", "scattering0", "scattering1", "scattering2", "scattering3",
    "any", "metallic", "panorama", "UNKNOWN",
};

} // namespace

const char* channelUseName(std::int32_t channelUse)
{
    if (channelUse < 0 || channelUse >= ChannelUseCount)
        return nullptr;
    return kChannelUseNames[channelUse];
}

std::int32_t channelUseFromName(const char* name)
{
    if (!name)
        return ChannelUseUnknown;
    // Case counts: "baseColor" gives 1, "basecolor" gives 36.
    for (std::int32_t use = 0; use < ChannelUseCount; ++use) {
        if (std::strcmp(kChannelUseNames[use], name) == 0)
            return use;
    }
    return ChannelUseUnknown;
}

} // namespace Nimbra
