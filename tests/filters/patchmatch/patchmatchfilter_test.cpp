// The patch-match filter's description, the taking over of parameter
// values, the synthesis record it writes byte by byte, the option map it
// keeps in line, the wrap of matrices as planes and the library set-up.
#include "filters/FiltersLogger.h"
#include "filters/patchmatch/PatchMatchFilter.h"

#include "renderablebase/descriptions/IODesc.h"
#include "renderablebase/descriptions/ParameterDesc.h"
#include "simpleassets/VersionedImage.h"

#include "kir/EndosymbiontPlane.h"
#include "kir/KIRException.h"
#include "kir/MemoryAllocator.h"

#include "support/LogCapture.h"

#include "PatchMatchTestKit.h"

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <QThread>
#include <QVector2D>

#include <cmath>
#include <limits>
#include <cstring>
#include <stdexcept>

using Tev::Filters::PatchMatchFilter;
using Tev::RenderableBase::ParameterDesc;

namespace {

// Reads a value of type T from the raw bytes of the record, so the checks pin the binary layout
// and not just member values. The caller must pick an offset with sizeof(T) bytes left inside the
// record. Copying with memcpy keeps the read free of alignment and aliasing trouble.
template <class T>
T at(const Velmora::PM::SynthesisParameters& record, std::size_t offset)
{
    T value;
    std::memcpy(&value, reinterpret_cast<const char*>(&record) + offset, sizeof value);
    return value;
}

// Lets each test that needs the library run alone or in any order, by setting it up only when no
// earlier test has left it running. It has to return void because ASSERT_TRUE leaves the function
// with a plain return, which ends this helper but not the test calling it.
void ensureLibrary()
{
    if (!PatchMatchFilter::isPatchMatchLibraryInitialized()) {
        ASSERT_TRUE(PatchMatchFilter::initializePatchMatchLibrary());
    }
}

} // namespace

// Builds the filter once per mode and checks that the channels and the defaults follow the mode
// while the parameter list stays the same nine entries.
TEST(PatchMatchFilter, DescriptionsOfBothModes)
{
    struct Case {
        bool material;
        std::vector<QString> channels;
        const char* modeVisible;
        int mirrorDefault;
    };
    // Each row gives the constructor flag, the channels in order, the visibleIf text expected on
    // the parameters 12 to 15, and the default of use_mirror. The material row hides those four
    // and starts with mirroring off; the other row shows them and starts with it on.
    const Case cases[] = {
        {true,
         {"baseColor", "normal", "roughness", "metallic", "height", "ambientOcclusion", "opacity", "specularLevel"},
         "false",
         0},
        {false, {"scan1"}, "true", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.material);
        PatchMatchFilter filter(c.material);
        EXPECT_EQ(filter.isMaterialFilter(), c.material);
        const auto& io = filter.getIODesc();
        ASSERT_EQ(io.inputs.size(), int(c.channels.size()));
        ASSERT_EQ(io.outputs.size(), int(c.channels.size()));
        // Uids follow the channel position: "normal", second in the material list, is input 1 and
        // output 1001. With eight channels the inputs take 0 to 7, which stays clear of the
        // parameter uids 10 to 22 and of the outputs from 1000 up.
        for (std::size_t i = 0; i < c.channels.size(); ++i) {
            EXPECT_EQ(io.inputs[int(i)]->uid.value(), i);
            EXPECT_EQ(io.inputs[int(i)]->identifier.value(), c.channels[i]);
            EXPECT_EQ(io.outputs[int(i)]->uid.value(), 1000 + i);
            EXPECT_EQ(io.outputs[int(i)]->identifier.value(), c.channels[i]);
        }
        // The order here is the order of the list, not of the numbers: the position and mask
        // entries with uids 20 to 22 come before 10 to 15. Both arrays are walked with one index,
        // so a new parameter needs an entry in each at the same place.
        const uint32_t uids[] = {20, 21, 22, 10, 11, 12, 13, 14, 15};
        const char* ids[] = {"src_position", "tgt_position", "tgt_mask", "increase_details", "search_crop_factor",
                             "color_adaptation", "rotation_adaptation", "use_mirror", "use_scale"};
        ASSERT_EQ(io.parameters.size(), 9);
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(io.parameters[i]->uid.value(), uids[i]);
            EXPECT_EQ(io.parameters[i]->identifier.value(), QString::fromLatin1(ids[i]));
            // Lookup by uid must lead to the very entry held in the list, which lets the checks
            // below address parameters by uid alone.
            EXPECT_EQ(io.parameterByUid(uids[i]), io.parameters[i]);
        }
        const ParameterDesc* position = io.parameterByUid(20);
        EXPECT_EQ(position->type.value(), ParameterDesc::Float2);
        EXPECT_EQ(position->widget.value(), ParameterDesc::Widget_Slider);
        EXPECT_EQ(position->maxValue.value().value<QVector2D>(), QVector2D(1.0f, 1.0f));
        EXPECT_EQ(position->visibleIf.value(), QStringLiteral("false"));
        const ParameterDesc* mask = io.parameterByUid(22);
        EXPECT_EQ(mask->label.value(), QStringLiteral("Custom mask"));
        EXPECT_EQ(mask->type.value(), ParameterDesc::Image);
        EXPECT_EQ(mask->widget.value(), ParameterDesc::Widget_Image);
        EXPECT_EQ(mask->visibleIf.value(), QStringLiteral("true"));
        const ParameterDesc* crop = io.parameterByUid(11);
        EXPECT_EQ(crop->defaultValue.value().toInt(), 2);
        EXPECT_EQ(crop->minValue.value().toInt(), 1);
        EXPECT_EQ(crop->maxValue.value().toInt(), 4);
        EXPECT_EQ(crop->group.value(), QStringLiteral("Technical Parameters"));
        EXPECT_TRUE(io.parameterByUid(10)->group.value().isEmpty());
        const ParameterDesc* rotation = io.parameterByUid(13);
        EXPECT_EQ(rotation->widget.value(), ParameterDesc::Widget_Combobox);
        // The size is asserted first because the next lines index entry 4, the last of the five
        // levels numbered from 0.
        ASSERT_EQ(rotation->enumValues.value().size(), 5);
        EXPECT_EQ(rotation->enumValues.value()[4].first, QStringLiteral("Full"));
        EXPECT_EQ(rotation->enumValues.value()[4].second.toInt(), 4);
        EXPECT_EQ(io.parameterByUid(12)->enumValues.value()[3].first, QStringLiteral("Very High"));
        for (uint32_t uid : {12u, 13u, 14u, 15u})
            EXPECT_EQ(io.parameterByUid(uid)->visibleIf.value(), QString::fromLatin1(c.modeVisible));
        EXPECT_EQ(io.parameterByUid(14)->defaultValue.value().toInt(), c.mirrorDefault);
        // A filter that has received no values must already report the default its description
        // announces, so the two have to change together.
        EXPECT_EQ(filter.useMirror(), c.mirrorDefault == 1);
    }
}

