// Writes the preview meshes of the viewport as Wavefront OBJ files, made at
// build time: a UV sphere of unit radius, a cube, a plane, a cylinder and a
// rounded box. Every mesh has normals and texture coordinates; seams repeat
// their vertices so that coordinates run on without a jump (0 to 1 around the
// sphere and the cylinder). Faces wind counter-clockwise seen from outside.
// Usage: make_meshes <output folder>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;

using Vec3 = std::array<double, 3>;

struct Vertex {
    Vec3 position;
    Vec3 normal;
    double u, v;
};

Vec3 normalised(const Vec3& a)
{
    const double length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    return length > 0.0 ? Vec3{a[0] / length, a[1] / length, a[2] / length} : Vec3{0.0, 1.0, 0.0};
}

class MeshWriter {
public:
    explicit MeshWriter(std::string comment)
        : m_comment(std::move(comment))
    {
    }

    int add(const Vertex& vertex)
    {
        m_vertices.push_back(vertex);
        return int(m_vertices.size()) - 1;
    }
    void triangle(int a, int b, int c) { m_triangles.push_back({a, b, c}); }
    // A grid of (columns + 1) x (rows + 1) vertices from `at(i, j)`, the
    // quads split along their rising diagonal; the collapse flags drop the
    // triangles that shrink to a line where a whole row meets at a pole.
    void grid(int columns, int rows, const std::function<Vertex(int, int)>& at, bool collapseFirstRow = false,
              bool collapseLastRow = false)
    {
        const int first = int(m_vertices.size());
        for (int j = 0; j <= rows; ++j)
            for (int i = 0; i <= columns; ++i)
                add(at(i, j));
        const auto index = [&](int i, int j) { return first + j * (columns + 1) + i; };
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < columns; ++i) {
                if (!(collapseFirstRow && j == 0))
                    triangle(index(i, j), index(i + 1, j), index(i + 1, j + 1));
                if (!(collapseLastRow && j == rows - 1))
                    triangle(index(i, j), index(i + 1, j + 1), index(i, j + 1));
            }
    }

    bool write(const std::string& path) const
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) {
            std::perror(path.c_str());
            return false;
        }
        std::fprintf(file, "# %s\n", m_comment.c_str());
        for (const Vertex& vertex : m_vertices) {
            std::fprintf(file, "v %.5f %.5f %.5f\n", vertex.position[0], vertex.position[1], vertex.position[2]);
            std::fprintf(file, "vn %.5f %.5f %.5f\n", vertex.normal[0], vertex.normal[1], vertex.normal[2]);
            std::fprintf(file, "vt %.5f %.5f\n", vertex.u, vertex.v);
        }
        for (const auto& t : m_triangles)
            std::fprintf(file, "f %d/%d/%d %d/%d/%d %d/%d/%d\n", t[0] + 1, t[0] + 1, t[0] + 1, t[1] + 1, t[1] + 1,
                         t[1] + 1, t[2] + 1, t[2] + 1, t[2] + 1);
        const bool failed = std::ferror(file) != 0;
        if (std::fclose(file) != 0 || failed) {
            std::fprintf(stderr, "make_meshes: cannot write %s\n", path.c_str());
            return false;
        }
        return true;
    }

private:
    std::string m_comment;
    std::vector<Vertex> m_vertices;
    std::vector<std::array<int, 3>> m_triangles;
};

// Longitude phi from the +z axis towards +x, latitude from -pi/2 (bottom)
// to pi/2 (top).
Vec3 onSphere(double phi, double latitude)
{
    return {std::cos(latitude) * std::sin(phi), std::sin(latitude), std::cos(latitude) * std::cos(phi)};
}

MeshWriter sphere()
{
    constexpr int Columns = 64;
    constexpr int Rows = 32;
    MeshWriter mesh("UV sphere of unit radius; u runs once around, v from the bottom pole to the top one.");
    mesh.grid(
        Columns, Rows,
        [](int i, int j) {
            const double u = double(i) / Columns;
            const double v = double(j) / Rows;
            const Vec3 p = onSphere(2.0 * Pi * u, Pi * (v - 0.5));
            return Vertex{p, p, u, v};
        },
        true, true);
    return mesh;
}

// One face of a box: its outward axis and two in-plane axes (s to the right,
// t upwards seen from outside), and a point of the face from (s, t) in
// [-1, 1]^2.
struct Face {
    Vec3 normal, s, t;
    Vec3 point(double a, double b) const
    {
        return {normal[0] + a * s[0] + b * t[0], normal[1] + a * s[1] + b * t[1], normal[2] + a * s[2] + b * t[2]};
    }
};

