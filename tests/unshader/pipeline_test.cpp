#include "UnshaderTestSupport.h"
#include "WeightsFiles.h"

#include "pipeline/unshader_pipeline.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace UnshaderTest;

namespace {

// The portrait photo in the test data, as sRGB floats in [0, 1], cut or
// resized to rows × columns.
cv::Mat photo(int rows, int columns)
{
    const cv::Mat loaded = cv::imread(std::string(TEV_TEST_DATA_DIR) + "/unshader/portrait.jpg", cv::IMREAD_COLOR);
    EXPECT_FALSE(loaded.empty());
    cv::Mat rgb;
    cv::cvtColor(loaded, rgb, cv::COLOR_BGR2RGB);
    cv::Mat image;
    if (rows <= rgb.rows && columns <= rgb.cols) {
        image = rgb(cv::Rect(0, 0, columns, rows)).clone();
    } else {
        cv::resize(rgb, image, cv::Size(columns, rows), 0, 0, cv::INTER_CUBIC);
    }
    image.convertTo(image, CV_32FC3, 1.0 / 255.0);
    return image;
}

float srgbToLinear(float v)
{
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

float linearToSrgb(float v)
{
    return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

// A network whose weights are all zero, with `bias` written as head 11's bias.
struct ZeroWeights {
    TemporaryFolder folder;
    std::string path = folder.file("weights.bin");

    explicit ZeroWeights(const std::vector<float>& bias = {})
    {
        writeSparseFile(path, weightsFileBytes);
        if (!bias.empty()) {
            writeValuesAt(path, 124401280 + 192, bias);
        }
    }
};

void expectOk(const UnshaderStatus& status)
{
    EXPECT_TRUE(status.isOk()) << status.kind << " " << status.text;
}

// The pipeline and the network alike are built, loaded and given their
// buffers before a run.
template <class Model>
void prepare(Model& model, const ZeroWeights& weights)
{
    expectOk(model.buildNetwork(weights.path));
    expectOk(model.loadWeights());
    expectOk(model.reserveMemory());
}

} // namespace

namespace {

// A smooth sRGB image of rows × columns: gradients far below one 8-bit step.
cv::Mat smoothImage(int rows, int columns)
{
    cv::Mat image(rows, columns, CV_32FC3);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            for (int c = 0; c < 3; ++c) {
                image.at<cv::Vec3f>(y, x)[c] =
                    float(0.35 + 0.1 * c + 0.15 * std::sin(x / 97.0 + c) * std::cos(y / 83.0 - c));
            }
        }
    }
    return image;
}

// Adds a bias of its own to every tile of the network's output, as weights
// that predict neighbouring tiles apart would.
CudnnUnshader::OutputHook tileBiases(std::vector<float> biases)
{
    return [biases](float* output, const dimension& batch, int firstTile) {
        const std::int64_t perTile = batch.perImageCount();
        for (int slot = 0; slot < batch.n; ++slot) {
            const std::size_t tile = std::size_t(firstTile + slot);
            const float bias = tile < biases.size() ? biases[tile] : 0.0f;
            std::for_each(output + slot * perTile, output + (slot + 1) * perTile, [bias](float& v) { v += bias; });
        }
    };
}

struct Steps {
    double border = 0.0;   // largest difference across a tile border
    double interior = 0.0; // largest difference between neighbours inside a tile
};

// Differences between horizontal and vertical neighbours, away from the
// image's own border by `margin` pixels (the reconstruction keeps the image
// border as it is given, steps included).
Steps stepsOf(const cv::Mat& image, int margin)
{
    Steps steps;
    const int tile = CudnnUnshader::tileSize;
    for (int y = margin; y + 1 < image.rows - margin; ++y) {
        for (int x = margin; x + 1 < image.cols - margin; ++x) {
            for (int c = 0; c < 3; ++c) {
                const float p = image.at<cv::Vec3f>(y, x)[c];
                const double dx = std::abs(image.at<cv::Vec3f>(y, x + 1)[c] - p);
                const double dy = std::abs(image.at<cv::Vec3f>(y + 1, x)[c] - p);
                double& acrossX = (x + 1) % tile == 0 ? steps.border : steps.interior;
                double& acrossY = (y + 1) % tile == 0 ? steps.border : steps.interior;
                acrossX = std::max(acrossX, dx);
                acrossY = std::max(acrossY, dy);
            }
        }
    }
    return steps;
}

} // namespace

TEST(UnshaderPipeline, LeavesAPhotoAsItWasWithZeroWeights)
{
    ZeroWeights weights;
    UnshaderPipeline pipeline(1);
    prepare(pipeline, weights);
    const cv::Mat input = photo(512, 512);
    cv::Mat output;
    expectOk(pipeline.run(input, output));
    ASSERT_EQ(output.size(), input.size());
    ASSERT_EQ(output.type(), CV_32FC3);
    EXPECT_LT(cv::norm(output, input, cv::NORM_INF), 1e-3);
    expectOk(pipeline.freeMemory());
}

