/*
 * Counts the pixels of an image in a Lab grid and picks palette colours from its bins by score.
 * extractPalette drives the work: it fills a Histogram, scores the occupied bins with the function
 * and exponents that strategyTables holds for the strategy, picks, labels the bins and writes the
 * two-row palette. deltaE2000 decides both how far a pick pushes its neighbours down and which
 * pick a bin belongs to. The score functions go through one-pixel OpenCV conversions, so
 * extractPalette prepares the Lab tables before it scores. sortPaletteByHue is the optional last
 * step and also works alone on a finished palette.
 */
#include "filters/palette/ColorAnalysis.h"

#include "filters/FiltersLogger.h"
#include "filters/palette/ColorStrategies.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace Tev::Filters::ColorAnalysis {

namespace {

using Tev::Devazir::ExtractionStrategy;

constexpr double kPi = 3.14159265358979323846;


// OpenCV builds the tables of its Lab conversions on first use without a
// lock: two first conversions at once would build them side by side. Both
// directions and both depths are built once, before any conversion here.
void prepareLabConversions()
{
    // Callers that arrive during the first run wait for its end. If a conversion throws, the flag
    // stays open and the next caller tries again.
    static std::once_flag once;
    std::call_once(once, [] {
        for (int depth : {CV_8U, CV_32F}) {
            const cv::Mat pixel(1, 1, CV_MAKETYPE(depth, 3), cv::Scalar::all(0));
            cv::Mat lab;
            cv::Mat back;
            cv::cvtColor(pixel, lab, cv::COLOR_BGR2Lab);
            cv::cvtColor(lab, back, cv::COLOR_Lab2BGR);
        }
    });
}

// Runs one colour through OpenCV as a 1 x 1 float image. The score functions rely on the float
// ranges: BGR 0 to 1, L 0 to 100, hue 0 to 360 degrees, saturation and value 0 to 1.
cv::Vec3f convertOne(const cv::Vec3f& colour, int code)
{
    cv::Mat one(1, 1, CV_32FC3, cv::Scalar(colour[0], colour[1], colour[2]));
    cv::Mat out;
    cv::cvtColor(one, out, code);
    return out.at<cv::Vec3f>(0, 0);
}

cv::Vec3f labToHsv(const cv::Vec3f& lab)
{
    return convertOne(convertOne(lab, cv::COLOR_Lab2BGR), cv::COLOR_BGR2HSV);
}

cv::Vec3f hsvToLab(const cv::Vec3f& hsv)
{
    return convertOne(convertOne(hsv, cv::COLOR_HSV2BGR), cv::COLOR_BGR2Lab);
}

// Keeps the hue and sets saturation and value to 1. A grey has hue 0 in OpenCV, so its pure colour
// is red.
cv::Vec3f pureHueLab(const cv::Vec3f& lab)
{
    return hsvToLab(cv::Vec3f(labToHsv(lab)[0], 1.0f, 1.0f));
}

// Compares squared chromas, so half the chroma of the pure hue gives 0.25 and not 0.5.
float purityOf(const cv::Vec3f& lab, const cv::Vec3f& pure)
{
    const float chroma = lab[1] * lab[1] + lab[2] * lab[2];
    const float pureChroma = pure[1] * pure[1] + pure[2] * pure[2];
    // The negated test also catches NaN, which a plain <= 0 would let through to the division.
    if (!(pureChroma > 0.0f))
        return 0.0f;
    return std::min(chroma / pureChroma, 1.0f);
}

float purityScore(const cv::Vec3f& lab)
{
    return purityOf(lab, pureHueLab(lab));
}

} // namespace

// Lifts the purity so that greys stay in the running: purity 0 gives sqrt(0.2), about 0.45, and
// purity 1 gives 1.
float representativeScore(const cv::Vec3f& lab)
{
    return std::pow(0.8f * purityScore(lab) + 0.2f, 0.5f);
}

