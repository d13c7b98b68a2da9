// The PSD archive over real PSD files in a file-system archive, driven by the
// real psdparse program (through a small wrapper script that counts its runs)
// and by fake helpers that misbehave.

#include "archive/FileSystemArchive.h"
#include "archive/PsdArchive.h"
#include "psd/PsdDocument.h"

#include "core/async/Sleep.h"
#include "image/codecs/freeimage/FreeimageSurfaceCodecFactory.h"
#include "image/codecs/SurfaceCodecManager.h"

#include "support/TestSupport.h"

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace Tev::Archive;

namespace {

// The sample formula of tests/data/psdparse/make_fixtures.py: an 8-bit value
// for layer k (0 the merged image), channel c (3 alpha, 4 mask).
int fixtureSample(int k, int c, int x, int y)
{
    // The factors give neighbouring pixels, channels and layers different values, so a swapped
    // channel or a shifted row shows up. Layer 2, channel 0 at (1, 1) is 37 + 11 + 106 + 0 = 154;
    // the mask of that layer, channel 4, starts at 106 + 284 = 390, which wraps to 134.
    return (x * 37 + y * 11 + k * 53 + c * 71) % 256;
}

// GoogleTest builds a new fixture for each test, so documents, work folders, helper script and run
// log are not shared between tests. Members are destroyed in reverse order: the parent archive
// goes before the temporary folder it looks into.
class PsdArchiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so a missing psdparse build gives
        // one clear message instead of a string of odd extraction failures.
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QFile::exists(realPsdparse())) << "build the psdparse target first";
        ASSERT_TRUE(QDir().mkpath(workBase()));
    }

    // TEV_BINARY_DIR is a macro holding a string literal that joins with the rest at compile time,
    // so the path does not depend on the folder the tests are started from.
    static QString realPsdparse() { return QStringLiteral(TEV_BINARY_DIR "/bin/psdparse"); }
    QString workBase() const { return folder.filePath(QStringLiteral("work")); }
    QString runLog() const { return folder.filePath(QStringLiteral("runs.log")); }

    // A helper script: `body` runs first, then (unless it exits) the real
    // program. Each run is logged as one line of tab-separated arguments.
    QString writeHelper(const QString& body)
    {
        const QString path = folder.filePath(QStringLiteral("helper.sh"));
        QFile script(path);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        // The subshell keeps the changed IFS to the log line, where it makes "$*" join the
        // arguments with tabs. Because of exec, the caller sees the exit status or signal of
        // psdparse itself. The three-argument arg() replaces all markers in one pass, so a percent
        // sign inside the body is not expanded again.
        script.write(QStringLiteral("#!/bin/sh\n(IFS=\"$(printf '\\t')\"; echo \"$*\") >> '%1'\n%2\nexec '%3' \"$@\"\n")
                         .arg(runLog(), body, realPsdparse())
                         .toUtf8());
        // Closing flushes the buffered text; a run started earlier could read an incomplete
        // script.
        script.close();
        // A newly created file has no execute permission, and the archive starts the script as a
        // program.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

    // Runs whose arguments include `option` as an argument of its own; the
    // paths in a run may contain the same characters.
    int runsWith(const QString& option) const
    {
        QFile log(runLog());
        // The log is created by the first run, so a missing file means that nothing has run yet.
        if (!log.open(QIODevice::ReadOnly))
            return 0;
        int count = 0;
        // Comparing whole tab-separated fields is what makes the count exact: a folder named
        // psdarchive-w-x-... contains "-w" but is not equal to it. A run counts once even if the
        // option occurs twice in it.
        for (const QString& line : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            count += line.split(QLatin1Char('\t')).contains(option) ? 1 : 0;
        return count;
    }
    // The two kinds of psdparse run are told apart by their option: -w extracts a layer, -x writes
    // the description of the document.
    int layerRuns() const { return runsWith(QStringLiteral("-w")); }
    int descriptionRuns() const { return runsWith(QStringLiteral("-x")); }

    // Works on a copy of the fixture under the fixed name wall.psd, so a test may touch or delete
    // the document, and names derived from it, such as the label wall_RESOURCES, are known
    // beforehand.
    IArchiveSPtr archiveOf(const QString& fixture, const QString& helper)
    {
        const QString documents = folder.filePath(QStringLiteral("docs"));
        EXPECT_TRUE(QDir().mkpath(documents));
        // QFile::copy refuses to overwrite, so an earlier copy has to go first; on the first call
        // there is nothing to remove and the result is ignored.
        QFile::remove(documents + QStringLiteral("/wall.psd"));
        EXPECT_TRUE(QFile::copy(Tev::Test::dataPath(QStringLiteral("psdparse/") + fixture),
                                documents + QStringLiteral("/wall.psd")));
        parent = IArchiveSPtr(new FileSystemArchive(documents, true));
        // The factory is a local that ends with this function, so the archive it creates must work
        // without it.
        PsdArchiveFactory factory(helper, QDir(workBase()));
        EXPECT_TRUE(factory.canHandle(parent, QStringLiteral("/wall.psd")));
        return factory.create(parent, QStringLiteral("/wall.psd"), QString(), false);
    }

    // The folder's name holds the helper's options, as a temporary folder's
    // random name sometimes does: run counts must not depend on it.
    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/psdarchive-w-x-XXXXXX")};
    // Kept as a member so that a test can compare it with what the created archive reports as its
    // parent.
    IArchiveSPtr parent;
};

// None of these paths exists in the folder, so the answers depend on the parent, the suffix and
// the program path alone, without a look at the document.
TEST_F(PsdArchiveTest, FactoryTakesLowerCasePsdUnderAParentWhenPsdparseIsKnown)
{
    const IArchiveSPtr parentArchive(new FileSystemArchive(folder.path(), true));
    PsdArchiveFactory withProgram(realPsdparse(), QDir(workBase()));
    // Braces are needed here: with parentheses, both arguments could be read as parameter
    // declarations and the line would declare a function.
    PsdArchiveFactory withoutProgram{QString(), QDir(workBase())};
    EXPECT_TRUE(withProgram.canHandle(parentArchive, QStringLiteral("/a/wall.psd")));
    EXPECT_FALSE(withProgram.canHandle(parentArchive, QStringLiteral("/a/wall.PSD")));
    EXPECT_FALSE(withProgram.canHandle(parentArchive, QStringLiteral("/a/wall.png")));
    EXPECT_FALSE(withProgram.canHandle(IArchiveSPtr(), QStringLiteral("/a/wall.psd")));
    EXPECT_FALSE(withoutProgram.canHandle(parentArchive, QStringLiteral("/a/wall.psd")));
}

// Follows one document through the whole archive interface: listing, entry attributes, then the
// pixels of each kind of entry checked against the fixture formula.
TEST_F(PsdArchiveTest, LayersAndMasksBecomeEntriesThatOpenToTheirPixels)
{
    const IArchiveSPtr archive = archiveOf(QStringLiteral("rgb8_rle.psd"), realPsdparse());
    EXPECT_STREQ(archive->typeName(), "PsdArchive");
    EXPECT_EQ(archive->parent(), parent);
    EXPECT_EQ(archive->entryList(QStringLiteral("/")),
              (QStringList{QStringLiteral("Top.mask.png"), QStringLiteral("Top.png"), QStringLiteral("Ground.png")}));
    // The empty path and "/" both name the root, which stands for the document itself.
    EXPECT_EQ(archive->entryList(QString()), archive->entryList(QStringLiteral("/")));

    const EntryInfoSPtr root = archive->entryInfo(QString());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name, QStringLiteral("wall"));
    EXPECT_EQ(root->suffix, QStringLiteral("psd"));
    EXPECT_TRUE(root->isDir);
    EXPECT_TRUE(root->labels.isEmpty());

    const EntryInfoSPtr top = archive->entryInfo(QStringLiteral("/Top.png"));
    ASSERT_TRUE(top);
    EXPECT_EQ(top->name, QStringLiteral("Top"));
    EXPECT_EQ(top->suffix, QStringLiteral("png"));
    EXPECT_EQ(top->labels, QStringList{QStringLiteral("wall_RESOURCES")});
    // The support size is that of the whole document, not of the layer. The layer's own 3 x 6
    // pixels sit at the offset: columns 7 to 9 and rows 3 to 8 of the 12 x 9 canvas.
    EXPECT_EQ(top->attributes.value(QStringLiteral("supportsize")).toSize(), QSize(12, 9));
    EXPECT_EQ(top->attributes.value(QStringLiteral("offset")).toPoint(), QPoint(7, 3));
    // The attribute is left out for layer images altogether, so its presence marks a mask and its
    // value describes that mask.
    EXPECT_FALSE(top->attributes.contains(QStringLiteral("clearcolorblack")));
    const EntryInfoSPtr mask = archive->entryInfo(QStringLiteral("/Top.mask.png"));
    ASSERT_TRUE(mask);
    // A mask has a rectangle of its own: 4 x 5 pixels at (6, 2), which begins one pixel left of
    // and above its layer.
    EXPECT_EQ(mask->attributes.value(QStringLiteral("offset")).toPoint(), QPoint(6, 2));
    EXPECT_EQ(mask->attributes.value(QStringLiteral("clearcolorblack")), QVariant(true));
    // An unknown name gives a null entry and a null device, with no fallback to the root or to
    // another layer.
    EXPECT_FALSE(archive->entryInfo(QStringLiteral("/Nothing.png")));
    EXPECT_FALSE(archive->open(QStringLiteral("/Nothing.png")));

    // Here k is the layer number of fixtureSample. The root path opens the merged image, layer 0,
    // at the full document size.
    struct Case {
        const char* path;
        int k;
        QSize size;
        bool mask;
    };
    for (const Case& c : {Case{"/Top.png", 2, QSize(3, 6), false}, Case{"/Top.mask.png", 2, QSize(4, 5), true},
                          Case{"/Ground.png", 1, QSize(5, 4), false}, Case{"/", 0, QSize(12, 9), false}}) {
        SCOPED_TRACE(c.path);
        const QIODeviceSPtr device = archive->open(QString::fromLatin1(c.path));
        ASSERT_TRUE(device);
        const QImage image = QImage::fromData(device->readAll());
        // The size check must be fatal, because the loops below read pixels by the expected size
        // and would leave a smaller image.
        ASSERT_EQ(image.size(), c.size);
        for (int y = 0; y < c.size.height(); ++y)
            for (int x = 0; x < c.size.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                // A mask holds a single channel, so the red value stands for its grey level and is
                // compared with channel 4.
                if (c.mask) {
                    ASSERT_EQ(qRed(pixel), fixtureSample(c.k, 4, x, y));
                    continue;
                }
                ASSERT_EQ(qRed(pixel), fixtureSample(c.k, 0, x, y));
                ASSERT_EQ(qGreen(pixel), fixtureSample(c.k, 1, x, y));
                ASSERT_EQ(qBlue(pixel), fixtureSample(c.k, 2, x, y));
                // The merged image has to be opaque, while layers carry channel 3 as alpha. Ground
                // at (0, 0) expects 53 + 213 = 266, which wraps to 10.
                ASSERT_EQ(qAlpha(pixel), c.k == 0 ? 255 : fixtureSample(c.k, 3, x, y));
            }
    }
}

