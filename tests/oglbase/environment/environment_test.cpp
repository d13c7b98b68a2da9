// Environments of real Radiance panoramas written through FreeImage into a
// temporary data folder: the irradiance matrices against a NumPy reference,
// the shadow light rays of a single bright pixel, the highest mip level, the
// texture on a real context (llvmpipe), the cache and its previews, the
// loading errors, and damaged files that must fail cleanly.
#include "oglbase/environment/Environment.h"
#include "oglbase/environment/EnvironmentLighting.h"

#include "support/QtGlContext.h"

#include "core/Exception.h"
#include "image/codecs/SurfaceCodecManager.h"
#include "image/codecs/SurfacesIOService.h"

#include <FreeImage.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace {

using Tev::OGLBase::Environment;
using ParameterError = Tev::Exception::Exception<1, Tev::Exception::ParameterException>;

constexpr double Pi = 3.14159265358979323846;

struct Rgb {
    float r, g, b;
};

// Writes a Radiance file through FreeImage; `pixel(x, y)` with y from the top.
bool writeHdr(const QString& path, int width, int height, const std::function<Rgb(int, int)>& pixel)
{
    // 96 bits per pixel are three 32-bit floats.
    FIBITMAP* bitmap = FreeImage_AllocateT(FIT_RGBF, width, height, 96);
    if (!bitmap)
        return false;
    for (int y = 0; y < height; ++y) {
        // FreeImage counts scan lines from the bottom, so row 0 of the panorama goes to line
        // height - 1.
        auto* line = reinterpret_cast<FIRGBF*>(FreeImage_GetScanLine(bitmap, height - 1 - y));
        for (int x = 0; x < width; ++x) {
            const Rgb value = pixel(x, y);
            line[x].red = value.r;
            line[x].green = value.g;
            line[x].blue = value.b;
        }
    }
    // The outcome is kept first so that the bitmap is freed whether or not saving worked.
    const bool saved = FreeImage_Save(FIF_HDR, bitmap, QFile::encodeName(path).constData(), 0) != FALSE;
    FreeImage_Unload(bitmap);
    return saved;
}

// The panorama of irradiance_reference.py; every value is exact in RGBE.
Rgb referencePixel(int x, int y)
{
    // The channels follow different patterns in x and y, so a swapped channel or a flipped axis
    // changes the matrices. Pixel (1, 2) has red 12/16 * 3 = 2.25, green 1/16 and blue 3/16. The
    // formula must stay equal to the one in the script, or the stored matrices no longer apply.
    return {float(((5 * x + 3 * y) % 16 + 1) / 16.0 * (1 + y % 3)), float(((3 * x + 7 * y) % 16) / 16.0),
            float(((x + y) % 8) / 16.0)};
}

// Gives each test a fresh folder for its panoramas and a fresh data home for the preview cache.
// FreeImage and the image codecs are set up once for the whole suite.
class EnvironmentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        FreeImage_Initialise(FALSE);
        // The codec manager is shared by the process, so registration is skipped when formats are
        // already there.
        if (Tev::Image::Codec::SurfaceCodecManager::instance().readableFormats().isEmpty())
            Tev::SurfacesUtils::registerImageCodecs();
    }
    static void TearDownTestSuite() { FreeImage_DeInitialise(); }

    void SetUp() override
    {
        ASSERT_TRUE(m_files.isValid());
        ASSERT_TRUE(m_data.isValid());
        // An unset variable and an empty one both read as an empty byte array, so whether it was
        // set is stored separately and decides how TearDown restores it.
        m_hadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        m_previousDataHome = qgetenv("XDG_DATA_HOME");
        // Must happen before a test loads a panorama, so that previews land in the temporary
        // folder and not in the user's data.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
    }
    void TearDown() override
    {
        if (m_hadDataHome)
            qputenv("XDG_DATA_HOME", m_previousDataHome);
        else
            qunsetenv("XDG_DATA_HOME");
    }

    QString file(const QString& name) const { return m_files.filePath(name); }

    // Every test makes its own file names: environments are cached per path
    // for the whole process.
    QString brightPixelPanorama(const QString& name, int width, int height, int brightX, int brightY)
    {
        const QString path = file(name);
        // A fatal assertion is not possible in a function that returns a value, so a failed write
        // is only recorded here. The light 4, 2, 1 differs per channel, which lets a readback
        // reveal swapped channels.
        EXPECT_TRUE(writeHdr(path, width, height, [=](int x, int y) {
            return (x == brightX && y == brightY) ? Rgb{4.0f, 2.0f, 1.0f} : Rgb{0.0f, 0.0f, 0.0f};
        }));
        return path;
    }

    QTemporaryDir m_files;
    QTemporaryDir m_data;
    bool m_hadDataHome = false;
    QByteArray m_previousDataHome;
};