// Covers what setParameters does with values that are given, left out, empty or of the wrong type.
// The map is keyed by parameter uid.
TEST(PatchMatchFilter, ValuesPersistUnlessPresentAndValid)
{
    PatchMatchFilter filter(false);
    // Uid 20 is declared as Float2 but gets a plain integer here; the other six values in the same
    // call must still be taken over.
    filter.setParameters({{11, 3}, {12, 2}, {13, 1}, {14, 0}, {15, 1}, {10, 1}, {20, QVariant(7)}});
    EXPECT_EQ(filter.searchCropFactor(), 3u);
    EXPECT_EQ(filter.colorAdaptation(), 2);
    EXPECT_EQ(filter.rotationAdaptation(), 1);
    EXPECT_FALSE(filter.useMirror());
    EXPECT_TRUE(filter.useScale());
    EXPECT_TRUE(filter.increaseDetails());
    // Neither an empty map nor an entry holding an invalid QVariant resets anything, so the crop
    // factor 3 and colour level 2 from the first call survive both.
    filter.setParameters({});
    filter.setParameters({{11, QVariant()}});
    EXPECT_EQ(filter.searchCropFactor(), 3u);
    EXPECT_EQ(filter.colorAdaptation(), 2);

    const auto mask = PatchMatchTest::maskSurface(64, 64, {1, 1, 4, 4});
    filter.setParameters({{22, QVariant::fromValue(Tev::SimpleAssets::VersionedImage(mask, 1))}});
    EXPECT_EQ(filter.customMask(), mask);
    // A valid QVariant that holds no image counts as a new value and clears the mask, unlike an
    // entry that is missing.
    filter.setParameters({{22, QVariant(QStringLiteral("not an image"))}});
    EXPECT_EQ(filter.customMask(), nullptr);
}