TEST(UnshaderPipeline, JoinsTheTilesOfALargerPhotoWithoutSeams)
{
    // Six tiles in two batches of three.
    ZeroWeights weights;
    UnshaderPipeline pipeline(3);
    prepare(pipeline, weights);
    const cv::Mat input = photo(1024, 1536);
    cv::Mat output;
    expectOk(pipeline.run(input, output));
    ASSERT_EQ(output.size(), input.size());
    // Tiles are differenced by themselves, so the photo's own steps across a
    // tile border are rebuilt smoothly rather than kept: the output stays
    // close to the input, without a step at the borders.
    EXPECT_LT(cv::norm(output, input, cv::NORM_L1) / double(input.total() * 3), 5e-3);
    const Steps steps = stepsOf(output, 64);
    EXPECT_LE(steps.border, steps.interior);
}

TEST(UnshaderPipeline, RefusesInputsThatAreNotWholeTilesAndLeavesTheOutput)
{
    ZeroWeights weights;
    UnshaderPipeline pipeline(1);
    prepare(pipeline, weights);
    cv::Mat output(4, 4, CV_32FC3, cv::Scalar::all(0.25));
    const cv::Mat before = output.clone();
    for (const cv::Mat& input : {cv::Mat(700, 1200, CV_32FC3, cv::Scalar::all(0.5)),
                                 cv::Mat(512, 512, CV_8UC3, cv::Scalar::all(1))}) {
        const UnshaderStatus status = pipeline.run(input, output);
        EXPECT_FALSE(status.isOk());
        EXPECT_EQ(cv::norm(output, before, cv::NORM_INF), 0.0);
    }
}

TEST(UnshaderPipeline, ClampsToTheUnitRange)
{
    // A head bias that pushes one channel above 1 and another below 0.
    ZeroWeights weights({0.8f, -0.5f, 0.0f});
    UnshaderPipeline pipeline(1);
    prepare(pipeline, weights);
    const cv::Mat input = photo(512, 512);
    cv::Mat output;
    expectOk(pipeline.run(input, output));
    double low = 0, high = 0;
    std::vector<cv::Mat> channels;
    cv::split(output, channels);
    cv::minMaxLoc(channels[0], &low, &high);
    EXPECT_EQ(high, 1.0);
    cv::minMaxLoc(channels[1], &low, &high);
    EXPECT_EQ(low, 0.0);
    cv::minMaxLoc(output, &low, &high);
    EXPECT_GE(low, 0.0);
    EXPECT_LE(high, 1.0);
}

TEST(UnshaderPipeline, ReconstructionRemovesTheStepsBetweenTilesThatThePredictionHas)
{
    // Four tiles in two batches, each predicted with a bias of its own.
    const std::vector<float> biases{0.0f, 0.12f, 0.06f, -0.08f};
    ZeroWeights weights;
    const cv::Mat input = smoothImage(1024, 1024);
    const int margin = 64;

    CudnnUnshader unshader(2);
    prepare(unshader, weights);
    unshader.setOutputHook(tileBiases(biases));
    cv::Mat prediction(1024, 1024, CV_32FC3), gx(1024, 1024, CV_32FC3), gy(1024, 1024, CV_32FC3);
    expectOk(unshader.run(input, prediction, gx, gy));
    const Steps predicted = stepsOf(prediction, margin);
    EXPECT_GT(predicted.border, 10.0 * predicted.interior)
        << "the prediction alone has its seams: " << predicted.border << " against " << predicted.interior;

    UnshaderPipeline pipeline(2);
    prepare(pipeline, weights);
    pipeline.setOutputHook(tileBiases(biases));
    cv::Mat output;
    expectOk(pipeline.run(input, output));
    const Steps rebuilt = stepsOf(output, margin);
    EXPECT_LE(rebuilt.border, rebuilt.interior)
        << "a seam is left: " << rebuilt.border << " against " << rebuilt.interior;
    EXPECT_LT(rebuilt.interior, predicted.border / 10.0);
}

TEST(UnshaderPipeline, DefaultModelFolderIsInThePerUserDataFolder)
{
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string savedValue = saved != nullptr ? saved : "";
    setenv("XDG_DATA_HOME", "/tmp/data-home", 1);
    EXPECT_EQ(UnshaderPipeline::defaultModelFolder(), "/tmp/data-home/unshader");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(UnshaderPipeline::defaultModelFolder(), std::string(std::getenv("HOME")) + "/.local/share/unshader");
    if (saved != nullptr) {
        setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
    }
}

