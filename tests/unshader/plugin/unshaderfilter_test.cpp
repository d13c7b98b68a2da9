#include "plugin/PluginHost.h"

#include "core/files/FileUtils.h"
#include "image/core/Surface.h"
#include "renderablebase/Usage.h"

#include <opencv2/core.hpp>

#include <QCoreApplication>

#include <filesystem>

using namespace UnshaderTest;
using Tev::RenderableBase::Results;

namespace {

class UnshaderFilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.entries().globalInitialize);
        ASSERT_TRUE(host.entries().globalInitialize(nullptr));
        filter = host.create();
        ASSERT_TRUE(filter);
        host.log().clear();
    }
    void TearDown() override { filter.reset(); }

    PluginHost host;
    std::unique_ptr<Tev::Filters::FilterBase> filter;
};

} // namespace

// All-zero weights predict the photo itself, so the de-lit photo comes back
// as it went in, at its own size.
TEST_F(UnshaderFilterTest, GivesARealPhotoBackAtItsSizeWithZeroWeights)
{
    ModelFolder model;
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        double largest;
        double mean;
    };
    // One tile comes back unchanged. Tiles are differenced on their own, so
    // the photo's steps across a tile border are rebuilt smoothly; other sizes
    // are stretched to whole tiles and back, which blurs them a little.
    const Case cases[] = {{512, 512, 1e-3, 1e-3}, {1024, 512, 0.5, 1e-3}, {1000, 600, 0.5, 0.02}};
    for (const Case& c : cases) {
        const Tev::RenderableBase::CrucSurfaceSPtr input = photoSurface(c.width, c.height);
        const Results results = filter->compute({{0, input}});
        ASSERT_EQ(results.size(), 1u) << c.width;
        const Tev::RenderableBase::CrucSurfaceSPtr& output = results.at(1000);
        EXPECT_EQ(output->getWidth(), int(c.width));
        EXPECT_EQ(output->getHeight(), int(c.height));
        EXPECT_EQ(output->getCPUSurface().pixelFormat(), Tev::Surfaces::PF_RGB32F);
        EXPECT_EQ(output->getUsage().resolvedName(), QStringLiteral("baseColor"));
        EXPECT_EQ(output->getColorSpace(), input->getColorSpace());
        const cv::Mat expected = floatPixels(*input);
        const cv::Mat actual = floatPixels(*output);
        EXPECT_LT(cv::norm(actual, expected, cv::NORM_INF), c.largest) << c.width;
        const double mean = cv::norm(actual, expected, cv::NORM_L1) / double(actual.total() * 3);
        EXPECT_LT(mean, c.mean) << c.width;
        RecordProperty("mean" + std::to_string(c.width), std::to_string(mean));
    }
    EXPECT_TRUE(host.log().messages().empty());
}

TEST_F(UnshaderFilterTest, TakesInputsOfItsUsageInAnyCaseAndOnlyTheFirstResult)
{
    ModelFolder model;
    const Results results = filter->compute({{0, photoSurface(512, 512, "BASECOLOR")},
                                             {1, photoSurface(512, 512, "normal")},
                                             {2, photoSurface(512, 512, "basecolor")}});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.count(1000), 1u);
}

TEST_F(UnshaderFilterTest, WarnsOfALuminanceInputAndGoesOnWithTheNext)
{
    ModelFolder model;
    Results results = filter->compute({{0, luminanceSurface(512, 512)}});
    EXPECT_TRUE(results.empty());
    ASSERT_EQ(host.log().lines().size(), 1u);
    EXPECT_EQ(host.log().lines()[0].message, "The filter cannot handle Luminance only textures.");
    EXPECT_EQ(host.log().lines()[0].severity, Tev::Logger::Warning);
}

TEST_F(UnshaderFilterTest, NamesBothFoldersWhenNoWeightsAreFound)
{
    ModelFolder model(false);
    const Results results = filter->compute({{0, photoSurface(512, 512)}});
    EXPECT_TRUE(results.empty());
    const std::vector<std::string> messages = host.log().messages();
    ASSERT_EQ(messages.size(), 1u);
    const std::string applicationFolder = QCoreApplication::applicationDirPath().toStdString() +
                                          "/Resources/assets/MachineLearning/Unshader/data/parameters/";
    EXPECT_EQ(messages[0], "Can not find Unshader Model from folders \"" + applicationFolder + "\" or \"" +
                               model.root() + "/parameters/\"");
    // Every later render finds them missing the same way: the log has it once.
    EXPECT_TRUE(filter->compute({{0, photoSurface(512, 512)}}).empty());
    EXPECT_TRUE(filter->compute({{0, photoSurface(512, 512)}}).empty());
    EXPECT_EQ(host.log().messages().size(), 1u);
    // Weights found begin the record again: gone once more, they are told again.
    std::filesystem::create_directories(model.root() + "/parameters");
    writeSparseFile(model.root() + "/parameters/data", weightsFileBytes);
    EXPECT_EQ(filter->compute({{0, photoSurface(512, 512)}}).size(), 1u);
    std::filesystem::remove(model.root() + "/parameters/data");
    EXPECT_TRUE(filter->compute({{0, photoSurface(512, 512)}}).empty());
    EXPECT_EQ(host.log().messages(), (std::vector<std::string>{messages[0], messages[0]}));
    // The failure destroyed the context; the next computation makes a new one.
    ModelFolder weights;
    EXPECT_EQ(filter->compute({{0, photoSurface(512, 512)}}).size(), 1u);
}

// The host's assets folder, its "--assets" option included, is where the
// weights are looked for first.
TEST_F(UnshaderFilterTest, FindsTheWeightsInTheAssetsFolderTheHostPublished)
{
    ModelFolder model(false);
    TemporaryFolder assets;
    const QString published = QString::fromStdString(assets.file("assets"));
    struct Publication {
        explicit Publication(const QString& path) { Tev::CrucBase::publishApplicationAssetsPath(path); }
        ~Publication() { Tev::CrucBase::publishApplicationAssetsPath(QString()); }
    } publication(published);

    EXPECT_TRUE(filter->compute({{0, photoSurface(512, 512)}}).empty());
    const std::vector<std::string> messages = host.log().messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Can not find Unshader Model from folders \"" + published.toStdString() +
                               "/MachineLearning/Unshader/data/parameters/\" or \"" + model.root() +
                               "/parameters/\"");

    const std::string folder = assets.file("assets/MachineLearning/Unshader/data/parameters");
    std::filesystem::create_directories(folder);
    writeSparseFile(folder + "/data", weightsFileBytes);
    host.log().clear();
    EXPECT_EQ(filter->compute({{0, photoSurface(512, 512)}}).size(), 1u);
    EXPECT_TRUE(host.log().messages().empty());
}

TEST_F(UnshaderFilterTest, NoInputOfItsUsageGivesNoResult)
{
    ModelFolder model;
    EXPECT_TRUE(filter->compute({{0, photoSurface(512, 512, "normal")}}).empty());
    EXPECT_TRUE(host.log().messages().empty());
}
