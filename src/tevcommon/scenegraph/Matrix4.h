// A 4 x 4 float matrix of the scene graph, stored column by column and applied
// to column vectors: the translation is elements 12 to 14.
#pragma once

#include <array>

namespace Tev::SceneGraph {

struct Matrix4 {
    std::array<float, 16> values{1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f};

    static Matrix4 identity() { return Matrix4(); }
    static Matrix4 translation(float x, float y, float z)
    {
        Matrix4 m;
        m.values[12] = x;
        m.values[13] = y;
        m.values[14] = z;
        return m;
    }

    float operator()(int row, int column) const { return values[static_cast<std::size_t>(column * 4 + row)]; }
    float& operator()(int row, int column) { return values[static_cast<std::size_t>(column * 4 + row)]; }

    // Exact comparison of all sixteen values: a cache keyed on a matrix must
    // see every change, however small.
    bool operator==(const Matrix4& other) const { return values == other.values; }
    bool operator!=(const Matrix4& other) const { return !(*this == other); }
    bool isIdentity() const { return *this == identity(); }

    Matrix4 operator*(const Matrix4& right) const
    {
        Matrix4 result;
        for (int column = 0; column < 4; ++column) {
            for (int row = 0; row < 4; ++row) {
                float sum = 0.f;
                for (int k = 0; k < 4; ++k)
                    sum += (*this)(row, k) * right(k, column);
                result(row, column) = sum;
            }
        }
        return result;
    }

    // x * column0 + y * column1 + z * column2 + column3, without the division
    // by the fourth component.
    std::array<float, 3> mapPoint(float x, float y, float z) const
    {
        std::array<float, 3> out{};
        for (int row = 0; row < 3; ++row)
            out[static_cast<std::size_t>(row)] = x * (*this)(row, 0) + y * (*this)(row, 1) + z * (*this)(row, 2) + (*this)(row, 3);
        return out;
    }
};

} // namespace Tev::SceneGraph
