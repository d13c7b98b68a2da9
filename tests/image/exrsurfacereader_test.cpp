// EXR files written by another tool (oiiotool) at test time, read through the
// codec manager as a photograph is, and compared with that tool's own reading
// of the same file (`oiiotool --dumpdata`).
#include "image/codecs/decoders/exr/ExrSurfaceReader.h"
#include "image/codecs/freeimage/FreeimageSurfaceCodecFactory.h"
#include "image/codecs/SurfaceCodec.h"
#include "image/codecs/SurfaceCodecManager.h"

#include "CodecTestSupport.h"
#include "DamagedFileSupport.h"
#include "support/Control.h"

#include <gtest/gtest.h>

#include <ImfChannelList.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

using namespace Tev::Image::Codec;
using namespace Tev::Surfaces;
using Tev::Image::Plugins::chooseExrChannels;
using Tev::Image::Plugins::ExrChannelChoice;
using Tev::Image::Plugins::FreeimageSurfaceCodecFactory;

namespace {

QString runOiiotool(const QStringList& arguments)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral("oiiotool"), arguments);
    if (!tool.waitForFinished(120000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return QStringLiteral("FAILED: ") + QString::fromLocal8Bit(tool.readAll());
    return QString::fromLocal8Bit(tool.readAll());
}

// The other tool's reading: pixel (x, y) of the data window's coordinates to
// its channels' values.
using Reading = std::map<std::pair<int, int>, std::vector<double>>;

Reading readingOf(const QString& path)
{
    Reading reading;
    const QString dump = runOiiotool({QStringLiteral("--dumpdata"), path});
    // Integer samples are followed by their values as fractions of the
    // type's range, in parentheses, which are what it reads as floats.
    static const QRegularExpression line(
        QStringLiteral("Pixel \\((-?\\d+), (-?\\d+)\\):((?: [-+0-9.eE]+)+)(?: \\(([-+0-9.eE ]+)\\))?"));
    auto match = line.globalMatch(dump);
    while (match.hasNext()) {
        const QRegularExpressionMatch m = match.next();
        std::vector<double> values;
        const QString floats = m.captured(4).isEmpty() ? m.captured(3) : m.captured(4);
        for (const QString& value : floats.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            values.push_back(value.toDouble());
        reading[{m.captured(1).toInt(), m.captured(2).toInt()}] = values;
    }
    return reading;
}

class ExrReading : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        manager.registerFactory(SurfaceCodecFactorySPtr(new FreeimageSurfaceCodecFactory));
    }
    QString path(const QString& name) const { return folder.filePath(name); }

    QTemporaryDir folder;
    SurfaceCodecManager manager;
};