// Checks the record field by field at fixed offsets, then checks that levels outside the known
// tables are refused when the record is built.
TEST(PatchMatchFilter, SynthesisRecordBytes)
{
    ensureLibrary();
    struct Case {
        int color;
        int rotation;
        bool mirror;
        bool scale;
        int32_t flags;
        float gain;
        float bias;
        float angle;
        float scaleField;
        int32_t precision;
    };
    const float pi = 3.1415927f;
    // In these rows bit 0 of flags goes with a colour level above 0, and bit 1 with rotation,
    // mirror or scale being on. Precision is 1 whenever bit 1 is set and 2 otherwise. For example,
    // colour 1 with scale on gives flags 1 + 2 = 3 and precision 1, while colour 1 alone gives
    // flags 1 and precision 2.
    const Case cases[] = {
        {2, 3, false, false, 3, 1.35f, 0.1f, 90.0f * pi / 180.0f, 0.0f, 1},
        {0, 0, false, false, 0, 1.0f, 0.0f, 0.0f, 0.0f, 2},
        {0, 0, true, false, 2, 1.0f, 0.0f, 0.0f, 0.0f, 1},
        {1, 0, false, true, 3, 1.1f, 0.05f, 0.0f, 0.1f, 1},
        {3, 4, false, false, 3, 2.0f, 0.3f, 180.0f * pi / 180.0f, 0.0f, 1},
        {1, 0, false, false, 1, 1.1f, 0.05f, 0.0f, 0.0f, 2},
    };
    PatchMatchFilter filter(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.color << " " << c.rotation << " " << c.mirror << " " << c.scale);
        // One filter serves all rows and keeps values that are not given, so every row has to set
        // all four parameters or it would inherit from the row before.
        filter.setParameters({{12, c.color}, {13, c.rotation}, {14, int(c.mirror)}, {15, int(c.scale)}});
        const Velmora::PM::SynthesisParameters record = filter.makeSynthesisParameters();
        EXPECT_EQ(at<int32_t>(record, 0), -500);
        EXPECT_EQ(at<int32_t>(record, 4), 35);
        EXPECT_EQ(at<float>(record, 8), 1.3f);
        // The float at 8 ends at byte 12, yet the 64-bit field starts at 16 because of its
        // alignment. In the same way the single byte at 64 is followed by three unused bytes
        // before the integer at 68.
        EXPECT_EQ(at<int64_t>(record, 16), 3);
        EXPECT_EQ(at<int64_t>(record, 24), 1);
        EXPECT_EQ(at<float>(record, 32), -1000.0f);
        EXPECT_EQ(at<int32_t>(record, 36), c.flags);
        // Gain and bias are stored as lower and upper ends of a range: level 2 gives about 0.741
        // to 1.35 for the gain and -0.1 to 0.1 for the bias. Values that come from arithmetic are
        // compared with a small rounding tolerance, the plain constants exactly.
        EXPECT_FLOAT_EQ(at<float>(record, 40), 1.0f / c.gain);
        EXPECT_FLOAT_EQ(at<float>(record, 44), c.gain);
        EXPECT_FLOAT_EQ(at<float>(record, 48), -c.bias);
        EXPECT_FLOAT_EQ(at<float>(record, 52), c.bias);
        EXPECT_FLOAT_EQ(at<float>(record, 56), c.angle);
        EXPECT_EQ(at<float>(record, 60), c.scaleField);
        EXPECT_EQ(at<uint8_t>(record, 64), uint8_t(c.mirror));
        EXPECT_EQ(at<int32_t>(record, 68), c.precision);
        EXPECT_EQ(at<float>(record, 72), 4.0f);
        EXPECT_EQ(at<float>(record, 76), 1.25f);
    }
    // Colour levels run from 0 to 3 and rotation levels from 0 to 4, so 4, 5 and -1 each lie just
    // outside. The other level in each pair is a valid 0, which leaves one cause for the error.
    for (const auto& levels : {std::pair<int, int>{4, 0}, {0, 5}, {-1, 0}}) {
        // This call stands outside the try block: a bad level must be accepted here and raise
        // out_of_range only in makeSynthesisParameters. The text compared below is the one
        // Microsoft's standard library gives for a failed map lookup.
        filter.setParameters({{12, levels.first}, {13, levels.second}});
        try {
            filter.makeSynthesisParameters();
            ADD_FAILURE() << "no error for " << levels.first << " " << levels.second;
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), "invalid map<K, T> key");
        }
    }
}

TEST(PatchMatchFilter, IncreaseDetailsKeepsTheOptionMapInLine)
{
    ensureLibrary();
    // The options are shared by the whole library, not held per filter. The pointer is null while
    // the library is down, so ensureLibrary has to come before it is dereferenced.
    std::map<std::string, std::string>& options = *PatchMatchFilter::libraryOptions();
    PatchMatchFilter filter(true);
    // The repeated values matter: switching off an absent option and switching on a present one
    // must both leave the map consistent, and the last step must remove the key again.
    const bool steps[] = {false, false, true, true, false};
    for (bool on : steps) {
        filter.setParameters({{10, int(on)}});
        filter.makeSynthesisParameters();
        ASSERT_EQ(options.count("-increase_details"), on ? 1u : 0u) << on;
        if (on) {
            EXPECT_EQ(options.at("-increase_details"), "");
        }
    }
    EXPECT_EQ(options.at("-max_simd"), "SSE4");
    // The expected value is worked out from the thread count of the machine running the test, so
    // it holds on any hardware.
    EXPECT_EQ(options.at("-cores"), PatchMatchFilter::coresOption(QThread::idealThreadCount()));
}

