/*
 * Flattens an output instance's format record into the override that linking compares and
 * forwards, and tells which parts of it leave the defaults. of() copies every field whether or not
 * the override is set, then records the switch in enabled, which equality and needsDerivedOutput()
 * test first. The channel predicates build on each other, so what counts as an identity channel
 * also decides how an output is linked.
 */
#include "nimbra/linking/OutputFormatOverride.h"

#include "nimbra/instances/OutputInstance.h"

namespace Nimbra {

bool OutputFormatOverride::isIdentityChannel(int k) const
{
    // Levels are part of identity, so hasChannelRemap() is also true for a level change alone:
    // channel 2 reading itself over 0 to 0.5 is not an identity channel.
    const Channel& channel = channels[k];
    return channel.sourceOutputUid == -1 && channel.sourceChannel == k && channel.levelLow == 0.0f &&
           channel.levelHigh == 1.0f;
}

bool OutputFormatOverride::hasChannelRemap() const
{
    for (int k = 0; k < 4; ++k) {
        if (!isIdentityChannel(k))
            return true;
    }
    return false;
}

bool OutputFormatOverride::hasLevelChange() const
{
    for (const Channel& channel : channels) {
        if (channel.levelLow != 0.0f || channel.levelHigh != 1.0f)
            return true;
    }
    return false;
}

bool OutputFormatOverride::needsDerivedOutput() const
{
    // A changed format or mipmap count alone gives false here, because linkOutputs() can set those
    // two on the ordinary output.
    return enabled && (flags != 0 || firstValue != -1 || secondValue != -1 || hasChannelRemap());
}

OutputFormatOverride OutputFormatOverride::of(const OutputInstance& output)
{
    OutputFormatOverride record;
    const OutputFormat& format = output.formatOverride();
    record.format = format.format;
    record.mipmaps = format.mipmaps;
    record.flags = static_cast<std::uint32_t>(format.linkerOptions[0]);
    record.firstValue = format.linkerOptions[1];
    record.secondValue = format.linkerOptions[2];
    for (int k = 0; k < 4; ++k) {
        const OutputFormat::Component& component = format.components[k];
        // A uid above 0x7FFFFFFF turns negative here; outputRecord() casts it back to unsigned
        // before translating it.
        record.channels[k].sourceOutputUid = static_cast<std::int32_t>(component.sourceOutputUid);
        record.channels[k].sourceChannel = component.sourceComponent;
        record.channels[k].levelLow = component.rangeMin;
        record.channels[k].levelHigh = component.rangeMax;
    }
    record.enabled = output.isFormatOverrideSet();
    return record;
}

bool operator==(const OutputFormatOverride& a, const OutputFormatOverride& b)
{
    if (a.enabled != b.enabled)
        return false;
    if (!a.enabled)
        return true;
    if (a.format != b.format || a.mipmaps != b.mipmaps || a.flags != b.flags || a.firstValue != b.firstValue ||
        a.secondValue != b.secondValue)
        return false;
    for (int k = 0; k < 4; ++k) {
        const auto& x = a.channels[k];
        const auto& y = b.channels[k];
        if (x.sourceOutputUid != y.sourceOutputUid || x.sourceChannel != y.sourceChannel ||
            x.levelLow != y.levelLow || x.levelHigh != y.levelHigh)
            return false;
    }
    return true;
}

} // namespace Nimbra
