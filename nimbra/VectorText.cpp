/*
 * Reads vectors from comma-separated text, one component per piece, with the same helper for int
 * and float. A component whose piece is missing keeps its earlier value, and the stream is then
 * marked as failed.
 */
#include "nimbra/MathVector.h"

#include "nimbra/Memory.h"

#include <locale>
#include <sstream>
#include <string>

namespace Nimbra::Math {

namespace {

using StringStream = std::basic_istringstream<char, std::char_traits<char>, aligned_allocator<char>>;

// Numbers in descriptions and host texts never follow the user's locale.
template <class T>
void readComponent(std::istream& source, T& component)
{
    String piece;
    if (!std::getline(source, piece, ','))
        return;
    // Each piece gets its own stream, so a piece that is not a number does not fail the source.
    // "1,,3" read into three components leaves the second as it was.
    StringStream pieceStream(piece);
    pieceStream.imbue(std::locale::classic());
    pieceStream >> component;
}

template <class T, std::size_t N>
std::istream& readComponents(std::istream& stream, T* const (&components)[N])
{
    // Text beyond the last component stays in the stream: two components take "1,2," from "1,2,3".
    for (T* component : components)
        readComponent(stream, *component);
    return stream;
}

} // namespace

std::istream& operator>>(std::istream& stream, Vector2<int>& v)
{
    return readComponents<int, 2>(stream, {&v.x, &v.y});
}

std::istream& operator>>(std::istream& stream, Vector3<int>& v)
{
    return readComponents<int, 3>(stream, {&v.x, &v.y, &v.z});
}

std::istream& operator>>(std::istream& stream, Vector4<int>& v)
{
    return readComponents<int, 4>(stream, {&v.x, &v.y, &v.z, &v.w});
}

std::istream& operator>>(std::istream& stream, Vector2<float>& v)
{
    return readComponents<float, 2>(stream, {&v.x, &v.y});
}

std::istream& operator>>(std::istream& stream, Vector3<float>& v)
{
    return readComponents<float, 3>(stream, {&v.x, &v.y, &v.z});
}

std::istream& operator>>(std::istream& stream, Vector4<float>& v)
{
    return readComponents<float, 4>(stream, {&v.x, &v.y, &v.z, &v.w});
}

} // namespace Nimbra::Math
