// Shorthands shared by the atomic filter builders (private to the library).
#pragma once

#include "vgrdata/library/Filters.h"
#include "vgrdata/library/TypeEnum.h"

#include "data/tree/Vec.h"

#include <QObject>

#include <any>
#include <initializer_list>
#include <utility>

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

// An input that, left unconnected, is edited as a value with this default.
inline Parameter inputWithDefault(const char* identifier, uint32_t type, uint32_t flags, std::any defaultValue,
                                  const char* label, const char* help, Attributes attributes)
{
    Parameter entry(text(identifier), type, flags, std::move(defaultValue), text(label), text(help),
                    std::move(attributes));
    entry.isInput = true;
    return entry;
}

// Hints of a boolean shown as two buttons; the button texts are translated.
inline Attributes twoButtons(const char* falseLabel, const char* trueLabel)
{
    return Attributes{{QStringLiteral("label0"), QObject::tr(falseLabel)},
                      {QStringLiteral("label1"), QObject::tr(trueLabel)},
                      {QStringLiteral("booleditortype"), QStringLiteral("enumbuttons")}};
}

// Hints of a boolean switch that must stay a constant, such as the colour
// mode, which decides the node's output type before anything is cooked.
inline Attributes constantSwitch(const char* falseLabel, const char* trueLabel)
{
    Attributes hints = twoButtons(falseLabel, trueLabel);
    hints.insert(QStringLiteral("disableFunction"), QStringLiteral("1"));
    return hints;
}

inline Attributes colourModeHints()
{
    return constantSwitch("Grayscale", "Color");
}

// Translated names of the components of a vector value, in order.
inline Attributes componentLabels(std::initializer_list<const char*> labels)
{
    Attributes hints;
    int position = 0;
    for (const char* label : labels)
        hints.insert(QStringLiteral("label%1").arg(position++), QObject::tr(label));
    return hints;
}

inline Attributes colourValueHint()
{
    return Attributes{{QStringLiteral("valueInterpretation"), QStringLiteral("color")}};
}

} // namespace Tev::VGRData::Desc::BuilderSupport