TEST_F(PsdArchiveTest, ThirtyTwoBitLayersOpenAsExrDecodedFromTheRawFile)
{
    // The static local registers the codec once per process, even when the test is repeated. The
    // test of our own writer does the same for itself, so either one can run alone.
    static const bool registered = [] {
        Tev::Image::Codec::SurfaceCodecManager::instance().registerFactory(
            Tev::Image::Codec::SurfaceCodecFactorySPtr(new Tev::Image::Plugins::FreeimageSurfaceCodecFactory));
        return true;
    }();
    ASSERT_TRUE(registered);
    const IArchiveSPtr archive = archiveOf(QStringLiteral("rgb32_zip.psd"), realPsdparse());
    EXPECT_EQ(archive->entryList(QStringLiteral("/")),
              (QStringList{QStringLiteral("Top.mask.png"), QStringLiteral("Top.raw"), QStringLiteral("Ground.raw")}));
    const QIODeviceSPtr device = archive->open(QStringLiteral("/Top.raw"));
    ASSERT_TRUE(device);
    // The codec manager loads by path, so the test needs the device to be a real file. The entry
    // is called Top.raw, but the file behind it is an EXR.
    auto* file = qobject_cast<QFile*>(device.data());
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->fileName().endsWith(QLatin1String(".exr")));
    const Tev::Surfaces::SurfaceSPtr surface = Tev::Image::Codec::SurfaceCodecManager::instance().load(file->fileName());
    ASSERT_TRUE(surface);
    ASSERT_EQ(surface->width(), 3u);
    ASSERT_EQ(surface->height(), 6u);
    ASSERT_EQ(surface->pixelFormat(), uint32_t(Tev::Surfaces::PF_RGBA32F));
    for (uint32_t y = 0; y < 6; ++y) {
        const auto* row = reinterpret_cast<const float*>(surface->row(y));
        // Rows hold four floats per pixel in the channel order of the formula. At (1, 1) red is
        // 154 / 255, about 0.604. Half floats between 0.5 and 1 are 2^-11 apart, so rounding costs
        // at most about 0.00025, inside the tolerance.
        for (uint32_t x = 0; x < 3; ++x)
            for (int c = 0; c < 4; ++c)
                // The EXR writer stores half floats.
                ASSERT_NEAR(row[x * 4 + c], fixtureSample(2, c, int(x), int(y)) / 255.0f, 5e-4f) << x << "," << y;
    }
}