TEST_F(EnvironmentTest, IrradianceMatricesEqualTheNumPyReference)
{
    QFile referenceFile(QStringLiteral(TEV_TEST_DATA_DIR "/oglbase/environment/irradiance_reference.json"));
    ASSERT_TRUE(referenceFile.open(QIODevice::ReadOnly));
    const QJsonObject reference = QJsonDocument::fromJson(referenceFile.readAll()).object();
    const int width = reference.value("width").toInt();
    const int height = reference.value("height").toInt();
    const QString path = file("reference.hdr");
    ASSERT_TRUE(writeHdr(path, width, height, referencePixel));

    const auto environment = Environment::get(path);
    const QJsonArray matrices = reference.value("matrices").toArray();
    ASSERT_EQ(matrices.size(), 3);
    double largest = 0;
    for (int channel = 0; channel < 3; ++channel) {
        // One matrix per colour channel, in the order red, green, blue.
        const QMatrix4x4& matrix = environment->irradianceMatrices()[size_t(channel)];
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column) {
                // Qt returns 0 for a missing JSON entry, so a reference of the wrong shape would
                // compare as zeros; the largest value is tracked to rule that out.
                const double expected = matrices[channel].toArray()[row].toArray()[column].toDouble();
                largest = std::max(largest, std::abs(expected));
                EXPECT_NEAR(matrix(row, column), expected, 1e-4)
                    << "channel " << channel << " at " << row << "," << column;
            }
    }
    // The reference is not trivially small.
    EXPECT_GT(largest, 0.1);
}

TEST_F(EnvironmentTest, OneBrightPixelGivesOneRayDrawnEveryTime)
{
    const int width = 64, height = 32, brightX = 40, brightY = 10;
    const auto environment = Environment::get(brightPixelPanorama("bright.hdr", width, height, brightX, brightY));
    const QList<QVector4D>& rays = environment->shadowLightRays();
    // Only one pixel gives light, so there is one direction to draw, and the list holds it once
    // instead of repeating it.
    ASSERT_EQ(rays.size(), 1);
    EXPECT_EQ(rays[0].w(), 2560.0f);
    // y is the vertical axis; theta and phi are taken at the pixel centre.
    const double theta = (brightY + 0.5) * Pi / height;
    // Half a pixel is added to reach the centre: column 40 of 64 gives 40.5 * 2 * Pi / 64, about
    // 3.976, and row 10 of 32 gives a theta of about 1.031.
    const double phi = (brightX + 0.5) * 2 * Pi / width;
    EXPECT_NEAR(rays[0].x(), std::sin(theta) * std::cos(phi), 1e-6);
    EXPECT_NEAR(rays[0].y(), std::cos(theta), 1e-6);
    EXPECT_NEAR(rays[0].z(), std::sin(theta) * std::sin(phi), 1e-6);
}

TEST_F(EnvironmentTest, TheTopRowLightsNoIrradianceButIsStillDrawn)
{
    const QString path = file("toprow.hdr");
    ASSERT_TRUE(writeHdr(path, 32, 16, [](int, int y) { return y == 0 ? Rgb{2, 2, 2} : Rgb{0, 0, 0}; }));
    const auto environment = Environment::get(path);
    // The zeros are exact, so the top row must enter the irradiance sum with no weight at all.
    for (const QMatrix4x4& matrix : environment->irradianceMatrices())
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(matrix.constData()[i], 0.0f);
    // An empty list would let the loop below pass without checking anything. Rays take the centre
    // of the row, theta = 0.5 * Pi / 16, or about 0.098, so y is about 0.995.
    ASSERT_FALSE(environment->shadowLightRays().isEmpty());
    for (const QVector4D& ray : environment->shadowLightRays())
        EXPECT_NEAR(ray.y(), std::cos(0.5 * Pi / 16), 1e-6);
}

