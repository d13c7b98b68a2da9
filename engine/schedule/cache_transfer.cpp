#include "engine/schedule/cache_transfer.h"

#include "engine/binary/byte_reader.h"
#include "engine/handle/engine_handle.h"
#include "engine/gl/texture_pool.h"
#include "engine/schedule/node_scheduler.h"
#include "engine/passes/node_pass.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace sorbex {

namespace {

constexpr uint32_t mapping_magic = 0x434D4150u; // "PAMC"

unsigned slot_words(unsigned type)
{
    switch (type) {
    case 0: case 4: return 1;
    case 1: case 8: return 2;
    case 2: case 9: return 3;
    case 3: case 10: return 4;
    default: return 2;
    }
}

void move_result(engine_handle& d, uint32_t dn, engine_handle& s, uint32_t sn)
{
    scheduler_state& from = *s.scheduler;
    scheduler_state& to = *d.scheduler;
    node_entry& source = s.nodes[sn];
    node_entry& target = d.nodes[dn];
    if (source.flags & node_evicted) {
        to.evicted[dn] = from.evicted[sn];
        target.flags = uint16_t(target.flags | node_evicted);
        target.result = &to.evicted[dn];
        const uint64_t bytes = result_bytes(from.evicted[sn]);
        s.host_cache_bytes -= bytes < s.host_cache_bytes ? bytes : s.host_cache_bytes;
        d.host_cache_bytes += bytes;
        source.flags = uint16_t(source.flags & ~node_evicted);
    } else if (from.results[sn].view) {
        const texture_desc& desc = from.results[sn].view->texture->desc;
        const unsigned kind = memory_kind(desc);
        const uint64_t bytes = result_bytes(desc);
        s.usage[kind] -= bytes < s.usage[kind] ? bytes : s.usage[kind];
        d.usage[kind] += bytes;
        to.results[dn] = from.results[sn];
        target.result = to.results[dn].view;
    } else {
        return;
    }
    target.cost = source.cost;
    target.size_class = source.size_class;
    from.results[sn] = node_result();
    source.result = nullptr;
}

// The type of the host-pointer input (image or string) whose value starts at
// `slot`, or 0 when no such input starts there.
uint8_t host_input_at(const engine_handle& h, uint32_t slot)
{
    for (uint32_t i = 0; i < h.binary.input_count; ++i) {
        const input_record in = handle_input(h, i);
        if (in.value_slot == slot && (in.type == SORBEX_TYPE_IMAGE || in.type == SORBEX_TYPE_STRING))
            return in.type;
    }
    return 0;
}

// The image input whose value starts at `slot`, or the input count.
uint32_t image_input_at(const engine_handle& h, uint32_t slot)
{
    for (uint32_t i = 0; i < h.binary.input_count; ++i) {
        const input_record in = handle_input(h, i);
        if (in.value_slot == slot && in.type == SORBEX_TYPE_IMAGE)
            return i;
    }
    return h.binary.input_count;
}

// The slot rules of a loaded binary hold for a transfer too: a host pointer
// is only ever one the host set. A value may land on a destination pointer
// slot only as the whole pointer of a source input of the same type; any
// other value touching a pointer slot on either side stays where it is.
bool may_move_value(const engine_handle& d, uint32_t dv, const engine_handle& s, uint32_t sv, uint32_t count)
{
    const bool intoPointer = d.code.touches_host_slot(dv, count);
    const bool fromPointer = s.code.touches_host_slot(sv, count);
    if (!intoPointer && !fromPointer)
        return true;
    const uint8_t type = host_input_at(d, dv);
    return type != 0 && count == 2 && host_input_at(s, sv) == type;
}

// Patches replace values the binary could have set: never the engine's own
// first sixteen slots, never a host pointer.
bool may_patch(const engine_handle& d, uint32_t slot)
{
    return slot >= 16 && slot < d.binary.value_slots && !d.code.touches_host_slot(slot, 1);
}

// The node and everything that reads it, directly or not.
void release_with_dependents(engine_handle& d, uint32_t node)
{
    const uint32_t count = d.binary.node_count;
    if (node >= count)
        return;
    std::vector<uint8_t> hit(count, 0);
    hit[node] = 1;
    for (uint32_t i = node; i < count; ++i) {
        if (!hit[i])
            continue;
        release_result(d, i);
        for (uint32_t k = 0; k < d.nodes[i].consumer_count; ++k)
            hit[d.nodes[i].consumers[k]] = 1;
    }
}

} // namespace