// Round trip through our own writer: PsdDocument writes a one-layer document, psdparse takes it
// apart, and the archive must return the colours that went in, at 8 and at 32 bits per channel.
TEST_F(PsdArchiveTest, DocumentsOfOurWriterOpenToTheirLayerAndMaskPixels)
{
    using namespace Tev::Surfaces;
    static const bool registered = [] {
        Tev::Image::Codec::SurfaceCodecManager::instance().registerFactory(
            Tev::Image::Codec::SurfaceCodecFactorySPtr(new Tev::Image::Plugins::FreeimageSurfaceCodecFactory));
        return true;
    }();
    ASSERT_TRUE(registered);
    auto filled = [](uint32_t format, float r, float g, float b, float a) {
        Surface surface;
        surface.allocate(SurfaceDescription(4, 3, format));
        surface.fill(r, g, b, a);
        return makeSurfaceSPtr(surface);
    };
    for (const uint32_t format : {uint32_t(PF_RGBA8), uint32_t(PF_RGBA32F)}) {
        SCOPED_TRACE(pixelFormatName(format));
        const bool raw = format == PF_RGBA32F;
        auto document = PsdDocument::create();
        const uint32_t layer = document->addLayer(QStringLiteral("Paint"));
        ASSERT_TRUE(document->setLayerSurface(layer, filled(format, 0.2f, 0.6f, 1.0f, 0.4f)));
        // The mask is given the same depth as its layer: PF_LUM32F beside PF_RGBA32F, PF_LUM8
        // beside PF_RGBA8.
        ASSERT_TRUE(document->setLayerMask(layer, filled(raw ? PF_LUM32F : PF_LUM8, 0.4f, 0, 0, 1), 0));
        const QString written = folder.filePath(QStringLiteral("ours.psd"));
        QFile out(written);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_TRUE(document->write(out));
        // The document must be flushed to disk before it is moved into the folder that the archive
        // reads.
        out.close();

        const QString documents = folder.filePath(QStringLiteral("ours"));
        ASSERT_TRUE(QDir().mkpath(documents));
        // QFile::rename does not replace an existing file, and the second format uses the same
        // name as the first.
        QFile::remove(documents + QStringLiteral("/paint.psd"));
        ASSERT_TRUE(QFile::rename(written, documents + QStringLiteral("/paint.psd")));
        const IArchiveSPtr parentArchive(new FileSystemArchive(documents, true));
        PsdArchiveFactory factory(realPsdparse(), QDir(workBase()));
        const IArchiveSPtr archive = factory.create(parentArchive, QStringLiteral("/paint.psd"), QString(), false);

        const QString layerPath = raw ? QStringLiteral("/Paint.raw") : QStringLiteral("/Paint.png");
        EXPECT_EQ(archive->entryList(QString()), (QStringList{QStringLiteral("Paint.mask.png"), layerPath.mid(1)}));
        const EntryInfoSPtr entry = archive->entryInfo(layerPath);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->labels, QStringList{QStringLiteral("paint_RESOURCES")});
        EXPECT_EQ(entry->attributes.value(QStringLiteral("supportsize")).toSize(), QSize(4, 3));
        EXPECT_EQ(entry->attributes.value(QStringLiteral("offset")).toPoint(), QPoint(0, 0));
        const EntryInfoSPtr maskEntry = archive->entryInfo(QStringLiteral("/Paint.mask.png"));
        ASSERT_TRUE(maskEntry);
        EXPECT_TRUE(maskEntry->attributes.contains(QStringLiteral("clearcolorblack")));

        const QIODeviceSPtr device = archive->open(layerPath);
        ASSERT_TRUE(device);
        if (raw) {
            const SurfaceSPtr surface = Tev::Image::Codec::SurfaceCodecManager::instance().load(
                qobject_cast<QFile*>(device.data())->fileName());
            ASSERT_TRUE(surface);
            // This is pixel (3, 2), the last one of the 4 x 3 surface, so data that was cut short
            // or has a wrong row stride does not pass.
            const auto* pixel = reinterpret_cast<const float*>(surface->row(2)) + 3 * 4;
            EXPECT_NEAR(pixel[0], 0.2f, 5e-4f);
            EXPECT_NEAR(pixel[1], 0.6f, 5e-4f);
            EXPECT_NEAR(pixel[2], 1.0f, 5e-4f);
            EXPECT_NEAR(pixel[3], 0.4f, 5e-4f);
        } else {
            const QImage image = QImage::fromData(device->readAll());
            ASSERT_EQ(image.size(), QSize(4, 3));
            // The fill colours scaled to 8 bits: 0.2 gives 51, 0.6 gives 153, 1.0 gives 255 and
            // the alpha of 0.4 gives 102.
            EXPECT_EQ(image.pixel(3, 2), qRgba(51, 153, 255, 102));
        }
        const QIODeviceSPtr maskDevice = archive->open(QStringLiteral("/Paint.mask.png"));
        ASSERT_TRUE(maskDevice);
        const QImage mask = QImage::fromData(maskDevice->readAll());
        ASSERT_EQ(mask.size(), QSize(4, 3));
        // The mask is a PNG at both depths, so 0.4 has to arrive as 102 even when it was written
        // as a float.
        EXPECT_EQ(qRed(mask.pixel(1, 1)), 102);
    }
}

