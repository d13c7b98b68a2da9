/*
 * Fills two kinds of table on the CPU. A curve is turned into a chain of points reaching both ends
 * of [0, 1], and ascending samples walk its segments once, either along a straight line or by
 * solving the Bezier x for its parameter and evaluating y there. A gradient is decoded key by key,
 * padded with a key at each end, and written as consecutive texel spans. Both walks only move
 * forward, so points and keys have to arrive in ascending order.
 */
#include "engine/gl/lookup_tables.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace sorbex {

namespace {

// This is 1/1023, so sample 0 lands on x = 0 and sample 1023 on x = 1; half of it serves as the
// tolerance for hitting a point and for ending the solver.
constexpr float curve_step = 0.0009775171f;
constexpr float half_step = 0.00048875855f;

float bezier(float a, float b, float c, float d, float t)
{
    const float ab = a + (b - a) * t;
    const float bc = b + (c - b) * t;
    const float cd = c + (d - c) * t;
    const float abc = ab + (bc - ab) * t;
    const float bcd = bc + (cd - bc) * t;
    return abc + (bcd - abc) * t;
}

float bezier_derivative(float a, float b, float c, float d, float t)
{
    const float ab = b - a, bc = c - b, cd = d - c;
    const float p = ab + (bc - ab) * t;
    const float q = bc + (cd - bc) * t;
    return 3.0f * (p + (q - p) * t);
}

struct segment {
    const curve_point* left;
    const curve_point* right;
    bool linear;
    float slope;
    float t;
};

segment make_segment(const curve_point* left, const curve_point* right)
{
    segment s{left, right, false, 0.0f, 0.5f};
    // Both facing handles lying on their own points make the cubic a straight line in x and y, so
    // a slope replaces the iterative solve.
    s.linear = left->x == left->out_x && left->y == left->out_y && right->x == right->in_x && right->y == right->in_y;
    if (s.linear)
        s.slope = (right->y - left->y) / (right->x - left->x);
    return s;
}

template <typename T>
void store(void* pixels, size_t index, T value)
{
    // The index counts elements of T, not bytes; the copy puts no alignment demand on the pixel
    // buffer.
    std::memcpy(static_cast<uint8_t*>(pixels) + index * sizeof(T), &value, sizeof(T));
}

uint16_t read_u16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

float read_f32(const uint8_t* p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// The integer part of a scaled colour value, which the integer encodings keep
// modulo their range as they do any value outside [0, 1]; keys come from
// binaries anyone may write, so a value no 64-bit integer holds saturates
// (NaN gives 0) instead of being converted.
int64_t integer_part(float v)
{
    if (!(v == v))
        return 0;
    if (v >= 9.2e18f)
        return INT64_MAX;
    if (v <= -9.2e18f)
        return INT64_MIN;
    // The callers narrow this modulo their width: 1.5 in eight bits is 1.5 * 255 + 0.5 = 383,
    // stored as 383 - 256 = 127.
    return int64_t(v);
}

} // namespace

void build_curve_table(const curve_point* points, unsigned count, float* table)
{
    curve_point start{0, 0, 0, 0, 0, 0};
    curve_point end{1, 1, 1, 1, 1, 1};
    if (count > 0) {
        if (points[0].x != 0.0f) {
            // The outgoing handle sits on the added point, so the curve leaves x = 0 level at the
            // first point's y.
            start = curve_point{0, points[0].y, 0, 0, 0, points[0].y};
        }
        if (points[count - 1].x != 1.0f) {
            end = curve_point{1, points[count - 1].y, 1, points[count - 1].y, 1, 1};
        }
    }
    // The chain of points the segments run through.
    std::vector<const curve_point*> chain;
    if (count == 0 || points[0].x != 0.0f)
        chain.push_back(&start);
    for (unsigned i = 0; i < count; ++i)
        chain.push_back(&points[i]);
    // Appended even when the last point is already at x = 1, so that chain[1] exists for a single
    // point. With no points the chain is (0, 0) to (1, 1), an identity ramp.
    chain.push_back(&end);

    size_t next = 1;
    segment s = make_segment(chain[0], chain[1]);
    for (unsigned j = 0; j < curve_table_size; ++j) {
        const float x = float(j) * curve_step;
        if (std::fabs(x - s.left->x) < half_step) {
            table[j] = s.left->y;
            continue;
        }
        if (std::fabs(x - s.right->x) < half_step) {
            table[j] = s.right->y;
            continue;
        }
        // One sample may pass several short segments; the last segment is kept for whatever
        // remains.
        while (x > s.right->x && next + 1 < chain.size()) {
            ++next;
            s = make_segment(chain[next - 1], chain[next]);
        }
        if (s.linear) {
            table[j] = (x - s.left->x) * s.slope + s.left->y;
            continue;
        }
        const float x0 = s.left->x, x1 = s.left->out_x, x2 = s.right->in_x, x3 = s.right->x;
        float t = s.t;
        // Newton's method on x(t), at most ten steps. A nearly zero derivative would throw t far
        // away, so the search restarts from a quarter point instead.
        for (int iteration = 0; iteration < 10; ++iteration) {
            const float error = bezier(x0, x1, x2, x3, t) - x;
            if (std::fabs(error) < half_step)
                break;
            const float derivative = bezier_derivative(x0, x1, x2, x3, t);
            if (std::fabs(derivative) < 0.0001f)
                t = x >= (x3 - x0) * 0.5f ? 0.75f : 0.25f;
            else
                t = t - error / derivative;
        }
        // The next sample lies slightly further right, so this solution is a close first guess for
        // it.
        s.t = t;
        table[j] = bezier(s.left->y, s.left->out_y, s.right->in_y, s.right->y, t);
    }
}

size_t gradient_key_bytes(unsigned encoding, unsigned channels)
{
    const size_t colour = channels == 4 ? 4 : 2;
    switch (encoding) {
    case 0: return 2 + colour;
    case 1: return 2 + colour + 2;
    case 2: return 4 + 4 * (channels == 4 ? 4 : 1);
    case 3: return 4 + 4 * (channels == 4 ? 4 : 1) + 4;
    default: return 0;
    }
}

// Reads without a length check: the caller must have gradient_key_bytes() bytes at p. With one
// channel, colour[1] to colour[3] stay 0.
gradient_key decode_gradient_key(const uint8_t* p, unsigned encoding, unsigned channels)
{
    gradient_key key;
    const unsigned n = channels == 4 ? 4 : 1;
    if (encoding <= 1) {
        key.position = float(read_u16(p)) * (1.0f / 65535.0f);
        p += 2;
        if (n == 4) {
            for (unsigned c = 0; c < 4; ++c)
                key.colour[c] = float(p[c]) * 0.003921569f;
            p += 4;
        } else {
            key.colour[0] = float(read_u16(p)) * (1.0f / 65535.0f);
            p += 2;
        }
        if (encoding == 1) {
            const auto value = int16_t(read_u16(p));
            // 32767 * 32769 is 2^30 - 1, so this scales 32767 to just under 1; -32768 is set aside
            // to mean linear.
            key.interpolation = value == -32768 ? 256.0f : float(value) * 32769.0f * (1.0f / 1073741824.0f);
        }
    } else {
        key.position = read_f32(p);
        p += 4;
        for (unsigned c = 0; c < n; ++c, p += 4)
            key.colour[c] = read_f32(p);
        if (encoding == 3) {
            const float value = read_f32(p);
            key.interpolation = value < 0.0f ? 256.0f : value;
        }
    }
    return key;
}

void build_gradient_table(const gradient_key* keys, unsigned count, void* pixels, unsigned log2Width, uint8_t format)
{
    if (count == 0)
        return;
    // The last texel's index, which position 1 maps to.
    const unsigned c = (1u << log2Width) - 1;
    const bool four = format == 28 || format == 12 || format == 4;
    const unsigned channels = four ? 4 : 1;

    std::vector<gradient_key> list;
    list.reserve(count + 2);
    gradient_key first = keys[0];
    first.position = 0.0f;
    list.push_back(first);
    for (unsigned i = 0; i < count; ++i)
        list.push_back(keys[i]);
    gradient_key last = keys[count - 1];
    // Position 2 lies beyond the last texel, so the closing span holds the last key's colour to
    // the end of the row.
    last.position = 2.0f;
    list.push_back(last);

    auto write = [&](unsigned k, const float* colour) {
        for (unsigned ch = 0; ch < channels; ++ch) {
            const float v = colour[ch];
            if (format == 28 || format == 25) {
                store<float>(pixels, size_t(k) * channels + ch, v);
            } else if (format == 12 || format == 9) {
                store<uint16_t>(pixels, size_t(k) * channels + ch, uint16_t(integer_part(v * 65535.0f + 0.5f)));
            } else if (format == 4) {
                static const unsigned order[4] = {2, 1, 0, 3}; // stored B, G, R, A
                store<uint8_t>(pixels, size_t(k) * 4 + order[ch], uint8_t(integer_part(v * 255.0f + 0.5f)));
            } else {
                store<uint8_t>(pixels, k, uint8_t(integer_part(v * 255.0f + 0.5f)));
            }
        }
    };

    unsigned f = 0;
    float m = 0.0f;
    size_t left = 0;
    for (size_t r = 1; r < list.size() && f <= c; ++r) {
        const gradient_key& L = list[left];
        const gradient_key& R = list[r];
        // A key without a position has no place in the list: it is passed
        // over like a key at its left neighbour's position.
        if (R.position == L.position || std::isnan(R.position))
            continue;
        // Signed: a key left of 0 (or left of the texels already written)
        // ends before f and writes nothing.
        const float scaled = R.position * float(c);
        // Compared as floats first, so that a huge position is not converted to an integer. With 8
        // texels a key at 0.5 scales to 3.5 and its span ends at texel 3.
        const int64_t lastTexel = scaled >= float(c) ? int64_t(c) : scaled <= -1.0f ? -1 : int64_t(scaled);
        if (lastTexel >= int64_t(f)) {
            // The share of the span one texel covers. Following on from 3.5 towards a key at 1, h
            // is (1/7) / 0.5 = 0.286 and texel 4 gets s = 0.5 * 0.286 = 0.143.
            const float h = (1.0f / float(c ? c : 1)) / (R.position - L.position);
            const float w = L.interpolation;
            for (unsigned k = f; k <= unsigned(lastTexel); ++k) {
                const float s = (float(f) - m) * h + float(k - f) * h;
                float u = s;
                if (w < 128.0f) {
                    // The weight bends s while keeping 0 and 1 fixed, then a smoothstep eases both
                    // ends. For s = 0.5, w = 0 gives 0.5, and w = 1 gives 0.25, eased to 0.156.
                    u = (w * s - w + 1.0f) * s;
                    u = (3.0f - 2.0f * u) * u * u;
                }
                float colour[4];
                for (unsigned ch = 0; ch < 4; ++ch)
                    colour[ch] = L.colour[ch] + (R.colour[ch] - L.colour[ch]) * u;
                write(k, colour);
            }
            f = unsigned(lastTexel) + 1;
            m = scaled;
        }
        left = r;
    }
}

} // namespace sorbex
