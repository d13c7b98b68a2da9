// The level tables of the patch-match filter's enumerated parameters, keyed by
// the parameter's enumeration index: the largest rotation the synthesis may
// apply for "rotation_adaptation" (degrees), the colour factor and offset
// limits for "color_adaptation", and the size of the generated mask for
// "generated_mask_size" (percent of the image's width and height). Built
// once and only read afterwards, so any thread may read them. A level
// without a row is the caller's error: `at` throws std::out_of_range.
#pragma once

#include <map>

namespace Tev::Filters::PatchMatchTables {

// Levels "None", "Low", "Medium", "High", "Full".
inline const std::map<int, float>& rotationDegrees()
{
    static const std::map<int, float> table{{0, 0.0f}, {1, 7.0f}, {2, 20.0f}, {3, 90.0f}, {4, 180.0f}};
    return table;
}

// The synthesis takes colour factors from 1 / factorLimit to factorLimit and
// colour offsets from -offsetLimit to offsetLimit.
struct ColorAdaptationLimits {
    float factorLimit;
    float offsetLimit;
};

// Levels "None", "Default", "High", "Very High".
inline const std::map<int, ColorAdaptationLimits>& colorAdaptation()
{
    static const std::map<int, ColorAdaptationLimits> table{
        {0, {1.0f, 0.0f}}, {1, {1.1f, 0.05f}}, {2, {1.35f, 0.1f}}, {3, {2.0f, 0.3f}}};
    return table;
}

// Levels "Low", "Medium", "High": the mask made when no custom mask is given.
inline const std::map<int, int>& generatedMaskPercent()
{
    static const std::map<int, int> table{{0, 7}, {1, 15}, {2, 30}};
    return table;
}

} // namespace Tev::Filters::PatchMatchTables