namespace {

// Favours vivid colours as light as their pure hue. For a pure colour the first two factors are 1
// and the score is L / 100, so pure yellow (L near 97) beats pure blue (L near 32).
float brightnessScore(const cv::Vec3f& lab)
{
    const cv::Vec3f pure = pureHueLab(lab);
    return (1.0f - std::sqrt(std::fabs(lab[0] - pure[0]) / 100.0f)) * purityOf(lab, pure) * lab[0] / 100.0f;
}

float lightnessScore(const cv::Vec3f& lab)
{
    const cv::Vec3f hsv = labToHsv(lab);
    // The sine below peaks at x = 2/3, a saturation near 0.35. White gives x = 1 and y * y = 0.5;
    // full saturation gives x = 0.05 and about 0.014.
    const float x = 0.95f * (1.0f - hsv[1]) + 0.05f;
    const float y = std::max(float(std::sin(0.75 * kPi * double(x))), 0.000001f);
    // Falls to zero at a value of 1.2 / 2.2, about 0.55; darker colours get the tiny floor, which
    // keeps the score positive.
    const float z = std::max(2.2f * hsv[2] - 1.2f, 0.000001f);
    return z * y * y;
}

// The square root turns the ratio of squared chromas back into a ratio of chromas. The dark factor
// is 0.25 at L 50 and 0.64 at L 20.
float deepnessScore(const cv::Vec3f& lab)
{
    const float dark = 1.0f - lab[0] / 100.0f;
    return std::sqrt(purityScore(lab)) * dark * dark;
}

// L 0 gives 1 and L 50 gives 0.4 squared, 0.16. From about L 83 the floor takes over; without it
// the negative base would grow again when squared.
float darknessScore(const cv::Vec3f& lab)
{
    const float value = std::max(1.2f * (1.0f - lab[0] / 100.0f) - 0.2f, 0.000001f);
    return value * value;
}

} // namespace

// The local static is built by the first caller while others wait. extractPalette reads the tables
// with at(), so a new ExtractionStrategy value needs a row here or the lookup throws.
const StrategyTables& strategyTables()
{
    static const StrategyTables made = [] {
        StrategyTables t;
        const struct {
            ExtractionStrategy strategy;
            ScoreFunction score;
            float separation, population, smallBin;
        } rows[] = {
            {ExtractionStrategy::Representative, representativeScore, 30.0f, 1.55f, 2.0f},
            {ExtractionStrategy::Purity, purityScore, 45.0f, 1.5f, 2.0f},
            {ExtractionStrategy::Brightness, brightnessScore, 45.0f, 0.8f, 1.8f},
            {ExtractionStrategy::Lightness, lightnessScore, 42.0f, 0.8f, 1.3f},
            {ExtractionStrategy::Deepness, deepnessScore, 45.0f, 0.8f, 1.0f},
            {ExtractionStrategy::Darkness, darknessScore, 45.0f, 0.8f, 1.0f},
            {ExtractionStrategy::Median, nullptr, 45.0f, 1.55f, 2.0f},
            {ExtractionStrategy::Segmentation, representativeScore, 60.0f, 0.8f, 1.5f},
        };
        for (const auto& row : rows) {
            const int key = int(row.strategy);
            t.strategyScoreFunction[key] = row.score;
            t.separationDistance[key] = row.separation;
            t.populationExponent[key] = row.population;
            t.smallBinExponent[key] = row.smallBin;
        }
        return t;
    }();
    return made;
}

namespace {

// One counted pixel, reduced to the mean colour of its bin. Samples lie bin by bin in index order,
// so those of one bin form an unbroken block and hold the same point.
struct Sample {
    cv::Vec3f point;
    cv::Vec3b bin;
    int32_t label = 0;
};

// The Lab histogram of the counted pixels and the bin of every pixel.
struct Histogram {
    // At most 60 per axis (see binCounts), so a bin index fits the bytes of pixelBins and
    // Sample::bin.
    int nbL, nbA, nbB;
    std::vector<int32_t> counts;
    std::vector<cv::Vec3f> means;
    cv::Mat pixelBins; // CV_8UC3