TEST_F(PsdArchiveTest, RunsPsdparseOncePerDocumentStampAndOncePerLayerAcrossThreads)
{
    // Layer runs take a while, so that a second opener arrives during one.
    const QString helper = writeHelper(QStringLiteral("[ \"$3\" = -w ] && sleep 0.6"));
    const IArchiveSPtr archive = archiveOf(QStringLiteral("rgb8_rle.psd"), helper);
    EXPECT_EQ(descriptionRuns(), 0) << "creation runs nothing";
    ASSERT_EQ(archive->entryList(QString()).size(), 3);
    // The listing has already produced the description; this lookup must be answered from it
    // without another run.
    ASSERT_TRUE(archive->entryInfo(QStringLiteral("/Top.png")));
    EXPECT_EQ(descriptionRuns(), 1);

    QIODeviceSPtr first;
    QIODeviceSPtr second;
    std::thread other([&] { first = archive->open(QStringLiteral("/Top.png")); });
    // 150 ms gives the thread time to start its run and is well below the 0.6 s that the run
    // sleeps, so the second open falls inside it and has to wait for that result.
    Tev::Core::sleepMilliseconds(150);
    second = archive->open(QStringLiteral("/Top.png"));
    // The other thread writes its result without a lock, so it may be read only after this join.
    other.join();
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(layerRuns(), 1);
    EXPECT_TRUE(archive->open(QStringLiteral("/Top.png")));
    EXPECT_EQ(layerRuns(), 1) << "a fresh extraction is reused";

    const QString document = folder.filePath(QStringLiteral("docs/wall.psd"));
    QFile touched(document);
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    // The contents stay the same; the new modification time alone has to cause a new run. Two
    // minutes ahead makes the stamp differ however coarse the file system's times are.
    ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTimeUtc().addSecs(120), QFileDevice::FileModificationTime));
    touched.close();
    EXPECT_TRUE(archive->open(QStringLiteral("/Top.png")));
    EXPECT_EQ(descriptionRuns(), 2);
    EXPECT_EQ(layerRuns(), 2);

    // Removing the document leaves no entry at all.
    ASSERT_TRUE(QFile::remove(document));
    // Without the document even the root is gone, whereas a document that psdparse fails on still
    // has a root entry.
    EXPECT_FALSE(archive->entryInfo(QString()));
    EXPECT_TRUE(archive->entryList(QString()).isEmpty());
}

