// The description of one graph of a cooked package: its texts, outputs, inputs
// and presets, with the uid tables that find an output or an input by uid.
#pragma once

#include "nimbra/description/InputDesc.h"
#include "nimbra/MathVector.h"
#include "nimbra/Memory.h"

#include <cstdint>

namespace Nimbra {

class PackageDesc;

struct OutputDesc {
    String identifier;
    std::uint32_t uid = 0;
    std::int32_t type = 0;            // InputType; 5 for images
    Vector<std::int32_t> channels;    // channel use of each name, see ChannelUse.h
    Vector<String> channelNames;
    std::int32_t format = 0;          // engine pixel format; -1 for numeric outputs
    std::uint32_t mipmaps = 0;
    bool dynamicSize = false;         // the size follows the graph's output size
    std::int32_t widthLog2 = 0;       // relative to 256 when dynamicSize
    std::int32_t heightLog2 = 0;
    String label;
    String guiGroup;
    String guiVisibleIf;
    std::int32_t guiType = 0;         // 0 image, 1 integer, 2 float, 3 boolean
    String userTag;
    Vector<std::uint32_t> alteringInputs; // ascending once the graph is read
    bool formatOverridden = false;

    // The first channel use, ChannelUseUnknown without channels.
    std::int32_t mainChannel() const;
    // The first channel name as written, "UNKNOWN" without channels.
    String mainChannelName() const;
};

struct Preset {
    struct InputValue {
        std::uint32_t uid = 0;
        String identifier;
        std::int32_t type = 0; // 65535 when the graph has no input of that uid
        String value;          // an image file path for image inputs
    };

    String packageUrl;
    String label;
    String description;
    Vector<InputValue> inputValues;
};

// Copies own clones of the source's input descriptions.
class GraphDesc {
public:
    struct UidEntry {
        std::uint32_t uid = 0;
        std::uint64_t index = 0;
    };

    GraphDesc() = default;
    GraphDesc(const GraphDesc& other);
    GraphDesc(GraphDesc&& other) noexcept = default;
    GraphDesc& operator=(const GraphDesc& other);
    GraphDesc& operator=(GraphDesc&& other) noexcept = default;
    ~GraphDesc();

    // Built once, after the outputs (before any input is read) and after the
    // inputs (before the presets) respectively.
    void buildOutputUidTable();
    void buildInputUidTable();
    // The lowest position of a description with that uid, or the table's size.
    std::uint64_t outputIndexByUid(std::uint32_t uid) const;
    std::uint64_t inputIndexByUid(std::uint32_t uid) const;

    String packageUrl;
    String label;
    String description;
    String category;
    String keywords;
    String author;
    String authorUrl;
    String userTag;
    Vector<OutputDesc> outputs;
    Vector<InputDescPtr> inputs;
    Vector<Preset> presets;
    Math::Vector3<float> physicalSize;
    String icon; // the bytes of the icon resource
    PackageDesc* parent = nullptr;
    Vector<UidEntry> outputUidTable;
    Vector<UidEntry> inputUidTable;
};

} // namespace Nimbra