// Each file is what the other tool reads: the pixels of its data window,
// wherever that lies and whatever size the display window has, its channels
// taken by name as colour, grey or alpha.
TEST_F(ExrReading, ReadsTheDataWindowAndChannelsTheOtherToolReads)
{
    const QString gradient = QStringLiteral("fill:topleft=0.3,0.9,0.1,1:topright=1,0.5,0.2,0.6:"
                                            "bottomleft=0.6,0.3,1,0.2:bottomright=0.4,1,0.7,0.8");
    struct Case {
        const char* name;
        QStringList make; // after the pattern of the given channel count
        int channels;
        uint32_t format;
        // The other tool's channel for red, green, blue and alpha; -1 reads
        // 0 for a colour and 1 for alpha.
        int roles[4];
    };
    const QStringList half{QStringLiteral("-d"), QStringLiteral("half")};
    const Case cases[] = {
        // The file of the crash: a data window starting a line above the
        // display window's top.
        {"above_the_top.exr", QStringList{"--origin", "+0-1"} + half, 3, PF_RGBA32F, {0, 1, 2, -1}},
        {"left_of_the_left.exr", QStringList{"--origin", "-1+0"} + half, 3, PF_RGBA32F, {0, 1, 2, -1}},
        {"larger_than_the_display.exr", QStringList{"--origin", "-2-3", "--fullsize", "2x2+0+0"} + half, 3,
         PF_RGBA32F, {0, 1, 2, -1}},
        {"inside_the_display.exr", QStringList{"--origin", "+3+2", "--fullsize", "16x16+0+0"} + half, 4, PF_RGBA32F,
         {0, 1, 2, 3}},
        {"tiled_below_the_top.exr", QStringList{"--origin", "+5-7", "--tile", "2", "2"} + half, 3, PF_RGBA32F,
         {0, 1, 2, -1}},
        {"only_red.exr", QStringList{"--chnames", "R"} + half, 1, PF_LUM32F, {0, -1, -1, -1}},
        {"only_green.exr", QStringList{"--chnames", "G", "-d", "float"}, 1, PF_LUM32F, {0, -1, -1, -1}},
        {"only_alpha.exr", QStringList{"--chnames", "A"} + half, 1, PF_LUM32F, {0, -1, -1, -1}},
        {"only_height.exr", QStringList{"--chnames", "height", "-d", "float"}, 1, PF_LUM32F, {0, -1, -1, -1}},
        {"red_and_green.exr", QStringList{"--chnames", "R,G"} + half, 2, PF_RGBA32F, {0, 1, -1, -1}},
        {"red_and_alpha.exr", QStringList{"--chnames", "R,A"} + half, 2, PF_RGBA32F, {0, 0, 0, 1}},
        {"other_names.exr", QStringList{"--chnames", "u,v"} + half, 2, PF_RGBA32F, {0, 1, -1, -1}},
        {"unsigned.exr", QStringList{"-d", "uint32"}, 3, PF_RGBA32F, {0, 1, 2, -1}},
        {"layer.exr", QStringList{"--chnames", "diffuse.R,diffuse.G,diffuse.B"} + half, 3, PF_RGBA32F,
         {0, 1, 2, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString::fromLatin1(c.name));
        const QString made = runOiiotool(QStringList{QStringLiteral("--pattern"), gradient, QStringLiteral("5x4"),
                                                     QString::number(c.channels)}
                                         + c.make + QStringList{QStringLiteral("-o"), file});
        ASSERT_FALSE(made.startsWith(QLatin1String("FAILED"))) << made.toStdString();
        const Reading reading = readingOf(file);
        ASSERT_EQ(reading.size(), 20u);
        QString error;
        const SurfaceSPtr surface = manager.load(file, &error);
        ASSERT_TRUE(surface) << error.toStdString();
        ASSERT_EQ(surface->width(), 5u);
        ASSERT_EQ(surface->height(), 4u);
        ASSERT_EQ(surface->pixelFormat(), c.format);
        EXPECT_EQ(surface->colorSpace(), uint32_t(CS_LINEAR));
        const int origin[2] = {reading.begin()->first.first, reading.begin()->first.second};
        const uint32_t channels = channelCount(c.format);
        int differing = 0;
        for (const auto& [at, values] : reading) {
            const auto* pixel = reinterpret_cast<const float*>(surface->row(uint32_t(at.second - origin[1])))
                + channels * uint32_t(at.first - origin[0]);
            for (uint32_t k = 0; k < channels; ++k) {
                const double expected = c.roles[k] >= 0 ? values.at(size_t(c.roles[k])) : k == 3 ? 1.0 : 0.0;
                if (std::abs(pixel[k] - expected) > 1e-6 * std::max(1.0, std::abs(expected)) && ++differing <= 3)
                    ADD_FAILURE() << "pixel (" << at.first << ", " << at.second << ") channel " << k << ": "
                                  << pixel[k] << " where the other tool reads " << expected;
            }
        }
        EXPECT_EQ(differing, 0);
    }
}

// The program's own export with one luminance and two chroma channels (the
// chroma of every 2 x 2 pixels) reads back as the colour it was made of.
TEST_F(ExrReading, LuminanceAndChromaReadAsColour)
{
    Tev::Test::FreeImageSession session;
    const QString file = path(QStringLiteral("chroma.exr"));
    const auto colour = [](int x, int y) {
        return std::array<float, 3>{0.2f + 0.01f * float(x), 0.4f, 0.6f - 0.01f * float(y)};
    };
    ASSERT_TRUE(Tev::Test::writeFixture(file, FIF_EXR, FIT_RGBF, 8, 6, 96, [&](uint8_t* p, int x, int y) {
        const std::array<float, 3> v = colour(x, y);
        std::memcpy(p, v.data(), sizeof(float) * 3);
    }, EXR_LC));
    ASSERT_TRUE(runOiiotool({QStringLiteral("--info"), QStringLiteral("-v"), file}).contains(QLatin1String("RY")));
    QString error;
    const SurfaceSPtr surface = manager.load(file, &error);
    ASSERT_TRUE(surface) << error.toStdString();
    ASSERT_EQ(surface->pixelFormat(), uint32_t(PF_RGBA32F));
    ASSERT_EQ(surface->width(), 8u);
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            const auto* pixel = reinterpret_cast<const float*>(surface->row(y)) + 4 * x;
            const std::array<float, 3> v = colour(int(x), int(y));
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(pixel[k], v[size_t(k)], 0.02) << x << ", " << y << " channel " << k;
            EXPECT_EQ(pixel[3], 1.0f);
        }
}