TEST(CudnnUnshader, PredictsTheInputPlusTheHeadBiasAndItsGradientsTileByTile)
{
    const std::vector<float> bias{0.05f, -0.02f, 0.1f};
    ZeroWeights weights(bias);
    CudnnUnshader unshader(2);
    prepare(unshader, weights);
    // One tile row and two tile columns are processed; the rest stays as it was.
    const cv::Mat input = photo(700, 1200);
    const cv::Scalar untouched = cv::Scalar::all(-9.0);
    cv::Mat prediction(700, 1200, CV_32FC3, untouched);
    cv::Mat gx = prediction.clone(), gy = prediction.clone();
    expectOk(unshader.run(input, prediction, gx, gy));

    const int rows = 512, columns = 1024;
    double worst = 0.0, worstGradient = 0.0;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            for (int c = 0; c < 3; ++c) {
                const float expected = linearToSrgb(srgbToLinear(input.at<cv::Vec3f>(y, x)[c]) + bias[std::size_t(c)]);
                worst = std::max(worst, double(std::abs(prediction.at<cv::Vec3f>(y, x)[c] - expected)));
                const float p = prediction.at<cv::Vec3f>(y, x)[c];
                const bool lastColumn = (x + 1) % CudnnUnshader::tileSize == 0;
                const bool lastRow = (y + 1) % CudnnUnshader::tileSize == 0;
                const float nextX = lastColumn ? 0.0f : prediction.at<cv::Vec3f>(y, x + 1)[c] - p;
                const float nextY = lastRow ? 0.0f : prediction.at<cv::Vec3f>(y + 1, x)[c] - p;
                worstGradient = std::max({worstGradient, double(std::abs(gx.at<cv::Vec3f>(y, x)[c] - nextX)),
                                          double(std::abs(gy.at<cv::Vec3f>(y, x)[c] - nextY))});
            }
        }
    }
    EXPECT_LT(worst, 1e-4);
    EXPECT_EQ(worstGradient, 0.0);
    // Each tile is differenced by itself: nothing crosses the border of the two.
    EXPECT_NE(prediction.at<cv::Vec3f>(100, 512)[0], prediction.at<cv::Vec3f>(100, 511)[0]);
    EXPECT_EQ(gx.at<cv::Vec3f>(100, 511)[0], 0.0f);
    for (const cv::Mat* map : {&prediction, &gx, &gy}) {
        const cv::Mat right = (*map)(cv::Rect(columns, 0, 1200 - columns, 700));
        EXPECT_EQ(cv::norm(right - untouched, cv::NORM_INF), 0.0);
        const cv::Mat bottom = (*map)(cv::Rect(0, rows, 1200, 700 - rows));
        EXPECT_EQ(cv::norm(bottom - untouched, cv::NORM_INF), 0.0);
    }
}

TEST(CudnnUnshader, HoldsItsBuffersOnlyBetweenReserveAndFree)
{
    ZeroWeights weights;
    const std::size_t idle = computeDeviceBytesInUse();
    {
        CudnnUnshader unshader(2);
        EXPECT_EQ(unshader.extraStreamCount(), 4u);
        EXPECT_EQ(unshader.batchDimension(), (dimension{2, 3, 512, 512}));
        expectOk(unshader.freeMemory());

        cv::Mat input(512, 512, CV_32FC3, cv::Scalar::all(0.5));
        cv::Mat p(512, 512, CV_32FC3, cv::Scalar::all(3.0)), gx = p.clone(), gy = p.clone();
        // Neither a run without a network nor one without buffers touches the outputs.
        EXPECT_FALSE(unshader.reserveMemory().isOk());
        EXPECT_FALSE(unshader.run(input, p, gx, gy).isOk());
        expectOk(unshader.buildNetwork(weights.path));
        EXPECT_FALSE(unshader.run(input, p, gx, gy).isOk());
        EXPECT_EQ(cv::norm(p, cv::NORM_INF), 3.0);
        EXPECT_EQ(cv::norm(p, cv::NORM_L1), 3.0 * 3 * 512 * 512);

        expectOk(unshader.reserveMemory());
        const std::size_t reserved = computeDeviceBytesInUse();
        EXPECT_GT(reserved, idle + 2 * 4 * std::size_t(2 * 33817088));
        expectOk(unshader.reserveMemory());
        EXPECT_EQ(computeDeviceBytesInUse(), reserved);
        // Outputs that do not fit the input are refused.
        cv::Mat small(256, 512, CV_32FC3);
        EXPECT_FALSE(unshader.run(input, small, gx, gy).isOk());
        expectOk(unshader.freeMemory());
        EXPECT_EQ(computeDeviceBytesInUse(), idle);
        expectOk(unshader.reserveMemory());
    }
    // Destruction releases what a reservation left.
    EXPECT_EQ(computeDeviceBytesInUse(), idle);
}

TEST(CudnnUnshader, ReportsAMissingWeightsFileAndStaysUsable)
{
    TemporaryFolder folder;
    const std::string missing = folder.file("absent.bin");
    CudnnUnshader unshader(1);
    expectOk(unshader.buildNetwork(missing));
    testing::internal::CaptureStderr();
    const UnshaderStatus status = unshader.loadWeights();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status.kind, UnshaderStatus::weightsFileMissing);
    EXPECT_NE(status.text.find(missing), std::string::npos);
    EXPECT_EQ(errors, "Error! Couldn't find the file: " + missing + "\n");
    expectOk(unshader.freeMemory());
}