TEST_F(EnvironmentTest, RaysAreRepeatableAndInterleavedByQuarterOfTheRanking)
{
    const QString path = file("noisy.hdr");
    // The standard fixes the output of this generator, so the seed gives the same picture on every
    // platform.
    std::mt19937 random(7);
    std::vector<Rgb> pixels(64 * 32);
    for (Rgb& pixel : pixels) {
        // Steps of 1/16 from 0 to 63/16; a pixel may be fully black.
        const float v = float(random() % 64) / 16.0f;
        pixel = {v, v / 2, v / 4};
    }
    ASSERT_TRUE(writeHdr(path, 64, 32, [&](int x, int y) { return pixels[size_t(y) * 64 + size_t(x)]; }));
    const auto surface = Tev::OGLBase::loadHDRSurfaceFromPath(path, false);
    const QList<QVector4D> rays = Tev::OGLBase::computeShadowLightRays(*surface, 256);
    // A second call on the same surface must give the same rays in the same order, so no random
    // state may carry over between calls.
    EXPECT_EQ(rays, Tev::OGLBase::computeShadowLightRays(*surface, 256));
    EXPECT_EQ(rays.size(), 256);

    // Entry m of each quarter of the ranking sits in group m: the first ray
    // of every group outranks the first ray of the next group.
    auto rankOf = [&](const QVector4D& ray) {
        // Turns a direction back into the pixel it came from, the inverse of the pixel-centre
        // formulas: theta = 10.5 * Pi / 32 gives 10.5 - 0.5 = row 10.
        const double theta = std::acos(double(ray.y()));
        double phi = std::atan2(double(ray.z()), double(ray.x()));
        // atan2 returns negative angles for half of the circle, while columns count from 0 to 2 *
        // Pi.
        if (phi < 0)
            phi += 2 * Pi;
        // Rounding to the nearest integer absorbs the float error of the ray, where truncation
        // could land one row lower.
        const int y = int(std::lround(theta * 32 / Pi - 0.5));
        const int x = int(std::lround(phi * 64 / (2 * Pi) - 0.5));
        const Rgb& p = pixels[size_t(y) * 64 + size_t(x)];
        // Multiplies the ray's weight by the pixel's channel sum and the sine of its row, giving
        // the value by which the rays are ranked.
        return double(ray.w()) * double(p.r + p.g + p.b) * std::sin((y + 0.5) * Pi / 32);
    };
    // 256 rays make 64 groups of four. Entry 64 * q + m of the ranking is at index 4 * m + q, so
    // group 1 holds entries 1, 65, 129 and 193. Stepping by four within one quarter must therefore
    // never go up, with a small relative slack for float rounding.
    for (int group = 0; group + 1 < rays.size() / 4; ++group)
        for (int q = 0; q < 4; ++q)
            EXPECT_GE(rankOf(rays[group * 4 + q]) * (1 + 1e-5), rankOf(rays[(group + 1) * 4 + q]))
                << "group " << group << " quarter " << q;
}

TEST_F(EnvironmentTest, MaxLodIsTheCeilingOfTheLog2OfTheLargerSide)
{
    struct Case {
        uint32_t width, height;
        int32_t maxLod;
    };
    // Exact powers of two keep their logarithm, 2048 giving 11, and one pixel more moves up a
    // level: 256 gives 8 and 257 gives 9. The last case has the height as its larger side.
    for (const Case& c : {Case{2048, 1024, 11}, Case{3000, 1500, 12}, Case{1, 1, 0}, Case{256, 128, 8},
                          Case{257, 128, 9}, Case{100, 4096, 12}})
        EXPECT_EQ(Tev::OGLBase::computeMaxLod(c.width, c.height), c.maxLod) << c.width << "x" << c.height;

    const QString path = file("wide.hdr");
    ASSERT_TRUE(writeHdr(path, 3000, 1500, [](int, int) { return Rgb{0.5f, 0.5f, 0.5f}; }));
    EXPECT_EQ(Environment::get(path)->maxLod(), 12);
}

