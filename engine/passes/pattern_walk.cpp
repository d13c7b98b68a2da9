// The CPU side of the pattern generator: reading tree nodes in place from the
// constant data, the depth scan, the recursive walk and the element emitter
// with its tiling copies. Nothing here touches OpenGL, so workers run it.
#include "engine/passes/pattern_pass.h"

#include "engine/binary/byte_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace sorbex {

namespace {

// One tree node read in place; child words stay in the constant data.
struct tree_node {
    unsigned type = 7;
    // In a repetition or seed node, set when the count or seed comes from running a native
    // function instead of a literal in the node.
    bool native_count = false;
    unsigned source = 0;  // element parameter source
    uint8_t flags = 0;    // element flags
    // Depends on the type: the shape or image index of an element, the number of children of an
    // indexed choice, the literal count of a repetition.
    uint8_t c = 0;
    // Also read by type: an element's constant parameters or parameter function, an indexed
    // choice's index function, and a subtree offset in a choice, repetition or seed node.
    uint32_t w = 0;
    const uint8_t* children = nullptr;
    unsigned child_count = 0;

    // Does no range check: i must be below child_count and read_tree_node must have returned true,
    // which proves that the words lie in the block.
    uint32_t child(unsigned i) const { return read_u32(children + 4 * i); }
};

// False when the node or its child words do not lie in the block.
bool read_tree_node(const pattern_tree& tree, uint32_t offset, tree_node& out)
{
    if (offset == 0 || !tree.base || !range_fits(offset, 8, tree.size))
        return false;
    const uint8_t* p = tree.base + offset;
    out.type = p[0] >> 5;
    out.native_count = (p[0] & 0x10) != 0;
    out.source = (p[0] >> 2) & 3;
    out.flags = p[2];
    out.c = p[3];
    out.w = read_u32(p + 4);
    out.children = p + 8;
    switch (out.type) {
    // Flag 0x08 means that one child word serves all four quadrants.
    case pattern_element: out.child_count = (out.flags & 0x08) ? 1 : 4; break;
    case pattern_choice:
    case pattern_repetition: out.child_count = 2; break;
    case pattern_indexed_choice: out.child_count = out.c; break;
    case pattern_seed: out.child_count = 1; break;
    default: out.child_count = 0; break;
    }
    // Adding in 64 bits keeps an offset near 2^32 from wrapping back into range. On failure out is
    // already filled in, but its child words must not be read.
    return range_fits(uint64_t(offset) + 8, uint64_t(out.child_count) * 4, tree.size);
}

// Follows the tree without running native functions, to find the longest chain of elements and the
// batches a walk may need. memo_ lets a subtree shared by several parents be scanned once.
class depth_scan {
public:
    explicit depth_scan(const pattern_tree& tree, pattern_scan_result& result) : tree_(tree), result_(result) {}

    // Elements on the deepest chain below `offset` (capped); a cycle counts
    // as the deepest possible chain.
    unsigned chain(uint32_t offset, unsigned nesting)
    {
        if (offset == 0)
            return 0;
        if (nesting >= pattern_max_nesting)
            return pattern_max_levels;
        auto found = memo_.find(offset);
        if (found != memo_.end())
            return found->second == in_progress ? pattern_max_levels : found->second;
        tree_node node;
        if (!read_tree_node(tree_, offset, node)) {
            memo_[offset] = 0;
            return 0;
        }
        // Entered before the children are followed, so meeting this offset again further down
        // reveals a cycle. Lengths share the byte with this marker, so pattern_max_levels has to
        // stay below 0xFF.
        memo_[offset] = in_progress;
        unsigned length = 0;
        switch (node.type) {
        case pattern_element: {
            mark(node);
            unsigned below = 0;
            for (unsigned i = 0; i < node.child_count; ++i) {
                // Saves a lookup for equal neighbours; a repeat further along, as in A B A, is
                // answered by the memo.
                if (i > 0 && node.child(i) == node.child(i - 1))
                    continue;
                below = std::max(below, chain(node.child(i), nesting + 1));
            }
            length = std::min(1 + below, pattern_max_levels);
            break;
        }
        case pattern_choice:
        case pattern_repetition:
            // A choice's branch is known only once its function runs, and a repetition can walk
            // both subtrees, so the longer one counts. child(1) is not followed because the walk
            // uses it as a function offset.
            length = std::max(chain(node.w, nesting + 1), chain(node.child(0), nesting + 1));
            break;
        case pattern_indexed_choice:
            for (unsigned i = 0; i < node.child_count; ++i) {
                if (i > 0 && node.child(i) == node.child(i - 1))
                    continue;
                length = std::max(length, chain(node.child(i), nesting + 1));
            }
            break;
        case pattern_seed: length = chain(node.w, nesting + 1); break;
        default: break;
        }
        memo_[offset] = uint8_t(length);
        return length;
    }

private:
    static constexpr uint8_t in_progress = 0xFF;

