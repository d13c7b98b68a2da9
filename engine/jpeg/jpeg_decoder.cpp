#include "engine/jpeg/jpeg_decoder.h"

#include <algorithm>
#include <cstring>

namespace sorbex {

namespace {

// Position in natural order of the n-th coefficient of the zigzag sequence.
constexpr uint8_t zigzag_to_natural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

struct extend_table {
    int32_t values[16];
    extend_table()
    {
        for (int n = 0; n < 16; ++n)
            values[n] = 1 - (1 << n);
    }
};

uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

bool power_of_two_factor(unsigned f) { return f == 1 || f == 2 || f == 4; }

// Moves to the byte after the next marker code; false at the end of the
// stream. Fill bytes (FF FF ...) belong to the marker.
bool next_marker(const uint8_t* s, size_t size, size_t& pos, uint8_t& marker)
{
    while (pos < size && s[pos] != 0xFF)
        ++pos;
    while (pos < size && s[pos] == 0xFF)
        ++pos;
    if (pos >= size)
        return false;
    marker = s[pos++];
    return true;
}

// The segment after a marker: its payload [pos + 2, pos + length); false
// when its length field is missing, too small or runs past the stream.
bool segment_bounds(const uint8_t* s, size_t size, size_t pos, size_t& length)
{
    if (size < 2 || pos > size - 2)
        return false;
    length = be16(s + pos);
    return length >= 2 && length <= size - pos;
}

bool parse_frame(jpeg_decoder& d, const uint8_t* p, size_t length)
{
    if (length < 8 || p[0] != 8)
        return false;
    jpeg_frame f;
    f.height = be16(p + 1);
    f.width = be16(p + 3);
    f.components = p[5];
    if (f.height == 0 || f.width < 8 || (f.components != 1 && f.components != 3) || length < 6 + 3 * f.components)
        return false;
    unsigned hmax = 0, vmax = 0;
    for (unsigned c = 0; c < f.components; ++c) {
        jpeg_component& k = f.component[c];
        k.id = p[6 + 3 * c];
        k.h = uint8_t(p[7 + 3 * c] >> 4);
        k.v = uint8_t(p[7 + 3 * c] & 15);
        k.quant = p[8 + 3 * c];
        if (!power_of_two_factor(k.h) || !power_of_two_factor(k.v) || k.quant > 3)
            return false;
        hmax = std::max<unsigned>(hmax, k.h);
        vmax = std::max<unsigned>(vmax, k.v);
    }
    if (f.components == 1) {
        // A single-component scan is not interleaved: one block per MCU
        // whatever its sampling factors say.
        f.component[0].h = f.component[0].v = 1;
    } else {
        const jpeg_component& y = f.component[0];
        if (y.h != hmax || y.v != vmax)
            return false;
        const jpeg_component& cb = f.component[1];
        const jpeg_component& cr = f.component[2];
        if (cb.h != cr.h || cb.v != cr.v)
            return false;
        if (cb.h == hmax && cb.v == vmax)
            f.subsampled = false;
        else if (2u * cb.h == hmax && 2u * cb.v == vmax)
            f.subsampled = true;
        else
            return false; // 4:2:2, 4:1:1 and the like
        f.mcu_width = 8 * hmax;
        f.mcu_height = 8 * vmax;
    }
    f.mcu_columns = (f.width + f.mcu_width - 1) / f.mcu_width;
    f.mcu_rows = (f.height + f.mcu_height - 1) / f.mcu_height;
    d.frame = f;
    d.frame_seen = true;
    return true;
}

bool parse_huffman(jpeg_decoder& d, const uint8_t* p, size_t length)
{
    size_t at = 0;
    while (at < length) {
        if (length - at < 17)
            return false;
        const unsigned tableClass = p[at] >> 4, id = p[at] & 15;
        if (tableClass > 1 || id > 1)
            return false;
        const unsigned slot = id + 2 * tableClass;
        const uint8_t* counts = p + at + 1;
        size_t total = 0;
        for (int i = 0; i < 16; ++i)
            total += counts[i];
        if (total > 256 || length - at - 17 < total)
            return false;
        const uint8_t* symbols = p + at + 17;
        uint16_t* table = d.huffman + slot * jpeg_huffman_entries;
        std::memset(table, 0, jpeg_huffman_entries * sizeof(uint16_t));
        uint32_t code = 0;
        size_t k = 0;
        for (unsigned len = 1; len <= 16; ++len) {
            for (unsigned n = 0; n < counts[len - 1]; ++n, ++k) {
                if (code >= (1u << len))
                    return false; // more codes than the length allows
                const uint32_t first = code << (16 - len), count = 1u << (16 - len);
                const uint16_t entry = uint16_t(len << 8 | symbols[k]);
                std::fill(table + first, table + first + count, entry);
                ++code;
            }
            code <<= 1;
        }
        d.huffman_defined |= uint8_t(1u << slot);
        at += 17 + total;
    }
    return true;
}

bool parse_quantisation(jpeg_decoder& d, const uint8_t* p, size_t length)
{
    if (length < 65)
        return false;
    size_t at = 0;
    while (at < length) {
        if (length - at < 65)
            return false;
        const unsigned precision = p[at] >> 4, id = p[at] & 15;
        if (precision != 0 || id > 3)
            return false;
        for (unsigned i = 0; i < 64; ++i)
            d.quant[id][zigzag_to_natural[i]] = p[at + 1 + i];
        d.quant_defined |= uint8_t(1u << id);
        at += 65;
    }
    return true;
}

bool parse_scan(jpeg_decoder& d, const uint8_t* p, size_t length)
{
    if (!d.frame_seen || length < 1)
        return false;
    const unsigned count = p[0];
    if (count != d.frame.components || length < 4 + 2 * count)
        return false;
    bool seen[3] = {false, false, false};
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t id = p[1 + 2 * i], tables = p[2 + 2 * i];
        unsigned c = 0;
        while (c < count && (d.frame.component[c].id != id || seen[c]))
            ++c;
        if (c == count || (tables >> 4) > 1 || (tables & 15) > 1)
            return false;
        seen[c] = true;
        jpeg_component& k = d.frame.component[c];
        k.dc_table = uint8_t(tables >> 4);
        k.ac_table = uint8_t((tables & 15) + 2);
        if (!(d.huffman_defined >> k.dc_table & 1) || !(d.huffman_defined >> k.ac_table & 1) ||
            !(d.quant_defined >> k.quant & 1))
            return false;
    }
    const uint8_t* spectral = p + 1 + 2 * count;
    return spectral[0] == 0 && spectral[1] == 63 && spectral[2] == 0;
}

// Bits of one segment of entropy data, most significant first. Past the
// segment's end (a marker or the end of the stream) zero bits are fed and
// counted, so a block that needs them is known to be broken.
class bit_reader {
public:
    bit_reader(const uint8_t* stream, size_t size, size_t at) : s_(stream), size_(size), pos_(at) { refill(); }

