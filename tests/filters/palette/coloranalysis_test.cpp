// The palette of photographs under every extraction strategy, flat and
// masked images, the bin grid, the CIEDE2000 difference against the
// published test pairs of Sharma, Wu and Dalal, and the hue ordering.
#include "filters/palette/ColorAnalysis.h"
#include "filters/palette/ColorStrategies.h"

#include "support/LogCapture.h"

#include "filters/FiltersLogger.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <QMetaEnum>

#include <numeric>
#include <stdexcept>
#include <string>

namespace CA = Tev::Filters::ColorAnalysis;

namespace {

// An unreadable file gives an empty Mat rather than an exception, so callers assert on empty()
// before using the picture. IMREAD_COLOR forces three 8-bit channels in BGR order, whatever the
// file holds.
cv::Mat photo(const char* name)
{
    return cv::imread(std::string("/usr/lib/python3/dist-packages/skimage/data/") + name, cv::IMREAD_COLOR);
}

// One run of extractPalette with everything the tests look at. Row 0 of the palette holds the BGR
// colours, row 1 their statistics with the weight first; labels holds one palette index per pixel.
struct Extraction {
    cv::Mat palette;
    cv::Mat labels;
    std::string printed;
    std::vector<Tev::Test::LogCapture::Line> logged;
};

// Runs extractPalette with standard output and the filters' log captured, so a test can check what
// was said as well as what was computed. Exceptions pass through to the caller, which the
// EXPECT_THROW checks rely on.
Extraction extract(const cv::Mat& image, int colours, int strategy, const cv::Mat& mask = cv::Mat(),
                   bool forceMask = false, bool sortByHue = false)
{
    Extraction e;
    Tev::Test::LogCapture log(Tev::Filters::filtersLogger());
    testing::internal::CaptureStdout();
    cv::Mat out;
    try {
        e.palette = CA::extractPalette(out, image, mask, e.labels, colours, strategy, forceMask, sortByHue, false);
    } catch (...) {
        // GoogleTest allows one stdout capture at a time. Without ending it here, the next call of
        // extract after an expected exception would abort the test program.
        testing::internal::GetCapturedStdout();
        throw;
    }
    e.printed = testing::internal::GetCapturedStdout();
    e.logged = log.lines();
    // The palette comes back both as return value and through the output argument, and the two
    // must agree. The comparison yields a three-channel mask, which reshape(1) flattens because
    // countNonZero accepts a single channel.
    EXPECT_EQ(cv::countNonZero(cv::Mat(out != e.palette).reshape(1)), 0);
    return e;
}

// Adds the first statistic of row 1 over the columns. The weights are shares of the counted
// pixels, so the callers expect 1.
float weightSum(const cv::Mat& palette)
{
    float sum = 0.0f;
    for (int k = 0; k < palette.cols; ++k)
        sum += palette.at<cv::Vec3f>(1, k)[0];
    return sum;
}

// A palette of BGR colours; the statistics row numbers the columns.
cv::Mat paletteOf(const std::vector<cv::Vec3f>& colours)
{
    // Same layout as an extracted palette: colours in row 0, statistics in row 1. Storing the
    // column number where the weight normally sits lets columnOrder tell after a sort where a
    // column came from.
    cv::Mat palette(2, int(colours.size()), CV_32FC3);
    for (std::size_t k = 0; k < colours.size(); ++k) {
        palette.at<cv::Vec3f>(0, int(k)) = colours[k];
        palette.at<cv::Vec3f>(1, int(k)) = cv::Vec3f(float(k), 0, 0);
    }
    return palette;
}

// The BGR colour of a hue (degrees) at full saturation and the value.
cv::Vec3f hueColour(float hue, float value = 1.0f)
{
    // For float images OpenCV takes the hue in degrees from 0 to 360 and saturation and value from
    // 0 to 1. A hue of 120 at value 1 gives the BGR colour (0, 1, 0).
    cv::Mat hsv(1, 1, CV_32FC3, cv::Scalar(hue, 1.0, value)), bgr;
    cv::cvtColor(hsv, bgr, cv::COLOR_HSV2BGR);
    return bgr.at<cv::Vec3f>(0, 0);
}

// Reads back the column numbers that paletteOf stored. A result of {3, 1, 2, 0} means that input
// column 3 now comes first and input column 0 last.
std::vector<int> columnOrder(const cv::Mat& sorted)
{
    std::vector<int> order;
    for (int k = 0; k < sorted.cols; ++k)
        order.push_back(int(std::lround(sorted.at<cv::Vec3f>(1, k)[0])));
    return order;
}

} // namespace

