#include "EngineFixture.h"

#include "engine/text/font_cache.h"
#include "engine/text/text_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

using namespace sorbex;

namespace {

const char* const dejaVuPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::vector<uint8_t> readFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t entryCount(const font_cache& cache)
{
    size_t n = 0;
    for (const font_entry* e = cache.head; e; e = e->next)
        ++n;
    return n;
}

size_t ownedCopies(const font_cache& cache)
{
    size_t n = 0;
    for (const font_entry* e = cache.head; e; e = e->next)
        n += e->owned_copy;
    return n;
}

uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

struct TableRecord {
    std::string tag;
    uint32_t offset = 0;
    uint32_t length = 0;
};

// The table directory of a single (not collected) font, read here on its
// own so the fuzz test can aim its damage at the tables that matter.
std::vector<TableRecord> tableDirectory(const std::vector<uint8_t>& font)
{
    std::vector<TableRecord> tables;
    const uint16_t count = be16(font.data() + 4);
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* r = font.data() + 12 + 16 * size_t(i);
        tables.push_back({std::string(reinterpret_cast<const char*>(r), 4), be32(r + 8), be32(r + 12)});
    }
    return tables;
}

class FontCache : public Tev::Test::EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        dejaVu = readFile(dejaVuPath);
        ASSERT_GT(dejaVu.size(), 100000u) << "the test needs " << dejaVuPath << " (package fonts-dejavu-core)";
    }
    void TearDown() override
    {
        font_cache_release(cache, *context);
        font_cache_release(other, *context);
        EngineFixture::TearDown();
    }

    std::vector<uint8_t> dejaVu;
    font_cache cache;
    font_cache other;
};

// Pixels one character of `font` inks in a 64x64 tile, drawn 64 pixels
// high from (x, 44).
long inkedPixels(const font_entry& font, uint32_t character, float x)
{
    std::vector<uint8_t> pixels(64 * 64, 0);
    text_layout layout;
    layout.size = 0.5f;
    layout.matrix[0] = layout.matrix[3] = 64.0f;
    layout.translation[0] = x;
    layout.translation[1] = 44.0f;
    text_tile_target tile;
    tile.pixels = pixels.data();
    tile.pitch = 64;
    tile.width = tile.height = 64;
    text_render(font, tile, text_rect{0, 0, 64, 64}, layout, &character, 1);
    return long(std::count_if(pixels.begin(), pixels.end(), [](uint8_t p) { return p != 0; }));
}

} // namespace

