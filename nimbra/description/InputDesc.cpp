/*
 * Gives input descriptions their kind, their copies and their live instances. The base answers no
 * to every kind question, and each derived class overrides just its own, so a caller can test the
 * kind before casting down. Copies and instances both come from createObject, which puts them in
 * framework memory.
 */
#include "nimbra/description/InputDesc.h"

#include "nimbra/instances/InputInstance.h"
#include "nimbra/instances/InputInstanceNumerical.h"

namespace Nimbra {

InputDescBase::~InputDescBase() = default;

bool InputDescBase::isNumerical() const
{
    return false;
}

bool InputDescBase::isImage() const
{
    return false;
}

bool InputDescBase::isString() const
{
    return false;
}

const void* InputDescBase::getRawDefault() const
{
    return nullptr;
}

bool InputDescNumericalBase::isNumerical() const
{
    return true;
}

bool InputDescImage::isImage() const
{
    return true;
}

InputDescBase* InputDescImage::clone() const
{
    // Copy-constructs from the full derived type; a new description class needs its own clone, or
    // copying a graph would lose its fields.
    return Details::createObject<InputDescImage>(*this);
}

InputInstanceBase* InputDescImage::instantiate(GraphInstance* graphInstance) const
{
    return Details::createObject<InputInstanceImage>(this, graphInstance);
}

InputDescString::InputDescString(const char* defaultText)
    : defaultValue(defaultText ? defaultText : "")
{
}

bool InputDescString::isString() const
{
    return true;
}

InputDescBase* InputDescString::clone() const
{
    return Details::createObject<InputDescString>(*this);
}

InputInstanceBase* InputDescString::instantiate(GraphInstance* graphInstance) const
{
    return Details::createObject<InputInstanceString>(this, graphInstance);
}

template <class T>
InputInstanceBase* InputDescNumerical<T>::instantiate(GraphInstance* graphInstance) const
{
    return Details::createObject<InputInstanceNumerical<T>>(this, graphInstance);
}

// The header declares these same eight types as extern templates, so their code is emitted here.
// Another T needs a line in both places, since instantiate has its body only in this file.
template class InputDescNumerical<int>;
template class InputDescNumerical<float>;
template class InputDescNumerical<Math::Vector2<int>>;
template class InputDescNumerical<Math::Vector3<int>>;
template class InputDescNumerical<Math::Vector4<int>>;
template class InputDescNumerical<Math::Vector2<float>>;
template class InputDescNumerical<Math::Vector3<float>>;
template class InputDescNumerical<Math::Vector4<float>>;

} // namespace Nimbra
