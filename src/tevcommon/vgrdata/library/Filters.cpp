/*
 * Runs every builder in the table once for each Filters object and indexes the results by
 * identifier and by type number. Builders that use newFilter() call back into
 * addCommonParametersSet(), so a description is complete before registerFilter() stores it. The
 * list and both indexes share the same Filter objects through shared pointers.
 */
#include "vgrdata/library/Filters.h"

namespace Tev::VGRData::Desc {

namespace {

using Builder = FilterSPtr (*)();

// The registration order is fixed: catalogues and tools list the filters in it.
constexpr Builder kBuilders[] = {
    &Filters::buildGrayscaleConversion,
    &Filters::buildUniform,
    &Filters::buildLevels,
    &Filters::buildHsl,
    &Filters::buildSharpen,
    &Filters::buildDirectionalWarp,
    &Filters::buildDirMotionBlur,
    &Filters::buildBlur,
    &Filters::buildTransformation,
    &Filters::buildMotionBlur,
    &Filters::buildEmboss,
    &Filters::buildWarp,
    &Filters::buildShuffle,
    &Filters::buildBlend,
    &Filters::buildBitmap,
    &Filters::buildGradient,
    &Filters::buildDynGradient,
    &Filters::buildText,
    &Filters::buildSvg,
    &Filters::buildFxMaps,
    &Filters::buildNormal,
    &Filters::buildPixelProcessor,
    &Filters::buildDistance,
    &Filters::buildCurve,
    &Filters::buildValueProcessor,
    &Filters::buildPassthrough,
};

// Indexed by type number; number 20 has no filter but keeps a colour.
constexpr Filters::Rgba kTypeColors[] = {
    {64, 99, 37, 255},    {200, 200, 200, 255}, {89, 104, 148, 255}, {128, 128, 128, 255}, {70, 63, 50, 255},
    {40, 40, 40, 255},    {136, 102, 123, 255}, {135, 57, 70, 255},  {89, 127, 134, 255},  {112, 98, 140, 255},
    {117, 110, 76, 255},  {148, 143, 116, 255}, {102, 94, 56, 255},  {59, 105, 112, 255},  {196, 168, 101, 255},
    {102, 130, 81, 255},  {128, 170, 126, 255}, {115, 75, 100, 255}, {166, 137, 153, 255}, {128, 128, 255, 255},
    {135, 57, 70, 255},   {32, 45, 18, 255},    {10, 10, 10, 255},   {168, 196, 101, 255}, {88, 124, 27, 255},
    {10, 10, 10, 255},    {255, 0, 255, 255},
};

} // namespace

Filters::Filters()
{
    for (Builder build : kBuilders)
        registerFilter(build());
}

FilterSPtr Filters::findByIdentifier(const QString& identifier) const
{
    // value() gives an empty pointer for an unknown identifier.
    return m_byIdentifier.value(identifier);
}

FilterSPtr Filters::findByType(int32_t typeNumber) const
{
    return m_byType.value(typeNumber);
}

void Filters::registerFilter(const FilterSPtr& filter)
{
    m_registered.push_back(filter);
    // The first filter registered under a key keeps it, as insert() would otherwise replace the
    // entry. A later duplicate still appears in m_registered.
    if (!m_byIdentifier.contains(filter->identifier()))
        m_byIdentifier.insert(filter->identifier(), filter);
    if (!m_byType.contains(filter->typeNumber()))
        m_byType.insert(filter->typeNumber(), filter);
}

void Filters::addCommonParametersSet(const FilterSPtr& filter)
{
    filter->addParametersSet(commonParametersSet());
}

bool Filters::typeColor(int32_t typeNumber, Rgba& colour)
{
    constexpr int32_t count = static_cast<int32_t>(sizeof(kTypeColors) / sizeof(kTypeColors[0]));
    // The table has 27 rows, so 0 to 26 are valid: 26 gives {255, 0, 255, 255}, while -1 and 27
    // give opaque black. The result is true in both cases. A new type number needs its own row
    // here.
    colour = (typeNumber >= 0 && typeNumber < count) ? kTypeColors[typeNumber] : Rgba{0, 0, 0, 255};
    return true;
}

} // namespace Tev::VGRData::Desc
