/*
 * Stores attributes as text by name and translates the known ones to and from typed values. The
 * typed readers and writers all go through the same map, so a text written with set is seen by
 * them as well. The two flags are encoded by the presence of their attribute, not by its text.
 */
#include "module/AttributeMap.h"

namespace Tev::Module {

namespace {
const char* const kColorSpace = "colorSpace";
const char* const kReadOnly = "isReadOnly";
const char* const kHidden = "isHidden";
} // namespace

std::string AttributeMap::get(const std::string& name, bool* found) const
{
    const auto it = m_attributes.find(name);
    if (found)
        *found = it != m_attributes.end();
    return it != m_attributes.end() ? it->second : std::string();
}

void AttributeMap::set(const std::string& name, const std::string& text)
{
    m_attributes[name] = text;
}

void AttributeMap::remove(const std::string& name)
{
    m_attributes.erase(name);
}

ColorSpace AttributeMap::colorSpace() const
{
    const std::string text = get(kColorSpace);
    if (text == "linear")
        return ColorSpaceLinear;
    if (text == "srgb")
        return ColorSpaceSrgb;
    // The text "gammaCorrected" has no test of its own and ends up here with unknown and missing
    // texts.
    return ColorSpaceGammaCorrected;
}

void AttributeMap::setColorSpace(int code)
{
    switch (code) {
    case ColorSpaceLinear:
        set(kColorSpace, "linear");
        break;
    case ColorSpaceGammaCorrected:
        set(kColorSpace, "gammaCorrected");
        break;
    case ColorSpaceSrgb:
        set(kColorSpace, "srgb");
        break;
    // An unknown code keeps the colour space stored before.
    default:
        break;
    }
}

bool AttributeMap::isReadOnly() const
{
    // Any text counts, so an attribute set to "0" still reads as read-only.
    return contains(kReadOnly);
}

void AttributeMap::setReadOnly(bool readOnly)
{
    if (readOnly)
        set(kReadOnly, "1");
    else
        remove(kReadOnly);
}

bool AttributeMap::isVisible() const
{
    // Stored inverted: a map without the attribute describes something visible.
    return !contains(kHidden);
}

void AttributeMap::setVisible(bool visible)
{
    if (visible)
        remove(kHidden);
    else
        set(kHidden, "1");
}

} // namespace Tev::Module
