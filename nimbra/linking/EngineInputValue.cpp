#include "nimbra/linking/EngineInputValue.h"

#include "nimbra/description/InputDesc.h"
#include "nimbra/instances/InputImage.h"
#include "nimbra/instances/InputInstance.h"
#include "nimbra/instances/InputInstanceNumerical.h"

#include <algorithm>

namespace Nimbra::Details {

CodePoints decodeUtf8(const char* text, std::size_t size)
{
    CodePoints points;
    points.reserve(size + 1);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::size_t at = 0;
    while (at < size) {
        const std::uint32_t lead = bytes[at++];
        if (lead < 0x80) {
            points.push_back(lead);
            continue;
        }
        std::uint32_t point = 0;
        std::uint32_t taken = 0;
        while (((lead << taken) & 0xC0u) == 0xC0u && taken < 3 && at < size) {
            point = (point << 6) | (bytes[at++] & 0x3Fu);
            ++taken;
        }
        point |= (lead & (0x3Fu >> taken)) << (6 * taken);
        points.push_back(point);
    }
    points.push_back(0);
    return points;
}

StringValueSPtr makeStringValue(const char* text, std::size_t size)
{
    return std::allocate_shared<CodePoints>(aligned_allocator<CodePoints>(), decodeUtf8(text, size));
}

std::uint32_t componentCount(std::uint32_t type)
{
    switch (type) {
    case InputType_Float:
    case InputType_Integer:
        return 1;
    case InputType_Float2:
    case InputType_Integer2:
        return 2;
    case InputType_Float3:
    case InputType_Integer3:
        return 3;
    case InputType_Float4:
    case InputType_Integer4:
        return 4;
    default:
        return 0;
    }
}

bool EngineInputValue::isIndexed() const
{
    return type() == InputType_Image || type() == InputType_String;
}

void EngineInputValue::setFromDefault(const InputDescBase& desc)
{
    std::memset(value, 0, sizeof(value));
    if (!desc.isNumerical()) {
        setIndex(NoSlot);
        return;
    }
    if (type() == InputType_Integer2 && desc.identifier == "$outputsize") {
        std::memset(value, 0xFF, 8);
        return;
    }
    if (const void* raw = desc.getRawDefault())
        std::memcpy(value, raw, componentCount(type()) * 4u);
}

void EngineInputValue::setFromInstance(const InputInstanceBase& instance, Vector<InputImageSPtr>& images,
                                       Vector<StringValueSPtr>& strings)
{
    std::memset(value, 0, sizeof(value));
    if (const auto* numerical = dynamic_cast<const InputInstanceNumericalBase*>(&instance)) {
        const std::size_t size = std::min<std::size_t>(componentCount(type()) * 4u, numerical->getRawSize());
        std::memcpy(value, numerical->getRawData(), size);
        return;
    }
    if (const auto* image = dynamic_cast<const InputInstanceImage*>(&instance)) {
        if (!image->getImage()) {
            setIndex(NoSlot);
            return;
        }
        images.push_back(image->getImage());
        setIndex(images.size() - 1);
        return;
    }
    if (const auto* text = dynamic_cast<const InputInstanceString*>(&instance)) {
        const String& utf8 = text->getString();
        strings.push_back(makeStringValue(utf8.data(), utf8.size()));
        setIndex(strings.size() - 1);
        return;
    }
    setIndex(NoSlot);
}

} // namespace Nimbra::Details
