// The palette of an image behind the colour variations: its colours are
// quantised into a CIE L*a*b* histogram, every occupied bin is scored by its
// population and a colour score of the extraction strategy, and colours are
// picked greedily, each pick lowering the scores of the bins perceptually
// close to it (CIEDE2000). Every call is independent: any thread, any number
// at once.
#pragma once

#include <map>

#include <opencv2/core.hpp>

namespace Tev::Filters::ColorAnalysis {

// The palette matrix: 2 rows × n columns of three floats. Row 0 holds the
// colours in the image's channel order (blue first); row 1 the weight of each
// colour (its share of the counted pixels), the relative population of the
// bin it was picked from and that bin's score at the pick.
//
// `image`: three channels, 8-bit, 16-bit or float. `mask` (8-bit, one
// channel) decides which pixels count when it has the image's size and
// either `forceMask` is set or more than 20 % of it is non-zero. `labels`
// receives an 8-bit image of the palette index of every counted pixel (0
// elsewhere), numbered before any hue ordering. `nbColors` 1 to 256,
// `strategy` a Tev::Devazir::ExtractionStrategy (std::invalid_argument
// otherwise). Logs "NbBins: L,A,B" as information. `show` is accepted
// for the callers' sake and shows nothing.
cv::Mat extractPalette(cv::Mat& palette, const cv::Mat& image, const cv::Mat& mask, cv::Mat& labels, int nbColors,
                       int strategy, bool forceMask, bool sortByHue, bool show);

// The palette's columns in colour-wheel order: chromatic colours by
// descending hue, three or more greys at the end from light to dark, runs of
// three or more similar hues by grey level. The input is not modified.
cv::Mat sortPaletteByHue(const cv::Mat& palette);

// The CIEDE2000 difference of two Lab colours.
double deltaE2000(const cv::Vec3f& lab1, const cv::Vec3f& lab2, double kL = 1.0, double kC = 1.0, double kH = 1.0);

// The bins per axis (L, a, b) a strategy uses for a number of colours.
cv::Vec3i binCounts(int nbColors, int strategy);

// A colour's score under a strategy (the colour in Lab, lightness 0 to 100).
using ScoreFunction = float (*)(const cv::Vec3f&);

// The four tables of the extraction strategies, keyed by the strategy's value
// (0 to 7): the score function (none for Median), the colour radius of the
// fall-off after each pick, the weight exponent and the low-weight exponent.
// Built once from literals and only read afterwards, from any thread.
struct StrategyTables {
    std::map<int, ScoreFunction> strategyScoreFunction;
    std::map<int, float> separationDistance;
    std::map<int, float> populationExponent;
    std::map<int, float> smallBinExponent;
};
const StrategyTables& strategyTables();

// The representative score, which Representative and Segmentation share.
float representativeScore(const cv::Vec3f& lab);

} // namespace Tev::Filters::ColorAnalysis