const std::array<Face, 6>& boxFaces()
{
    static const std::array<Face, 6> faces = {{
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    }};
    return faces;
}

MeshWriter cube()
{
    MeshWriter mesh("Cube from -1 to 1 on each axis; each face holds the whole texture.");
    for (const Face& face : boxFaces())
        mesh.grid(1, 1, [&](int i, int j) {
            return Vertex{face.point(2.0 * i - 1.0, 2.0 * j - 1.0), face.normal, double(i), double(j)};
        });
    return mesh;
}

MeshWriter plane()
{
    constexpr int Cells = 32;
    MeshWriter mesh("Plane from -1 to 1 in x and z, facing +y, holding the whole texture.");
    mesh.grid(Cells, Cells, [](int i, int j) {
        const double u = double(i) / Cells;
        const double v = double(j) / Cells;
        return Vertex{{2.0 * u - 1.0, 0.0, 1.0 - 2.0 * v}, {0.0, 1.0, 0.0}, u, v};
    });
    return mesh;
}

MeshWriter cylinder()
{
    constexpr int Columns = 64;
    constexpr int Rows = 16;
    MeshWriter mesh("Cylinder of unit radius from y = -1 to 1 with caps; u runs once around the side.");
    mesh.grid(Columns, Rows, [](int i, int j) {
        const double u = double(i) / Columns;
        const double v = double(j) / Rows;
        const Vec3 around = onSphere(2.0 * Pi * u, 0.0);
        return Vertex{{around[0], 2.0 * v - 1.0, around[2]}, around, u, v};
    });
    for (const double y : {1.0, -1.0}) {
        const int centre = mesh.add({{0.0, y, 0.0}, {0.0, y, 0.0}, 0.5, 0.5});
        std::vector<int> rim;
        for (int i = 0; i <= Columns; ++i) {
            const Vec3 around = onSphere(2.0 * Pi * i / Columns, 0.0);
            rim.push_back(mesh.add({{around[0], y, around[2]}, {0.0, y, 0.0}, 0.5 + 0.5 * around[0],
                                    0.5 - 0.5 * y * around[2]}));
        }
        for (int i = 0; i < Columns; ++i) {
            if (y > 0.0)
                mesh.triangle(centre, rim[std::size_t(i)], rim[std::size_t(i) + 1]);
            else
                mesh.triangle(centre, rim[std::size_t(i) + 1], rim[std::size_t(i)]);
        }
    }
    return mesh;
}

// Box from -1 to 1 whose edges and corners are rounded with `Radius`: a point
// of the cube's surface moves to the inner box plus the radius along the
// direction from the inner box, which is also its normal. The faces' grids
// put a few rows in each rounded band so that the bends stay smooth.
MeshWriter roundedBox()
{
    constexpr double Radius = 0.2;
    constexpr int Band = 4;
    constexpr int Flat = 8;
    std::vector<double> steps;
    const double inner = 1.0 - Radius;
    for (int k = 0; k < Band; ++k)
        steps.push_back(-1.0 + Radius * k / Band);
    for (int k = 0; k < Flat; ++k)
        steps.push_back(-inner + 2.0 * inner * k / Flat);
    for (int k = 0; k <= Band; ++k)
        steps.push_back(inner + Radius * k / Band);
    const int cells = int(steps.size()) - 1;

    MeshWriter mesh("Box from -1 to 1 with edges rounded by a radius of 0.2; each face holds the whole texture.");
    for (const Face& face : boxFaces())
        mesh.grid(cells, cells, [&](int i, int j) {
            const double a = steps[std::size_t(i)];
            const double b = steps[std::size_t(j)];
            const Vec3 p = face.point(a, b);
            Vec3 core;
            for (int c = 0; c < 3; ++c)
                core[std::size_t(c)] = std::clamp(p[std::size_t(c)], -inner, inner);
            const Vec3 n = normalised({p[0] - core[0], p[1] - core[1], p[2] - core[2]});
            return Vertex{{core[0] + Radius * n[0], core[1] + Radius * n[1], core[2] + Radius * n[2]}, n,
                          0.5 * (a + 1.0), 0.5 * (b + 1.0)};
        });
    return mesh;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_meshes <output folder>\n");
        return 1;
    }
    const std::string folder = argv[1];
    const std::pair<const char*, MeshWriter> meshes[] = {
        {"sphere_normalized.obj", sphere()}, {"cube.obj", cube()},         {"plane.obj", plane()},
        {"cylinder.obj", cylinder()},        {"rounded_box.obj", roundedBox()},
    };
    for (const auto& [name, mesh] : meshes)
        if (!mesh.write(folder + "/" + name))
            return 2;
    return 0;
}
