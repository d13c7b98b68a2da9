// Shorthands shared by the atomic filter builders (private to the library).
#pragma once

#include "vgrdata/library/Filters.h"
#include "vgrdata/library/TypeEnum.h"

#include "data/Vec.h"

#include <QObject>

#include <any>

namespace Tev::VGRData::Desc::BuilderSupport {

inline std::any floats(float x)
{
    return Tev::Data::Vec<float, 1>{{x}};
}

inline std::any floats(float x, float y)
{
    return Tev::Data::Vec<float, 2>{{x, y}};
}

inline std::any floats(float x, float y, float z, float w)
{
    return Tev::Data::Vec<float, 4>{{x, y, z, w}};
}

inline QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// A filter record with its common parameters set already added.
inline FilterSPtr newFilter(const char* identifier, int32_t typeNumber, uint32_t outputTypes, uint32_t filterFlags,
                            const char* label, const char* shortName, const char* help)
{
    auto filter = std::make_shared<Filter>(text(identifier), typeNumber, outputTypes, filterFlags, text(label),
                                           text(shortName), text(help));
    Filters::addCommonParametersSet(filter);
    return filter;
}

inline ParametersSetSPtr newMainSet(const char* description)
{
    return std::make_shared<ParametersSet>(ParametersSet::Main, QStringLiteral("Filters_parameters"),
                                           QStringLiteral("Specific Parameters"), text(description));
}

} // namespace Tev::VGRData::Desc::BuilderSupport
