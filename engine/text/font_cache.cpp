#include "engine/text/font_cache.h"

#include "engine/handle/engine_context.h"

#include "core/files/MurmurHash3.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

// The parser's vertices hold target pixel positions here, not font units,
// so they need fractions: the shapes are transformed before rasterising.
#define stbtt_vertex_type float
typedef struct {
    float x, y, cx, cy, cx1, cy1;
    unsigned char type, padding;
} stbtt_vertex;
#define stbtt_vertex stbtt_vertex

// Kept private to this file: the engine must not bind to another library's
// copy of the parser, and only fonts checked below ever reach it.
// The rasteriser's internal consistency asserts can fire on damaged outlines
// that the checks let through (edges ending above the scan line it adds
// them on); it then draws a wrong coverage but stays inside its buffers, so
// every build behaves like the release build instead of aborting.
#define STBTT_assert(x) ((void)0)
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

namespace sorbex {

static_assert(sizeof(stbtt_fontinfo) <= font_info_bytes, "font info does not fit its entry");
static_assert(alignof(stbtt_fontinfo) <= 16, "font info needs more alignment than its entry gives");

struct font_slot_block {
    font_slot_block* next = nullptr;
    font_entry slots[16];
};

namespace {

// Fonts are parsed with 32-bit offsets; anything near that is refused.
constexpr size_t max_font_bytes = size_t(1) << 30;
// Composite glyphs: deepest nesting, most glyph records and most outline
// points one glyph may use (the parser copies its outline once per part).
constexpr unsigned max_composite_depth = 8;
constexpr unsigned max_glyph_records = 256;
constexpr uint32_t max_glyph_points = 1u << 18;

stbtt_fontinfo& info_of(font_entry& entry) { return *reinterpret_cast<stbtt_fontinfo*>(entry.info); }
const stbtt_fontinfo& info_of(const font_entry& entry)
{
    return *reinterpret_cast<const stbtt_fontinfo*>(entry.info);
}

uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
int16_t bes16(const uint8_t* p) { return int16_t(be16(p)); }
uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

// Bytes [begin, end) of the font with checked big-endian reads; a read
// outside clears `ok` and yields 0.
struct checked_span {
    const uint8_t* base;
    uint64_t begin;
    uint64_t end;
    bool ok = true;