TEST(FontHash, MatchesThePublishedMurmurHash3Vectors)
{
    struct Case {
        const char* text;
        uint32_t hash;
    };
    const Case cases[] = {
        {"", 0u},
        {"a", 0x3c2569b2u},
        {"test", 0xba6bd213u},
        {"hello", 0x248bfa47u},
        {"Hello, world!", 0xc0363e43u},
        {"The quick brown fox jumps over the lazy dog", 0x2e4ff723u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(font_hash(c.text, std::strlen(c.text)), c.hash) << '"' << c.text << '"';
}

TEST_F(FontCache, TheSameBytesPushedTwiceGiveOneEntryWithOneOwnedCopy)
{
    const uint32_t hash = font_hash(dejaVu.data(), dejaVu.size());
    font_entry* first = font_cache_get(cache, *context, dejaVu.data(), dejaVu.size(), true, hash, 0);
    ASSERT_NE(first, nullptr);
    // The copy is the cache's own: the caller's bytes may go away.
    EXPECT_EQ(first->owned_copy, 1u);
    EXPECT_NE(first->bytes, dejaVu.data());
    EXPECT_EQ(std::memcmp(first->bytes, dejaVu.data(), dejaVu.size()), 0);
    std::vector<uint8_t> again = dejaVu;
    font_entry* second = font_cache_get(cache, *context, again.data(), again.size(), true, hash, 0);
    EXPECT_EQ(second, first);
    EXPECT_EQ(entryCount(cache), 1u);
    EXPECT_EQ(ownedCopies(cache), 1u);

    // A lookup without bytes finds the loaded font; an unknown key is null.
    EXPECT_EQ(font_cache_get(cache, *context, nullptr, 0, false, hash, 0), first);
    EXPECT_EQ(font_cache_get(cache, *context, nullptr, 0, false, hash ^ 1u, 0), nullptr);
    EXPECT_EQ(entryCount(cache), 1u);

    // Metrics come from hhea: DejaVu Sans has ascent 1901, descent -483 and
    // no line gap.
    EXPECT_EQ(first->ascent, 1901);
    EXPECT_EQ(first->descent, -483);
    EXPECT_EQ(first->line_gap, 0);
    EXPECT_FLOAT_EQ(first->scale, 1.0f / 2384.0f);
}

TEST_F(FontCache, TwoFacesOfOneFileShareOneCopyAndMoveTogether)
{
    const uint32_t hash = font_hash(dejaVu.data(), dejaVu.size());
    font_entry* face0 = font_cache_get(cache, *context, dejaVu.data(), dejaVu.size(), true, hash, 0);
    // A single font has one face; another index starts at offset 0 as well.
    font_entry* face1 = font_cache_get(cache, *context, dejaVu.data(), dejaVu.size(), true, hash, 1);
    ASSERT_NE(face0, nullptr);
    ASSERT_NE(face1, nullptr);
    EXPECT_NE(face0, face1);
    EXPECT_EQ(face1->bytes, face0->bytes);
    EXPECT_EQ(entryCount(cache), 2u);
    EXPECT_EQ(ownedCopies(cache), 1u);
    EXPECT_EQ(cache.head, face1); // newest first

    // Bytes that only share the hash are not borrowed.
    std::vector<uint8_t> altered = dejaVu;
    altered.back() ^= 0x55;
    font_entry* impostor = font_cache_get(cache, *context, altered.data(), altered.size(), false, hash, 2);
    ASSERT_NE(impostor, nullptr);
    EXPECT_EQ(impostor->bytes, altered.data());
    EXPECT_EQ(impostor->owned_copy, 0u);

    // Transfer moves the owner and its borrower, leaves the entry that only
    // points at the caller's bytes, and the moved font keeps working after
    // the source is gone.
    const uint32_t glyphH = font_glyph_index(*face0, 'H');
    font_cache_transfer(*context, other, cache);
    EXPECT_EQ(entryCount(other), 2u);
    EXPECT_EQ(ownedCopies(other), 1u);
    EXPECT_EQ(entryCount(cache), 1u);
    EXPECT_EQ(cache.head->face_index, 2u);
    font_cache_release(cache, *context);
    EXPECT_EQ(cache.head, nullptr);
    font_entry* moved = font_cache_get(other, *context, nullptr, 0, false, hash, 1);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(font_glyph_index(*moved, 'H'), glyphH);
    EXPECT_GT(font_advance(*moved, glyphH), 0);
}

TEST_F(FontCache, ManyFontsFillSeveralSlotBlocks)
{
    // 40 distinct (hash, face) keys over one borrowed font: entries past the
    // first block of 16 stay reachable and distinct.
    const uint32_t hash = font_hash(dejaVu.data(), dejaVu.size());
    std::vector<font_entry*> entries;
    for (uint32_t face = 0; face < 40; ++face)
        entries.push_back(font_cache_get(cache, *context, dejaVu.data(), dejaVu.size(), false, hash, face));
    EXPECT_EQ(entryCount(cache), 40u);
    for (uint32_t face = 0; face < 40; ++face) {
        ASSERT_NE(entries[face], nullptr);
        EXPECT_EQ(entries[face]->face_index, face);
        EXPECT_EQ(font_cache_get(cache, *context, nullptr, 0, false, hash, face), entries[face]);
    }
}

TEST_F(FontCache, BytesThatAreNoFontGiveNullAndAreRememberedAsSuch)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> truncated(dejaVu.begin(), dejaVu.begin() + 4096);
    std::vector<uint8_t> noGlyf = dejaVu; // the outline table renamed away
    for (size_t i = 0; i < be16(dejaVu.data() + 4); ++i)
        if (std::memcmp(noGlyf.data() + 12 + 16 * i, "glyf", 4) == 0)
            std::memcpy(noGlyf.data() + 12 + 16 * i, "gly_", 4);
    std::vector<uint8_t> collectionOutOfRange = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 9, 0, 0, 0};
    const Case cases[] = {
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"truncated font", truncated},
        {"outlines missing", noGlyf},
        {"collection header cut short", collectionOutOfRange},
    };
    for (const Case& c : cases) {
        const uint32_t hash = font_hash(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(font_cache_get(cache, *context, c.bytes.data(), c.bytes.size(), true, hash, 0), nullptr) << c.name;
        EXPECT_EQ(font_cache_get(cache, *context, nullptr, 0, false, hash, 0), nullptr) << c.name;
    }
    EXPECT_EQ(font_cache_get(cache, *context, nullptr, 0, true, 1234, 0), nullptr);
}

