/*
 * Builds the objects that carry computed outputs to the host. For a numeric output,
 * makeNumericalResult picks the value type from the output type code and copies the engine's raw
 * bytes into the result. An image result keeps its texture with the binding that made it, and on
 * destruction queues the texture there if it still owns it.
 */
#include "nimbra/rendering/RenderResult.h"

#include "nimbra/rendering/Engine.h"

#include <cstring>

#include <locale>
#include <sstream>

namespace Nimbra {

RenderResultBase::~RenderResultBase() = default;

RenderResultImage::RenderResultImage(const SorbexTexture& texture, void* parentContext,
                                     Details::Engine* binding)
    : RenderResultBase(5)
    , m_texture(texture)
    , m_parentContext(parentContext)
    , m_binding(binding)
{
}

RenderResultImage::~RenderResultImage()
{
    // Cleared by releaseTexture, so a texture handed to a caller is not queued for release a
    // second time.
    if (m_owns && m_binding)
        m_binding->queueTextureRelease(m_texture);
}

std::uint32_t RenderResultImage::engineUid() const
{
    return m_binding ? m_binding->uid() : 0;
}

SorbexTexture RenderResultImage::releaseTexture()
{
    m_owns = false;
    return m_texture;
}

namespace {

using OutStream = std::basic_ostringstream<char, std::char_traits<char>, aligned_allocator<char>>;

template <class T>
void writeComponents(std::ostream& stream, const T& value)
{
    stream << value;
}
template <class T>
void writeComponents(std::ostream& stream, const Math::Vector2<T>& value)
{
    stream << value.x << ',' << value.y;
}
template <class T>
void writeComponents(std::ostream& stream, const Math::Vector3<T>& value)
{
    stream << value.x << ',' << value.y << ',' << value.z;
}
template <class T>
void writeComponents(std::ostream& stream, const Math::Vector4<T>& value)
{
    stream << value.x << ',' << value.y << ',' << value.z << ',' << value.w;
}

} // namespace

template <class T>
String RenderResultNumerical<T>::toString() const
{
    OutStream stream;
    // The global locale may use a decimal comma: 1.5 would come out as "1,5" and read as two
    // components.
    stream.imbue(std::locale::classic());
    writeComponents(stream, m_value);
    return stream.str();
}

// The template body is visible only here and the header declares these as extern, so a new value
// type needs a line in both places or it fails to link.
template class RenderResultNumerical<int>;
template class RenderResultNumerical<float>;
template class RenderResultNumerical<Math::Vector2<int>>;
template class RenderResultNumerical<Math::Vector3<int>>;
template class RenderResultNumerical<Math::Vector4<int>>;
template class RenderResultNumerical<Math::Vector2<float>>;
template class RenderResultNumerical<Math::Vector3<float>>;
template class RenderResultNumerical<Math::Vector4<float>>;

namespace Details {

namespace {

template <class T>
RenderResultBase* numerical(std::uint32_t type, const void* value)
{
    T components;
    // Copied bytewise because the engine's buffer need not be aligned for T.
    std::memcpy(&components, value, sizeof(T));
    return createObject<RenderResultNumerical<T>>(type, components);
}

} // namespace

RenderResultBase* makeNumericalResult(std::uint32_t type, const void* value)
{
    switch (type) {
    case 0: return numerical<float>(type, value);
    case 1: return numerical<Math::Vector2<float>>(type, value);
    case 2: return numerical<Math::Vector3<float>>(type, value);
    case 3: return numerical<Math::Vector4<float>>(type, value);
    case 4: return numerical<int>(type, value);
    case 8: return numerical<Math::Vector2<int>>(type, value);
    case 9: return numerical<Math::Vector3<int>>(type, value);
    case 10: return numerical<Math::Vector4<int>>(type, value);
    // Code 5, an image, ends here too, since its result needs a texture and not value bytes.
    default: return nullptr;
    }
}

} // namespace Details

} // namespace Nimbra