TEST_F(EnvironmentTest, ASecondRequestReturnsTheSameEnvironmentTextureAndPreview)
{
    Tev::Test::QtGlContext context;
    ASSERT_EQ(context.error(), "");
    QOpenGLFunctions_3_3_Core* gl = context.gl();

    // The name has two dots on purpose: the preview keeps only the part before the first one.
    const QString path = brightPixelPanorama("cached.sky.hdr", 64, 32, 5, 3);
    const auto first = Environment::get(path);
    const QString preview = Tev::OGLBase::environmentPreviewPath(path);
    EXPECT_TRUE(preview.endsWith("/environmentsCache/cached.png")) << preview.toStdString();
    const QImage previewImage(preview);
    ASSERT_FALSE(previewImage.isNull());
    // The preview height is fixed at 280 and the width follows the 2:1 shape of the panorama, 280
    // * 64 / 32 = 560.
    EXPECT_EQ(previewImage.height(), 280);
    EXPECT_EQ(previewImage.width(), 560);

    // With the file gone, a second load would write it again, so its absence afterwards shows that
    // the request was answered from the cache.
    ASSERT_TRUE(QFile::remove(preview));
    const auto second = Environment::get(path);
    EXPECT_EQ(first, second);
    EXPECT_FALSE(QFileInfo::exists(preview)) << "the preview is written once";

    // The provider is a callable, and it is run here while the test's context exists to hold the
    // texture.
    const unsigned texture = first->textureProvider()();
    ASSERT_NE(texture, 0u);
    EXPECT_EQ(second->textureProvider()(), texture);

    gl->glBindTexture(GL_TEXTURE_2D, texture);
    GLint internalFormat = 0, width = 0, minFilter = 0, wrap = 0;
    gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
    gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    gl->glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    gl->glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap);
    EXPECT_EQ(internalFormat, GL_R11F_G11F_B10F);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(wrap, GL_REPEAT);
    GLint lastLevelWidth = 0;
    // 64 halved six times is 1, so level 6 exists only if the mip chain is complete.
    gl->glGetTexLevelParameteriv(GL_TEXTURE_2D, 6, GL_TEXTURE_WIDTH, &lastLevelWidth);
    EXPECT_EQ(lastLevelWidth, 1) << "a full mip chain";

    // Rows arrive top-down: the bright pixel is where the file has it.
    std::vector<float> pixels(64 * 32 * 4);
    gl->glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, pixels.data());
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    // Four floats per texel put column 5 of row 3 at (3 * 64 + 5) * 4 = 788.
    const size_t bright = (size_t(3) * 64 + 5) * 4;
    // Powers of two are exact in the packed 11-bit and 10-bit floats, so the texture format loses
    // nothing here.
    EXPECT_FLOAT_EQ(pixels[bright], 4.0f);
    EXPECT_FLOAT_EQ(pixels[bright + 1], 2.0f);
    EXPECT_FLOAT_EQ(pixels[bright + 2], 1.0f);
    EXPECT_EQ(pixels[0], 0.0f);
}

TEST_F(EnvironmentTest, TheBuiltInPanoramaLoadsWithoutPreview)
{
    const auto environment = Environment::get(QString::fromLatin1(Tev::OGLBase::BuiltInPanoramaPath));
    // A level of 8 means a larger side between 129 and 256 pixels.
    EXPECT_EQ(environment->maxLod(), 8);
    EXPECT_EQ(environment->shadowLightRays().size(), 256);
    // The sky is brighter above than below: positive z-gradient of irradiance.
    EXPECT_GT(environment->irradianceMatrices()[2](2, 3), 0.0f);
    // The folder may be absent or empty. The data home is new for each test, so previews written
    // by other tests cannot appear in it.
    EXPECT_FALSE(QDir(Tev::OGLBase::environmentsCacheFolder()).exists()
                 && !QDir(Tev::OGLBase::environmentsCacheFolder()).isEmpty());
}

TEST_F(EnvironmentTest, LoadingErrorsAreParameterExceptionsAndCacheNothing)
{
    // Returns the text of a parameter exception, or "no error" when loading succeeds. Any other
    // exception type passes through and fails the test.
    auto messageOf = [](const QString& path) -> std::string {
        try {
            Environment::get(path);
        } catch (const ParameterError& error) {
            return error.what();
        }
        return "no error";
    };

    const QString missing = file("missing.hdr");
    const std::string expectedMissing =
        "loadHDRSurfaceFromPath(): Input image doesn't exists: " + missing.toStdString() + ".";
    EXPECT_EQ(messageOf(missing), expectedMissing);
    // The file is created at the very path that failed, so a remembered failure would show up
    // here. The larger side of 4 gives level 2.
    ASSERT_TRUE(writeHdr(missing, 4, 2, [](int, int) { return Rgb{1, 1, 1}; }));
    EXPECT_EQ(Environment::get(missing)->maxLod(), 2) << "a failed path is not cached";

    const QString garbage = file("garbage.hdr");
    {
        QFile out(garbage);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The text starts with the Radiance signature but no valid header follows, so recognising
        // the format is not enough to accept the file.
        out.write("#?RADIANCE\nthis is no picture");
    }
    EXPECT_EQ(messageOf(garbage), "loadHDRSurfaceFromPath(): Input image is invalid: " + garbage.toStdString() + ".");

    const QString eightBit = file("eight.png");
    QImage image(8, 4, QImage::Format_RGB888);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(eightBit));
    // The limit is on bits per channel and not per pixel: this picture has 24 bits per pixel and
    // is reported as 8.
    EXPECT_EQ(messageOf(eightBit),
              "loadHDRSurfaceFromPath(): Input image bit per pixel is invalid. Waiting 32 bits per channel, got 8.");

    const QString sixteenBit = file("sixteen.png");
    // Four channels of 16 bits make 64 bits per pixel, which a test of the pixel size alone could
    // let through.
    QImage deep(8, 4, QImage::Format_RGBX64);
    deep.fill(Qt::green);
    ASSERT_TRUE(deep.save(sixteenBit));
    EXPECT_EQ(messageOf(sixteenBit),
              "loadHDRSurfaceFromPath(): Input image bit per pixel is invalid. Waiting 32 bits per channel, got 16.");
}