TEST_F(FontCache, GlyphAccessAgreesWithTheCharacterMap)
{
    const uint32_t hash = font_hash(dejaVu.data(), dejaVu.size());
    const font_entry* font = font_cache_get(cache, *context, dejaVu.data(), dejaVu.size(), false, hash, 0);
    ASSERT_NE(font, nullptr);
    // Distinct letters have distinct glyphs; unmapped code points map to 0.
    const uint32_t h = font_glyph_index(*font, 'H'), e = font_glyph_index(*font, 'e');
    EXPECT_NE(h, 0u);
    EXPECT_NE(e, 0u);
    EXPECT_NE(h, e);
    EXPECT_EQ(font_glyph_index(*font, 'l'), font_glyph_index(*font, 'l'));
    EXPECT_EQ(font_glyph_index(*font, 0x10FFFF), 0u);
    EXPECT_EQ(font_glyph_index(*font, 0xFFFFFFFFu), 0u);
    // The capital H of DejaVu Sans (read with a plain stb_truetype program):
    // glyph 43, 1540 units wide, its box from x 201 to 1339 and from the
    // baseline to the cap height 1493. Pair kerning comes from GPOS: A V is
    // -131.
    EXPECT_EQ(h, 43u);
    EXPECT_EQ(font_advance(*font, h), 1540);
    EXPECT_EQ(font_kern(*font, font_glyph_index(*font, 'A'), font_glyph_index(*font, 'V')), -131);
    const glyph_box box = font_glyph_box(*font, h);
    EXPECT_EQ(box.x0, 201);
    EXPECT_EQ(box.x1, 1339);
    EXPECT_EQ(box.y0, 0);
    EXPECT_EQ(box.y1, 1493);
    // Glyph indices beyond the font are harmless.
    EXPECT_EQ(font_glyph_box(*font, 0xFFFFFF).x1, 0);
    EXPECT_EQ(font_kern(*font, 0xFFFFFF, h), 0);
}

