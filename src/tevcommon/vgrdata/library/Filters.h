// The library of atomic filter descriptions with lookups by identifier and by
// type number. Built once on one thread; read-only and lock-free afterwards.
#pragma once

#include "vgrdata/library/Filter.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <vector>

namespace Tev::VGRData::Desc {

class Filters {
public:
    struct Rgba {
        int red = 0;
        int green = 0;
        int blue = 0;
        int alpha = 255;
    };

    // Calls every builder in registration order and registers its result.
    Filters();
    Filters(const Filters&) = delete;
    Filters& operator=(const Filters&) = delete;

    // Empty pointers for unknown keys; identifiers are compared exactly.
    FilterSPtr findByIdentifier(const QString& identifier) const;
    FilterSPtr findByType(int32_t typeNumber) const;

    // Every description once, in no fixed order.
    const QHash<QString, FilterSPtr>& byIdentifier() const { return m_byIdentifier; }
    // Every description passed to registerFilter(), in registration order.
    const std::vector<FilterSPtr>& inRegistrationOrder() const { return m_registered; }

    // Where a key is taken already, the first description keeps it.
    void registerFilter(const FilterSPtr& filter);

    // Appends a new common parameters set; builders call it right after
    // creating their record so that "__common__" is always the first set.
    static void addCommonParametersSet(const FilterSPtr& filter);

    // Node colour of the atomic-node catalogue; black for unknown numbers.
    static bool typeColor(int32_t typeNumber, Rgba& colour);

    // Builders, in registration order.
    static FilterSPtr buildGrayscaleConversion();
    static FilterSPtr buildUniform();
    static FilterSPtr buildLevels();
    static FilterSPtr buildHsl();
    static FilterSPtr buildSharpen();
    static FilterSPtr buildDirectionalWarp();
    static FilterSPtr buildDirMotionBlur();
    static FilterSPtr buildBlur();
    static FilterSPtr buildTransformation();
    static FilterSPtr buildMotionBlur();
    static FilterSPtr buildEmboss();
    static FilterSPtr buildWarp();
    static FilterSPtr buildShuffle();
    static FilterSPtr buildBlend();
    static FilterSPtr buildBitmap();
    static FilterSPtr buildGradient();
    static FilterSPtr buildDynGradient();
    static FilterSPtr buildText();
    static FilterSPtr buildSvg();
    static FilterSPtr buildFxMaps();
    static FilterSPtr buildNormal();
    static FilterSPtr buildPixelProcessor();
    static FilterSPtr buildDistance();
    static FilterSPtr buildCurve();
    static FilterSPtr buildValueProcessor();
    static FilterSPtr buildPassthrough();

private:
    QHash<QString, FilterSPtr> m_byIdentifier;
    QHash<int32_t, FilterSPtr> m_byType;
    std::vector<FilterSPtr> m_registered;
};

} // namespace Tev::VGRData::Desc