// The colours are L, a, b triples. The expected values carry four decimals, hence the tolerance of
// 1e-4, and the difference must not depend on the order of its two colours.
TEST(ColorAnalysis, DeltaE2000MatchesTheSharmaTestPairs)
{
    struct Pair {
        cv::Vec3f a, b;
        double expected;
    };
    // Several rows differ by one ten-thousandth to sit on either side of a discontinuity. Against
    // (2.49, -0.0010), moving b from 0.0010 to 0.0011 carries the hue difference past 180 degrees,
    // and the expected value jumps from 7.1792 to 7.2195.
    const Pair pairs[] = {
        {{50.0000f, 2.6772f, -79.7751f}, {50.0000f, 0.0000f, -82.7485f}, 2.0425},
        {{50.0000f, 3.1571f, -77.2803f}, {50.0000f, 0.0000f, -82.7485f}, 2.8615},
        {{50.0000f, 2.8361f, -74.0200f}, {50.0000f, 0.0000f, -82.7485f}, 3.4412},
        {{50.0000f, -1.3802f, -84.2814f}, {50.0000f, 0.0000f, -82.7485f}, 1.0000},
        {{50.0000f, -1.1848f, -84.8006f}, {50.0000f, 0.0000f, -82.7485f}, 1.0000},
        {{50.0000f, -0.9009f, -85.5211f}, {50.0000f, 0.0000f, -82.7485f}, 1.0000},
        {{50.0000f, 0.0000f, 0.0000f}, {50.0000f, -1.0000f, 2.0000f}, 2.3669},
        {{50.0000f, -1.0000f, 2.0000f}, {50.0000f, 0.0000f, 0.0000f}, 2.3669},
        {{50.0000f, 2.4900f, -0.0010f}, {50.0000f, -2.4900f, 0.0009f}, 7.1792},
        {{50.0000f, 2.4900f, -0.0010f}, {50.0000f, -2.4900f, 0.0010f}, 7.1792},
        {{50.0000f, 2.4900f, -0.0010f}, {50.0000f, -2.4900f, 0.0011f}, 7.2195},
        {{50.0000f, 2.4900f, -0.0010f}, {50.0000f, -2.4900f, 0.0012f}, 7.2195},
        {{50.0000f, -0.0010f, 2.4900f}, {50.0000f, 0.0009f, -2.4900f}, 4.8045},
        {{50.0000f, -0.0010f, 2.4900f}, {50.0000f, 0.0010f, -2.4900f}, 4.8045},
        {{50.0000f, -0.0010f, 2.4900f}, {50.0000f, 0.0011f, -2.4900f}, 4.7461},
        {{50.0000f, 2.5000f, 0.0000f}, {50.0000f, 0.0000f, -2.5000f}, 4.3065},
        {{50.0000f, 2.5000f, 0.0000f}, {73.0000f, 25.0000f, -18.0000f}, 27.1492},
        {{50.0000f, 2.5000f, 0.0000f}, {61.0000f, -5.0000f, 29.0000f}, 22.8977},
        {{50.0000f, 2.5000f, 0.0000f}, {56.0000f, -27.0000f, -3.0000f}, 31.9030},
        {{50.0000f, 2.5000f, 0.0000f}, {58.0000f, 24.0000f, 15.0000f}, 19.4535},
        {{50.0000f, 2.5000f, 0.0000f}, {50.0000f, 3.1736f, 0.5854f}, 1.0000},
        {{50.0000f, 2.5000f, 0.0000f}, {50.0000f, 3.2972f, 0.0000f}, 1.0000},
        {{50.0000f, 2.5000f, 0.0000f}, {50.0000f, 1.8634f, 0.5757f}, 1.0000},
        {{50.0000f, 2.5000f, 0.0000f}, {50.0000f, 3.2592f, 0.3350f}, 1.0000},
        {{60.2574f, -34.0099f, 36.2677f}, {60.4626f, -34.1751f, 39.4387f}, 1.2644},
        {{63.0109f, -31.0961f, -5.8663f}, {62.8187f, -29.7946f, -4.0864f}, 1.2630},
        {{61.2901f, 3.7196f, -5.3901f}, {61.4292f, 2.2480f, -4.9620f}, 1.8731},
        {{35.0831f, -44.1164f, 3.7933f}, {35.0232f, -40.0716f, 1.5901f}, 1.8645},
        {{22.7233f, 20.0904f, -46.6940f}, {23.0331f, 14.9730f, -42.5619f}, 2.0373},
        {{36.4612f, 47.8580f, 18.3852f}, {36.2715f, 50.5065f, 21.2231f}, 1.4146},
        {{90.8027f, -2.0831f, 1.4410f}, {91.1528f, -1.6435f, 0.0447f}, 1.4441},
        {{90.9257f, -0.5406f, -0.9208f}, {88.6381f, -0.8985f, -0.7239f}, 1.5381},
        {{6.7747f, -0.2908f, -2.4247f}, {5.8714f, -0.0985f, -2.2286f}, 0.6377},
        {{2.0776f, 0.0795f, -1.1350f}, {0.9033f, -0.0636f, -0.5514f}, 0.9082},
    };
    int index = 0;
    for (const Pair& p : pairs) {
        // Counted from 1, so that a failure names the row by its place in the table.
        ++index;
        EXPECT_NEAR(CA::deltaE2000(p.a, p.b), p.expected, 1e-4) << "pair " << index;
        EXPECT_NEAR(CA::deltaE2000(p.b, p.a), p.expected, 1e-4) << "pair " << index << " swapped";
    }
    // Exact equality is intended: identical colours must give zero itself, not a rounding
    // remainder.
    EXPECT_EQ(CA::deltaE2000({40, 10, -20}, {40, 10, -20}), 0.0);
    // The lightness weight divides the lightness difference.
    EXPECT_NEAR(CA::deltaE2000({50, 0, 0}, {60, 0, 0}, 4.0), CA::deltaE2000({50, 0, 0}, {60, 0, 0}) / 4.0, 1e-9);
}