// A file of several parts, as renders store their passes: the first part is
// the photograph.
TEST_F(ExrReading, TheFirstPartOfSeveralIsRead)
{
    const QString file = path(QStringLiteral("parts.exr"));
    const QString made = runOiiotool({QStringLiteral("--pattern"), QStringLiteral("constant:color=0.2,0.4,0.6"),
                                      QStringLiteral("3x2"), QStringLiteral("3"), QStringLiteral("-d"),
                                      QStringLiteral("half"), QStringLiteral("--pattern"),
                                      QStringLiteral("constant:color=0.7"), QStringLiteral("3x2"), QStringLiteral("1"),
                                      QStringLiteral("--chnames"), QStringLiteral("Z"), QStringLiteral("-d"),
                                      QStringLiteral("float"), QStringLiteral("--siappend"), QStringLiteral("-o"), file});
    ASSERT_FALSE(made.startsWith(QLatin1String("FAILED"))) << made.toStdString();
    QString error;
    const SurfaceSPtr surface = manager.load(file, &error);
    ASSERT_TRUE(surface) << error.toStdString();
    ASSERT_EQ(surface->pixelFormat(), uint32_t(PF_RGBA32F));
    const auto* pixel = reinterpret_cast<const float*>(surface->row(1)) + 4 * 2;
    EXPECT_NEAR(pixel[0], 0.2f, 1e-3);
    EXPECT_NEAR(pixel[1], 0.4f, 1e-3);
    EXPECT_NEAR(pixel[2], 0.6f, 1e-3);
    EXPECT_EQ(pixel[3], 1.0f);
}

// Files that hold what no photograph's reader can take say so.
TEST_F(ExrReading, RefusesWhatItCannotReadWithTheReason)
{
    const QString file = path(QStringLiteral("subsampled.exr"));
    const QString made = runOiiotool({QStringLiteral("--pattern"), QStringLiteral("constant:color=0.5"),
                                      QStringLiteral("4x4"), QStringLiteral("1"), QStringLiteral("--chnames"),
                                      QStringLiteral("R"), QStringLiteral("-d"), QStringLiteral("half"),
                                      QStringLiteral("-o"), file});
    ASSERT_FALSE(made.startsWith(QLatin1String("FAILED"))) << made.toStdString();
    QByteArray bytes = Tev::Test::fileBytes(file);
    // The channel list's one entry: "R\0", type, linear and reserved, then
    // its sampling of 1 x 1, made 2 x 2.
    const int list = bytes.indexOf(QByteArray("channels\0chlist\0", 16));
    ASSERT_GT(list, 0);
    const int sampling = list + 16 + 4 + 2 + 4 + 4;
    for (int k : {0, 4})
        bytes[sampling + k] = 2;
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(bytes);
    out.close();
    QString error;
    EXPECT_FALSE(manager.load(file, &error));
    EXPECT_EQ(error, QStringLiteral("its channel R holds a sample for every 2 x 2 pixels only")) << error.toStdString();
}

