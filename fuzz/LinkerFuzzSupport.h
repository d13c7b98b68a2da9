// What the linker's fuzz entry points share: one cooked assembly read,
// translated, linked alone, and the binary it gives checked by the engine's
// reader, as the linker's hosts hand it on.
#pragma once

#include "FuzzSupport.h"

#include "engine/api/engine_constants.h"
#include "engine/binary/linked_binary.h"
#include "linker/LinkSession.h"
#include "linker/LinkerFailure.h"

namespace Tev::Fuzz {

inline void linkAssembly(const uint8_t* bytes, uint64_t size)
{
    try {
        SorbexLinker::LinkSession session;
        session.push(SorbexLinker::translateAssembly(bytes, size), 0, {});
        session.selectAll();
        const std::vector<uint8_t> binary = session.link(sorbex::engine_platform);
        sorbex::binary_view view;
        require(sorbex::parse_binary(binary.data(), binary.size(), view) == 0,
                "the engine reads what the linker writes");
    } catch (const SorbexLinker::LinkerFailure&) {
    }
}

} // namespace Tev::Fuzz