// Time line: the first open starts a layer run of at least 1 s, the second joins it at 200 ms, and
// the document changes at about 400 ms. The run in progress then belongs to the old stamp.
TEST_F(PsdArchiveTest, ADocumentChangedDuringALayerRunGetsItsLayerExtractedAgain)
{
    // Layer runs take long enough for the document to change during one.
    const QString helper = writeHelper(QStringLiteral("[ \"$3\" = -w ] && sleep 1"));
    const IArchiveSPtr archive = archiveOf(QStringLiteral("rgb8_rle.psd"), helper);
    ASSERT_EQ(archive->entryList(QString()).size(), 3);

    QIODeviceSPtr extractor;
    QIODeviceSPtr waiter;
    std::thread first([&] { extractor = archive->open(QStringLiteral("/Top.png")); });
    Tev::Core::sleepMilliseconds(200);
    std::thread second([&] { waiter = archive->open(QStringLiteral("/Top.png")); });
    Tev::Core::sleepMilliseconds(200);

    QFile touched(folder.filePath(QStringLiteral("docs/wall.psd")));
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTimeUtc().addSecs(120), QFileDevice::FileModificationTime));
    touched.close();
    // This query rebuilds the entries while the first layer run is still going.
    EXPECT_TRUE(archive->entryInfo(QStringLiteral("/Top.png")));
    const QIODeviceSPtr current = archive->open(QStringLiteral("/Top.png"));
    first.join();
    second.join();

    // Callers that came before the change still get a device; the change must not turn their open
    // into a failure.
    EXPECT_TRUE(extractor);
    EXPECT_TRUE(waiter);
    ASSERT_TRUE(current);
    EXPECT_EQ(QImage::fromData(current->readAll()).size(), QSize(3, 6));
    EXPECT_EQ(descriptionRuns(), 2);
    // One run for the old stamp and one for the new. The waiter adds none, and neither does the
    // last open below.
    EXPECT_EQ(layerRuns(), 2) << "the image of the old document is not taken for the new one";
    EXPECT_TRUE(archive->open(QStringLiteral("/Top.png")));
    EXPECT_EQ(layerRuns(), 2);
}