    bool overrun() const { return padding_ > count_; }

    uint32_t peek16() const { return bits_ >> 16; }
    void skip(unsigned n)
    {
        bits_ <<= n;
        count_ -= int(n);
        refill();
    }
    // n <= 16 bits as an unsigned value.
    uint32_t take(unsigned n)
    {
        if (n == 0)
            return 0;
        const uint32_t v = bits_ >> (32 - n);
        skip(n);
        return v;
    }

private:
    void refill()
    {
        while (count_ <= 24) {
            uint32_t byte = 0;
            if (pos_ < size_ && s_[pos_] != 0xFF) {
                byte = s_[pos_++];
            } else if (pos_ + 1 < size_ && s_[pos_] == 0xFF && s_[pos_ + 1] == 0x00) {
                byte = 0xFF;
                pos_ += 2;
            } else {
                padding_ += 8;
            }
            bits_ |= byte << (24 - count_);
            count_ += 8;
        }
    }

    const uint8_t* s_;
    size_t size_;
    size_t pos_;
    uint32_t bits_ = 0;
    int count_ = 0;
    int padding_ = 0;
};

bool decode_symbol(bit_reader& in, const uint16_t* table, unsigned& symbol)
{
    const uint16_t entry = table[in.peek16()];
    const unsigned length = entry >> 8;
    if (length == 0)
        return false;
    in.skip(length);
    symbol = entry & 0xFF;
    return true;
}

int32_t extend(uint32_t value, unsigned n)
{
    static const extend_table table;
    return n && value < (1u << (n - 1)) ? int32_t(value) + table.values[n] : int32_t(value);
}

// Valid streams never leave this range; hostile ones are kept inside it so
// that the inverse DCT's sums stay small and finite.
int32_t clamp_coefficient(int64_t v) { return int32_t(std::clamp<int64_t>(v, -32768, 32767)); }

float clamp_sample(float v) { return std::min(std::max(v, 0.0f), 255.0f); }

// The one rounding of a sample, then its clamp to 0..255: v + 1/2 truncated
// is the rounded value wherever it matters (below -1/2 either gives 0). v
// must stay far inside the int range, as sums of clamped samples do.
uint8_t round_sample(float v) { return uint8_t(std::clamp(int(v + 0.5f), 0, 255)); }

// One eight-point pass of the separable flow graph: coefficients in natural
// order in, 2 sqrt(2) x the one-dimensional inverse transform out.
void inverse_dct_pass(float v[8])
{
    // sqrt(2) x cos(k pi / 16) for k = 1, 2, 3, 5, 6, 7, and 1 / sqrt(2).
    constexpr float w1 = 1.3870398453221475f, w2 = 1.3065629648763766f, w3 = 1.1758756024193588f,
                    w5 = 0.7856949583871023f, w6 = 0.5411961001461971f, w7 = 0.2758993792829431f,
                    r2 = 0.7071067811865475f;
    float x0 = v[0], x1 = v[4], x2 = v[6], x3 = v[2], x4 = v[1], x5 = v[7], x6 = v[5], x7 = v[3];
    float x8 = w7 * (x4 + x5);
    x4 = x8 + (w1 - w7) * x4;
    x5 = x8 - (w1 + w7) * x5;
    x8 = w3 * (x6 + x7);
    x6 = x8 - (w3 - w5) * x6;
    x7 = x8 - (w3 + w5) * x7;
    x8 = x0 + x1;
    x0 -= x1;
    x1 = w6 * (x3 + x2);
    x2 = x1 - (w2 + w6) * x2;
    x3 = x1 + (w2 - w6) * x3;
    x1 = x4 + x6;
    x4 -= x6;
    x6 = x5 + x7;
    x5 -= x7;
    x7 = x8 + x3;
    x8 -= x3;
    x3 = x0 + x2;
    x0 -= x2;
    x2 = r2 * (x4 + x5);
    x4 = r2 * (x4 - x5);
    v[0] = x7 + x1;
    v[1] = x3 + x2;
    v[2] = x0 + x4;
    v[3] = x8 + x6;
    v[4] = x8 - x6;
    v[5] = x0 - x4;
    v[6] = x3 - x2;
    v[7] = x7 - x1;
}

// Inverse DCT of one block into component samples: level shift added and
// clamped to 0..255 like any 8-bit decoder's samples, but not rounded, so
// that the colour conversion rounds only once. The flow graph is exact with
// exact cosines; in single precision it stays within a few thousandths of
// the transform's definition for any coefficient a valid stream can hold.
void inverse_dct_samples(const int32_t* coefficients, float* out, size_t pitch)
{
    // Each pass leaves 2 sqrt(2) x its one-dimensional transform, so the two
    // passes leave 8 x the samples. A row or column without AC terms is flat.
    float block[64];
    for (int row = 0; row < 8; ++row) {
        const int32_t* c = coefficients + 8 * row;
        float* b = block + 8 * row;
        for (int i = 0; i < 8; ++i)
            b[i] = float(c[i]);
        if (c[1] | c[2] | c[3] | c[4] | c[5] | c[6] | c[7])
            inverse_dct_pass(b);
        else
            std::fill(b + 1, b + 8, b[0]);
    }
    for (int column = 0; column < 8; ++column) {
        float v[8];
        bool flat = true;
        for (int i = 0; i < 8; ++i) {
            v[i] = block[8 * i + column];
            flat = flat && (i == 0 || v[i] == 0.0f);
        }
        if (flat)
            std::fill(v + 1, v + 8, v[0]);
        else
            inverse_dct_pass(v);
        for (int i = 0; i < 8; ++i)
            out[size_t(i) * pitch + size_t(column)] = clamp_sample(v[i] * 0.125f + 128.0f);
    }
}

// Huffman decoding and dequantisation of one block, then its inverse DCT.
bool jpeg_decode_block(bit_reader& in, const uint16_t* dcTable, const uint16_t* acTable, const uint32_t* quant,
                       int32_t& predictor, float* out, size_t pitch)
{
    int32_t coefficients[64] = {};
    unsigned symbol = 0;
    if (!decode_symbol(in, dcTable, symbol) || symbol > 11)
        return false;
    const int32_t diff = extend(in.take(symbol), symbol);
    predictor = int32_t(uint32_t(predictor) + uint32_t(diff));
    coefficients[0] = clamp_coefficient(int64_t(predictor) * quant[0]);
    for (unsigned k = 1; k < 64;) {
        if (!decode_symbol(in, acTable, symbol))
            return false;
        const unsigned run = symbol >> 4, size = symbol & 15;
        if (size == 0) {
            if (run != 15)
                break; // end of block
            k += 16;
            if (k > 64)
                return false;
            continue;
        }
        k += run;
        if (k > 63 || size > 10)
            return false;
        const unsigned at = zigzag_to_natural[k++];
        coefficients[at] = clamp_coefficient(int64_t(extend(in.take(size), size)) * quant[at]);
    }
    inverse_dct_samples(coefficients, out, pitch);
    return !in.overrun();
}

// Per-thread sample buffers of one MCU: each component's blocks side by
// side, unrounded.
struct mcu_samples {
    float plane[3][32 * 32];
    unsigned pitch[3];
};

uint16_t* table_of(const jpeg_decoder& d, unsigned slot) { return d.huffman + slot * jpeg_huffman_entries; }

void write_mcu(const jpeg_decoder& d, const mcu_samples& m, const jpeg_target& t, uint32_t column, uint32_t row)
{
    const jpeg_frame& f = d.frame;
    const uint32_t x0 = column * f.mcu_width, y0 = row * f.mcu_height;
    const uint32_t width = std::min(f.width, t.width), height = std::min(f.height, t.height);
    if (x0 >= width || y0 >= height)
        return;
    const uint32_t w = std::min(f.mcu_width, width - x0), h = std::min(f.mcu_height, height - y0);
    const unsigned shift = f.subsampled ? 1 : 0;
    const int r = t.red_first ? 0 : 2, b = 2 - r;
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* out = t.pixels + (y0 + y) * t.row_pitch + size_t(x0) * t.bytes_per_pixel;
        const float* luma = m.plane[0] + y * m.pitch[0];
        if (t.bytes_per_pixel == 2) {
            if (t.selector == 1)
                return; // a grey plane has no alpha
            for (uint32_t x = 0; x < w; ++x) {
                const uint16_t v = uint16_t(round_sample(luma[x]) * 257u);
                std::memcpy(out + 2 * x, &v, 2);
            }
            continue;
        }
        if (t.selector == 1) {
            for (uint32_t x = 0; x < w; ++x)
                out[4 * x + 3] = round_sample(luma[x]);
            continue;
        }
        if (f.components == 1) {
            for (uint32_t x = 0; x < w; ++x) {
                out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = round_sample(luma[x]);
                out[4 * x + 3] = 255;
            }
            continue;
        }
        // The colour conversion works on the unrounded samples and rounds
        // each channel once, so no rounding of luma or chroma is scaled up
        // by the chroma factors.
        const float* cbRow = m.plane[1] + (y >> shift) * m.pitch[1];
        const float* crRow = m.plane[2] + (y >> shift) * m.pitch[2];
        for (uint32_t x = 0; x < w; ++x) {
            const float yv = luma[x], cb = cbRow[x >> shift] - 128.0f, cr = crRow[x >> shift] - 128.0f;
            out[4 * x + r] = round_sample(yv + 1.402f * cr);
            out[4 * x + 1] = round_sample(yv - 0.344136f * cb - 0.714136f * cr);
            out[4 * x + b] = round_sample(yv + 1.772f * cb);
            out[4 * x + 3] = 255;
        }
    }
}

} // namespace

