// The colour set on real photographs: the colours of JPEG, 16-bit TIFF and
// EXR files, the same colours for an image and its 8-bit conversion, the
// settings that end an extraction at once, and unreadable or unusable input.
#include "colorvariations/DevazirLogger.h"
#include "colorvariations/extraction/ColorSet.h"

#include "image/codecs/SurfacesIOService.h"
#include "image/core/Surface.h"

#include "core/async/AsyncEventDispatcher.h"
#include "core/async/FutureChain.h"

#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {

using Tev::Devazir::ColorSet;

// Ends with a slash because file names are appended to it directly. The photographs have to be
// installed at this path for the tests to run.
const QString kPhotos = QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/");

QUrl photo(const char* name)
{
    return QUrl::fromLocalFile(kPhotos + QLatin1String(name));
}

// Gives each test its own dispatcher for asynchronous work and its own folder, which QTemporaryDir
// removes together with the files written there.
class ColorSetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A function-local static is initialised once per process, so the codecs are registered a
        // single time even if the suite is set up again.
        static const bool registered = [] {
            Tev::SurfacesUtils::registerImageCodecs();
            return true;
        }();
        (void)registered;
    }
    void SetUp() override
    {
        dispatcher = std::make_unique<Tev::CrucBase::AsyncEventDispatcher_>();
        // The dispatcher is a global that extractAsync() depends on, so it has to be in place
        // before a test body starts an extraction.
        Tev::Async::setDispatcher(dispatcher.get());
    }
    void TearDown() override
    {
        // The global pointer is cleared before the object is destroyed; in the other order it
        // would briefly point to a deleted dispatcher.
        Tev::Async::setDispatcher(nullptr);
        dispatcher.reset();
    }

    // Runs one extraction to its end; false also when it never ends.
    static bool run(ColorSet& set, const QUrl& url, int count, int strategy = 4, int sortByHue = 0)
    {
        const Tev::Async::AsyncOperation<bool> operation = set.extractAsync(url, count, strategy, sortByHue);
        QFuture<bool> future = operation.future();
        // Blocks the calling thread until the work ends. The set is filled by the extraction, so
        // callers read its colours only after this returns.
        future.waitForFinished();
        return future.isFinished() && future.result();
    }

    // A copy of a surface in another pixel format, saved under the name.
    QUrl converted(const QUrl& source, uint32_t pixelFormat, const QString& name)
    {
        const Tev::SurfacesUtils::SurfacesIOService io;
        const Tev::Surfaces::SurfaceSPtr loaded = io.loadSurface(source.toLocalFile());
        // ASSERT macros need a function returning void, so a failed load is recorded here and
        // answered with an empty URL. An extraction from that URL returns false, which stops the
        // calling test.
        EXPECT_TRUE(loaded);
        if (!loaded)
            return QUrl();
        Tev::Surfaces::Surface target;
        loaded->convertTo(target, pixelFormat);
        // The extension in the name matters: the save call gets just the surface and the path, and
        // the tests ask for .tif, .png and .exr in this way.
        const QString path = folder.filePath(name);
        EXPECT_TRUE(io.saveSurface(target, path)) << path.toStdString();
        return QUrl::fromLocalFile(path);
    }

    std::unique_ptr<Tev::CrucBase::AsyncEventDispatcher_> dispatcher;
    QTemporaryDir folder;
};

TEST_F(ColorSetTest, ExtractsTheAskedNumberOfOpaqueColoursFromRealPhotographs)
{
    const QUrl tiff = converted(photo("coffee.png"), Tev::Surfaces::PF_RGB16, QStringLiteral("coffee16.tif"));
    const QUrl exr = QUrl::fromLocalFile(Tev::Test::dataPath(QStringLiteral("appgraphics/gradient_float.exr")));
    struct Case {
        const char* label;
        QUrl url;
        int count;
    };
    // Each source differs in container and pixel type, and each asks for another count, so a fixed
    // palette size could not pass.
    for (const Case& c : {Case{"jpeg", photo("hubble_deep_field.jpg"), 5}, Case{"tiff16", tiff, 4},
                          Case{"exr", exr, 3}, Case{"png", photo("astronaut.png"), 10}}) {
        SCOPED_TRACE(c.label);
        ColorSet set;
        ASSERT_TRUE(run(set, c.url, c.count));
        ASSERT_EQ(set.colors().size(), std::size_t(c.count));
        for (const QColor& colour : set.colors()) {
            EXPECT_TRUE(colour.isValid());
            EXPECT_EQ(colour.alpha(), 255);
        }
    }
}