TEST_F(PsdArchiveTest, AWaiterReturnsWhenTheEntriesAreRebuiltRightAfterTheLayerRun)
{
    const QString helper = writeHelper(QStringLiteral("[ \"$3\" = -w ] && sleep 1"));
    const IArchiveSPtr archive = archiveOf(QStringLiteral("rgb8_rle.psd"), helper);
    ASSERT_EQ(archive->entryList(QString()).size(), 3);

    std::thread first([&] { archive->open(QStringLiteral("/Top.png")); });
    Tev::Core::sleepMilliseconds(200);
    // A thread cannot be joined with a time limit. The future lets the test notice a waiter that
    // never returns and report it instead of hanging.
    std::promise<QIODeviceSPtr> waited;
    std::future<QIODeviceSPtr> waiter = waited.get_future();
    std::thread second([&] { waited.set_value(archive->open(QStringLiteral("/Top.png"))); });
    // The end of this join marks the end of the layer run; the changes below have to follow it
    // closely to meet the waiter before it wakes up.
    first.join();

    // The rebuild follows the end of the layer run at once, before the waiter
    // has looked again.
    QFile touched(folder.filePath(QStringLiteral("docs/wall.psd")));
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTimeUtc().addSecs(120), QFileDevice::FileModificationTime));
    touched.close();
    EXPECT_TRUE(archive->entryInfo(QStringLiteral("/Top.png")));

    const bool returned = waiter.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!returned)
        archive->open(QStringLiteral("/Top.png")); // a new extraction releases a stuck waiter
    // Joined before the assertion, since a fatal failure returns at once and destroying a joinable
    // thread terminates the process.
    second.join();
    ASSERT_TRUE(returned) << "the waiter was still waiting 5 s after the layer run";
    EXPECT_TRUE(waiter.get());
}

TEST_F(PsdArchiveTest, LayerNamesWithSeparatorsStayInsideTheDocument)
{
    // The here-document is unquoted, so the shell puts the work folder in place of $6 and halves
    // backslashes: four in this source are two in the script and one in the layer name, a\b. The
    // final exit keeps psdparse from running.
    const QString body = QStringLiteral(
        "cat > \"$6/psd.xml\" <<END\n"
        "<PSD ROWS='4' COLUMNS='4' DEPTH='8'>\n"
        "<LAYER NAME='../../evil' LEFT='0' TOP='0' WIDTH='2' HEIGHT='2'><PNG NAME='a' FILE='$6/a.png'/>"
        "<LAYERMASK LEFT='0' TOP='0' RIGHT='2' BOTTOM='2' DEFAULTCOLOR='0'><PNG NAME='am' FILE='$6/am.png'/>"
        "</LAYERMASK></LAYER>\n"
        "<LAYER NAME='/abs' LEFT='0' TOP='0' WIDTH='2' HEIGHT='2'><PNG NAME='b' FILE='$6/b.png'/></LAYER>\n"
        "<LAYER NAME='a\\\\b' LEFT='0' TOP='0' WIDTH='2' HEIGHT='2'><PNG NAME='c' FILE='$6/c.png'/></LAYER>\n"
        "<LAYER NAME='..' LEFT='0' TOP='0' WIDTH='2' HEIGHT='2'><PNG NAME='d' FILE='$6/d.png'/></LAYER>\n"
        "</PSD>\n"
        "END\n"
        "exit 0");
    const IArchiveSPtr archive = archiveOf(QStringLiteral("rgb8_rle.psd"), writeHelper(body));
    const QStringList names = archive->entryList(QString());
    // Slashes and backslashes become underscores, so "../../evil" turns into ".._.._evil". The
    // name ".." needs no change: with its suffix it is "...png", an ordinary file name.
    EXPECT_EQ(names, (QStringList{QStringLiteral(".._.._evil.png"), QStringLiteral(".._.._evil.mask.png"),
                                  QStringLiteral("_abs.png"), QStringLiteral("a_b.png"), QStringLiteral("...png")}));
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')));
        // The cleaned name must also work as a path, and name and suffix joined by a dot must give
        // back what the listing showed.
        const EntryInfoSPtr entry = archive->entryInfo(QLatin1Char('/') + name);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->name + QLatin1Char('.') + entry->suffix, name);
    }
}