TEST_F(FontCache, FiveHundredDamagedFontsNeverCrashTheCheckedPath)
{
    const std::vector<TableRecord> tables = tableDirectory(dejaVu);
    const TableRecord* loca = nullptr;
    const TableRecord* glyf = nullptr;
    std::vector<const TableRecord*> small;
    for (const TableRecord& t : tables) {
        if (t.tag == "loca")
            loca = &t;
        if (t.tag == "glyf")
            glyf = &t;
        if (t.tag == "cmap" || t.tag == "head" || t.tag == "hhea" || t.tag == "hmtx" || t.tag == "maxp" ||
            t.tag == "kern" || t.tag == "GPOS" || t.tag == "loca")
            small.push_back(&t);
    }
    ASSERT_NE(loca, nullptr);
    ASSERT_NE(glyf, nullptr);
    ASSERT_GE(small.size(), 6u);

    // The glyph data of the characters drawn below, found through loca
    // (long offsets in DejaVu Sans) and a glyph lookup of the intact font.
    const uint32_t hash = font_hash(dejaVu.data(), dejaVu.size());
    const font_entry* intact = font_cache_get(cache, *context, dejaVu.data(), dejaVu.size(), false, hash, 0);
    ASSERT_NE(intact, nullptr);
    std::vector<uint32_t> text;
    for (uint32_t c = 32; c < 127; ++c)
        text.push_back(c);
    for (uint32_t c : {0xC5u, 0xE9u, 0x1E9Eu, 0x2030u, 0xFB01u, 10u, 0x1F600u})
        text.push_back(c);
    std::vector<std::pair<uint32_t, uint32_t>> glyphRanges;
    for (uint32_t c : text) {
        const uint32_t g = font_glyph_index(*intact, c);
        const uint32_t begin = be32(dejaVu.data() + loca->offset + 4 * g);
        const uint32_t end = be32(dejaVu.data() + loca->offset + 4 * g + 4);
        if (end > begin)
            glyphRanges.emplace_back(glyf->offset + begin, end - begin);
    }
    ASSERT_GT(glyphRanges.size(), 60u);

    std::mt19937 random(20261217);
    auto pick = [&](size_t n) { return size_t(random() % n); };
    auto damage = [&](std::vector<uint8_t>& f, size_t at) {
        if (at >= f.size())
            return;
        static const uint8_t extremes[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
        f[at] = random() % 3 == 0 ? extremes[pick(5)] : uint8_t(random());
    };

    unsigned accepted = 0;
    std::vector<uint8_t> pixels(128 * 64);
    for (int round = 0; round < 500; ++round) {
        std::vector<uint8_t> f = dejaVu;
        switch (round % 5) {
        case 0: f.resize(pick(f.size())); break;
        case 1: // table directory and header
            for (int n = 1 + int(pick(6)); n > 0; --n)
                damage(f, pick(12 + 16 * tables.size()));
            break;
        case 2: // the tables read when loading and kerning
            for (int n = 1 + int(pick(16)); n > 0; --n) {
                const TableRecord& t = *small[pick(small.size())];
                damage(f, t.offset + pick(std::max<uint32_t>(t.length, 1)));
            }
            break;
        case 3: // outlines of the drawn glyphs
            for (int n = 1 + int(pick(12)); n > 0; --n) {
                const auto& g = glyphRanges[pick(glyphRanges.size())];
                damage(f, g.first + std::min<size_t>(pick(g.second), random() % 2 ? 12 : g.second - 1));
            }
            break;
        default: // anywhere, and a big table offset or length
            for (int n = 1 + int(pick(24)); n > 0; --n)
                damage(f, pick(f.size()));
            damage(f, 12 + 16 * pick(tables.size()) + 8 + pick(8));
            break;
        }

        font_cache fuzz;
        const uint32_t fuzzHash = font_hash(f.data(), f.size());
        const font_entry* font = font_cache_get(fuzz, *context, f.data(), f.size(), true, fuzzHash, round % 3);
        if (font) {
            ++accepted;
            for (int layoutCase = 0; layoutCase < 3; ++layoutCase) {
                text_layout layout;
                layout.size = layoutCase == 2 ? 3.0f : 0.2f;
                layout.alignment = layoutCase;
                const float rotated[4] = {70.0f, 90.0f, -40.0f, 50.0f};
                const float plain[4] = {128.0f, 0.0f, 0.0f, 64.0f};
                std::memcpy(layout.matrix, layoutCase == 1 ? rotated : plain, sizeof layout.matrix);
                layout.translation[0] = 10.0f;
                layout.translation[1] = 40.0f;
                text_rect rect;
                if (text_bounds(*font, rect, layout, text.data(), int32_t(text.size()))) {
                    clamp_text_rect(rect, layout, 7, 6, layoutCase);
                    std::fill(pixels.begin(), pixels.end(), uint8_t(0));
                    text_tile_target tile;
                    tile.pixels = pixels.data();
                    tile.pitch = 128;
                    tile.width = 128;
                    tile.height = 64;
                    text_render(*font, tile, rect, layout, text.data(), int32_t(text.size()));
                }
            }
            for (int probe = 0; probe < 64; ++probe)
                font_glyph_index(*font, uint32_t(random()) >> (random() % 32));
        }
        font_cache_release(fuzz, *context);
    }
    // Most damage leaves a usable font, so the drawing code was exercised;
    // truncation alone rejects a fifth of the rounds.
    EXPECT_GT(accepted, 150u);
    EXPECT_LT(accepted, 500u);
}

TEST_F(FontCache, AGlyphWhoseLastContourIsOneOffCurvePointDrawsNothing)
{
    // The parser reads one point past a contour that starts off the curve:
    // for a one-point last contour that is past the glyph's points. Make the
    // dot of "i" (two contours) such a contour, one point long, off-curve.
    const uint32_t hash = font_hash(dejaVu.data(), dejaVu.size());
    const font_entry* intact = font_cache_get(cache, *context, dejaVu.data(), dejaVu.size(), false, hash, 0);
    ASSERT_NE(intact, nullptr);
    const uint32_t glyph = font_glyph_index(*intact, 'i');
    uint32_t loca = 0, glyf = 0;
    for (const TableRecord& t : tableDirectory(dejaVu)) {
        if (t.tag == "loca")
            loca = t.offset;
        if (t.tag == "glyf")
            glyf = t.offset;
    }
    const size_t at = glyf + be32(dejaVu.data() + loca + 4 * glyph); // long offsets in DejaVu Sans
    ASSERT_EQ(int16_t(be16(dejaVu.data() + at)), 2);
    const uint16_t lastPoint = be16(dejaVu.data() + at + 12);
    size_t flagAt = at + 14 + 2 + be16(dejaVu.data() + at + 14);
    // Walk the flags to the last point's own flag byte (not a repeat).
    size_t lastFlag = 0;
    for (uint32_t point = 0; point <= lastPoint;) {
        const uint8_t flags = dejaVu[flagAt];
        const uint32_t repeat = (flags & 8) ? dejaVu[flagAt + 1] : 0;
        if (point == lastPoint)
            lastFlag = flagAt;
        ASSERT_FALSE(point < lastPoint && point + repeat >= lastPoint) << "the last flag is a repeat";
        point += 1 + repeat;
        flagAt += (flags & 8) ? 2 : 1;
    }
    ASSERT_NE(lastFlag, 0u);
    std::vector<uint8_t> damaged = dejaVu;
    damaged[at + 10] = uint8_t((lastPoint - 1) >> 8); // first contour ends one point later
    damaged[at + 11] = uint8_t(lastPoint - 1);
    damaged[lastFlag] &= uint8_t(~1u); // and the last point is off the curve
    const font_entry* font = font_cache_get(other, *context, damaged.data(), damaged.size(), false,
                                            font_hash(damaged.data(), damaged.size()), 0);
    ASSERT_NE(font, nullptr) << "one damaged glyph leaves the font usable";

    EXPECT_GT(inkedPixels(*intact, 'i', 24.0f), 20);
    EXPECT_EQ(inkedPixels(*font, 'i', 24.0f), 0);
}

TEST_F(FontCache, ACompositeGlyphThatContainsItselfDrawsNothing)
{
    // The parser follows composite parts without a depth limit: a glyph that
    // names itself as a part would recurse until the stack runs out.
    const uint32_t hash = font_hash(dejaVu.data(), dejaVu.size());
    const font_entry* intact = font_cache_get(cache, *context, dejaVu.data(), dejaVu.size(), false, hash, 0);
    ASSERT_NE(intact, nullptr);
    uint32_t loca = 0, glyf = 0;
    for (const TableRecord& t : tableDirectory(dejaVu)) {
        if (t.tag == "loca")
            loca = t.offset;
        if (t.tag == "glyf")
            glyf = t.offset;
    }
    const uint32_t glyph = font_glyph_index(*intact, 0xE9); // e acute: e and an accent
    const size_t at = glyf + be32(dejaVu.data() + loca + 4 * glyph);
    ASSERT_LT(int16_t(be16(dejaVu.data() + at)), 0) << "a composite glyph";
    std::vector<uint8_t> damaged = dejaVu;
    damaged[at + 12] = uint8_t(glyph >> 8); // the first part is the glyph itself
    damaged[at + 13] = uint8_t(glyph);
    const font_entry* font = font_cache_get(other, *context, damaged.data(), damaged.size(), false,
                                            font_hash(damaged.data(), damaged.size()), 0);
    ASSERT_NE(font, nullptr);

    EXPECT_GT(inkedPixels(*intact, 0xE9, 16.0f), 20);
    EXPECT_EQ(inkedPixels(*font, 0xE9, 16.0f), 0);
}