const int32_t* jpeg_extend_table()
{
    static const extend_table table;
    return table.values;
}

int jpeg_parse_header(jpeg_decoder& d, const uint8_t* s, size_t size)
{
    d.stream = s;
    d.size = size;
    d.frame = jpeg_frame{};
    d.frame_seen = false;
    d.quant_defined = d.huffman_defined = 0;
    d.restart_interval = 0;
    d.entropy_start = 0;
    d.segment_count = 0;
    d.failed = false;
    if (!s || !d.huffman || size < 4 || s[0] != 0xFF || s[1] != 0xD8)
        return -1;
    size_t pos = 2;
    uint8_t marker = 0;
    while (next_marker(s, size, pos, marker)) {
        size_t length = 0;
        if (!segment_bounds(s, size, pos, length))
            return -1;
        const uint8_t* payload = s + pos + 2;
        const size_t payloadLength = length - 2;
        bool ok = true;
        switch (marker) {
        case 0xC0: ok = !d.frame_seen && parse_frame(d, payload, payloadLength); break;
        case 0xC4: ok = parse_huffman(d, payload, payloadLength); break;
        case 0xDB: ok = parse_quantisation(d, payload, payloadLength); break;
        case 0xDD:
            ok = payloadLength >= 2;
            if (ok)
                d.restart_interval = be16(payload);
            break;
        case 0xDA:
            if (!parse_scan(d, payload, payloadLength))
                return -1;
            d.entropy_start = pos + length;
            return 0;
        default:
            ok = marker == 0xFE || (marker >= 0xE0 && marker <= 0xEF);
            break;
        }
        if (!ok)
            return -1;
        pos += length;
    }
    return -1;
}

