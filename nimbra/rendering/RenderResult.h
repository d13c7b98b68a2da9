// What a render hands to the host for one computed output: an engine texture
// for an image output, or the value of a numeric output. Results live in
// framework memory and end through Details::destroyObject, whoever holds them
// last; an image result that still owns its texture hands it back to the
// engine binding that made it.
#pragma once

#include "engine/api/SorbexEngine.h"
#include "nimbra/MathVector.h"
#include "nimbra/Memory.h"

#include <cstddef>
#include <cstdint>

namespace Nimbra {

namespace Details {
class Engine;
}

class RenderResultBase {
public:
    explicit RenderResultBase(std::uint32_t type)
        : m_type(type)
    {
    }
    RenderResultBase(const RenderResultBase&) = delete;
    RenderResultBase& operator=(const RenderResultBase&) = delete;
    virtual ~RenderResultBase();

    // The engine's output type code (5 for images).
    std::uint32_t type() const { return m_type; }

private:
    std::uint32_t m_type;
};

// The binding must outlive its results, or at least their disposal.
class RenderResultImage : public RenderResultBase {
public:
    RenderResultImage(const SorbexTexture& texture, void* parentContext, Details::Engine* binding);
    // Queues the texture on its binding unless it was taken out.
    ~RenderResultImage() override;

    const SorbexTexture& texture() const { return m_texture; }
    bool ownsTexture() const { return m_owns; }
    void* parentContext() const { return m_parentContext; }
    Details::Engine* binding() const { return m_binding; }
    // The uid of the binding that made it.
    std::uint32_t engineUid() const;
    // Hands the texture to the caller, who releases it from then on.
    SorbexTexture releaseTexture();

private:
    SorbexTexture m_texture;
    bool m_owns = true;
    void* m_parentContext;
    Details::Engine* m_binding;
};

class RenderResultNumericalBase : public RenderResultBase {
public:
    using RenderResultBase::RenderResultBase;

    virtual String toString() const = 0;
    virtual const void* getValue() const = 0;
    virtual std::size_t getSize() const = 0;
};

// T: float, int, and Math::Vector2, Vector3, Vector4 of either.
template <class T>
class RenderResultNumerical : public RenderResultNumericalBase {
public:
    RenderResultNumerical(std::uint32_t type, const T& value)
        : RenderResultNumericalBase(type)
        , m_value(value)
    {
    }

    String toString() const override;
    const void* getValue() const override { return &m_value; }
    std::size_t getSize() const override { return sizeof(T); }
    const T& value() const { return m_value; }

private:
    T m_value;
};

extern template class RenderResultNumerical<int>;
extern template class RenderResultNumerical<float>;
extern template class RenderResultNumerical<Math::Vector2<int>>;
extern template class RenderResultNumerical<Math::Vector3<int>>;
extern template class RenderResultNumerical<Math::Vector4<int>>;
extern template class RenderResultNumerical<Math::Vector2<float>>;
extern template class RenderResultNumerical<Math::Vector3<float>>;
extern template class RenderResultNumerical<Math::Vector4<float>>;

using RenderResultPtr = FrameworkPtr<RenderResultBase>;

namespace Details {
// The numerical result of an engine output type (0-4, 8-10) from the 16 value
// bytes the engine wrote; null for any other type.
RenderResultBase* makeNumericalResult(std::uint32_t type, const void* value);
} // namespace Details

} // namespace Nimbra