TEST(ColorAnalysis, BinGrid)
{
    struct Case {
        int colours, strategy;
        cv::Vec3i bins;
    };
    // The grid depends on both arguments. At 27 colours strategy 0 has 40 bins per axis and
    // strategy 2 has 48; strategy 6 goes from 45 bins at 10 colours to 60 at 14. Strategy 7 is the
    // one row whose axes differ.
    const Case cases[] = {
        {1, 0, {15, 15, 15}},  {10, 0, {15, 15, 15}}, {11, 1, {16, 16, 16}}, {27, 0, {40, 40, 40}},
        {100, 4, {40, 40, 40}}, {27, 2, {48, 48, 48}}, {10, 6, {45, 45, 45}}, {14, 6, {60, 60, 60}},
        {10, 7, {12, 15, 15}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CA::binCounts(c.colours, c.strategy), c.bins) << c.colours << " " << c.strategy;
}

TEST(ColorAnalysis, EveryStrategyOnPhotographs)
{
    const QMetaEnum strategies = QMetaEnum::fromType<Tev::Devazir::ExtractionStrategy>();
    // The loop below runs over the literal values 0 to 7. This stops the test when a strategy is
    // added or removed, before the loop could skip one or ask for a name that does not exist.
    ASSERT_EQ(strategies.keyCount(), 8);
    for (const char* name : {"astronaut.png", "coffee.png", "chelsea.png"}) {
        const cv::Mat image = photo(name);
        ASSERT_FALSE(image.empty()) << name;
        for (int s = 0; s < 8; ++s) {
            SCOPED_TRACE(std::string(name) + " " + strategies.valueToKey(s));
            const Extraction e = extract(image, 5, s);
            const cv::Vec3i bins = CA::binCounts(5, s);
            // The bin grid goes to the log; the program's standard output stays clean.
            EXPECT_EQ(e.printed, "");
            // Fatal, because the next checks index the first line. A second log line from an
            // extraction would fail here too.
            ASSERT_EQ(e.logged.size(), 1u);
            EXPECT_EQ(e.logged[0].severity, Tev::Logger::Info);
            EXPECT_EQ(e.logged[0].message, "NbBins: " + std::to_string(bins[0]) + "," + std::to_string(bins[1]) + ","
                                               + std::to_string(bins[2]));
            ASSERT_EQ(e.palette.rows, 2);
            // Photographs fill enough bins for all five colours asked for; the flat images further
            // down show that the palette can be narrower.
            ASSERT_EQ(e.palette.cols, 5);
            EXPECT_EQ(e.palette.type(), CV_32FC3);
            EXPECT_NEAR(weightSum(e.palette), 1.0f, 1e-4f);
            ASSERT_EQ(e.labels.type(), CV_8UC1);
            EXPECT_EQ(e.labels.size(), image.size());
            double low = 0, high = 0;
            cv::minMaxLoc(e.labels, &low, &high);
            // Labels are column numbers of the palette, so with five columns the highest one
            // allowed is 4.
            EXPECT_LT(high, 5.0);
            for (int k = 0; k < 5; ++k) {
                const cv::Vec3f colour = e.palette.at<cv::Vec3f>(0, k);
                const cv::Vec3f stats = e.palette.at<cv::Vec3f>(1, k);
                for (int c = 0; c < 3; ++c) {
                    // Colours are floats in the range 0 to 1; the margin of 0.01 on both sides
                    // leaves room for rounding in the colour conversions.
                    EXPECT_GE(colour[c], -0.01f);
                    EXPECT_LE(colour[c], 1.01f);
                }
                EXPECT_GE(stats[1], 0.0f);
                EXPECT_LE(stats[1], 1.0f);
            }
            // Each weight is the share of the pixels that carry its label.
            if (s != 6) {
                // The comparison gives 255 where the label is 0, so countNonZero counts the pixels
                // of the first colour, and dividing by the pixel total gives the share to compare.
                // Strategy 6 is exempt: its weights are held to the sum of 1 but not to the
                // labels.
                const cv::Mat zero = e.labels == 0;
                EXPECT_NEAR(e.palette.at<cv::Vec3f>(1, 0)[0], float(cv::countNonZero(zero)) / float(image.total()),
                            1e-5f);
            }
        }
    }
}

TEST(ColorAnalysis, FlatImagesAndFewBins)
{
    // OpenCV scalars follow the channel order, so this is blue 40, green 120, red 200. The palette
    // should return them divided by 255, about 0.157, 0.471 and 0.784.
    const cv::Mat flat(64, 80, CV_8UC3, cv::Scalar(40, 120, 200));
    for (int s : {0, 1, 2, 4, 6, 7}) {
        const Extraction e = extract(flat, 5, s);
        // Five colours are asked for, but a single occupied bin can supply one. The check is fatal
        // because the lines below read column 0.
        ASSERT_EQ(e.palette.cols, 1) << s;
        const cv::Vec3f colour = e.palette.at<cv::Vec3f>(0, 0);
        EXPECT_NEAR(colour[0], 40 / 255.0f, 2e-3f) << s;
        EXPECT_NEAR(colour[1], 120 / 255.0f, 2e-3f) << s;
        EXPECT_NEAR(colour[2], 200 / 255.0f, 2e-3f) << s;
        // With one colour the weight must be the whole image, and the second statistic reaches its
        // upper limit of 1 as well.
        EXPECT_FLOAT_EQ(e.palette.at<cv::Vec3f>(1, 0)[0], 1.0f);
        EXPECT_FLOAT_EQ(e.palette.at<cv::Vec3f>(1, 0)[1], 1.0f);
        EXPECT_EQ(cv::countNonZero(e.labels), 0);
    }
    // Three colours, eight asked for: one per occupied bin.
    cv::Mat three(30, 30, CV_8UC3, cv::Scalar(255, 0, 0));
    // rowRange returns a view on the same pixels, so setTo paints into the image itself. The
    // result is three bands of ten rows in blue, green and red.
    three.rowRange(10, 20).setTo(cv::Scalar(0, 255, 0));
    three.rowRange(20, 30).setTo(cv::Scalar(0, 0, 255));
    EXPECT_EQ(extract(three, 8, 0).palette.cols, 3);
    // 16-bit and float images give the palette of their 8-bit form.
    cv::Mat sixteen, floats;
    // 257 maps the 8-bit range exactly onto 16 bits, since 255 * 257 = 65535. The float image is
    // scaled to 0 to 1 instead.
    three.convertTo(sixteen, CV_16UC3, 257.0);
    three.convertTo(floats, CV_32FC3, 1.0 / 255.0);
    EXPECT_EQ(extract(sixteen, 8, 0).palette.cols, 3);
    EXPECT_EQ(extract(floats, 8, 0).palette.cols, 3);
    // 8 and -1 are the values next to the valid range of 0 to 7 on either side.
    EXPECT_THROW(extract(three, 5, 8), std::invalid_argument);
    EXPECT_THROW(extract(three, 5, -1), std::invalid_argument);
}

// The labels are 8-bit: counts past 256 would wrap them, none or fewer
// would make a palette of no or negative width.
TEST(ColorAnalysis, ColourCountsOutsideOneTo256AreRefused)
{
    const cv::Mat image = photo("coffee.png");
    ASSERT_FALSE(image.empty());
    for (int count : {0, -3, 257, 1000})
        EXPECT_THROW(extract(image, count, 0), std::invalid_argument) << count;
    // The two ends of the accepted range. With 256 colours the highest label is 255, the largest
    // value a byte holds; the photograph may yield fewer colours than asked for, so only the
    // bounds are checked.
    EXPECT_EQ(extract(image, 1, 0).palette.cols, 1);
    const Extraction most = extract(image, 256, 1);
    EXPECT_GT(most.palette.cols, 1);
    EXPECT_LE(most.palette.cols, 256);
}

TEST(ColorAnalysis, MaskCoverageDecidesWhichPixelsCount)
{
    // Left fifth red, the rest blue.
    cv::Mat image(50, 100, CV_8UC3, cv::Scalar(255, 0, 0));
    // Red in BGR order. The red part covers 20 of 100 columns, which is 1000 of 5000 pixels.
    image.colRange(0, 20).setTo(cv::Scalar(0, 0, 255));
    cv::Mat fifth(50, 100, CV_8UC1, cv::Scalar(0));
    fifth.colRange(0, 20).setTo(255); // exactly 20 %
    // clone is needed because assigning a Mat shares its pixels, and the next line would then
    // widen the first mask too.
    cv::Mat wider = fifth.clone();
    // Adds one blue column. The mask now covers 21 columns, 1050 of 5000 pixels or 21 %, which is
    // just above the limit.
    wider.colRange(20, 21).setTo(255);
    struct Case {
        const char* name;
        cv::Mat mask;
        bool force;
        int colours;
    };
    // Two colours mean that blue was counted, one that the mask limited the pixels to red. A mask
    // of another size is ignored even when forced, and exactly 20 % is not enough without force.
    // The last row gives two colours whether or not its mask is used, so the weight check further
    // down has to tell the cases apart.
    const Case cases[] = {
        {"other size", cv::Mat(10, 10, CV_8UC1, cv::Scalar(255)), true, 2},
        {"exactly 20 %", fifth, false, 2},
        {"exactly 20 % forced", fifth, true, 1},
        {"above 20 %", wider, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Extraction e = extract(image, 5, 0, c.mask, c.force);
        EXPECT_EQ(e.palette.cols, c.colours);
        EXPECT_NEAR(weightSum(e.palette), 1.0f, 1e-5f);
    }
    // The forced mask: only red counts, every other pixel is label 0.
    const Extraction forced = extract(image, 5, 0, fifth, true);
    EXPECT_NEAR(forced.palette.at<cv::Vec3f>(0, 0)[2], 1.0f, 2e-3f);
    EXPECT_EQ(cv::countNonZero(forced.labels), 0);
    // Above 20 %: the blue column under the mask counts, with its own label.
    const Extraction taken = extract(image, 5, 0, wider, false);
    // The order of the two colours is not part of the rule, so the blue one is found by its first
    // channel. This relies on the palette having two columns, as the last case above expects.
    const float blueWeight = taken.palette.at<cv::Vec3f>(0, 0)[0] > 0.5f ? taken.palette.at<cv::Vec3f>(1, 0)[0]
                                                                          : taken.palette.at<cv::Vec3f>(1, 1)[0];
    // Under the mask blue has one column of 21, about 0.048. Had the mask been ignored, its weight
    // would be 80 of 100 columns, 0.8.
    EXPECT_NEAR(blueWeight, 1.0f / 21.0f, 1e-5f);
    // Column 50 lies outside the mask. It gets label 0 although it is blue, so a label of 0 does
    // not by itself mean that a pixel has the first colour.
    EXPECT_EQ(taken.labels.at<uint8_t>(10, 50), 0);
}

TEST(ColorAnalysis, HueOrder)
{
    struct Case {
        const char* name;
        std::vector<cv::Vec3f> colours;
        std::vector<int> order; // input columns in output order
    };
    const cv::Vec3f white(1, 1, 1), light(0.7f, 0.7f, 0.7f), dark(0.2f, 0.2f, 0.2f);
    // Chromatic colours go by falling hue: 30, 200, 100, 300 become 300, 200, 100, 30, which is
    // columns 3, 1, 2, 0. The last case leaves its order empty because the loop below checks it by
    // grey level, in either direction.
    const Case cases[] = {
        {"descending hue", {hueColour(30), hueColour(200), hueColour(100), hueColour(300)}, {3, 1, 2, 0}},
        {"three greys at the end, lightest first",
         {dark, hueColour(60), white, hueColour(250), light},
         {3, 1, 2, 4, 0}},
        // Greys have hue 0: two of them sort with the chromatic colours.
        {"two greys sort by hue", {dark, hueColour(120), white}, {1, 2, 0}},
        {"one colour", {hueColour(10)}, {0}},
        // 359, 358 and 1 degrees are one run (1 is 3 from 358 across 0),
        // ordered by grey level in the direction of the run's ends.
        {"a run across 0 degrees", {hueColour(359, 0.9f), hueColour(358, 0.5f), hueColour(1, 0.7f)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat palette = paletteOf(c.colours);
        // A deep copy: a plain assignment would share the pixels and hide a sort that changes its
        // argument.
        const cv::Mat before = palette.clone();
        const cv::Mat sorted = CA::sortPaletteByHue(palette);
        EXPECT_EQ(cv::countNonZero(cv::Mat(palette != before).reshape(1)), 0);
        ASSERT_EQ(sorted.size(), palette.size());
        const std::vector<int> order = columnOrder(sorted);
        ASSERT_EQ(order.size(), c.colours.size());
        if (std::string(c.name) == "a run across 0 degrees") {
            // Hue order alone would give 0, 1, 2 with grey levels high, low, middle.
            EXPECT_NE(order, (std::vector<int>{0, 1, 2}));
            // Grey levels with the usual luma weights, in BGR order as the palette stores them.
            std::vector<float> greys;
            for (int k = 0; k < 3; ++k) {
                const cv::Vec3f colour = sorted.at<cv::Vec3f>(0, k);
                greys.push_back(0.114f * colour[0] + 0.587f * colour[1] + 0.299f * colour[2]);
            }
            EXPECT_TRUE(std::is_sorted(greys.begin(), greys.end()) || std::is_sorted(greys.rbegin(), greys.rend()));
        } else {
            EXPECT_EQ(order, c.order);
        }
        // Colours travel with their statistics.
        for (int k = 0; k < sorted.cols; ++k) {
            const cv::Vec3f colour = sorted.at<cv::Vec3f>(0, k);
            // order[k] is the input column now at position k, so the colour there must be the one
            // the case listed under that number. This catches a sort that moves the two rows
            // differently.
            const cv::Vec3f original = c.colours[std::size_t(order[std::size_t(k)])];
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_NEAR(colour[ch], original[ch], 1e-4f);
        }
    }
    // 355 and 0 degrees are not similar: no run forms.
    const cv::Mat apart = paletteOf({hueColour(0, 0.3f), hueColour(355, 0.9f), hueColour(350, 0.5f)});
    // The input columns have the hues 0, 355 and 350. Falling hue puts 355 first and 0 last, which
    // is columns 1, 2, 0.
    EXPECT_EQ(columnOrder(CA::sortPaletteByHue(apart)), (std::vector<int>{1, 2, 0}));
}

TEST(ColorAnalysis, HueOrderedExtractionKeepsItsLabels)
{
    const cv::Mat image = photo("coffee.png");
    ASSERT_FALSE(image.empty());
    const Extraction plain = extract(image, 6, 0);
    const Extraction sorted = extract(image, 6, 0, cv::Mat(), false, true);
    // Sorting by hue moves palette columns but does not renumber the labels. They still refer to
    // the order before the sort, so code that uses both must not take a label as an index into the
    // sorted palette.
    EXPECT_EQ(cv::countNonZero(plain.labels != sorted.labels), 0);
    // The option must give the same result as sorting a plain palette afterwards. That also
    // requires two extractions of the same image to agree.
    const cv::Mat expected = CA::sortPaletteByHue(plain.palette);
    EXPECT_EQ(cv::countNonZero(cv::Mat(cv::abs(expected - sorted.palette) > 1e-6f).reshape(1)), 0);
}

TEST(ColorAnalysis, StrategyTablesHoldEachStrategysParameters)
{
    using Tev::Filters::ColorAnalysis::strategyTables;
    const auto& t = strategyTables();
    struct Row {
        int key;
        float radius, lowWeightExponent, weightExponent;
        bool scored;
    };
    // Representative, Purity, Brightness, Lightness, Deepness, Darkness,
    // Median, Segmentation.
    const Row rows[] = {{0, 30.f, 2.0f, 1.55f, true}, {1, 45.f, 2.0f, 1.5f, true}, {2, 45.f, 1.8f, 0.8f, true},
                        {3, 42.f, 1.3f, 0.8f, true},  {4, 45.f, 1.0f, 0.8f, true}, {5, 45.f, 1.0f, 0.8f, true},
                        {6, 45.f, 2.0f, 1.55f, false}, {7, 60.f, 1.5f, 0.8f, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        // at throws for a missing key, so a strategy left out of a table fails the test instead of
        // comparing with a default value.
        EXPECT_EQ(t.separationDistance.at(row.key), row.radius);
        EXPECT_EQ(t.smallBinExponent.at(row.key), row.lowWeightExponent);
        EXPECT_EQ(t.populationExponent.at(row.key), row.weightExponent);
        EXPECT_EQ(t.strategyScoreFunction.at(row.key) != nullptr, row.scored);
    }
    // The rows above prove that the keys 0 to 7 exist; a size of 8 then rules out extra ones.
    for (const auto* table : {&t.separationDistance, &t.smallBinExponent, &t.populationExponent})
        EXPECT_EQ(table->size(), 8u);
    EXPECT_EQ(t.strategyScoreFunction.size(), 8u);
    // Segmentation scores as Representative does; the others each their own way.
    EXPECT_EQ(t.strategyScoreFunction.at(7), &Tev::Filters::ColorAnalysis::representativeScore);
    EXPECT_EQ(t.strategyScoreFunction.at(0), &Tev::Filters::ColorAnalysis::representativeScore);
    EXPECT_FALSE(t.strategyScoreFunction.count(8));
}