    // Lightness is the slowest axis, b the fastest. With 15 bins per axis, (2, 3, 4) gives (2 * 15
    // + 3) * 15 + 4 = 499.
    int index(int iL, int iA, int iB) const { return (iL * nbA + iA) * nbB + iB; }
};

int binOf(float value, float width, int bins)
{
    // A colour outside the nominal Lab range (a float image beyond [0, 1])
    // stays in the edge bin instead of writing outside the grid.
    return std::min(bins - 1, std::max(0, int(value / width)));
}

Histogram computeLabHistogram(const cv::Mat& lab, const cv::Mat& countMask, const cv::Vec3i& bins)
{
    Histogram h{bins[0], bins[1], bins[2], {}, {}, cv::Mat(lab.size(), CV_8UC3, cv::Scalar::all(0))};
    h.counts.assign(std::size_t(h.nbL * h.nbA * h.nbB), 0);
    h.means.assign(h.counts.size(), cv::Vec3f(0, 0, 0));
    // The lightness span is a little over 100 so that L = 100 lands inside the last bin: with 15
    // bins the width is 6.69, and 100 / 6.69 is 14.9. The a and b axes are shifted by 127 below,
    // which puts a neutral 0 in bin 7 of 15.
    const float widthL = 100.4f / float(h.nbL), widthA = 256.0f / float(h.nbA), widthB = 256.0f / float(h.nbB);
    for (int y = 0; y < lab.rows; ++y) {
        const cv::Vec3f* row = lab.ptr<cv::Vec3f>(y);
        const uint8_t* counted = countMask.ptr<uint8_t>(y);
        cv::Vec3b* binRow = h.pixelBins.ptr<cv::Vec3b>(y);
        for (int x = 0; x < lab.cols; ++x) {
            if (!counted[x])
                continue;
            const cv::Vec3f& c = row[x];
            const int iL = binOf(c[0], widthL, h.nbL);
            const int iA = binOf(c[1] + 127.0f, widthA, h.nbA);
            const int iB = binOf(c[2] + 127.0f, widthB, h.nbB);
            binRow[x] = cv::Vec3b(uint8_t(iL), uint8_t(iA), uint8_t(iB));
            const std::size_t k = std::size_t(h.index(iL, iA, iB));
            const float n = float(h.counts[k]);
            // A running mean, where n is the count without this pixel: with n = 3 the old mean
            // weighs three quarters and the new colour one.
            h.means[k] = (n * h.means[k] + c) / (n + 1.0f);
            ++h.counts[k];
        }
    }
    return h;
}

cv::Mat labelImageFromBins(const Histogram& h, const cv::Mat& countMask, const std::vector<Sample>& samples,
                           const std::vector<int64_t>& lastSample)
{
    cv::Mat labels(countMask.size(), CV_8UC1, cv::Scalar(0));
    for (int y = 0; y < labels.rows; ++y) {
        const uint8_t* counted = countMask.ptr<uint8_t>(y);
        const cv::Vec3b* binRow = h.pixelBins.ptr<cv::Vec3b>(y);
        uint8_t* out = labels.ptr<uint8_t>(y);
        for (int x = 0; x < labels.cols; ++x) {
            if (!counted[x])
                continue;
            // The last sample speaks for its bin. The entry is not -1 here, because a counted
            // pixel has made its bin occupied. Reading the label from the samples lets the k-means
            // refinement of Median through.
            const int64_t last = lastSample[std::size_t(h.index(binRow[x][0], binRow[x][1], binRow[x][2]))];
            out[x] = uint8_t(samples[std::size_t(last)].label & 0xff);
        }
    }
    return labels;
}

// One sample is one counted pixel, so 250 of 1000 samples give 0.25. Without samples the weights
// are 0 and nothing is divided.
std::vector<float> computeLabelWeights(const std::vector<Sample>& samples, int n, int64_t total)
{
    std::vector<int64_t> counts(std::size_t(n), 0);
    for (const Sample& sample : samples)
        if (sample.label >= 0 && sample.label < n)
            ++counts[std::size_t(sample.label)];
    std::vector<float> weights(std::size_t(n), 0.0f);
    for (int k = 0; k < n; ++k)
        weights[std::size_t(k)] = total > 0 ? float(counts[std::size_t(k)]) / float(total) : 0.0f;
    return weights;
}

double degrees(double radians)
{
    return radians * 180.0 / kPi;
}

double radians(double degreesValue)
{
    return degreesValue * kPi / 180.0;
}

} // namespace

// The base is 1.5 bins per colour, held between 15 and 40: 8 colours give 12, raised to 15; 20
// give 30; 64 give 96, cut to 40. Brightness refines this to 18 to 48 and Median to 45 to 60;
// Segmentation coarsens lightness, 12 bins against 15.
cv::Vec3i binCounts(int nbColors, int strategy)
{
    int b = int(float(nbColors) * 1.5f);
    if (b > 40)
        b = 40;
    if (b <= 15)
        b = 15;
    switch (ExtractionStrategy(strategy)) {
    case ExtractionStrategy::Brightness: {
        const int n = int(float(b) * 1.2f);
        return {n, n, n};
    }
    case ExtractionStrategy::Median: {
        const int n = std::min(b * 3, 60);
        return {n, n, n};
    }
    case ExtractionStrategy::Segmentation:
        return {b * 4 / 5, b, b};
    default:
        return {b, b, b};
    }
}