    void mark(const tree_node& node)
    {
        const unsigned kind = node.flags & 3;
        const unsigned mode = node.flags >> 4;
        result_.any_element = true;
        if (kind == 1 && node.c < 16) {
            result_.shape_slots |= 1u << pattern_shape_batch(node.c, mode & 1);
        } else if (kind == 2) {
            // With flag 0x04 the image index is a parameter read during the walk, so the mode is
            // recorded for all images instead of one.
            if (node.flags & 0x04)
                result_.all_image_modes = uint16_t(result_.all_image_modes | (1u << mode));
            else if (node.c < tree_.image_count)
                result_.image_modes[node.c] = uint16_t(result_.image_modes[node.c] | (1u << mode));
        }
    }

    const pattern_tree& tree_;
    pattern_scan_result& result_;
    std::unordered_map<uint32_t, uint8_t> memo_;
};

bool take_visit(const pattern_tree& tree)
{
    if (!tree.visits)
        return true;
    // Once over the limit the count stays put, so it tells how far walks got.
    if (tree.visits->load(std::memory_order_relaxed) >= tree.visit_limit)
        return false;
    // The test is repeated on the value before the addition because walks can race past the load:
    // with a limit of 100, two that both load 99 get 99 and 100 here, and the second is refused.
    return tree.visits->fetch_add(1, std::memory_order_relaxed) < tree.visit_limit;
}

// Native functions of the tree see the walk's random state as the frame's seed.
bool call_native(const pattern_tree& tree, const pattern_walk_state& state, uint32_t offset)
{
    if (!tree.code || !state.frame)
        return false;
    // Replaces the low 32 bits only; the upper half of the seed is kept.
    state.frame->seed = (state.frame->seed & 0xFFFFFFFF00000000ull) | state.random;
    return run_function(*tree.code, *state.frame, offset);
}

bool finite_slots(const float* p, unsigned first, unsigned last)
{
    for (unsigned i = first; i <= last; ++i)
        if (!std::isfinite(p[i]))
            return false;
    return true;
}

// Fills the 16 parameter slots from defaults, 64 bytes of constants or a function. On false,
// walk_element drops the element together with its children.
bool element_parameters(const pattern_tree& tree, const tree_node& node, const pattern_walk_state& state,
                        float p[16])
{
    static const float defaults[16] = {1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0};
    switch (node.source) {
    case 0: std::memcpy(p, defaults, sizeof defaults); return true;
    case 1:
        if (!range_fits(node.w, 64, tree.size))
            return false;
        for (unsigned i = 0; i < 16; ++i)
            p[i] = read_f32(tree.base + node.w + 4 * i);
        return true;
    default: {
        // A function's value is one row at most, so it leaves the four rows
        // in variables 0-15 of its frame; rows it does not store keep their
        // defaults.
        if (!tree.code || !state.frame)
            return false;
        std::memcpy(state.frame->variables, defaults, sizeof defaults);
        if (!call_native(tree, state, node.w))
            return false;
        // Copied out because functions run for the children store into the same frame variables.
        std::memcpy(p, state.frame->variables, sizeof defaults);
        return true;
    }
    }
}

void draw_element(const pattern_tree& tree, const tree_node& node, const pattern_walk_state& state, float p[16],
                  const pattern_sink& sink)
{
    const unsigned kind = node.flags & 3;
    if (kind != 1 && kind != 2)
        return;
    const float opacity = p[3] * state.opacity;
    // The vertex shader divides by the size in slots 8 and 9, so a zero there must not get
    // through. Returning here skips this element only; its children are still walked.
    if (opacity == 0.0f || !(opacity == opacity) || !finite_slots(p, 6, 13) || p[8] == 0.0f || p[9] == 0.0f)
        return;
    unsigned batch = 0;
    const unsigned mode = node.flags >> 4;
    if (kind == 1) {
        if (node.c >= 16)
            return;
        batch = pattern_shape_batch(node.c, mode & 1);
    } else {
        if (tree.image_count == 0)
            return;
        uint32_t image = node.c;
        if (node.flags & 0x04) {
            // Slot 14 holds the bits of an integer, not a float value to convert. Too large an
            // index selects the last image, whereas a too large index stored in the node draws
            // nothing.
            std::memcpy(&image, &p[14], 4);
            if (image >= tree.image_count)
                image = tree.image_count - 1;
        } else if (image >= tree.image_count) {
            return;
        }
        batch = pattern_image_batch(image, mode);
    }
    const float x = p[12] + p[6];
    const float y = p[13] + p[7];
    // Tests the centre alone, not the extent. The upper bounds are exclusive, so a centre on a
    // shared edge belongs to one of two adjoining ranges.
    if (tree.cull && !(tree.range_b[0] <= x && x < tree.range_b[1] && tree.range_b[2] <= y && y < tree.range_b[3]))
        return;
    float extentX = p[4], extentY = p[5];
    // A zero width asks for the bounding box of the rotated size, and any given height is replaced
    // too. Size (2, 1) turned by 0.25 has cosine 0 and sine 1, giving (1, 2).
    if (extentX == 0.0f) {
        float c = 0.0f, s = 0.0f;
        pattern_cos_sin(p[10], c, s);
        const float sx = std::fabs(p[8]), sy = std::fabs(p[9]);
        extentX = std::fabs(c) * sx + std::fabs(s) * sy;
        extentY = std::fabs(s) * sx + std::fabs(c) * sy;
    }
    pattern_instance instance;
    std::memcpy(instance.v, p, 12 * sizeof(float));
    instance.v[3] = opacity;
    // The scale applies to extent and size but not to the position, which is already in final
    // coordinates.
    instance.v[4] = extentX * state.scale;
    instance.v[5] = extentY * state.scale;
    instance.v[6] = x;
    instance.v[7] = y;
    instance.v[8] = p[8] * state.scale;
    instance.v[9] = p[9] * state.scale;
    pattern_emit_element(tree, state, batch, instance, sink);
}

void walk_element(const pattern_tree& tree, const tree_node& node, const pattern_walk_state& state,
                  const pattern_sink& sink)
{
    float p[16];
    if (!element_parameters(tree, node, state, p))
        return;
    // Slots 12 and 13 move the element and its whole subtree, since the children start from these
    // sums; slots 6 and 7 move this element alone.
    p[12] += state.offset_x;
    p[13] += state.offset_y;
    draw_element(tree, node, state, p, sink);

    if (state.depth + 1 >= pattern_max_levels)
        return;
    static const float quadrant[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    const float m = state.scale * 0.5f;
    pattern_child children[4];
    unsigned count = 0;
    uint32_t random = state.random;
    for (unsigned q = 0; q < 4; ++q) {
        const uint32_t offset = node.child(node.child_count == 1 ? 0 : q);
        // Advanced before the empty test, so removing one quadrant's subtree does not change the
        // random state of the quadrants after it.
        random = pattern_child_random(random, state.depth + 1);
        if (offset == 0)
            continue;
        pattern_child& child = children[count++];
        child.offset = offset;
        child.state = state;
        // Children sit half their own scale from the parent's centre: at scale 1 they are at
        // +-0.25 with scale 0.5, and their children at a further +-0.125 with scale 0.25.
        child.state.offset_x = p[12] + quadrant[q][0] * m * 0.5f;
        child.state.offset_y = p[13] + quadrant[q][1] * m * 0.5f;
        child.state.scale = m;
        child.state.depth = state.depth + 1;
        child.state.depth_value = state.depth_value + 1.0f;
        child.state.opacity = state.opacity * tree.level_factor;
        child.state.random = random;
    }
    for (unsigned i = 0; i < count; ++i) {
        const unsigned rest = count - i - 1;
        // Offers the siblings still to come to the sink. If it takes them, only child i is walked
        // here; if it refuses, the next round offers the remainder again. The array is on this
        // stack frame, so the sink must not use the pointer after this function returns.
        if (rest > 0 && sink.split && children[i].state.depth <= tree.split_depth &&
            sink.split(sink.context, state, children + i + 1, rest)) {
            pattern_walk_tree(tree, children[i].offset, children[i].state, sink);
            return;
        }
        pattern_walk_tree(tree, children[i].offset, children[i].state, sink);
    }
}

} // namespace

pattern_scan_result pattern_scan(const pattern_tree& tree, uint32_t root)
{
    pattern_scan_result result;
    depth_scan scan(tree, result);
    const unsigned length = scan.chain(root, 0);
    // A single element has length 1 and depth 0. A tree without elements can also give 0, and
    // any_element tells them apart.
    result.depth = length > 0 ? length - 1 : 0;
    return result;
}

// Chooses the root weight so that the weights of all depth + 1 levels, each levelFactor times the
// one above, sum to intensity. For factor 0.5, depth 2 and intensity 1 it is 0.5 / 0.875 = 0.571,
// and 0.571 + 0.286 + 0.143 = 1.
float pattern_root_opacity(unsigned depth, float levelFactor, float intensity)
{
    if (levelFactor == 0.0f)
        return intensity;
    // The general formula would be 0 / 0 here; equal levels simply share the intensity.
    if (levelFactor == 1.0f)
        return intensity / float(depth + 1);
    const float w0 = intensity * (1.0f - levelFactor) / (1.0f - std::pow(levelFactor, float(depth + 1)));
    // A factor whose level sum vanishes (f = -1 with an even level count)
    // has no sound weight: draw nothing rather than infinities.
    return std::isfinite(w0) ? w0 : 0.0f;
}

// Takes turns, not radians. wave folds its argument into g in [-0.25, 0.25] and approximates sin(2
// pi g) with an odd polynomial, which equals -cos(2 pi x); the shifts by 0.5 and 0.25 turn that
// into cosine and sine.
void pattern_cos_sin(float turns, float& cosine, float& sine)
{
    auto wave = [](float x) {
        const float q = x - std::floor(x);
        const float g = std::min(q, 1.0f - q) - 0.25f;
        const float g2 = g * g;
        return g * (6.2831855f + g2 * (-41.3417f + g2 * (81.60525f - 74.137184f * g2)));
    };
    cosine = wave(turns + 0.5f);
    sine = wave(turns + 0.25f);
}

// One linear congruential step modulo 2^32, relying on unsigned wraparound. The constants depend
// on the depth and repeat after 16 levels.
uint32_t pattern_child_random(uint32_t state, unsigned depth)
{
    static const uint32_t pairs[16][2] = {
        {0x63DC7A18u, 52571}, {0x4019CF16u, 52627}, {0x6454A406u, 52673}, {0x7F13AC69u, 52711},
        {0x5CA1EBE2u, 52747}, {0x7527BAB1u, 52807}, {0x6AC690C5u, 52859}, {0x5CDCFAA7u, 52249},
        {0x7549D83Bu, 52289}, {0x613B9CA8u, 52321}, {0x7A3FFD4Bu, 52379}, {0x56470DA9u, 52453},
        {0x6A364C22u, 52511}, {0x5A76F899u, 52543}, {0x7C3448BEu, 52189}, {0x62AFDC7Au, 51929},
    };
    const uint32_t* pair = pairs[depth % 16];
    return state * pair[0] + pair[1];
}

void pattern_walk_tree(const pattern_tree& tree, uint32_t offset, const pattern_walk_state& state,
                       const pattern_sink& sink)
{
    // Nesting counts nodes of all types, unlike depth, which counts element levels, so it also
    // ends cycles that contain no element.
    if (offset == 0 || state.nesting >= pattern_max_nesting || !take_visit(tree))
        return;
    tree_node node;
    if (!read_tree_node(tree, offset, node))
        return;
    // Works on a copy, so a seed set in this subtree does not leak to the caller's other children.
    pattern_walk_state s = state;
    ++s.nesting;
    switch (node.type) {
    case pattern_element: walk_element(tree, node, s, sink); break;
    case pattern_choice: {
        call_native(tree, s, node.child(1));
        const bool first = s.frame && s.frame->result[0] != 0;
        pattern_walk_tree(tree, first ? node.child(0) : node.w, s, sink);
        break;
    }
    case pattern_indexed_choice: {
        if (node.c == 0)
            break;
        call_native(tree, s, node.w);
        // Adding 0.5 and truncating rounds to the nearest index; anything outside the range, NaN
        // included, takes the last child. With 3 children, 1.4 gives 1, while 2.5 and -1 both give
        // 2.
        const float x = (s.frame ? result_float(*s.frame, 0) : 0.0f) + 0.5f;
        unsigned index = node.c - 1u;
        if (x >= 0.0f && x < float(node.c))
            index = unsigned(x);
        pattern_walk_tree(tree, node.child(index), s, sink);
        break;
    }
    case pattern_repetition: {
        uint32_t count = node.c;
        if (node.native_count) {
            call_native(tree, s, node.child(1));
            const float x = (s.frame ? result_float(*s.frame, 0) : 0.0f) + 0.5f;
            // Rounds like the index above: 2.5 gives 3 and 0.4 gives 0. Infinity counts as 0, and
            // 4294967040 is the largest float below 2^32, so the cast stays in range.
            if (!std::isfinite(x) || !(x >= 1.0f))
                count = 0;
            else if (x >= 4294967040.0f)
                count = 0xFFFFFFFFu;
            else
                count = uint32_t(x);
        }
        // Walked once even when the count is 0, and before the random state is advanced for the
        // repeats.
        pattern_walk_tree(tree, node.w, s, sink);
        const uint32_t repeated = node.child(0);
        if (repeated == 0)
            break;
        pattern_walk_state r = s;
        for (uint32_t i = 0; i < count; ++i) {
            // Without this test, a count near 2^32 would keep looping over walks that are all
            // refused.
            if (tree.visits && tree.visits->load(std::memory_order_relaxed) >= tree.visit_limit)
                break;
            r.random = pattern_repeat_random(r.random);
            pattern_walk_tree(tree, repeated, r, sink);
        }
        break;
    }
    case pattern_seed: {
        uint32_t seed = node.child(0);
        // The function runs before s.random changes, so it sees the random state from above this
        // node.
        if (node.native_count)
            seed = call_native(tree, s, seed) ? s.frame->result[0] : 0;
        s.random = (node.flags & pattern_seed_relative) ? s.random + seed : seed;
        pattern_walk_tree(tree, node.w, s, sink);
        break;
    }
    default: break;
    }
}

void pattern_emit_element(const pattern_tree& tree, const pattern_walk_state& state, unsigned batch,
                          const pattern_instance& instance, const pattern_sink& sink)
{
    if (!sink.emit)
        return;
    if (!(tree.tiling & 3)) {
        sink.emit(sink.context, state, batch, instance);
        return;
    }
    // Shifts k along one axis whose copy [lo + kP, hi + kP] meets [b0, b1).
    auto shifts = [](bool tiled, float centre, float extent, float b0, float b1, int64_t& first, int64_t& last) {
        first = last = 0;
        const double period = double(b1) - double(b0);
        // An untiled axis, or an empty or NaN period, keeps the single shift 0.
        if (!tiled || !(period > 0.0))
            return;
        const double limit = 2147483520.0;
        const double half = std::fabs(double(extent)) * 0.5;
        const double lo = std::clamp(double(centre) - half, -limit, limit);
        const double hi = std::clamp(double(centre) + half, -limit, limit);
        // The +1 and -1 leave out copies that merely touch an edge. For range [-0.5, 0.5), centre
        // 0.4 and extent 0.4, the box is [0.2, 0.6]: first = floor(-1.1) + 1 = -1 and last =
        // ceil(0.3) - 1 = 0, so two copies are drawn.
        first = int64_t(std::floor((double(b0) - hi) / period)) + 1;
        last = int64_t(std::ceil((double(b1) - lo) / period)) - 1;
        // The cap holds per axis and keeps the lowest shifts.
        if (last - first >= int64_t(pattern_max_copies))
            last = first + pattern_max_copies - 1;
    };
    int64_t x0, x1, y0, y1;
    shifts(tree.tiling & 1, instance.v[6], instance.v[4], tree.range_b[0], tree.range_b[1], x0, x1);
    shifts(tree.tiling & 2, instance.v[7], instance.v[5], tree.range_b[2], tree.range_b[3], y0, y1);
    const float periodX = tree.range_b[1] - tree.range_b[0];
    const float periodY = tree.range_b[3] - tree.range_b[2];
    pattern_instance copy = instance;
    for (int64_t ky = y0; ky <= y1; ++ky) {
        for (int64_t kx = x0; kx <= x1; ++kx) {
            copy.v[6] = instance.v[6] + float(kx) * periodX;
            copy.v[7] = instance.v[7] + float(ky) * periodY;
            sink.emit(sink.context, state, batch, copy);
        }
    }
}

} // namespace sorbex
