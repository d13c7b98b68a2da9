// The object behind a cooker context pointer: the interface version it was
// made for, ten option slots and three callback slots. Options and callbacks
// are read by each cook at its start. One thread at a time.
#pragma once

#include "cooker/api/SorbexCooker.h"

#include <QString>

#include <array>
#include <cstdint>

namespace Tev::Cooker {

class ApiContext {
public:
    static constexpr int kOptionCount = 10;
    static constexpr int kCallbackCount = 3;
    enum Option : int {
        MaxSizeExponent = 2,
        IoOnly = 3,
        ExposedInputs = 4,
        Compression = 5,
        OcioConfig = 6,
        EmbedIcons = 7,
        ResourceContext = 8,
    };
    enum Callback : int { Progress = 0, Log = 1 };

    explicit ApiContext(uint32_t version);

    uint32_t version() const { return m_version; }
    uint64_t option(int index) const { return m_options[static_cast<std::size_t>(index)]; }
    // The low half of the slot, as a signed 32-bit value.
    int32_t intOption(int index) const { return static_cast<int32_t>(static_cast<uint32_t>(option(index))); }
    void setOption(int index, uint64_t value) { m_options[static_cast<std::size_t>(index)] = value; }
    void setCallback(int index, SorbexCookerCallback callback)
    {
        m_callbacks[static_cast<std::size_t>(index)] = callback;
    }
    // Option 6 as text; a null pointer reads as empty.
    QString ocioConfigPath() const;

    void notifyProgress(SorbexCookerHandle* handle, int32_t stage) const;
    // Latin-1 text, "?" for characters outside it.
    void log(SorbexCookerHandle* handle, int32_t level, const QString& text) const;

private:
    uint32_t m_version;
    std::array<uint64_t, kOptionCount> m_options{};
    std::array<SorbexCookerCallback, kCallbackCount> m_callbacks{};
};

// Runs once per process, on the first accepted context: the Qt application
// object when the host has none, the plug-in folder, the image codecs, the
// cooker's temporary folder and the archive factories.
void setUpProcessOnce();

} // namespace Tev::Cooker
