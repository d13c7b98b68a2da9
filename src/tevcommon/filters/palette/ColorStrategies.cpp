/*
 * A bounds check that holds while the enumerators stay consecutive from Representative to
 * Segmentation.
 */
#include "filters/palette/ColorStrategies.h"

namespace Tev::Devazir {

bool isExtractionStrategy(int value)
{
    return value >= int(ExtractionStrategy::Representative) && value <= int(ExtractionStrategy::Segmentation);
}

} // namespace Tev::Devazir