TEST_F(PsdArchiveTest, DescriptionNamesAreCleanedMadeUniqueAndSkippedWithoutARectangle)
{
    // Written as Latin-1 under a UTF-8 declaration in single quotes: the
    // archive reads such descriptions as Latin-1.
    QByteArray xml = "<?xml version='1.0' encoding='UTF-8'?>\n"
                     "<PSD ROWS='8' COLUMNS='10' DEPTH='8'>\n"
                     "<LAYER NAME='Layer' LEFT='1' TOP='1' WIDTH='2' HEIGHT='2'><PNG NAME='l1' FILE='W/l1.png'/></LAYER>\n"
                     "<LAYER NAME='Layer' LEFT='1' TOP='1' WIDTH='2' HEIGHT='2'><PNG NAME='l2' FILE='W/l2.png'/></LAYER>\n"
                     "<LAYER NAME='Layer' LEFT='1' TOP='1' WIDTH='2' HEIGHT='2'><PNG NAME='l3' FILE='W/l3.png'/>"
                     "<PNG NAME='again' FILE='W/again.png'/></LAYER>\n"
                     "<LAYER NAME='a#b?c' LEFT='3' TOP='4' WIDTH='2' HEIGHT='2'><PNG NAME='l4' FILE='W/l4.png'/>"
                     "<LAYERMASK LEFT='2' TOP='3' RIGHT='6' BOTTOM='7' DEFAULTCOLOR='255'>"
                     "<PNG NAME='m4' FILE='W/m4.png'/></LAYERMASK></LAYER>\n"
                     "<LAYER NAME='Empty' LEFT='0' TOP='0' WIDTH='0' HEIGHT='0'><PNG NAME='l5' FILE='W/l5.png'/>"
                     "<LAYERMASK LEFT='0' TOP='0' RIGHT='0' BOTTOM='0' DEFAULTCOLOR='0'><PNG NAME='m5' FILE='W/m5.png'/>"
                     "</LAYERMASK></LAYER>\n"
                     "<LAYER NAME='K\xe4se' LEFT='0' TOP='0' WIDTH='1' HEIGHT='1'><PNG NAME='l6' FILE='W/l6.png'/></LAYER>\n"
                     "<COMPOSITE><PNG NAME='c' FILE='W/c.png'/></COMPOSITE>\n"
                     "</PSD>\n";
    // The description goes through a file because writeHelper encodes its script as UTF-8, which
    // would turn the single byte E4 into two. The underscore is there since template is a keyword.
    const QString template_ = folder.filePath(QStringLiteral("psd.xml.in"));
    QFile in(template_);
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write(xml);
    in.close();
    // The fake helper puts the work folder ($6) in place of W.
    const QString body = QStringLiteral("sed \"s|W/|$6/|g\" '%1' > \"$6/psd.xml\"; exit 0").arg(template_);
    const IArchiveSPtr archive = archiveOf(QStringLiteral("rgb8_rle.psd"), writeHelper(body));
    // Three layers called Layer become Layer, Layer(1) and Layer(2); "a#b?c" loses its special
    // characters; the layer and mask without area are left out, as are the second PNG of a layer
    // and the composite.
    EXPECT_EQ(archive->entryList(QString()),
              (QStringList{QStringLiteral("K\u00e4se.png"), QStringLiteral("abc.mask.png"), QStringLiteral("abc.png"),
                           QStringLiteral("Layer(2).png"), QStringLiteral("Layer(1).png"),
                           QStringLiteral("Layer.png")}));
    const EntryInfoSPtr second = archive->entryInfo(QStringLiteral("/Layer(1).png"));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->name, QStringLiteral("Layer(1)"));
    const EntryInfoSPtr mask = archive->entryInfo(QStringLiteral("/abc.mask.png"));
    ASSERT_TRUE(mask);
    // A default colour of 255 gives false here, so the value says whether the area around the mask
    // counts as black.
    EXPECT_EQ(mask->attributes.value(QStringLiteral("clearcolorblack")), QVariant(false));
    // The offset comes from the mask's LEFT and TOP, not from the layer's 3 and 4. The support
    // size takes its width from COLUMNS and its height from ROWS.
    EXPECT_EQ(mask->attributes.value(QStringLiteral("offset")).toPoint(), QPoint(2, 3));
    EXPECT_EQ(mask->attributes.value(QStringLiteral("supportsize")).toSize(), QSize(10, 8));
}

