// One input value in the form the engine takes: the type word with its send
// flags, and 16 value bytes holding the numeric components or, for image and
// string inputs, an index into the owner's image or string list.
#pragma once

#include "nimbra/Memory.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace Nimbra {

class InputDescBase;
class InputInstanceBase;
class InputImage;

using InputImageSPtr = std::shared_ptr<InputImage>;

namespace Details {

// A string input's text as code points ending with a 0.
using CodePoints = Vector<std::uint32_t>;
using StringValueSPtr = std::shared_ptr<const CodePoints>;

// Never rejects a byte: a stray continuation byte gives its low six bits, a
// truncated sequence what was gathered.
CodePoints decodeUtf8(const char* text, std::size_t size);
StringValueSPtr makeStringValue(const char* text, std::size_t size);

constexpr std::uint64_t NoSlot = ~std::uint64_t(0);

struct EngineInputValue {
    static constexpr std::uint32_t TypeMask = 0xFFu;
    // The engine holds this value already: do not send it.
    static constexpr std::uint32_t Unchanged = 0x10000000u;
    // Announce the input to the engine at start.
    static constexpr std::uint32_t Hint = 0x40000000u;

    std::uint32_t typeWord = 0;
    unsigned char value[16] = {};

    std::uint32_t type() const { return typeWord & TypeMask; }
    bool isIndexed() const;
    std::uint64_t index() const
    {
        std::uint64_t slot;
        std::memcpy(&slot, value, sizeof(slot));
        return slot;
    }
    void setIndex(std::uint64_t slot) { std::memcpy(value, &slot, sizeof(slot)); }

    // The description's default; the caller has set the type word. An int2
    // input named "$outputsize" starts at (-1, -1) so that its first real
    // value is always sent.
    void setFromDefault(const InputDescBase& desc);
    // The instance's current value; an image or string goes to the end of
    // the list given and its position is stored.
    void setFromInstance(const InputInstanceBase& instance, Vector<InputImageSPtr>& images,
                         Vector<StringValueSPtr>& strings);
};

// Components of the engine input type (0 for image, string, font and unknown
// codes).
std::uint32_t componentCount(std::uint32_t type);

} // namespace Details

} // namespace Nimbra
