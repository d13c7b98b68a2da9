// The output format a renderer's engine holds for one output: the host's
// override as the linking layer compares, stores and forwards it. A disabled
// record stands for "the description's format", whatever its other fields.
#pragma once

#include <cstdint>

namespace Nimbra {

class OutputInstance;

struct OutputFormatOverride {
    struct Channel {
        std::int32_t sourceOutputUid = -1; // -1 this output, 0 none, else an output uid
        std::int32_t sourceChannel = 0;
        float levelLow = 0.0f;
        float levelHigh = 1.0f;
    };

    std::int32_t format = -1;  // -1: the description's format
    std::int32_t mipmaps = -1; // -1: the description's mipmap count
    std::uint32_t flags = 0;
    std::int32_t firstValue = -1;
    std::int32_t secondValue = -1;
    Channel channels[4] = {{-1, 0, 0.0f, 1.0f}, {-1, 1, 0.0f, 1.0f}, {-1, 2, 0.0f, 1.0f}, {-1, 3, 0.0f, 1.0f}};
    bool enabled = false;

    // Channel k takes channel k of this output over the full range.
    bool isIdentityChannel(int k) const;
    bool hasChannelRemap() const;
    bool hasLevelChange() const;
    // What only a derived output can carry: flags, either value, a remap.
    bool needsDerivedOutput() const;

    // The output instance's current override (its format record and whether
    // one was set).
    static OutputFormatOverride of(const OutputInstance& output);
};

// Equal when both are disabled, or both enabled with every field equal.
bool operator==(const OutputFormatOverride& a, const OutputFormatOverride& b);
inline bool operator!=(const OutputFormatOverride& a, const OutputFormatOverride& b)
{
    return !(a == b);
}

} // namespace Nimbra