TEST_F(PsdArchiveTest, DescriptionPathsOutsideTheWorkFolderAreIgnored)
{
    // Lies next to the work base. The layer Far names it by its absolute path, and Up reaches the
    // same file by climbing two levels from the work folder.
    const QString outside = folder.filePath(QStringLiteral("secret.png"));
    QFile secret(outside);
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("not a layer");
    secret.close();
    // The fake helper writes its own description and exits: $6 is the work folder.
    const QString body = QStringLiteral(
        "cat > \"$6/psd.xml\" <<END\n"
        "<PSD ROWS='4' COLUMNS='4' DEPTH='8'>\n"
        "<LAYER NAME='Far' LEFT='0' TOP='0' WIDTH='2' HEIGHT='2'><PNG NAME='a' FILE='%1'/></LAYER>\n"
        "<LAYER NAME='Up' LEFT='0' TOP='0' WIDTH='2' HEIGHT='2'><PNG NAME='b' FILE='$6/../../secret.png'/></LAYER>\n"
        "<LAYER NAME='Near' LEFT='0' TOP='0' WIDTH='2' HEIGHT='2'><PNG NAME='c' FILE='$6/near.png'/></LAYER>\n"
        "</PSD>\n"
        "END\n"
        "exit 0")
                             .arg(outside);
    const IArchiveSPtr archive = archiveOf(QStringLiteral("rgb8_rle.psd"), writeHelper(body));
    // Near is listed although its image was never written: the path in the description decides,
    // not the presence of the file.
    EXPECT_EQ(archive->entryList(QString()), QStringList{QStringLiteral("Near.png")});
    EXPECT_FALSE(archive->open(QStringLiteral("/Far.png")));
    EXPECT_FALSE(archive->open(QStringLiteral("/Up.png")));
}

TEST_F(PsdArchiveTest, ACrashingHelperLeavesOnlyTheRootAndNothingOpens)
{
    // The shell kills itself with a signal before it reaches psdparse, so the archive sees a
    // crashed process and finds no description.
    const IArchiveSPtr archive = archiveOf(QStringLiteral("rgb8_rle.psd"), writeHelper(QStringLiteral("kill -SEGV $$")));
    EXPECT_TRUE(archive->entryList(QString()).isEmpty());
    const EntryInfoSPtr root = archive->entryInfo(QString());
    ASSERT_TRUE(root);
    // The document still exists and keeps its root entry, but with nothing inside it the root is
    // no longer a folder.
    EXPECT_FALSE(root->isDir);
    EXPECT_FALSE(archive->open(QString()));
}

TEST_F(PsdArchiveTest, DestructionRemovesThePrivateWorkFolderWithoutFollowingLinks)
{
    const QString keep = folder.filePath(QStringLiteral("keep"));
    ASSERT_TRUE(QDir().mkpath(keep));
    QFile kept(keep + QStringLiteral("/kept.txt"));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    {
        const IArchiveSPtr archive = archiveOf(QStringLiteral("rgb8_rle.psd"), realPsdparse());
        ASSERT_FALSE(archive->entryList(QString()).isEmpty());
        const QStringList workFolders = QDir(workBase()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // Creating the archive and listing it must use exactly one folder under the work base; the
        // path built from it is needed below.
        ASSERT_EQ(workFolders.size(), 1);
        const QString work = workBase() + QLatin1Char('/') + workFolders.first();
        EXPECT_TRUE(workFolders.first().startsWith(QLatin1String("wall")));
        // Neither the group nor others may read the folder, which holds the extracted contents of
        // the document.
        EXPECT_EQ(QFileInfo(work).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                  QFileDevice::Permissions());

        // Deleting the work folder from outside makes the next query rebuild.
        ASSERT_TRUE(QDir(work).removeRecursively());
        ASSERT_TRUE(archive->open(QStringLiteral("/Ground.png")));
        // The rebuild uses the same folder path again, so the link placed there next lies inside
        // what the destructor removes.
        EXPECT_TRUE(QFile::exists(work + QStringLiteral("/psd.xml")));
        ASSERT_TRUE(QFile::link(keep, work + QStringLiteral("/link")));
    }
    // The archive was destroyed at the end of the block above. The work base must be empty, while
    // the file behind the link must have survived.
    EXPECT_TRUE(QDir(workBase()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(QFile::exists(keep + QStringLiteral("/kept.txt")));
}

} // namespace
