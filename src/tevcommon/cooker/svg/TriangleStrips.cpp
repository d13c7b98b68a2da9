/*
 * Builds one strip greedily. GenerateStrips drops triangles without three distinct corners,
 * indexes the rest by edge in an Adjacency, and lets growStrip walk from each triangle not yet
 * used across shared edges until no neighbour is left. The parts are then joined by repeated
 * indices and, on request, compared with the input by covers. The used marks in Adjacency are the
 * shared state that puts each triangle into exactly one part.
 */
#include "cooker/svg/TriangleStrips.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace Tev::Cooker::Detail::Svg {

namespace {

using Triangle = std::array<std::uint16_t, 3>;

// The smaller index goes into the high half, so both directions of an edge share a key: (3, 1) and
// (1, 3) both give 65539.
std::uint32_t edgeKey(std::uint16_t a, std::uint16_t b)
{
    return a < b ? (std::uint32_t(a) << 16) | b : (std::uint32_t(b) << 16) | a;
}

bool isDegenerate(const Triangle& t) { return t[0] == t[1] || t[1] == t[2] || t[0] == t[2]; }

// Triangles by the edges they have, with the ones already in a strip marked.
class Adjacency {
public:
    // Keeps a reference to the vector and stores positions in it, so the vector must outlive this
    // object and stay unchanged.
    explicit Adjacency(const std::vector<Triangle>& triangles) : m_triangles(triangles), m_used(triangles.size())
    {
        for (std::size_t i = 0; i < triangles.size(); ++i) {
            const Triangle& t = triangles[i];
            for (int e = 0; e < 3; ++e) {
                m_byEdge[edgeKey(t[e], t[(e + 1) % 3])].push_back(i);
            }
        }
    }

    bool used(std::size_t triangle) const { return m_used[triangle]; }
    void use(std::size_t triangle) { m_used[triangle] = true; }

    // An unused triangle with the edge (a, b), or -1.
    long unusedAcross(std::uint16_t a, std::uint16_t b) const
    {
        const auto it = m_byEdge.find(edgeKey(a, b));
        if (it == m_byEdge.end()) {
            return -1;
        }
        // An edge may belong to more than two triangles; the first unused one in input order wins.
        // 0 is a valid result, so callers test the sign.
        for (std::size_t candidate : it->second) {
            if (!m_used[candidate]) {
                return static_cast<long>(candidate);
            }
        }
        return -1;
    }

    std::uint16_t thirdCorner(std::size_t triangle, std::uint16_t a, std::uint16_t b) const
    {
        for (std::uint16_t corner : m_triangles[triangle]) {
            if (corner != a && corner != b) {
                return corner;
            }
        }
        // Not reached for a triangle with three distinct corners, since a and b can match only two
        // of them.
        return m_triangles[triangle][0];
    }

private:
    const std::vector<Triangle>& m_triangles;
    std::vector<bool> m_used;
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> m_byEdge;
};

std::vector<std::uint16_t> growStrip(std::size_t start, const std::vector<Triangle>& triangles, Adjacency& adjacency)
{
    const Triangle& t = triangles[start];
    // Must come before the search below: the triangle has all these edges itself and would be
    // found as its own neighbour.
    adjacency.use(start);
    // Start on the rotation whose last edge leads on to a neighbour.
    Triangle first = t;
    for (int rotation = 0; rotation < 3; ++rotation) {
        // Rotating the corners keeps the winding; a swap would turn the triangle over.
        const Triangle candidate = {t[rotation], t[(rotation + 1) % 3], t[(rotation + 2) % 3]};
        if (adjacency.unusedAcross(candidate[1], candidate[2]) >= 0) {
            first = candidate;
            break;
        }
    }
    std::vector<std::uint16_t> strip(first.begin(), first.end());
    // Each round uses up one triangle and adds one index, so the loop ends and n triangles take n
    // + 2 indices. From (0,1,2) and (2,1,3) comes 0 1 2 3.
    for (;;) {
        const std::uint16_t a = strip[strip.size() - 2];
        const std::uint16_t b = strip[strip.size() - 1];
        const long next = adjacency.unusedAcross(a, b);
        if (next < 0) {
            return strip;
        }
        adjacency.use(static_cast<std::size_t>(next));
        strip.push_back(adjacency.thirdCorner(static_cast<std::size_t>(next), a, b));
    }
}

// Triangles of a strip as sorted corner triples, degenerate ones left out.
std::vector<Triangle> sortedTriangles(const std::vector<Triangle>& triangles)
{
    std::vector<Triangle> sorted;
    for (Triangle t : triangles) {
        if (!isDegenerate(t)) {
            std::sort(t.begin(), t.end());
            sorted.push_back(t);
        }
    }
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// Compares corner sets, so order and winding do not count, but a triangle that occurs twice must
// be covered twice. The joining triangles drop out as degenerate.
bool covers(const std::vector<std::uint16_t>& strip, const std::vector<Triangle>& triangles)
{
    std::vector<Triangle> fromStrip;
    for (std::size_t k = 2; k < strip.size(); ++k) {
        fromStrip.push_back({strip[k - 2], strip[k - 1], strip[k]});
    }
    return sortedTriangles(fromStrip) == sortedTriangles(triangles);
}

} // namespace

bool GenerateStrips(const std::uint16_t* indices, unsigned count, std::vector<PrimitiveGroup>& groups, bool validate)
{
    // Cleared before any check, so `groups` is empty after every failure.
    groups.clear();
    if (count % 3 != 0 || (count > 0 && !indices)) {
        return false;
    }
    std::vector<Triangle> triangles;
    triangles.reserve(count / 3);
    for (unsigned i = 0; i < count; i += 3) {
        const Triangle t = {indices[i], indices[i + 1], indices[i + 2]};
        if (!isDegenerate(t)) {
            triangles.push_back(t);
        }
    }
    if (triangles.empty()) {
        return true;
    }

    Adjacency adjacency(triangles);
    std::vector<std::uint16_t> joined;
    for (std::size_t start = 0; start < triangles.size(); ++start) {
        if (adjacency.used(start)) {
            continue;
        }
        const std::vector<std::uint16_t> strip = growStrip(start, triangles, adjacency);
        if (!joined.empty()) {
            // Repeating the last and the next first index gives triangles of
            // no area; one more repeat keeps the next part on an even
            // position, so it keeps its winding.
            joined.push_back(joined.back());
            joined.push_back(strip.front());
            // Joining 5 6 7 to 0 1 2 gives 0 1 2 2 5, five entries, so 5 is repeated and the new
            // part starts at position 6. After a part of four indices the two repeats are enough.
            if (joined.size() % 2 == 1) {
                joined.push_back(strip.front());
            }
        }
        joined.insert(joined.end(), strip.begin(), strip.end());
    }
    if (validate && !covers(joined, triangles)) {
        return false;
    }
    groups.push_back({PrimitiveType::Strip, std::move(joined)});
    return true;
}

} // namespace Tev::Cooker::Detail::Svg