// kL, kC and kH divide the lightness, chroma and hue parts, so a larger factor makes its part
// count less.
double deltaE2000(const cv::Vec3f& lab1, const cv::Vec3f& lab2, double kL, double kC, double kH)
{
    const double L1 = lab1[0], a1 = lab1[1], b1 = lab1[2];
    const double L2 = lab2[0], a2 = lab2[1], b2 = lab2[2];
    const double C1 = std::sqrt(a1 * a1 + b1 * b1), C2 = std::sqrt(a2 * a2 + b2 * b2);
    const double meanC = (C1 + C2) / 2.0;
    const double pow25_7 = 6103515625.0; // 25^7
    const double meanC7 = std::pow(meanC, 7.0);
    // Stretches the a axis for weakly coloured pairs: G nears 0.5 at low chroma and 0 at high
    // chroma. At a mean chroma of 25 it is about 0.15.
    const double G = 0.5 * (1.0 - std::sqrt(meanC7 / (meanC7 + pow25_7)));
    const double a1p = (1.0 + G) * a1, a2p = (1.0 + G) * a2;
    const double C1p = std::sqrt(a1p * a1p + b1 * b1), C2p = std::sqrt(a2p * a2p + b2 * b2);
    const auto hueOf = [](double b, double ap) {
        if (b == 0.0 && ap == 0.0)
            return 0.0;
        double h = std::atan2(b, ap);
        if (h < 0.0)
            h += 2.0 * kPi;
        return h;
    };
    const double h1p = hueOf(b1, a1p), h2p = hueOf(b2, a2p);

    const double dLp = L2 - L1;
    const double dCp = C2p - C1p;
    double dhp = 0.0;
    // Takes the short way round the circle: from 350 to 10 degrees the raw difference is -340 and
    // becomes 20. If one colour has no chroma, the difference stays 0.
    if (C1p * C2p != 0.0) {
        dhp = h2p - h1p;
        if (dhp > kPi)
            dhp -= 2.0 * kPi;
        else if (dhp < -kPi)
            dhp += 2.0 * kPi;
    }
    const double dHp = 2.0 * std::sqrt(C1p * C2p) * std::sin(dhp / 2.0);

    const double meanL = (L1 + L2) / 2.0;
    const double meanCp = (C1p + C2p) / 2.0;
    // The mean must lie on the short arc too. For 350 and 20 degrees the plain mean, 185, is on
    // the far side; the last rule gives (370 - 360) / 2 = 5.
    double meanhp;
    // A colour without chroma has hue 0 from hueOf, so the sum is the hue of the other one.
    if (C1p * C2p == 0.0)
        meanhp = h1p + h2p;
    // Two hues exactly opposite take the first rule; the rounding of the two
    // angles must not move them to the second.
    else if (std::fabs(h1p - h2p) <= kPi + 1e-12)
        meanhp = (h1p + h2p) / 2.0;
    else if (h1p + h2p < 2.0 * kPi)
        meanhp = (h1p + h2p + 2.0 * kPi) / 2.0;
    else
        meanhp = (h1p + h2p - 2.0 * kPi) / 2.0;

    const double T = 1.0 - 0.17 * std::cos(meanhp - radians(30.0)) + 0.24 * std::cos(2.0 * meanhp)
                     + 0.32 * std::cos(3.0 * meanhp + radians(6.0)) - 0.20 * std::cos(4.0 * meanhp - radians(63.0));
    const double lightness50 = (meanL - 50.0) * (meanL - 50.0);
    // SL is 1 at a mean L of 50 and about 1.75 at 0 or 100, so lightness differences count less
    // near black and white.
    const double SL = 1.0 + 0.015 * lightness50 / std::sqrt(20.0 + lightness50);
    const double SC = 1.0 + 0.045 * meanCp;
    const double SH = 1.0 + 0.015 * meanCp * T;
    const double meanCp7 = std::pow(meanCp, 7.0);
    const double hueTerm = (degrees(meanhp) - 275.0) / 25.0;
    // Acts on blues: the angle peaks at a mean hue of 275 degrees and fades over a few steps of
    // 25. It weighs the product of the chroma and hue parts, which can have either sign.
    const double RT = -2.0 * std::sqrt(meanCp7 / (meanCp7 + pow25_7)) * std::sin(radians(60.0 * std::exp(-hueTerm * hueTerm)));

    const double l = dLp / (kL * SL), c = dCp / (kC * SC), h = dHp / (kH * SH);
    return std::sqrt(l * l + c * c + h * h + RT * c * h);
}