// A tiled file of a few hundred bytes declaring a data window of 2^30 x 2^30
// pixels in tiles of 1 x 1: its reader would make a table of 2^60 offsets.
TEST_F(ExrReading, ATinyTiledFileDeclaringAHugeWindowCostsNoMemory)
{
    const QString file = path(QStringLiteral("tiles.exr"));
    const QString made = runOiiotool({QStringLiteral("--pattern"), QStringLiteral("constant:color=0.5"),
                                      QStringLiteral("2x2"), QStringLiteral("1"), QStringLiteral("--tile"),
                                      QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("-d"),
                                      QStringLiteral("half"), QStringLiteral("-o"), file});
    ASSERT_FALSE(made.startsWith(QLatin1String("FAILED"))) << made.toStdString();
    const QByteArray original = Tev::Test::fileBytes(file);
    ASSERT_LT(original.size(), 4096);
    const int window = original.indexOf(QByteArray("dataWindow\0box2i\0", 17));
    ASSERT_GT(window, 0);
    const auto peakKilobytes = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    };
    const long before = peakKilobytes();
    // Sizes of 2^30 x 2^30, 2^16 x 2^16 and 2^24 x 1.
    for (const auto& [width, height] : {std::pair<int32_t, int32_t>{1 << 30, 1 << 30}, {1 << 16, 1 << 16},
                                        {1 << 24, 1}}) {
        QByteArray bytes = original;
        const int box = window + 17 + 4;
        const int32_t corner[4] = {0, 0, width - 1, height - 1};
        std::memcpy(bytes.data() + box, corner, sizeof corner);
        const QString huge = path(QStringLiteral("huge_tiles.exr"));
        QFile out(huge);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();
        QString error;
        EXPECT_FALSE(manager.load(huge, &error)) << width << " x " << height;
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_LT(peakKilobytes() - before, 300 * 1024) << "a file of " << original.size() << " bytes took that";
}

namespace {

QByteArray le32(int32_t value)
{
    QByteArray bytes(4, '\0');
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

QByteArray exrAttribute(const char* name, const char* type, const QByteArray& value)
{
    return QByteArray(name) + '\0' + QByteArray(type) + '\0' + le32(int32_t(value.size())) + value;
}

// A scan-line file of one pixel, uncompressed, whose channel list names
// `count` half channels, then R, G and B, each name before the names it
// sorts after: OpenEXR itself writes them in their order.
QByteArray exrOfDescendingChannels(int count)
{
    QByteArray list;
    const auto entry = [&list](const QByteArray& name) {
        list += name + '\0' + le32(1) + le32(0) + le32(1) + le32(1);
    };
    for (int i = count - 1; i >= 0; --i)
        entry(QByteArray("x") + QByteArray::number(i).rightJustified(6, '0'));
    for (const char* name : {"R", "G", "B"})
        entry(name);
    const QByteArray box = le32(0) + le32(0) + le32(0) + le32(0);
    QByteArray bytes = le32(20000630) + le32(2) + exrAttribute("channels", "chlist", list + '\0');
    bytes += exrAttribute("compression", "compression", QByteArray(1, '\0'));
    bytes += exrAttribute("dataWindow", "box2i", box);
    bytes += exrAttribute("displayWindow", "box2i", box);
    bytes += exrAttribute("lineOrder", "lineOrder", QByteArray(1, '\0'));
    bytes += exrAttribute("pixelAspectRatio", "float", le32(0x3F800000));
    bytes += exrAttribute("screenWindowCenter", "v2f", le32(0) + le32(0));
    bytes += exrAttribute("screenWindowWidth", "float", le32(0x3F800000));
    bytes += '\0';
    const int64_t chunk = bytes.size() + 8;
    bytes += QByteArray(reinterpret_cast<const char*>(&chunk), 8);
    const int32_t lineBytes = (count + 3) * 2;
    return bytes + le32(0) + le32(lineBytes) + QByteArray(lineBytes, '\0');
}

} // namespace

// The check before decoding of an EXR whose 40,003 channels are listed each
// before the ones it sorts after takes a few times what OpenEXR's own
// reading of the header and offsets takes, measured on the same file in the
// same run: the walk merged the list by inserting each name into a sorted
// list (2.5 s where OpenEXR took 0.06 s; 160,000 channels 29 s).
TEST_F(ExrReading, ACheckOfManyChannelsInDescendingOrderGrowsWithTheirCount)
{
    // The check's cost for four times the channels, measured against its own
    // cost for a quarter of them in the same run: a walk that inserts each
    // channel into a sorted list takes sixteen times as long, a linear or
    // n log n one about four times, whatever slows the machine or the build
    // (a sanitizer slows the check but not OpenEXR, so OpenEXR's own time is
    // only told).
    const QString few = path(QStringLiteral("descending_channels_10000.exr"));
    const QString many = path(QStringLiteral("descending_channels_40000.exr"));
    for (const auto& [file, count] : {std::pair<QString, int>{few, 10000}, {many, 40000}}) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(exrOfDescendingChannels(count));
    }
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::duration span) { return std::chrono::duration<double>(span).count(); };
    const auto timed = [&](const QString& file) {
        const Clock::time_point start = Clock::now();
        const QString refusal = manager.readRefusal(file);
        const double taken = seconds(Clock::now() - start);
        EXPECT_EQ(refusal, QString()) << refusal.toStdString();
        return taken;
    };
    // The best of five each, taken in turn, so that one read a crowded
    // machine slowed does not decide.
    double fewChecks = 1e9;
    double manyChecks = 1e9;
    double openExr = 1e9;
    Tev::Test::Control control;
    for (int round = 0; round < 5; ++round) {
        fewChecks = std::min(fewChecks, timed(few));
        manyChecks = std::min(manyChecks, timed(many));
        const Clock::time_point start = Clock::now();
        Imf::InputFile input(QFile::encodeName(many).constData());
        ASSERT_NE(input.header().channels().findChannel("x000000"), nullptr);
        openExr = std::min(openExr, seconds(Clock::now() - start));
    }
    control.stop();
    EXPECT_LT(manyChecks, 8 * fewChecks + 0.02)
        << "40,000 channels took " << manyChecks << " s, 10,000 " << fewChecks << " s (OpenEXR reads the 40,000 in "
        << openExr << " s); " << control.describe();
}

