#include "vgrdatacontrol/reading/ValueTypesOfMask.h"

namespace Tev::VGRDataControl {

namespace {

struct MaskBit {
    uint32_t bit;
    uint32_t typeId;
    uint32_t flags;
};

// Type ids of the typed-value system; images are varying (per pixel).
constexpr MaskBit kMaskBits[] = {
    {0x1, 23, Tev::Module::Type::Varying},     // colour image: ColorRGBA
    {0x2, 14, Tev::Module::Type::Varying},     // grayscale image: float
    {0x4, 2, 0},                               // bool
    {0x10, 6, 0},     {0x20, 7, 0},  {0x40, 8, 0},  {0x80, 9, 0},     // int to int4
    {0x100, 14, 0},   {0x200, 15, 0}, {0x400, 16, 0}, {0x800, 17, 0}, // float to float4
    {0x1000, 25, 0},                           // Transform
    {0x4000, 26, 0},                           // string
};

constexpr uint32_t kString = 0x4000;
constexpr uint32_t kText = 0x8000;
constexpr uint32_t kVoid = 0x10000;

} // namespace

std::vector<Tev::Module::Type> valueTypesOfMask(int32_t mask)
{
    const auto bits = static_cast<uint32_t>(mask);
    std::vector<Tev::Module::Type> types;
    for (const MaskBit& entry : kMaskBits) {
        if ((bits & entry.bit) != 0)
            types.emplace_back(entry.typeId, entry.flags);
    }
    // Both text codes are one string type.
    if ((bits & kText) != 0 && (bits & kString) == 0)
        types.emplace_back(26u, 0u);
    if ((bits & kVoid) != 0)
        types.emplace_back(1u, 0u);
    return types;
}

} // namespace Tev::VGRDataControl