// The caller's palette and labels are assigned at the very end, so an exception on the way leaves
// both as they were. The returned matrix and palette share their pixels, as copies of a cv::Mat
// do. With no counted pixel the palette has no columns.
cv::Mat extractPalette(cv::Mat& palette, const cv::Mat& image, const cv::Mat& mask, cv::Mat& labels, int nbColors,
                       int strategy, bool forceMask, bool sortByHue, bool /*show*/)
{
    if (!Tev::Devazir::isExtractionStrategy(strategy))
        throw std::invalid_argument("extractPalette(): unknown extraction strategy");
    // The labels are 8-bit: palette indices run from 0 to 255.
    if (nbColors < 1 || nbColors > 256)
        throw std::invalid_argument("extractPalette(): the number of colours must be 1 to 256");
    prepareLabConversions();
    const StrategyTables& t = strategyTables();
    const ScoreFunction scoreFunction = t.strategyScoreFunction.at(strategy);
    const float separation = t.separationDistance.at(strategy);
    const float populationExponent = t.populationExponent.at(strategy);
    const float smallBinExponent = t.smallBinExponent.at(strategy);
    const auto kind = ExtractionStrategy(strategy);

    // 1. Float and Lab images.
    cv::Mat floating;
    // A three-channel float image is used as it is, without a copy. 8-bit and 16-bit samples are
    // scaled to 0 to 1, which the float Lab conversion expects; unscaled, they would pile up in
    // the edge bins. Other depths keep their values.
    if (image.type() == CV_32FC3)
        floating = image;
    else if (image.depth() == CV_8U)
        image.convertTo(floating, CV_MAKETYPE(CV_32F, image.channels()), 1.0 / 255.0);
    else if (image.depth() == CV_16U)
        image.convertTo(floating, CV_MAKETYPE(CV_32F, image.channels()), 1.0 / 65535.0);
    else
        image.convertTo(floating, CV_MAKETYPE(CV_32F, image.channels()));
    cv::Mat lab;
    cv::cvtColor(floating, lab, cv::COLOR_BGR2Lab);

    // 2. Counting mask.
    cv::Mat countMask(image.size(), CV_8UC1, cv::Scalar(255));
    // A mask of another size or type is passed over and the whole image counts. A mask covering 15
    // % needs forceMask to be used. A forced mask with no pixel set leaves nothing to count.
    if (mask.rows == image.rows && mask.cols == image.cols && mask.type() == CV_8UC1) {
        const float coverage = mask.total() == 0 ? 0.0f : float(cv::countNonZero(mask)) * 100.0f / float(mask.total());
        if (forceMask || coverage > 20.0f)
            countMask = mask;
    }

    // 3. Bin counts.
    const cv::Vec3i bins = binCounts(nbColors, strategy);
    // A diagnostic for the log only: the program's standard output is no
    // place for it.
    filtersLogger().info("ColorAnalysis") << "NbBins: " << bins[0] << "," << bins[1] << "," << bins[2];

    // 4. Histogram.
    const Histogram h = computeLabHistogram(lab, countMask, bins);
    const std::size_t binCount = h.counts.size();

    // 5. Totals and lists.
    int64_t total = 0;
    int occupied = 0;
    int32_t maxCount = 0;
    for (int32_t count : h.counts) {
        total += count;
        occupied += count > 0 ? 1 : 0;
        maxCount = std::max(maxCount, count);
    }
    std::vector<Sample> samples;
    samples.reserve(std::size_t(total));
    std::vector<int64_t> lastSample(binCount, -1);
    for (int iL = 0; iL < h.nbL; ++iL)
        for (int iA = 0; iA < h.nbA; ++iA)
            for (int iB = 0; iB < h.nbB; ++iB) {
                const std::size_t k = std::size_t(h.index(iL, iA, iB));
                // One entry per counted pixel, so the k-means of step 12 weighs a bin by its
                // pixels without separate weights.
                for (int32_t s = 0; s < h.counts[k]; ++s)
                    samples.push_back({h.means[k], cv::Vec3b(uint8_t(iL), uint8_t(iA), uint8_t(iB)), 0});
                if (h.counts[k] > 0)
                    lastSample[k] = int64_t(samples.size()) - 1;
            }

    // 6. Bin scores.
    std::vector<float> population(binCount, 0.0f), scores(binCount, 0.0f);
    if (total > 0) {
        const float totalF = float(total);
        for (std::size_t k = 0; k < binCount; ++k) {
            if (h.counts[k] == 0)
                continue;
            // The totals cancel out: p is the bin's count over that of the fullest bin, above 0
            // and at most 1.
            const float p = (float(h.counts[k]) / totalF) / (float(maxCount) / totalF);
            population[k] = p;
            float q = 100.0f * p;
            // Bins under 1 % of the fullest are pushed down further where the exponent is above 1.
            // For Representative a bin at 0.5 % has q = 0.5, which becomes 0.25; after the
            // exponent 1.55 its score is about a third of what it would have been.
            if (q < 1.0f)
                q = std::pow(q, smallBinExponent);
            float score = std::pow(q / 100.0f, populationExponent);
            if (scoreFunction && score > 0.0f) {
                // The offset keeps f above 0, so a bin whose colour scores 0 can still be picked
                // once better ones are used up.
                const float f = 0.999999f * scoreFunction(h.means[k]) + 0.000001f;
                score = f * f * score;
            }
            scores[k] = score;
        }
    }

    // 7. Number of picks, and the anchor of Lightness and Darkness.
    int n = std::min(occupied, nbColors);
    const bool anchored = kind == ExtractionStrategy::Lightness || kind == ExtractionStrategy::Darkness;
    if (anchored) {
        // The anchor is the bin in the middle of the a and b axes, in the darkest layer for
        // Lightness and the lightest for Darkness. It uses up one pick, hence the extra count.
        const int iL = kind == ExtractionStrategy::Lightness ? 0 : h.nbL - 1;
        scores[std::size_t(h.index(iL, int(float(h.nbA) * 0.5f), int(float(h.nbB) * 0.5f)))] = 1.0f;
        ++n;
    }

    // 8. Greedy selection.
    std::vector<cv::Vec3f> colours;
    std::vector<float> pickedPopulation, pickedScore;
    const double reach = 1.8 * double(separation);
    const bool sharpened = kind == ExtractionStrategy::Representative || kind == ExtractionStrategy::Segmentation;
    for (int pick = 0; pick < n; ++pick) {
        std::size_t best = 0;
        // The strict comparison gives a tie to the lowest index, so darker layers come first.
        for (std::size_t k = 1; k < binCount; ++k)
            if (scores[k] > scores[best])
                best = k;
        const cv::Vec3f colour = h.means[best];
        colours.push_back(colour);
        pickedPopulation.push_back(population[best]);
        pickedScore.push_back(scores[best]);
        for (std::size_t k = 0; k < binCount; ++k) {
            if (!(scores[k] > 0.0f))
                continue;
            const double dE = deltaE2000(colour, h.means[k], 1.0, 1.0, 1.0);
            // A raised cosine: 0 at the pick itself, which takes its bin out of the running, and 1
            // from `reach` on. Representative reaches 1.8 * 30 = 54, so a bin at distance 27 gets
            // 0.5, sharpened to about 0.14.
            double w = (1.0 - std::cos(std::min(dE * kPi / reach, kPi))) / 2.0;
            if (sharpened)
                w = std::pow(w, 2.8);
            scores[k] = float(double(scores[k]) * w);
        }
    }

    // 9. The anchor is no colour of the palette.
    if (anchored && !colours.empty()) {
        // The three lists run in step, so the entry goes from all of them, and n falls back to the
        // number of palette colours.
        colours.erase(colours.begin());
        pickedPopulation.erase(pickedPopulation.begin());
        pickedScore.erase(pickedScore.begin());
        --n;
    }

    // 10. Colour row.
    cv::Mat result(2, n, CV_32FC3, cv::Scalar::all(0));
    if (n > 0) {
        cv::Mat labRow(1, n, CV_32FC3);
        for (int k = 0; k < n; ++k)
            labRow.at<cv::Vec3f>(0, k) = colours[std::size_t(k)];
        cv::Mat bgrRow;
        cv::cvtColor(labRow, bgrRow, cv::COLOR_Lab2BGR);
        // row(0) is a view of the same pixels with matching size and type, so copyTo writes into
        // `result` instead of allocating.
        bgrRow.copyTo(result.row(0));
    }

    // 11. Labelling.
    const double labelKL = kind == ExtractionStrategy::Segmentation ? 4.0 : 1.0;
    std::vector<int32_t> binLabels(binCount, 0);
    // Found once per occupied bin and then spread to its samples, which spares a colour difference
    // per pixel. A tie keeps the earlier pick.
    for (std::size_t k = 0; k < binCount; ++k) {
        if (h.counts[k] == 0)
            continue;
        double smallest = 10000.0;
        int32_t label = 0;
        for (int c = 0; c < n; ++c) {
            const double dE = deltaE2000(h.means[k], colours[std::size_t(c)], labelKL, 1.0, 1.0);
            if (dE < smallest) {
                smallest = dE;
                label = c;
            }
        }
        binLabels[k] = label;
    }
    for (Sample& sample : samples)
        sample.label = binLabels[std::size_t(h.index(sample.bin[0], sample.bin[1], sample.bin[2]))];

    // 12. Median refinement.
    if (kind == ExtractionStrategy::Median && n > 0 && !samples.empty()) {
        cv::Mat points(int(samples.size()), 1, CV_32FC3);
        cv::Mat kmeansLabels(int(samples.size()), 1, CV_32SC1);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            points.at<cv::Vec3f>(int(i), 0) = samples[i].point;
            kmeansLabels.at<int32_t>(int(i), 0) = samples[i].label;
        }
        cv::Mat centres;
        cv::kmeans(points, n, kmeansLabels, cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 100, 1.0),
                   1, cv::KMEANS_USE_INITIAL_LABELS, centres);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i].label = kmeansLabels.at<int32_t>(int(i), 0);
        // The centres are n rows of three floats; the reshape reads them as one row of n colours.
        // Cluster k stays in column k, so the labels still match, while population and score in
        // row 1 remain those of the original pick.
        cv::Mat labRow = centres.reshape(3, 1);
        cv::Mat bgrRow;
        cv::cvtColor(labRow, bgrRow, cv::COLOR_Lab2BGR);
        bgrRow.copyTo(result.row(0));
    }

    // 13., 14. Label image and weights.
    const cv::Mat labelImage = labelImageFromBins(h, countMask, samples, lastSample);
    const std::vector<float> weights = computeLabelWeights(samples, n, total);
    for (int k = 0; k < n; ++k)
        result.at<cv::Vec3f>(1, k) =
            cv::Vec3f(weights[std::size_t(k)], pickedPopulation[std::size_t(k)], pickedScore[std::size_t(k)]);

    // 15. Hue ordering; the labels keep the order of the picks.
    if (sortByHue)
        result = sortPaletteByHue(result);
    labels = labelImage;
    palette = result;
    return result;
}