TEST(ExrChannels, AreChosenByNameFromOneLayer)
{
    struct Case {
        std::vector<std::string> names;
        const char* red;
        const char* green;
        const char* blue;
        const char* alpha;
        const char* grey;
        bool chroma;
    };
    const Case cases[] = {
        {{"A", "B", "G", "R"}, "R", "G", "B", "A", "", false},
        {{"R"}, "", "", "", "", "R", false},
        {{"B", "G"}, "", "G", "B", "", "", false},
        {{"diffuse.B", "diffuse.G", "diffuse.R"}, "diffuse.R", "diffuse.G", "diffuse.B", "", "", false},
        // The unnamed layer's colour first, then the first layer of colour.
        {{"Z", "diffuse.R", "diffuse.G", "B", "G", "R"}, "R", "G", "B", "", "", false},
        {{"depth.Z", "diffuse.B", "diffuse.G", "diffuse.R", "specular.R"}, "diffuse.R", "diffuse.G", "diffuse.B", "",
         "", false},
        {{"BY", "RY", "Y"}, "", "", "", "", "Y", true},
        {{"A", "Y"}, "", "", "", "A", "Y", false},
        {{"r", "g", "b"}, "r", "g", "b", "", "", false},
        {{"x", "y.Z"}, "", "", "", "", "x", false},
        {{"u", "v", "w", "q"}, "u", "v", "w", "", "", false},
    };
    for (const Case& c : cases) {
        const ExrChannelChoice choice = chooseExrChannels(c.names);
        EXPECT_EQ(choice.red, c.red) << c.names.size() << " " << c.names[0];
        EXPECT_EQ(choice.green, c.green) << c.names[0];
        EXPECT_EQ(choice.blue, c.blue) << c.names[0];
        EXPECT_EQ(choice.alpha, c.alpha) << c.names[0];
        EXPECT_EQ(choice.luminance, c.grey) << c.names[0];
        EXPECT_EQ(choice.chroma, c.chroma) << c.names[0];
    }
}

} // namespace
