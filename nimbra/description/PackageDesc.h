// The framework's description of one cooked package: the assembly kept for
// linking, the PNG resources, and one graph description per graph of the
// package's XML description.
//
// Built on one thread; afterwards read concurrently without locks. Graph
// descriptions point back to their package, so a package description must
// outlive them and never moves.
#pragma once

#include "nimbra/description/GraphDesc.h"
#include "nimbra/linking/LinkData.h"
#include "nimbra/Memory.h"

#include <cstddef>
#include <cstdint>

namespace Nimbra {

struct PackageOptions {
    // Bit i allows format class i; 0x7FF allows all eleven.
    std::uint32_t allowedFormats = 0x7FF;
    // 0 keeps every image output's mipmaps, 2 makes them 1, anything else 0.
    std::uint32_t mipmapMode = 0;
};

// The largest description read, in bytes; the linker refuses an archive whose
// description declares more. Parsed into a tree, a description costs a few
// times its size, and the largest cooked ones are a few megabytes.
constexpr std::uint64_t MaxDescriptionSize = std::uint64_t(64) << 20;
// The longest material label kept, in UTF-8 bytes; a longer one is cut (at a
// character) and ends in "…". Labels are shown in lists and messages.
constexpr std::size_t MaxLabelSize = 1024;
// The same bound for every other text a material brings to the window and
// the library keeps: its author, category, author's address and the labels
// of its presets, inputs, outputs, groups and choices. Descriptions (of the
// material, its presets and inputs) are cut at MaxDescriptionTextSize, and the
// ';'-separated lists (keywords, user tags) after their last whole item within
// MaxListTextSize. An author's address past MaxLabelSize is dropped: cut, it
// would lead somewhere else.
constexpr std::size_t MaxDescriptionTextSize = 16 * 1024;
constexpr std::size_t MaxListTextSize = 4 * 1024;

class PackageDesc {
public:
    PackageDesc();
    // Unpacks a cooked package through the bound linker. A package the linker
    // does not accept leaves linkData empty; a description that cannot be read
    // leaves graphs empty.
    PackageDesc(const void* packageData, std::uint64_t packageSize, const PackageOptions& options);
    // Copies the assembly; `xmlText` may be null (then no graph is read).
    PackageDesc(const void* assemblyData, std::uint64_t assemblySize, const char* xmlText,
                const PackageOptions& options);
    // Reads the source's text again with other options; shares its link data.
    PackageDesc(const PackageDesc& source, const PackageOptions& options);
    PackageDesc(const PackageDesc&) = delete;
    PackageDesc& operator=(const PackageDesc&) = delete;
    virtual ~PackageDesc();

    std::uint32_t asmUid = 0;
    Vector<GraphDesc> graphs;
    String xmlText;
    Details::LinkDataSPtr linkData;
    // The linker's answer to the unpack of a cooked package
    // (Details::LinkerOk when it accepted it); -1 when none ran.
    std::int32_t unpackStatus = -1;
    // The linker's reason when it refused the package; empty otherwise.
    String unpackFailure;
    std::uint64_t liveInstances = 0;
    Map<WString, String> resources;
    // Why the description gave no graphs at all (text that is no XML, nests
    // too deep, declares entities, is larger than MaxDescriptionSize, or lacks
    // its root); empty when it was read.
    String descriptionError;

private:
    void readDescription(const PackageOptions& options);
    bool readXml();
    void applyOptions(const PackageOptions& options);
};

namespace Details {

// The replacement format of an image output under the allowed format classes;
// the format itself when its class is allowed, it is in no class, or no
// replacement is allowed.
std::int32_t allowedFormat(std::int32_t format, std::uint32_t allowedFormats);

} // namespace Details

} // namespace Nimbra