TEST_F(EnvironmentTest, GreyFloatPanoramasLightAsGrey)
{
    const QString path = file("grey.tif");
    // One 32-bit float per pixel, with no colour channels in the file.
    FIBITMAP* bitmap = FreeImage_AllocateT(FIT_FLOAT, 16, 8, 32);
    ASSERT_NE(bitmap, nullptr);
    for (int y = 0; y < 8; ++y) {
        // Scan lines need no flipping because each pixel has the same value.
        auto* line = reinterpret_cast<float*>(FreeImage_GetScanLine(bitmap, y));
        for (int x = 0; x < 16; ++x)
            line[x] = 0.75f;
    }
    ASSERT_TRUE(FreeImage_Save(FIF_TIFF, bitmap, QFile::encodeName(path).constData(), 0));
    FreeImage_Unload(bitmap);

    const auto surface = Tev::OGLBase::loadHDRSurfaceFromPath(path, false);
    // The loader widens the single channel to four floats and repeats the grey in red, green and
    // blue. 0.75 is exact in binary, so plain equality holds.
    ASSERT_EQ(surface->pixelFormat(), uint32_t(Tev::Surfaces::PF_RGBA32F));
    const auto* pixel = reinterpret_cast<const float*>(surface->row(0));
    EXPECT_EQ(pixel[0], 0.75f);
    EXPECT_EQ(pixel[1], 0.75f);
    EXPECT_EQ(pixel[2], 0.75f);
}

// Damages copies of the built-in panorama 300 times. Each copy must either load into a usable
// environment or be refused with a parameter exception; another exception type would escape and
// fail the test.
TEST_F(EnvironmentTest, DamagedPanoramasFailCleanly)
{
    QFile builtIn(QString::fromLatin1(Tev::OGLBase::BuiltInPanoramaPath));
    // The resource is registered by the first load.
    Tev::OGLBase::loadHDRSurfaceFromPath(QString::fromLatin1(Tev::OGLBase::BuiltInPanoramaPath), false);
    // Opening has to wait for the load above; creating the QFile earlier only stored its name.
    ASSERT_TRUE(builtIn.open(QIODevice::ReadOnly));
    const QByteArray original = builtIn.readAll();
    // The size guards the arithmetic below: the modulo needs a nonzero size, and the header
    // positions 0 to 79 must lie inside the data.
    ASSERT_GT(original.size(), 1000);

    // The fixed seed makes each round's damage the same on every run, so a failing round can be
    // repeated.
    std::mt19937 random(11);
    int loaded = 0, refused = 0;
    for (int i = 0; i < 300; ++i) {
        QByteArray damaged = original;
        // Rounds rotate through three kinds of damage, 100 of each: cut short, possibly to
        // nothing; bytes changed in the first 80; bytes changed anywhere.
        if (i % 3 == 0) {
            damaged.truncate(int(random() % uint32_t(original.size())));
        } else {
            // One to sixteen bytes are overwritten. A new byte may equal the old one or hit
            // harmless pixel data, so some of these files still load.
            const int flips = 1 + int(random() % 16);
            for (int f = 0; f < flips; ++f) {
                // Damage the header often: it steers the decoder.
                const int at = (i % 3 == 1) ? int(random() % 80) : int(random() % uint32_t(damaged.size()));
                damaged[at] = char(random());
            }
        }
        // Each round needs its own name, since a path that loaded once would be answered from the
        // cache.
        const QString path = file(QStringLiteral("damaged%1.hdr").arg(i));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(damaged);
        // Closing flushes the data; without it the loader could read an incomplete file.
        out.close();
        try {
            const auto environment = Environment::get(path);
            EXPECT_GT(environment->maxLod(), 0);
            ++loaded;
        } catch (const ParameterError&) {
            ++refused;
        }
    }
    EXPECT_EQ(loaded + refused, 300);
    // If nothing were refused, the damage would not be reaching the loader's checks.
    EXPECT_GT(refused, 0);
}

} // namespace
