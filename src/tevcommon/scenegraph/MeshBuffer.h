// The one form of every array of a mesh: an element array and its count,
// shared by reference-counted pointer and released with the allocator that
// made it (the C allocator for per-vertex arrays, array new for triangles).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

namespace Tev::SceneGraph {

struct Float2 {
    float u, v;
};
struct Float3 {
    float x, y, z;
};
struct Float4 {
    float x, y, z, w;
};
struct Triangle {
    uint32_t indices[3];
};

template <typename T>
class MeshBuffer {
public:
    using SPtr = std::shared_ptr<MeshBuffer<T>>;

    // A buffer of count elements; throws std::bad_alloc when the memory is
    // not there. Per-vertex elements start uninitialised, triangles zeroed.
    static SPtr allocate(uint64_t count)
    {
        if (count > SIZE_MAX / sizeof(T))
            throw std::bad_alloc();
        T* data = nullptr;
        if constexpr (std::is_same_v<T, Triangle>) {
            data = new T[static_cast<std::size_t>(count)]();
        } else {
            if (count > 0) {
                data = static_cast<T*>(std::malloc(static_cast<std::size_t>(count) * sizeof(T)));
                if (!data)
                    throw std::bad_alloc();
            }
        }
        return SPtr(new MeshBuffer<T>(data, count));
    }

    ~MeshBuffer()
    {
        if constexpr (std::is_same_v<T, Triangle>)
            delete[] m_data;
        else
            std::free(m_data);
    }
    MeshBuffer(const MeshBuffer&) = delete;
    MeshBuffer& operator=(const MeshBuffer&) = delete;

    T* data() { return m_data; }
    const T* data() const { return m_data; }
    uint64_t count() const { return m_count; }
    T& operator[](uint64_t index) { return m_data[index]; }
    const T& operator[](uint64_t index) const { return m_data[index]; }

private:
    MeshBuffer(T* data, uint64_t count) : m_data(data), m_count(count) {}

    T* m_data;
    uint64_t m_count;
};

using Float2Buffer = MeshBuffer<Float2>;
using Float3Buffer = MeshBuffer<Float3>;
using Float4Buffer = MeshBuffer<Float4>;
using TriangleBuffer = MeshBuffer<Triangle>;

} // namespace Tev::SceneGraph