uint64_t jpeg_segment_capacity_for(uint32_t width, uint32_t height)
{
    return uint64_t((width + 7) / 8) * ((height + 7) / 8) + 1;
}

void jpeg_index_restarts(jpeg_decoder& d)
{
    d.segment_count = 0;
    if (!d.segments || d.segment_capacity == 0)
        return;
    d.segments[d.segment_count++] = uint32_t(d.entropy_start);
    if (d.restart_interval == 0)
        return;
    const uint8_t* s = d.stream;
    size_t p = d.entropy_start;
    while (p < d.size) {
        const void* found = std::memchr(s + p, 0xFF, d.size - p);
        if (!found)
            break;
        size_t q = size_t(static_cast<const uint8_t*>(found) - s) + 1;
        while (q < d.size && s[q] == 0xFF)
            ++q;
        if (q >= d.size)
            break;
        const uint8_t marker = s[q];
        p = q + 1;
        if (marker == 0x00)
            continue;
        if (marker < 0xD0 || marker > 0xD7)
            break; // end of image or of the scan
        if (d.segment_count < d.segment_capacity)
            d.segments[d.segment_count++] = uint32_t(p);
    }
}

bool jpeg_decode_rows(const jpeg_decoder& d, const jpeg_target& t, uint32_t firstRow, uint32_t endRow)
{
    const jpeg_frame& f = d.frame;
    endRow = std::min(endRow, f.mcu_rows);
    if (firstRow >= endRow)
        return true;
    if (d.segment_count == 0 || (d.restart_interval == 0 && firstRow != 0))
        return false;
    const uint64_t columns = f.mcu_columns;
    const uint64_t firstMcu = firstRow * columns, endMcu = endRow * columns;
    const uint64_t interval = d.restart_interval;
    // A band that starts inside a restart segment decodes that segment from
    // its start and writes only its own rows.
    uint64_t mcu = 0;
    uint64_t segment = 0;
    if (interval) {
        segment = firstMcu / interval;
        if (segment >= d.segment_count)
            return false;
        mcu = segment * interval;
    }
    const uint64_t startMcu = mcu;
    bit_reader in(d.stream, d.size, d.segments[segment]);
    int32_t predictors[3] = {0, 0, 0};
    mcu_samples samples;
    for (unsigned c = 0; c < f.components; ++c)
        samples.pitch[c] = 8u * f.component[c].h;
    for (; mcu < endMcu; ++mcu) {
        if (interval && mcu != startMcu && mcu % interval == 0) {
            segment = mcu / interval;
            if (segment >= d.segment_count)
                return false;
            in = bit_reader(d.stream, d.size, d.segments[segment]);
            predictors[0] = predictors[1] = predictors[2] = 0;
        }
        for (unsigned c = 0; c < f.components; ++c) {
            const jpeg_component& k = f.component[c];
            const uint16_t* dc = table_of(d, k.dc_table);
            const uint16_t* ac = table_of(d, k.ac_table);
            for (unsigned by = 0; by < k.v; ++by)
                for (unsigned bx = 0; bx < k.h; ++bx) {
                    float* out = samples.plane[c] + 8 * by * samples.pitch[c] + 8 * bx;
                    if (!jpeg_decode_block(in, dc, ac, d.quant[k.quant], predictors[c], out, samples.pitch[c]))
                        return false;
                }
        }
        if (mcu >= firstMcu)
            write_mcu(d, samples, t, uint32_t(mcu % columns), uint32_t(mcu / columns));
    }
    return true;
}