// The colours come out red first: the warm fur of a cat is red over blue,
// a rocket under a clear sky blue over red, whatever the strategy.
TEST_F(ColorSetTest, ColoursKeepTheirChannelOrder)
{
    // With one colour asked for, the result stands for the whole picture. The margin of 30 keeps a
    // near-grey result from passing, and swapped red and blue would fail on both photographs, in
    // opposite directions.
    for (int strategy : {0, 1, 4}) {
        SCOPED_TRACE(strategy);
        ColorSet cat;
        ASSERT_TRUE(run(cat, photo("chelsea.png"), 1, strategy));
        ASSERT_EQ(cat.colors().size(), 1u);
        EXPECT_GT(cat.colors()[0].red(), cat.colors()[0].blue() + 30) << cat.colors()[0].name().toStdString();
        ColorSet rocket;
        ASSERT_TRUE(run(rocket, photo("rocket.jpg"), 1, strategy));
        ASSERT_EQ(rocket.colors().size(), 1u);
        EXPECT_GT(rocket.colors()[0].blue(), rocket.colors()[0].red() + 30) << rocket.colors()[0].name().toStdString();
    }
}

TEST_F(ColorSetTest, AnImageAndItsEightBitConversionGiveTheSameColours)
{
    const QUrl wide = converted(photo("chelsea.png"), Tev::Surfaces::PF_RGB16, QStringLiteral("chelsea16.tif"));
    // Both other files are made from the 16-bit one, so all three hold the same picture and differ
    // in sample type alone.
    const QUrl narrow = converted(wide, Tev::Surfaces::PF_RGB8, QStringLiteral("chelsea8.png"));
    const QUrl floating = converted(wide, Tev::Surfaces::PF_RGB32F, QStringLiteral("chelsea32.exr"));
    for (int strategy : {0, 1, 4, 6}) {
        SCOPED_TRACE(strategy);
        ColorSet reference;
        ColorSet sixteen;
        ColorSet single;
        // Sorting by hue is on for all three runs, and the vectors are compared element by
        // element, so the order must agree as well as the colours.
        ASSERT_TRUE(run(reference, narrow, 6, strategy, 1));
        ASSERT_TRUE(run(sixteen, wide, 6, strategy, 1));
        ASSERT_TRUE(run(single, floating, 6, strategy, 1));
        EXPECT_EQ(sixteen.colors(), reference.colors());
        EXPECT_EQ(single.colors(), reference.colors());
    }
}

TEST_F(ColorSetTest, StrategiesOutsideTheEnumerationActAsRepresentative)
{
    ColorSet representative;
    ASSERT_TRUE(run(representative, photo("coffee.png"), 5, 0));
    // Covers values below and above the known strategies. They must not fail: each gives exactly
    // the palette of strategy 0.
    for (int strategy : {8, -1, 1000}) {
        SCOPED_TRACE(strategy);
        ColorSet set;
        ASSERT_TRUE(run(set, photo("coffee.png"), 5, strategy));
        EXPECT_EQ(set.colors(), representative.colors());
    }
    // The mapping is not a no-op: another strategy picks other colours.
    ColorSet purity;
    ASSERT_TRUE(run(purity, photo("coffee.png"), 5, 1));
    EXPECT_NE(purity.colors(), representative.colors());
}

TEST_F(ColorSetTest, AnEmptyUrlOrNoColourEndsAtOnceAndKeepsThePreviousColours)
{
    ColorSet set;
    // The set is filled first, because keeping the previous colours could not be told from
    // clearing an empty set.
    ASSERT_TRUE(run(set, photo("astronaut.png"), 3));
    const std::vector<QColor> previous = set.colors();
    ASSERT_EQ(previous.size(), 3u);
    for (const auto& [url, count] : {std::pair<QUrl, int>{QUrl(), 4}, {photo("coffee.png"), 0}}) {
        // Calls extractAsync() directly and not through run(), which waits and would hide whether
        // the operation was already finished when it was returned.
        const Tev::Async::AsyncOperation<bool> operation = set.extractAsync(url, count, 1, 0);
        EXPECT_TRUE(operation.future().isFinished());
        EXPECT_FALSE(operation.future().result());
        EXPECT_EQ(set.colors(), previous);
    }
}

TEST_F(ColorSetTest, UnreadableFilesLogTheirPathAndLeaveNoColours)
{
    const QString missing = folder.filePath(QStringLiteral("missing.png"));
    const QString empty = folder.filePath(QStringLiteral("empty.jpg"));
    // The temporary QFile creates a file of zero bytes and closes it at the end of the statement.
    QFile(empty).open(QIODevice::WriteOnly);
    const QString text = folder.filePath(QStringLiteral("notes.png"));
    {
        // The inner scope closes the file, which flushes the text to disk before an extraction
        // reads it.
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not an image at all\n");
    }
    // Four ways to be unreadable: no such file, no content, content that is no image despite its
    // extension, and a folder.
    for (const QString& path : {missing, empty, text, folder.path()}) {
        SCOPED_TRACE(path.toStdString());
        ColorSet set;
        ASSERT_TRUE(run(set, photo("astronaut.png"), 3));
        Tev::Test::LogCapture log(Tev::Devazir::devazirLogger());
        EXPECT_FALSE(run(set, QUrl::fromLocalFile(path), 3));
        // Unlike an empty URL or a count of zero, a file that cannot be read clears the colours of
        // the successful run before it.
        EXPECT_TRUE(set.colors().empty());
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].severity, Tev::Logger::Error);
        EXPECT_EQ(log.lines()[0].tag, "ColorSet");
        // The message must show the plain local path in quotes, not the file URL that was passed
        // in.
        EXPECT_EQ(log.lines()[0].message, QStringLiteral("Cannot open or read file \"%1\".").arg(path).toStdString());
    }
}