    bool has(uint64_t at, uint64_t count) const { return at >= begin && at <= end && count <= end - at; }
    bool need(uint64_t at, uint64_t count)
    {
        if (!has(at, count))
            ok = false;
        return ok;
    }
    uint16_t u16(uint64_t at) { return need(at, 2) ? be16(base + at) : 0; }
    uint32_t u32(uint64_t at) { return need(at, 4) ? be32(base + at) : 0; }
    uint8_t u8(uint64_t at) { return need(at, 1) ? base[at] : 0; }
};

struct table_ref {
    uint32_t offset = 0;
    uint32_t length = 0;
};

bool is_font_tag(const uint8_t* p)
{
    static const uint8_t tags[5][4] = {{'1', 0, 0, 0}, {'t', 'y', 'p', '1'}, {'O', 'T', 'T', 'O'}, {0, 1, 0, 0},
                                       {'t', 'r', 'u', 'e'}};
    for (const auto& tag : tags)
        if (std::memcmp(p, tag, 4) == 0)
            return true;
    return false;
}

// Where face `face` starts: 0 for a single font and face 0, the collection's
// entry for a face it has, -1 otherwise (the parser's rule, with every read
// checked).
int64_t face_offset(const uint8_t* bytes, size_t length, uint32_t face)
{
    if (length < 4)
        return -1;
    if (is_font_tag(bytes))
        return face == 0 ? 0 : -1;
    if (std::memcmp(bytes, "ttcf", 4) != 0 || length < 12)
        return -1;
    const uint32_t version = be32(bytes + 4);
    if (version != 0x00010000 && version != 0x00020000)
        return -1;
    const int32_t count = int32_t(be32(bytes + 8));
    if (int64_t(face) >= count || 12 + 4 * uint64_t(face) + 4 > length)
        return -1;
    return int32_t(be32(bytes + 12 + 4 * size_t(face)));
}

// The first directory record with this tag, as the parser finds it; a
// record whose table leaves the font makes the font unreadable.
bool find_table(const uint8_t* bytes, size_t length, uint32_t start, const char* tag, table_ref& out, bool& damaged)
{
    const uint32_t tables = be16(bytes + start + 4);
    for (uint32_t i = 0; i < tables; ++i) {
        const uint8_t* record = bytes + start + 12 + 16 * size_t(i);
        if (std::memcmp(record, tag, 4) != 0)
            continue;
        out.offset = be32(record + 8);
        out.length = be32(record + 12);
        if (uint64_t(out.offset) + out.length > length)
            damaged = true;
        return out.offset != 0; // the parser reads offset 0 as "no table"
    }
    return false;
}

bool check_coverage(checked_span& t, uint64_t at, int64_t& maxIndex)
{
    maxIndex = -1;
    const uint16_t format = t.u16(at);
    if (format == 1) {
        const uint16_t count = t.u16(at + 2);
        t.need(at + 4, 2 * uint64_t(count));
        maxIndex = int64_t(count) - 1;
    } else if (format == 2) {
        const uint16_t ranges = t.u16(at + 2);
        if (!t.need(at + 4, 6 * uint64_t(ranges)))
            return false;
        for (uint32_t r = 0; r < ranges; ++r) {
            const uint64_t record = at + 4 + 6 * uint64_t(r);
            const uint16_t first = t.u16(record), last = t.u16(record + 2), startIndex = t.u16(record + 4);
            if (last >= first)
                maxIndex = std::max<int64_t>(maxIndex, int64_t(startIndex) + last - first);
        }
    }
    return t.ok;
}

bool check_class_def(checked_span& t, uint64_t at)
{
    const uint16_t format = t.u16(at);
    if (format == 1)
        t.need(at + 6, 2 * uint64_t(t.u16(at + 4)));
    else if (format == 2)
        t.need(at + 4, 6 * uint64_t(t.u16(at + 2)));
    return t.ok;
}

// Every structure the pair-kerning lookup of the parser can reach.
bool check_gpos(checked_span t)
{
    const uint64_t at = t.begin;
    if (t.u16(at) != 1 || t.u16(at + 2) != 0)
        return t.ok; // the parser ignores other versions
    const uint64_t list = at + t.u16(at + 8);
    const uint16_t lookups = t.u16(list);
    for (uint32_t i = 0; t.ok && i < lookups; ++i) {
        const uint64_t lookup = list + t.u16(list + 2 + 2 * uint64_t(i));
        const uint16_t type = t.u16(lookup);
        const uint16_t subtables = t.u16(lookup + 4);
        if (type != 2)
            continue;
        for (uint32_t s = 0; t.ok && s < subtables; ++s) {
            const uint64_t table = lookup + t.u16(lookup + 6 + 2 * uint64_t(s));
            const uint16_t format = t.u16(table);
            int64_t maxIndex = -1;
            if (!check_coverage(t, table + t.u16(table + 2), maxIndex) || maxIndex < 0)
                continue;
            const uint16_t value1 = t.u16(table + 4), value2 = t.u16(table + 6);
            if (value1 != 4 || value2 != 0)
                continue;
            if (format == 1) {
                const uint16_t sets = t.u16(table + 8);
                t.need(table + 10, 2 * uint64_t(maxIndex + 1));
                for (int64_t k = 0; t.ok && k < std::min<int64_t>(sets, maxIndex + 1); ++k) {
                    const uint64_t pairs = table + t.u16(table + 10 + 2 * uint64_t(k));
                    t.need(pairs + 2, 4 * uint64_t(t.u16(pairs)));
                }
            } else if (format == 2) {
                check_class_def(t, table + t.u16(table + 8));
                check_class_def(t, table + t.u16(table + 10));
                t.need(table + 16, 2 * uint64_t(t.u16(table + 12)) * t.u16(table + 14));
            }
        }
    }
    return t.ok;
}

bool check_kern(checked_span t)
{
    const uint64_t at = t.begin;
    if (t.u16(at + 2) < 1 || t.u16(at + 8) != 1)
        return t.ok;
    const uint16_t pairs = t.u16(at + 10);
    if (pairs > 0)
        t.need(at + 18, 6 * uint64_t(pairs));
    return t.ok;
}

// Checks the table directory and every table the parser reads when it is
// initialised and when kerning is asked, and records what the glyph access
// needs. Outlines in CFF are not read by this engine.
bool check_font(font_entry& e, const uint8_t* bytes, size_t length, uint32_t start)
{
    if (length > max_font_bytes || uint64_t(start) + 12 > length)
        return false;
    const uint32_t tables = be16(bytes + start + 4);
    if (uint64_t(start) + 12 + 16 * uint64_t(tables) > length)
        return false;
    bool damaged = false;
    table_ref cmap, head, hhea, hmtx, maxp, loca, glyf, kern, gpos;
    const bool hasCmap = find_table(bytes, length, start, "cmap", cmap, damaged);
    const bool hasHead = find_table(bytes, length, start, "head", head, damaged);
    const bool hasHhea = find_table(bytes, length, start, "hhea", hhea, damaged);
    const bool hasHmtx = find_table(bytes, length, start, "hmtx", hmtx, damaged);
    const bool hasMaxp = find_table(bytes, length, start, "maxp", maxp, damaged);
    const bool hasLoca = find_table(bytes, length, start, "loca", loca, damaged);
    const bool hasGlyf = find_table(bytes, length, start, "glyf", glyf, damaged);
    const bool hasKern = find_table(bytes, length, start, "kern", kern, damaged);
    const bool hasGpos = find_table(bytes, length, start, "GPOS", gpos, damaged);
    if (damaged || !hasCmap || !hasHead || !hasHhea || !hasHmtx || !hasLoca || !hasGlyf)
        return false;
    if (head.length < 54 || hhea.length < 36 || (hasMaxp && maxp.length < 6))
        return false;

    const uint16_t locFormat = be16(bytes + head.offset + 50);
    if (locFormat > 1)
        return false;
    e.ascent = bes16(bytes + hhea.offset + 4);
    e.descent = bes16(bytes + hhea.offset + 6);
    e.line_gap = bes16(bytes + hhea.offset + 8);
    e.hmetric_count = be16(bytes + hhea.offset + 34);
    if (e.ascent - e.descent <= 0 || e.hmetric_count == 0 || hmtx.length < 4 * uint64_t(e.hmetric_count))
        return false;
    e.hmtx = hmtx.offset;
    e.glyph_count = hasMaxp ? be16(bytes + maxp.offset + 4) : 0xFFFF;
    e.long_loca = locFormat;
    if (loca.length < (uint64_t(e.glyph_count) + 1) * (locFormat ? 4 : 2))
        return false;
    e.loca = loca.offset;
    e.glyf = glyf.offset;
    e.glyf_end = glyf.offset + glyf.length;

    // The character map the parser would pick: the last Unicode one.
    if (cmap.length < 4)
        return false;
    const uint32_t maps = be16(bytes + cmap.offset + 2);
    if (4 + 8 * uint64_t(maps) > cmap.length)
        return false;
    uint32_t chosen = 0;
    for (uint32_t i = 0; i < maps; ++i) {
        const uint8_t* record = bytes + cmap.offset + 4 + 8 * size_t(i);
        const uint16_t platform = be16(record), encoding = be16(record + 2);
        if ((platform == 3 && (encoding == 1 || encoding == 10)) || platform == 0)
            chosen = cmap.offset + be32(record + 4);
    }
    if (chosen == 0 || chosen < cmap.offset || uint64_t(chosen) + 2 > uint64_t(cmap.offset) + cmap.length)
        return false;
    e.cmap = cmap.offset;
    e.cmap_end = cmap.offset + cmap.length;
    e.index_map = chosen;

    if (hasKern && !check_kern(checked_span{bytes, kern.offset, uint64_t(kern.offset) + kern.length}))
        return false;
    if (hasGpos && !check_gpos(checked_span{bytes, gpos.offset, uint64_t(gpos.offset) + gpos.length}))
        return false;
    return true;
}

// The glyph's bytes [begin, end) within glyf; false for a glyph whose
// location entries are out of order or leave the table. An empty glyph has
// begin == end.
bool glyph_range(const font_entry& f, uint32_t glyph, uint64_t& begin, uint64_t& end)
{
    if (glyph >= f.glyph_count)
        return false;
    const uint8_t* loca = f.bytes + f.loca;
    if (f.long_loca) {
        begin = uint64_t(f.glyf) + be32(loca + 4 * size_t(glyph));
        end = uint64_t(f.glyf) + be32(loca + 4 * size_t(glyph) + 4);
    } else {
        begin = uint64_t(f.glyf) + 2 * uint64_t(be16(loca + 2 * size_t(glyph)));
        end = uint64_t(f.glyf) + 2 * uint64_t(be16(loca + 2 * size_t(glyph) + 2));
    }
    if (begin == end)
        return true;
    return begin < end && end <= f.glyf_end && end - begin >= 10;
}

// Whether the parser can build the glyph's outline reading only its own
// bytes: simple outlines with their point arrays inside the glyph,
// composites of such glyphs, nested no deeper than a few levels.
bool check_glyph(const font_entry& f, uint32_t glyph, unsigned depth, unsigned& budget, uint32_t& pointBudget)
{
    if (depth > max_composite_depth || budget == 0)
        return false;
    --budget;
    if (glyph >= f.glyph_count)
        return true; // the parser gives such a component no outline
    uint64_t begin = 0, end = 0;
    if (!glyph_range(f, glyph, begin, end))
        return false;
    if (begin == end)
        return true;
    checked_span g{f.bytes, begin, end};
    const int16_t contours = bes16(f.bytes + begin);
    if (contours > 0) {
        uint64_t at = begin + 10;
        if (!g.need(at, 2 * uint64_t(contours) + 2))
            return false;
        int32_t previous = -1;
        for (int i = 0; i < contours; ++i) {
            const int32_t last = g.u16(at + 2 * uint64_t(i));
            if (last <= previous)
                return false;
            previous = last;
        }
        const uint32_t points = uint32_t(previous) + 1;
        if (points > pointBudget)
            return false;
        pointBudget -= points;
        at += 2 * uint64_t(contours);
        at += 2 + uint64_t(g.u16(at));
        uint64_t xBytes = 0, yBytes = 0;
        uint8_t flags = 0, repeat = 0;
        uint32_t contour = 0, contourStart = 0;
        for (uint32_t i = 0; i < points && g.ok; ++i) {
            if (repeat == 0) {
                flags = g.u8(at++);
                if (flags & 8)
                    repeat = g.u8(at++);
            } else {
                --repeat;
            }
            // The parser looks one point past a contour that starts off the
            // curve; a contour of one such point has nothing to look at.
            const uint32_t contourEnd = g.u16(begin + 10 + 2 * uint64_t(contour));
            if (i == contourStart && contourEnd == i && !(flags & 1))
                return false;
            if (i == contourEnd) {
                ++contour;
                contourStart = i + 1;
            }
            xBytes += (flags & 2) ? 1 : ((flags & 16) ? 0 : 2);
            yBytes += (flags & 4) ? 1 : ((flags & 32) ? 0 : 2);
        }
        return g.ok && g.need(at, xBytes + yBytes);
    }
    if (contours < 0) {
        uint64_t at = begin + 10;
        uint16_t flags = 0;
        do {
            flags = g.u16(at);
            const uint16_t component = g.u16(at + 2);
            if (!g.ok || !(flags & 2)) // point-matched placement is not supported by the parser
                return false;
            at += 4 + ((flags & 1) ? 4 : 2);
            if (flags & 8)
                at += 2;
            else if (flags & 0x40)
                at += 4;
            else if (flags & 0x80)
                at += 8;
            if (!g.need(at, 0) || !check_glyph(f, component, depth + 1, budget, pointBudget))
                return false;
        } while (flags & 0x20);
    }
    return true;
}

bool glyph_drawable(const font_entry& f, uint32_t glyph)
{
    unsigned budget = max_glyph_records;
    uint32_t points = max_glyph_points;
    return f.valid && check_glyph(f, glyph, 0, budget, points);
}

font_entry* take_slot(font_cache& cache, const engine_context& context)
{
    if (!cache.blocks || cache.used_in_first_block >= 16) {
        void* memory = engine_allocate(context, sizeof(font_slot_block), 64);
        if (!memory)
            return nullptr;
        auto* block = new (memory) font_slot_block();
        block->next = cache.blocks;
        cache.blocks = block;
        cache.used_in_first_block = 0;
    }
    font_entry* slot = &cache.blocks->slots[cache.used_in_first_block++];
    *slot = font_entry{};
    return slot;
}

bool has_key(const font_cache& cache, uint32_t hash, uint32_t face)
{
    for (const font_entry* e = cache.head; e; e = e->next)
        if (e->hash == hash && e->face_index == face)
            return true;
    return false;
}

} // namespace

uint32_t font_hash(const void* bytes, size_t length)
{
    // The hash takes an int length; no font file comes near 2 GiB, and a
    // zero hash means "no font".
    if (length > size_t(std::numeric_limits<int>::max()))
        return 0;
    uint32_t hash = 0;
    Tev::CrucBase::FileUtils::MurmurHash3_x86_32(bytes, int(length), 0, &hash);
    return hash;
}

font_entry* font_cache_get(font_cache& cache, const engine_context& context, const void* bytes, size_t length,
                           bool copy, uint32_t hash, uint32_t faceIndex)
{
    const auto* given = static_cast<const uint8_t*>(bytes);
    font_entry* lender = nullptr;
    for (font_entry* e = cache.head; e; e = e->next) {
        if (e->hash != hash)
            continue;
        if (e->face_index == faceIndex)
            return e->valid ? e : nullptr;
        // Another face of the same file lends its bytes; a different file
        // that only shares the hash does not.
        if (!lender && e->bytes && given && e->length == length && std::memcmp(e->bytes, given, length) == 0)
            lender = e;
    }
    if (!given || length == 0)
        return nullptr;

    font_entry* slot = take_slot(cache, context);
    if (!slot)
        return nullptr;
    slot->hash = hash;
    slot->face_index = faceIndex;
    if (lender) {
        slot->bytes = lender->bytes;
    } else if (copy) {
        auto* own = static_cast<uint8_t*>(engine_allocate(context, length, 64));
        if (!own) {
            --cache.used_in_first_block; // the slot was the last one taken
            return nullptr;
        }
        std::memcpy(own, given, length);
        slot->bytes = own;
        slot->owned_copy = 1;
    } else {
        slot->bytes = given;
    }
    slot->length = length;
    slot->next = cache.head;
    cache.head = slot;

    const int64_t offset = face_offset(slot->bytes, length, faceIndex);
    const uint32_t start = offset < 0 ? 0u : uint32_t(offset);
    if (check_font(*slot, slot->bytes, length, start) &&
        stbtt_InitFont(&info_of(*slot), slot->bytes, int(start)) != 0) {
        slot->scale = 1.0f / float(slot->ascent - slot->descent);
        slot->valid = 1;
    }
    return slot->valid ? slot : nullptr;
}

void font_cache_release(font_cache& cache, const engine_context& context)
{
    for (font_entry* e = cache.head; e; e = e->next)
        if (e->owned_copy)
            engine_release(context, const_cast<uint8_t*>(e->bytes));
    while (cache.blocks) {
        font_slot_block* next = cache.blocks->next;
        cache.blocks->~font_slot_block();
        engine_release(context, cache.blocks);
        cache.blocks = next;
    }
    cache = font_cache{};
}

namespace {

// Unlinks `e` from the source and puts a copy at the head of the
// destination; false (and nothing changed) when no slot is left.
bool move_entry(const engine_context& context, font_cache& destination, font_cache& source, font_entry* e)
{
    font_entry* slot = take_slot(destination, context);
    if (!slot)
        return false;
    for (font_entry** link = &source.head; *link; link = &(*link)->next) {
        if (*link == e) {
            *link = e->next;
            break;
        }
    }
    *slot = *e;
    slot->next = destination.head;
    destination.head = slot;
    e->owned_copy = 0;
    e->next = nullptr;
    return true;
}

} // namespace

void font_cache_transfer(const engine_context& context, font_cache& destination, font_cache& source)
{
    // An owner moves first, then every entry that borrows its bytes, so no
    // entry is left pointing at bytes that another cache frees. A group
    // with a member the destination already has stays where it is.
    bool moved = true;
    while (moved) {
        moved = false;
        for (font_entry* owner = source.head; owner && !moved; owner = owner->next) {
            if (!owner->owned_copy)
                continue;
            const uint8_t* shared = owner->bytes;
            bool blocked = false;
            for (const font_entry* e = source.head; e; e = e->next)
                blocked |= e->bytes == shared && has_key(destination, e->hash, e->face_index);
            if (blocked || !move_entry(context, destination, source, owner))
                continue;
            for (font_entry* e = source.head; e;) {
                font_entry* next = e->next;
                if (e->bytes == shared && !move_entry(context, destination, source, e)) {
                    // Out of memory: a borrower that cannot follow its bytes
                    // is forgotten rather than left dangling.
                    for (font_entry** link = &source.head; *link; link = &(*link)->next)
                        if (*link == e) {
                            *link = next;
                            break;
                        }
                }
                e = next;
            }
            moved = true;
        }
    }
}

uint32_t font_glyph_index(const font_entry& f, uint32_t codepoint)
{
    if (!f.valid)
        return 0;
    checked_span m{f.bytes, f.cmap, f.cmap_end};
    const uint64_t at = f.index_map;
    const uint16_t format = m.u16(at);
    uint32_t glyph = 0;
    if (format == 0) {
        const int32_t bytes = m.u16(at + 2);
        if (int64_t(codepoint) < int64_t(bytes) - 6)
            glyph = m.u8(at + 6 + codepoint);
    } else if (format == 6) {
        const uint32_t first = m.u16(at + 6), count = m.u16(at + 8);
        if (codepoint >= first && codepoint < first + count)
            glyph = m.u16(at + 10 + 2 * uint64_t(codepoint - first));
    } else if (format == 4) {
        if (codepoint > 0xFFFF)
            return 0;
        const uint32_t segments = m.u16(at + 6) / 2;
        const uint64_t ends = at + 14, starts = ends + 2 * uint64_t(segments) + 2;
        const uint64_t deltas = starts + 2 * uint64_t(segments), ranges = deltas + 2 * uint64_t(segments);
        // First segment whose end is not below the character.
        uint32_t low = 0, high = segments;
        while (low < high && m.ok) {
            const uint32_t mid = low + (high - low) / 2;
            if (m.u16(ends + 2 * uint64_t(mid)) < codepoint)
                low = mid + 1;
            else
                high = mid;
        }
        if (low >= segments || !m.ok)
            return 0;
        const uint16_t start = m.u16(starts + 2 * uint64_t(low));
        if (codepoint < start)
            return 0;
        const uint16_t delta = m.u16(deltas + 2 * uint64_t(low));
        const uint16_t range = m.u16(ranges + 2 * uint64_t(low));
        if (range == 0) {
            glyph = (codepoint + delta) & 0xFFFF;
        } else {
            glyph = m.u16(ranges + 2 * uint64_t(low) + range + 2 * uint64_t(codepoint - start));
            if (glyph != 0)
                glyph = (glyph + delta) & 0xFFFF;
        }
    } else if (format == 12 || format == 13) {
        const uint32_t groups = m.u32(at + 12);
        uint32_t low = 0, high = groups;
        while (low < high && m.ok) {
            const uint32_t mid = low + (high - low) / 2;
            const uint64_t group = at + 16 + 12 * uint64_t(mid);
            const uint32_t first = m.u32(group), last = m.u32(group + 4);
            if (codepoint < first) {
                high = mid;
            } else if (codepoint > last) {
                low = mid + 1;
            } else {
                const uint32_t startGlyph = m.u32(group + 8);
                glyph = format == 12 ? startGlyph + (codepoint - first) : startGlyph;
                break;
            }
        }
    }
    return m.ok && glyph < f.glyph_count ? glyph : 0;
}

int32_t font_advance(const font_entry& f, uint32_t glyph)
{
    if (!f.valid)
        return 0;
    const uint32_t entry = std::min(glyph, f.hmetric_count - 1);
    return be16(f.bytes + f.hmtx + 4 * size_t(entry));
}

int32_t font_kern(const font_entry& f, uint32_t glyph1, uint32_t glyph2)
{
    if (!f.valid || glyph1 >= f.glyph_count || glyph2 >= f.glyph_count)
        return 0;
    return stbtt_GetGlyphKernAdvance(&info_of(f), int(glyph1), int(glyph2));
}

glyph_box font_glyph_box(const font_entry& f, uint32_t glyph)
{
    glyph_box box;
    uint64_t begin = 0, end = 0;
    if (!f.valid || !glyph_range(f, glyph, begin, end) || begin == end)
        return box;
    stbtt_GetGlyphBox(&info_of(f), int(glyph), &box.x0, &box.y0, &box.x1, &box.y1);
    return box;
}

void font_draw_glyph(const font_entry& f, uint32_t glyph, const float m[4], const double origin[2], uint8_t* pixels,
                     size_t pitch, const int32_t clip[4])
{
    if (clip[0] >= clip[2] || clip[1] >= clip[3] || !glyph_drawable(f, glyph))
        return;
    stbtt_vertex* vertices = nullptr;
    const int count = stbtt_GetGlyphShape(&info_of(f), int(glyph), &vertices);
    if (count <= 0 || !vertices) {
        stbtt_FreeShape(&info_of(f), vertices);
        return;
    }
    // Positions relative to the clip's corner keep the floats small and exact.
    const double cx = clip[0], cy = clip[1];
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    auto place = [&](float& x, float& y, bool bounds) {
        const double px = m[0] * double(x) + m[2] * double(y) + origin[0] - cx;
        const double py = m[1] * double(x) + m[3] * double(y) + origin[1] - cy;
        x = float(px);
        y = float(py);
        if (bounds) {
            minX = std::min(minX, px);
            maxX = std::max(maxX, px);
            minY = std::min(minY, py);
            maxY = std::max(maxY, py);
        }
    };
    for (int i = 0; i < count; ++i) {
        stbtt_vertex& v = vertices[i];
        place(v.x, v.y, true);
        place(v.cx, v.cy, v.type == STBTT_vcurve || v.type == STBTT_vcubic);
        place(v.cx1, v.cy1, v.type == STBTT_vcubic);
    }
    // Far-off or non-finite positions (a damaged transform) draw nothing.
    const double limit = 16777216.0;
    const bool usable = std::isfinite(minX) && std::isfinite(maxX) && std::isfinite(minY) && std::isfinite(maxY) &&
                        minX > -limit && maxX < limit && minY > -limit && maxY < limit;
    const int64_t x0 = usable ? std::max<int64_t>(0, int64_t(std::floor(minX))) : 0;
    const int64_t y0 = usable ? std::max<int64_t>(0, int64_t(std::floor(minY))) : 0;
    const int64_t x1 = usable ? std::min<int64_t>(clip[2] - clip[0], int64_t(std::ceil(maxX)) + 1) : 0;
    const int64_t y1 = usable ? std::min<int64_t>(clip[3] - clip[1], int64_t(std::ceil(maxY)) + 1) : 0;
    if (x0 < x1 && y0 < y1) {
        const int width = int(x1 - x0);
        const int band = int(std::max<int64_t>(1, std::min<int64_t>(y1 - y0, (int64_t(1) << 20) / width)));
        auto* scratch = static_cast<unsigned char*>(std::malloc(size_t(width) * size_t(band)));
        for (int64_t y = y0; scratch && y < y1; y += band) {
            const int rows = int(std::min<int64_t>(band, y1 - y));
            std::memset(scratch, 0, size_t(width) * size_t(rows));
            stbtt__bitmap bitmap{width, rows, width, scratch};
            stbtt_Rasterize(&bitmap, 0.35f, vertices, count, 1.0f, 1.0f, 0.0f, 0.0f, int(x0), int(y), 0, nullptr);
            for (int r = 0; r < rows; ++r) {
                uint8_t* row = pixels + size_t(cy + double(y + r)) * pitch + size_t(cx) + size_t(x0);
                const unsigned char* from = scratch + size_t(r) * size_t(width);
                for (int i = 0; i < width; ++i)
                    row[i] = std::max<uint8_t>(row[i], from[i]);
            }
        }
        std::free(scratch);
    }
    stbtt_FreeShape(&info_of(f), vertices);
}

} // namespace sorbex