void jpeg_decode_band(jpeg_decoder& d, const jpeg_target& t, uint32_t part, uint32_t partEnd, uint32_t parts)
{
    if (parts == 0 || part >= partEnd)
        return;
    uint32_t first = 0, end = d.frame.mcu_rows;
    if (d.restart_interval) {
        first = uint32_t(uint64_t(d.frame.mcu_rows) * part / parts);
        end = uint32_t(uint64_t(d.frame.mcu_rows) * partEnd / parts);
    } else if (part != 0) {
        return;
    }
    if (!jpeg_decode_rows(d, t, first, end))
        d.failed = true;
}

void jpeg_inverse_dct(const int32_t* coefficients, uint8_t* out, size_t pitch)
{
    float samples[64];
    inverse_dct_samples(coefficients, samples, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            out[size_t(y) * pitch + size_t(x)] = round_sample(samples[8 * y + x]);
}

void jpeg_inverse_dct_samples(const int32_t* coefficients, float* out, size_t pitch)
{
    inverse_dct_samples(coefficients, out, pitch);
}

bool jpeg_find_frame(const uint8_t* s, size_t size, uint32_t& width, uint32_t& height, uint32_t& components)
{
    if (!s || size < 4 || s[0] != 0xFF || s[1] != 0xD8)
        return false;
    size_t pos = 2;
    uint8_t marker = 0;
    while (next_marker(s, size, pos, marker)) {
        size_t length = 0;
        if (marker == 0xD9 || !segment_bounds(s, size, pos, length))
            return false;
        if (marker == 0xC0 && length >= 8 && s[pos + 2] == 8) {
            height = be16(s + pos + 3);
            width = be16(s + pos + 5);
            components = s[pos + 7];
            return true;
        }
        if (marker == 0xDA)
            return false; // a scan before any baseline frame
        pos += length;
    }
    return false;
}

uint64_t jpeg_minimum_stream_bytes(uint32_t width, uint32_t height)
{
    const uint64_t blocks = (uint64_t(width) + 7) / 8 * ((uint64_t(height) + 7) / 8);
    return blocks / 8;
}

} // namespace sorbex