// Sorts a list of indices first and then moves whole columns, so weight, population and score
// travel with their colour.
cv::Mat sortPaletteByHue(const cv::Mat& palette)
{
    const int n = palette.cols;
    if (n == 0)
        return palette.clone();
    prepareLabConversions();
    const std::size_t count = std::size_t(n);
    const cv::Mat colours = palette.row(0).clone();
    cv::Mat hsv, gray, lab;
    cv::cvtColor(colours, hsv, cv::COLOR_BGR2HSV);
    cv::cvtColor(colours, gray, cv::COLOR_BGR2GRAY);
    cv::cvtColor(colours, lab, cv::COLOR_BGR2Lab);
    std::vector<float> hue(count), grey(count);
    std::vector<bool> isGrey(count);
    for (int i = 0; i < n; ++i) {
        hue[std::size_t(i)] = hsv.at<cv::Vec3f>(0, i)[0];
        grey[std::size_t(i)] = gray.at<float>(0, i);
        const cv::Vec3f l = lab.at<cv::Vec3f>(0, i);
        // Grey means a Lab chroma below 4: (a, b) = (2, 3) gives 3.6 and is grey, (3, 3) gives 4.2
        // and is not.
        isGrey[std::size_t(i)] = std::sqrt(l[1] * l[1] + l[2] * l[2]) < 4.0f;
    }

    // 1. Chromatic colours in descending index order, then the greys.
    std::vector<int> chromatic, greys;
    // The hue pass inserts before equal hues, which turns ties round; the descending order here
    // makes up for it. Equal hues at 1 and 4 enter as 4, 1 and end as 1, 4.
    for (int i = 0; i < n; ++i) {
        if (isGrey[std::size_t(i)])
            greys.push_back(i);
        else
            chromatic.insert(chromatic.begin(), i);
    }
    std::vector<int> working = chromatic;
    working.insert(working.end(), greys.begin(), greys.end());
    const int g = int(greys.size());
    const int c = n - g;

    // 2. Hue pass.
    std::vector<int> order;
    // One or two greys are placed by hue with the rest; from three on they get a pass of their
    // own.
    const int hueEntries = g > 2 ? c : n;
    for (int w = 0; w < hueEntries; ++w) {
        const int entry = working[std::size_t(w)];
        // Inserting before the first hue that is not larger keeps `order` descending: 200, 40, 120
        // becomes 200, 120, 40.
        auto at = std::find_if(order.begin(), order.end(),
                               [&](int other) { return hue[std::size_t(other)] <= hue[std::size_t(entry)]; });
        order.insert(at, entry);
    }
    // 3. Grey pass.
    if (g > 2) {
        for (int entry : greys) {
            // The search starts behind the c chromatic colours, so a grey cannot slip in among
            // them.
            auto at = std::find_if(order.begin() + c, order.end(),
                                   [&](int other) { return grey[std::size_t(other)] <= grey[std::size_t(entry)]; });
            order.insert(at, entry);
        }
    }

    // 4. Reordering, the colours as HSV.
    cv::Mat reordered(2, n, CV_32FC3);
    std::vector<float> orderedGrey(count);
    for (int j = 0; j < n; ++j) {
        const int from = order[std::size_t(j)];
        reordered.at<cv::Vec3f>(0, j) = hsv.at<cv::Vec3f>(0, from);
        reordered.at<cv::Vec3f>(1, j) = palette.at<cv::Vec3f>(1, from);
        orderedGrey[std::size_t(j)] = grey[std::size_t(from)];
    }

    // 5. Runs of similar hues.
    std::vector<std::pair<uint8_t, uint8_t>> runs;
    if (n > 2) {
        int first = 0, last = 0;
        for (int k = 1; k < n; ++k) {
            // Compares with the previous member of the run, not its first, so a run can drift: 20,
            // 16 and 12 belong together although the ends are 8 apart. At the seam one side shifts
            // by 360: 358 against 2 becomes -2 against 2, a distance of 4.
            float G = reordered.at<cv::Vec3f>(0, last)[0];
            const float Hk = reordered.at<cv::Vec3f>(0, k)[0];
            if (Hk < 5.0f && G > 355.0f)
                G -= 360.0f;
            else if (Hk > 355.0f && G < 5.0f)
                G += 360.0f;
            if (std::fabs(G - Hk) < 5.0f) {
                last = k;
            } else {
                if (last - first >= 2)
                    runs.emplace_back(uint8_t(first), uint8_t(last));
                first = last = k;
            }
        }
        // No dissimilar colour follows the last run to close it, so it is recorded here.
        if (last - first >= 2)
            runs.emplace_back(uint8_t(first), uint8_t(last));
    }

    // 6. Brightness inside the runs.
    for (const auto& run : runs) {
        const int first = run.first, last = run.second, size = last - first + 1;
        cv::Mat levels(1, size, CV_32FC1);
        for (int k = 0; k < size; ++k)
            levels.at<float>(0, k) = orderedGrey[std::size_t(first + k)];
        // The ends set the direction: grey levels 0.3, 0.8, 0.5 end lighter than they start and
        // become 0.3, 0.5, 0.8.
        const bool ascending = orderedGrey[std::size_t(last)] > orderedGrey[std::size_t(first)];
        cv::Mat sorted;
        cv::sortIdx(levels, sorted,
                    cv::SORT_EVERY_ROW | (ascending ? cv::SORT_ASCENDING : cv::SORT_DESCENDING));
        // The loop overwrites columns it may still need as sources, so it reads from copies.
        const cv::Mat copy = reordered.clone();
        const std::vector<float> greyCopy = orderedGrey;
        for (int k = 0; k < size; ++k) {
            const int from = first + sorted.at<int>(0, k);
            copy.col(from).copyTo(reordered.col(first + k));
            orderedGrey[std::size_t(first + k)] = greyCopy[std::size_t(from)];
        }
    }

    // 7. Back to colours.
    cv::Mat result(2, n, CV_32FC3);
    cv::Mat bgr;
    cv::cvtColor(reordered.row(0), bgr, cv::COLOR_HSV2BGR);
    bgr.copyTo(result.row(0));
    reordered.row(1).copyTo(result.row(1));
    return result;
}

} // namespace Tev::Filters::ColorAnalysis
