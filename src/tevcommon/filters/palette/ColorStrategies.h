// The strategies of the colour variations: how the colours of a palette are
// chosen from an image, and in which order they are given.
#pragma once

#include <QObject>

namespace Tev::Devazir {
Q_NAMESPACE

enum class ExtractionStrategy : int {
    Representative = 0,
    Purity = 1,
    Brightness = 2,
    Lightness = 3,
    Deepness = 4,
    Darkness = 5,
    Median = 6,
    Segmentation = 7,
};
Q_ENUM_NS(ExtractionStrategy)

enum class SortingStrategy : int {
    NATURAL = 0, // the palette in selection order
    HUE = 1,     // the palette in hue order
};
Q_ENUM_NS(SortingStrategy)

// 0 to 7.
bool isExtractionStrategy(int value);

} // namespace Tev::Devazir
