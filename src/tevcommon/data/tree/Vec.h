// A fixed-size numeric vector value of document attributes: N contiguous
// components of T, copied by value and compared component by component.
#pragma once

#include <array>
#include <cstddef>

namespace Tev::Data {

template <typename T, std::size_t N>
struct Vec {
    static_assert(N >= 1 && N <= 4, "a Vec has 1 to 4 components");
    using value_type = T;
    static constexpr std::size_t size = N;

    std::array<T, N> components{};

    T& operator[](std::size_t i) { return components[i]; }
    const T& operator[](std::size_t i) const { return components[i]; }
    T* data() { return components.data(); }
    const T* data() const { return components.data(); }

    bool operator==(const Vec& other) const { return components == other.components; }
    bool operator!=(const Vec& other) const { return !(*this == other); }
};

} // namespace Tev::Data
