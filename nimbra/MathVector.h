// Small fixed vectors of int or float, the values of vector inputs, with their
// reader from text: the components in order, separated by commas.
#pragma once

#include <cstdint>
#include <istream>

namespace Nimbra::Math {

template <class T>
struct Vector2 {
    T x = T();
    T y = T();
};

template <class T>
struct Vector3 {
    T x = T();
    T y = T();
    T z = T();
};

template <class T>
struct Vector4 {
    T x = T();
    T y = T();
    T z = T();
    T w = T();
};

template <class T>
bool operator==(const Vector2<T>& a, const Vector2<T>& b)
{
    return a.x == b.x && a.y == b.y;
}
template <class T>
bool operator==(const Vector3<T>& a, const Vector3<T>& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
template <class T>
bool operator==(const Vector4<T>& a, const Vector4<T>& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
template <class V>
auto operator!=(const V& a, const V& b) -> decltype(a == b)
{
    return !(a == b);
}

// Each component is read from the text up to the next comma by its own
// formatted extraction: a piece that does not begin with a number gives 0, an
// out-of-range number the type's limit, and an empty or blank piece leaves the
// component as it was. The stream fails exactly when it ends before one of the
// pieces starts; the components before that piece keep their new values.
std::istream& operator>>(std::istream& stream, Vector2<int>& vector);
std::istream& operator>>(std::istream& stream, Vector3<int>& vector);
std::istream& operator>>(std::istream& stream, Vector4<int>& vector);
std::istream& operator>>(std::istream& stream, Vector2<float>& vector);
std::istream& operator>>(std::istream& stream, Vector3<float>& vector);
std::istream& operator>>(std::istream& stream, Vector4<float>& vector);

} // namespace Nimbra::Math
