// The 16-byte id that tells a live-link message's kind, as four 32-bit words
// ordered word by word, and the ids this program knows.
#pragma once

#include <cstdint>
#include <tuple>

namespace Tev::Link::Framework {

struct MessageId {
    std::uint32_t w[4] = {0, 0, 0, 0};

    static MessageId fromWords(const std::uint32_t* words) { return {{words[0], words[1], words[2], words[3]}}; }
    const std::uint32_t* words() const { return w; }

    friend bool operator<(const MessageId& a, const MessageId& b)
    {
        return std::tie(a.w[0], a.w[1], a.w[2], a.w[3]) < std::tie(b.w[0], b.w[1], b.w[2], b.w[3]);
    }
    friend bool operator==(const MessageId& a, const MessageId& b)
    {
        return !(a < b) && !(b < a);
    }
    friend bool operator!=(const MessageId& a, const MessageId& b) { return !(a == b); }
};

namespace MessageIds {
constexpr MessageId LoadArchive{{0x72538D04u, 0x276F4254u, 0xA45BD365u, 0x4F705477u}};
constexpr MessageId UpdateArchive{{0x1643E0BFu, 0x73444314u, 0x9CBF6107u, 0xE30E5ED7u}};
// The library's own notices.
constexpr MessageId ConnectionEstablished{{0x02572BC5u, 0x2D84450Au, 0x9E01D22Cu, 0x66B1ABB1u}};
constexpr MessageId ConnectionClosed{{0x04705DDFu, 0x16D44489u, 0xAF6C6E3Au, 0x93F1959Du}};
} // namespace MessageIds

// The form of every handler, the same as a library trampoline. Runs on a
// library thread; `id` and `text` are valid only during the call.
using Handler = void (*)(std::uint32_t context, const std::uint32_t* id, const char* text);

} // namespace Tev::Link::Framework
