/*
 * Stores the current value of image and text inputs and reports changes in two directions. A
 * setter or reset first compares the new value with the stored one; only a difference is stored,
 * passed to notifyValueChanged to mark the affected outputs, and recorded in m_modified. The flag
 * stays up until isModified reads and clears it, so several changes between two reads count as
 * one.
 */
#include "nimbra/instances/InputInstance.h"

#include "nimbra/linking/EngineInputValue.h"
#include "nimbra/instances/GraphInstance.h"
#include "nimbra/instances/InputImage.h"
#include "nimbra/instances/OutputInstance.h"
#include "nimbra/instances/VisibleIf.h"

namespace Nimbra {

InputInstanceBase::InputInstanceBase(const InputDescBase* desc, GraphInstance* graphInstance)
    : m_desc(desc)
    , m_graphInstance(graphInstance)
    , m_isSystem(desc->isSystem)
{
}

InputInstanceBase::~InputInstanceBase() = default;

void InputInstanceBase::notifyValueChanged()
{
    // Without a graph instance there are no outputs to look up; the caller's value change still
    // stands.
    if (!m_graphInstance)
        return;
    for (std::uint32_t uid : m_desc->alteredOutputs) {
        // A uid that this graph instance has no output for is skipped.
        if (OutputInstance* output = m_graphInstance->outputByUid(uid))
            output->invalidate();
    }
}

bool InputInstanceBase::isVisible() const
{
    if (m_desc->guiVisibleIf.empty())
        return true;
    // Compiled again on each call because evaluate empties the program it runs. A condition that
    // fails to compile gives an empty program, which evaluates to visible.
    VisibleIf::DefaultFunctor functor(this);
    VisibleIf::Program program = VisibleIf::compile(m_desc->guiVisibleIf.c_str(), functor);
    return VisibleIf::evaluate(program);
}

InputInstanceImage::InputInstanceImage(const InputDescImage* desc, GraphInstance* graphInstance)
    : InputInstanceBase(desc, graphInstance)
{
}

void InputInstanceImage::reset()
{
    if (!m_image)
        return;
    m_image.reset();
    notifyValueChanged();
    m_modified = true;
}

bool InputInstanceImage::isNonDefault() const
{
    return bool(m_image);
}

bool InputInstanceImage::isModified(const void*)
{
    // The image's own flag is taken on every call, so content replaced while
    // a new image was also set is not reported a second time later.
    const bool contentReplaced = m_image && m_image->takeModified();
    // After a removal there is no image left to ask, so m_modified alone carries that report.
    if (!m_modified && !contentReplaced)
        return false;
    m_modified = false;
    return true;
}

void InputInstanceImage::setImage(const InputImageSPtr& image)
{
    if (image == m_image)
        return;
    // Shares ownership, so the image lives at least until it is replaced or reset.
    m_image = image;
    notifyValueChanged();
    m_modified = true;
}

InputInstanceString::InputInstanceString(const InputDescString* desc, GraphInstance* graphInstance)
    : InputInstanceBase(desc, graphInstance)
    , m_value(desc->defaultValue)
{
}

const InputDescString& InputInstanceString::stringDesc() const
{
    // The cast holds because the constructor accepts nothing but an InputDescString and the
    // description pointer is never reseated.
    return static_cast<const InputDescString&>(*desc());
}

void InputInstanceString::reset()
{
    // Leaves m_modified as it was, so a reset before the first read does not cancel the initial
    // report.
    if (m_value == stringDesc().defaultValue)
        return;
    m_value = stringDesc().defaultValue;
    m_modified = true;
    notifyValueChanged();
}

bool InputInstanceString::isNonDefault() const
{
    return m_value != stringDesc().defaultValue;
}

bool InputInstanceString::isModified(const void*)
{
    const bool modified = m_modified;
    m_modified = false;
    return modified;
}

void InputInstanceString::setString(const String& text)
{
    if (text == m_value)
        return;
    m_value = text;
    m_modified = true;
    notifyValueChanged();
}

namespace Details {

std::uint32_t componentCountOfType(std::int32_t type)
{
    return componentCount(std::uint32_t(type));
}

} // namespace Details

} // namespace Nimbra