// The option is one less than the thread count and never below 1: 8 threads give "7", 2 give "1",
// and zero or negative counts also give "1".
TEST(PatchMatchFilter, CoresOption)
{
    const std::pair<int, const char*> cases[] = {{-1, "1"}, {0, "1"}, {1, "1"}, {2, "1"}, {3, "2"}, {8, "7"},
                                                 {16, "15"}};
    for (const auto& c : cases)
        EXPECT_EQ(PatchMatchFilter::coresOption(c.first), c.second) << c.first;
}

TEST(PatchMatchFilter, LibrarySetUpOncePerProcess)
{
    ensureLibrary();
    {
        // The capture lives only in this block, so messages from the later shutdown and restart do
        // not reach it. A second set-up must return false and log exactly one line.
        Tev::Test::LogCapture log(Tev::Filters::filtersLogger());
        EXPECT_FALSE(PatchMatchFilter::initializePatchMatchLibrary());
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].severity, 2);
        EXPECT_EQ(log.lines()[0].tag, "PatchMatch Filter");
        EXPECT_EQ(log.lines()[0].message, "This filter is already initialized.");
    }
    ASSERT_NE(PatchMatchFilter::libraryAllocator(), nullptr);
    EXPECT_STREQ(PatchMatchFilter::libraryAllocator()->name(), "PatchMatchFilter ::libraryAllocator");
    // The expected limit is the largest 64-bit value.
    EXPECT_EQ(PatchMatchFilter::libraryAllocator()->limit(), ~uint64_t(0));
    PatchMatchFilter::terminatePatchMatchLibrary();
    EXPECT_FALSE(PatchMatchFilter::isPatchMatchLibraryInitialized());
    EXPECT_EQ(PatchMatchFilter::libraryOptions(), nullptr);
    // Terminating again with nothing running must do no harm.
    PatchMatchFilter::terminatePatchMatchLibrary();
    EXPECT_FALSE(PatchMatchFilter::isPatchMatchLibraryInitialized());
    // Set-up has to succeed again after a shutdown; it also leaves the library running for tests
    // that come later in the process.
    EXPECT_TRUE(PatchMatchFilter::initializePatchMatchLibrary());
    EXPECT_TRUE(PatchMatchFilter::isPatchMatchLibraryInitialized());
}

TEST(PatchMatchFilter, MatricesWrapAsPlanesWithoutCopy)
{
    struct Case {
        int type;
        std::size_t bytesPerSample;
        bool isFloat;
        float maximum;
    };
    // The maximum follows the sample depth: the full integer range for 8 and 16 bits, the largest
    // finite float for 32-bit samples.
    const Case cases[] = {{CV_8UC1, 1, false, 255.0f},
                          {CV_16UC4, 2, false, 65535.0f},
                          {CV_32FC3, 4, true, std::numeric_limits<float>::max()}};
    for (const Case& c : cases) {
        // Height and width differ so that swapped rows and columns would show.
        cv::Mat matrix(40, 50, c.type, cv::Scalar::all(0));
        Velmora::KIR::EndosymbiontPlane plane;
        PatchMatchFilter::wrapMatrixAsPlane(matrix, plane);
        ASSERT_TRUE(plane.isValid()) << c.type;
        EXPECT_EQ(plane.view.width, 50u);
        EXPECT_EQ(plane.view.height, 40u);
        EXPECT_EQ(plane.view.bytesPerSample, c.bytesPerSample);
        EXPECT_EQ(plane.view.channelCount(), std::size_t(matrix.channels()));
        // The stride is counted in bytes across all channels: four 16-bit samples give 8, three
        // floats give 12.
        EXPECT_EQ(plane.view.pixelStride, c.bytesPerSample * std::size_t(matrix.channels()));
        EXPECT_EQ(plane.view.range.isFloat, c.isFloat);
        EXPECT_EQ(plane.view.range.maxValueF, c.maximum);
        // Equal addresses prove that the plane points into the matrix's own memory, so the matrix
        // must outlive any use of the plane.
        EXPECT_EQ(plane.view.rowAt(3, 0), matrix.ptr(3));
    }
    Velmora::KIR::EndosymbiontPlane untouched;
    // An empty matrix is no error: the call returns normally and the plane stays invalid. An
    // unsupported depth such as double throws instead.
    PatchMatchFilter::wrapMatrixAsPlane(cv::Mat(), untouched);
    EXPECT_FALSE(untouched.isValid());
    cv::Mat doubles(8, 8, CV_64FC1);
    try {
        PatchMatchFilter::wrapMatrixAsPlane(doubles, untouched);
        ADD_FAILURE() << "double depth accepted";
    } catch (const Velmora::KIR::KIRException& error) {
        EXPECT_STREQ(error.message(), "OpenCV image depth does not correspond to a supported PatchMatch color space.");
    }
}