uint32_t transfer_cache(engine_handle& d, engine_handle& s, const void* mapping)
{
    const uint8_t* m = static_cast<const uint8_t*>(mapping);
    if (read_u32(m) != mapping_magic || (read_u32(m + 4) >> 16) != 1)
        return SORBEX_CACHE_MAPPING_INVALID;
    if (read_u32(m + 8) == 0)
        return SORBEX_CACHE_MAPPING_EMPTY;
    if (!scheduler_of(d) || !scheduler_of(s))
        return SORBEX_INVALID_ARGUMENT;
    const uint32_t pairCount = read_u32(m + 16);
    const uint32_t valueCount = read_u32(m + 20);
    const uint32_t invalidCount = read_u32(m + 24);
    const uint32_t conditionalBytes = read_u32(m + 28);
    const uint32_t patchBytes = read_u32(m + 32);
    const uint8_t* at = m + 36;
    const uint32_t dNodes = d.binary.node_count, sNodes = s.binary.node_count;
    const uint32_t dSlots = d.binary.value_slots, sSlots = s.binary.value_slots;

    drop_all_results(d);
    for (uint32_t i = 0; i < pairCount; ++i, at += 8) {
        const uint32_t dn = read_u32(at), sn = read_u32(at + 4);
        if (dn < dNodes && sn < sNodes)
            move_result(d, dn, s, sn);
    }

    std::vector<uint8_t> words(dSlots, 1);
    for (uint32_t i = 0; i < d.binary.input_count; ++i) {
        const input_record in = handle_input(d, i);
        if (in.type < 11 && in.value_slot < dSlots)
            words[in.value_slot] = uint8_t(slot_words(in.type));
    }
    for (uint32_t i = 0; i < valueCount; ++i, at += 8) {
        const uint32_t dv = read_u32(at), sv = read_u32(at + 4);
        if (dv >= dSlots)
            continue;
        const uint32_t c = words[dv];
        if (uint64_t(dv) + c > dSlots || uint64_t(sv) + c > sSlots)
            continue;
        if (!may_move_value(d, dv, s, sv, c))
            continue;
        for (uint32_t w = 0; w < c; ++w)
            d.pushed_values[dv + w] = s.pushed_values[sv + w];
        // An image record moves with what it holds, pixels or a texture name.
        const uint32_t image = image_input_at(d, dv);
        if (image < d.binary.input_count)
            d.input_pixels[image] = image_input_holds_pixels(s, image_input_at(s, sv)) ? 1 : 0;
    }
    for (uint32_t i = 0; i < invalidCount; ++i, at += 4)
        release_with_dependents(d, read_u32(at));

    // Conditions: results computed from values the new graph does not
    // share with the old one are stale.
    const uint8_t* end = at + conditionalBytes;
    while (end - at >= 4) {
        const uint32_t head = read_u32(at);
        at += 4;
        const uint32_t slot = head & 0xFFFF, c = (head >> 16) & 0xF, n = head >> 20;
        bool same = uint64_t(slot) + c <= sSlots && end - at >= ptrdiff_t(4 * c);
        for (uint32_t w = 0; w < c && end - at >= 4; ++w, at += 4)
            same = same && s.pushed_values[slot + w] == read_u32(at);
        if (head >= 0xFFF00000u) {
            if (!same)
                drop_all_results(d);
            continue;
        }
        for (uint32_t k = 0; k < n && end - at >= 4; ++k, at += 4)
            if (!same)
                release_with_dependents(d, read_u32(at));
    }
    at = end;
    const uint8_t* patchEnd = at + patchBytes;
    while (patchEnd - at >= 4) {
        const uint32_t head = read_u32(at);
        at += 4;
        const uint32_t slot = head & 0xFFFF, c = (head >> 16) & 0xF;
        for (uint32_t w = 0; w < c && patchEnd - at >= 4; ++w, at += 4)
            if (may_patch(d, slot + w))
                d.pushed_values[slot + w] = read_u32(at);
    }

    drop_all_results(s);
    if (s.context->gl.render.textures)
        texture_pool_purge(*s.context->gl.render.textures);
    d.usage[0] += s.usage[0];
    s.usage[0] = 0;
    d.host_cache_bytes += s.host_cache_bytes;
    s.host_cache_bytes = 0;
    std::memcpy(d.render_values, d.pushed_values, size_t(dSlots) * 4);
    font_cache_transfer(*d.context, d.fonts, s.fonts);
    return SORBEX_OK;
}

} // namespace sorbex