TEST_F(ColorSetTest, NegativeCountsEndWithoutColoursAndHugeOnesGiveWhatTheImageHolds)
{
    // The last value is the smallest int. It is written as a subtraction because 2147483648 does
    // not fit an int literal.
    for (int count : {-1, -100, -2147483647 - 1}) {
        SCOPED_TRACE(count);
        for (int strategy : {0, 3, 5}) {
            ColorSet set;
            ASSERT_TRUE(run(set, photo("astronaut.png"), 2));
            Tev::Test::LogCapture log(Tev::Devazir::devazirLogger());
            EXPECT_FALSE(run(set, photo("coffee.png"), count, strategy));
            // A negative count is an error that clears the set and logs one line, whereas a count
            // of zero ends early and leaves the set alone.
            EXPECT_TRUE(set.colors().empty());
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_EQ(log.lines()[0].severity, Tev::Logger::Error);
        }
    }
    ColorSet small;
    ASSERT_TRUE(run(small, photo("coffee.png"), 10));
    // For large requests the count is an upper limit and not a promise: 257 must give more colours
    // than the request for ten did, but no more than 257. The last value is the largest int.
    for (int count : {257, 100000, 2147483647}) {
        SCOPED_TRACE(count);
        ColorSet set;
        ASSERT_TRUE(run(set, photo("coffee.png"), count));
        EXPECT_GT(set.colors().size(), small.colors().size());
        EXPECT_LE(set.colors().size(), std::size_t(count));
    }
}

TEST_F(ColorSetTest, DamagedImagesNeverCrashTheExtraction)
{
    QFile original(kPhotos + QStringLiteral("rocket.jpg"));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    // The fixed seed makes the damage the same on each run, so the round number printed on a
    // failure is enough to reproduce it.
    std::mt19937 random(7);
    const QString path = folder.filePath(QStringLiteral("damaged.jpg"));
    // One set serves all rounds, so a failed extraction must also drop the four colours an earlier
    // success left behind.
    ColorSet set;
    // The real truncated photograph of the collection, then cut and mutated copies.
    const bool truncated = run(set, photo("truncated.jpg"), 4);
    // Whether a damaged file can be decoded is left open. What must hold is that success gives all
    // four colours and failure gives none, with nothing in between.
    EXPECT_EQ(set.colors().size(), truncated ? 4u : 0u);
    for (int round = 0; round < 120; ++round) {
        // Keeps from 0 to size - 1 bytes, so at least one byte is always missing, and a draw of 0
        // gives an empty file.
        QByteArray damaged = bytes.left(int(random() % std::uint32_t(bytes.size())));
        // Odd rounds replace the cut copy with a full-length one and overwrite 16 random
        // positions. Positions may repeat, so fewer than 16 bytes can change.
        if (round % 2 == 1) {
            damaged = bytes;
            for (int k = 0; k < 16; ++k)
                damaged[int(random() % std::uint32_t(damaged.size()))] = char(random() & 0xff);
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
        // Closing flushes the written bytes, so the extraction reads the complete damaged copy.
        file.close();
        const bool result = run(set, QUrl::fromLocalFile(path), 4);
        EXPECT_EQ(set.colors().size(), result ? 4u : 0u) << round;
    }
}

TEST(ColorSetPalette, EntriesAreTruncatedToEightBits)
{
    struct Case {
        float red, green, blue;
        int r, g, b;
    };
    // Entries are scaled by 255, cut down and limited to 0..255: 0.9999 gives 254.97 and so 254,
    // 0.5 gives 127.5 and so 127. Rounding would yield 255 and 128. Out of range, 1.5 becomes 255
    // and -0.2 becomes 0.
    for (const Case& c : {Case{0.9999f, 1.0f, 0.0f, 254, 255, 0}, Case{0.5f, 0.25f, 0.0039f, 127, 63, 0},
                          Case{1.5f, -0.2f, 0.999f, 255, 0, 254}}) {
        const QColor colour = ColorSet::colorFromPaletteEntry(c.red, c.green, c.blue);
        EXPECT_EQ(colour, QColor(c.r, c.g, c.b, 255)) << c.red << " " << c.green << " " << c.blue;
    }
}

} // namespace
