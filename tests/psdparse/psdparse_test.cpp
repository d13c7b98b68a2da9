// The psdparse program run as a child process on PSD files from an independent
// PSD library and from our own writer: its description, its layer images, its
// argument errors and its behaviour on damaged files.

#include "psd/PsdDocument.h"

#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

namespace {

QString programPath()
{
    return QStringLiteral(TEV_BINARY_DIR "/bin/psdparse");
}

// The defaults describe a run that never finished: exit code -1 matches none of the codes the
// tests expect.
struct RunResult {
    bool crashed = false;
    int exitCode = -1;
    QString output;
};

RunResult runPsdparse(const QStringList& arguments)
{
    QProcess process;
    // Error messages and normal output arrive in one string, so a test can look for a message
    // without knowing which stream it went to.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(programPath(), arguments);
    RunResult result;
    // A program that does not start or hangs for over a minute is reported as crashed. The process
    // object ends a child that is still running when it goes out of scope.
    if (!process.waitForStarted(30000) || !process.waitForFinished(60000)) {
        result.crashed = true;
        return result;
    }
    // A crash leaves an exit code that means nothing, so callers check this flag before the code.
    result.crashed = process.exitStatus() != QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.output = QString::fromLocal8Bit(process.readAll());
    return result;
}

// Arguments of the describing run, which writes psd.xml into the folder and no images. The folder
// must directly follow -d.
QStringList describeArguments(const QString& folder, const QString& psd)
{
    return {QStringLiteral("-x"), QStringLiteral("-m"), QStringLiteral("-l"), QStringLiteral("-n"),
            QStringLiteral("-d"), QDir::toNativeSeparators(folder), psd};
}

QStringList layerArguments(const QString& layerId, const QString& folder, const QString& psd)
{
    QStringList arguments{QStringLiteral("-m"), QStringLiteral("-n"), QStringLiteral("-w")};
    // An empty id asks for the merged image, any other id for that one layer or mask image. The
    // ids are the NAME attributes of the image elements in psd.xml.
    if (layerId.isEmpty())
        arguments << QStringLiteral("--writepsd");
    else
        arguments << QStringLiteral("--layernameno") << layerId;
    arguments << QStringLiteral("-d") << QDir::toNativeSeparators(folder) << psd;
    return arguments;
}

// One element of psd.xml with its attributes and the context it stands in.
struct DescribedElement {
    QString name;
    QString parent;
    std::map<QString, QString> attributes;
    QString attribute(const char* key) const
    {
        // Looks up without inserting, so an absent attribute gives a null string and the element
        // stays unchanged.
        auto it = attributes.find(QString::fromLatin1(key));
        return it == attributes.end() ? QString() : it->second;
    }
};

// Flattens the XML into a list in document order. The stack holds the names of the open elements,
// so its top is the parent of an element that is just starting.
std::vector<DescribedElement> readDescription(const QString& path)
{
    QFile file(path);
    // The function returns a value, so a fatal ASSERT cannot be used here. A file that fails to
    // open gives an XML error and a short list, which the calling tests notice.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QXmlStreamReader reader(&file);
    std::vector<DescribedElement> elements;
    QStringList stack;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            DescribedElement element;
            element.name = reader.name().toString();
            element.parent = stack.isEmpty() ? QString() : stack.last();
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                element.attributes[attribute.name().toString()] = attribute.value().toString();
            elements.push_back(element);
            // Pushed only after the element was recorded, or it would become its own parent.
            stack << element.name;
        } else if (reader.isEndElement()) {
            stack.removeLast();
        }
    }
    // The loop also ends at the first XML error, so only this check tells a broken document from a
    // complete one.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return elements;
}

// A document of our writer saved in `work` and described by psdparse into
// work's "out" folder: its layers' names and image ids in psd.xml's order.
struct DescribedLayers {
    QString psd;
    QString folder;
    QStringList names;
    QStringList ids;
};

::testing::AssertionResult describeOurDocument(Tev::Archive::PsdDocument& document, const QTemporaryDir& work,
                                               const QString& fileName, DescribedLayers& layers)
{
    layers.psd = work.filePath(fileName);
    QFile file(layers.psd);
    if (!file.open(QIODevice::WriteOnly) || !document.write(file))
        return ::testing::AssertionFailure() << "writing " << layers.psd.toStdString();
    // Must be closed before the child process starts, so that all buffered bytes are in the file
    // it reads.
    file.close();
    layers.folder = work.filePath(QStringLiteral("out"));
    // psdparse does not make the output folder itself and ends with code 3 when it is missing.
    if (!QDir().mkpath(layers.folder))
        return ::testing::AssertionFailure() << "making " << layers.folder.toStdString();
    const RunResult describe = runPsdparse(describeArguments(layers.folder, layers.psd));
    if (describe.exitCode != 0)
        return ::testing::AssertionFailure()
            << "describe exit code " << describe.exitCode << ": " << describe.output.toStdString();
    for (const DescribedElement& element : readDescription(layers.folder + QStringLiteral("/psd.xml"))) {
        if (element.name == QLatin1String("LAYER"))
            layers.names << element.attribute("NAME");
        // The parent is tested too, since mask images and the merged image are also PNG elements
        // but stand in LAYERMASK and COMPOSITE.
        if (element.name == QLatin1String("PNG") && element.parent == QLatin1String("LAYER"))
            layers.ids << element.attribute("NAME");
    }
    return ::testing::AssertionSuccess();
}

// The sample formula of tests/data/psdparse/make_fixtures.py: an 8-bit value
// for layer k (0 the merged image), channel c (3 alpha, 4 mask).
int fixtureSample(int k, int c, int x, int y)
{
    // x and y count from the corner of the image, not of the document. Layer 1, channel 0 at (2,
    // 1) gives 74 + 11 + 53 = 138; layer 2, alpha at (2, 5) gives 74 + 55 + 106 + 213 = 448, which
    // wraps to 192.
    return (x * 37 + y * 11 + k * 53 + c * 71) % 256;
}

// One image expected from a fixture. The rectangle is in document coordinates, k selects the
// samples, and a null id marks the merged image.
struct FixtureImage {
    QString id;
    int k;
    QRect rect;
    bool alpha;
    bool mask;
};

// The order matters: it is the order of the image elements in psd.xml, and the test pairs both
// lists by index. The mask has a rectangle of its own, apart from that of its layer, yet shares k
// = 2 with it.
const std::vector<FixtureImage>& fixtureImages()
{
    static const std::vector<FixtureImage> images{
        {QStringLiteral("layer0"), 1, QRect(2, 1, 5, 4), true, false},
        {QStringLiteral("layer1"), 2, QRect(7, 3, 3, 6), true, false},
        {QStringLiteral("layer1mask"), 2, QRect(6, 2, 4, 5), false, true},
        {QString(), 0, QRect(0, 0, 12, 9), false, false},
    };
    return images;
}

// Reads a big-endian float plane file into [channel][pixel].
std::vector<std::vector<float>> readRaw(const QString& path, int channels, int pixels)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(bytes.size(), channels * pixels * 4);
    std::vector<std::vector<float>> planes(size_t(channels), std::vector<float>(static_cast<size_t>(pixels)));
    // The EXPECT above does not stop the function, so a wrong size is caught again here before the
    // loop could read past the end. The caller then gets planes of zeros.
    if (bytes.size() != channels * pixels * 4)
        return planes;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < pixels; ++i) {
            // Planes follow each other: with 20 pixels, pixel 2 of channel 1 starts at byte (20 +
            // 2) * 4 = 88.
            const uint8_t* q = p + (size_t(c) * pixels + i) * 4;
            // Putting the value together by shifts works on a host of either byte order. The bytes
            // 3F 80 00 00 become the bits of 1.0, which memcpy moves into the float unchanged.
            const uint32_t bits = (uint32_t(q[0]) << 24) | (uint32_t(q[1]) << 16) | (uint32_t(q[2]) << 8) | q[3];
            std::memcpy(&planes[size_t(c)][size_t(i)], &bits, 4);
        }
    return planes;
}

// Depth and grey decide what the test expects: depth 32 brings RAW files in place of PNG, and grey
// means that all colours come from channel 0.
struct FixtureCase {
    const char* file;
    int depth;
    bool grey;
};

class PsdparseFixtures : public ::testing::TestWithParam<FixtureCase> {};

// Works in two steps, as a caller of the program would: one run describes the file, then one run
// per image writes it. Each step is checked against the fixture formula.
TEST_P(PsdparseFixtures, DescriptionAndEveryImageMatchTheSourcePixels)
{
    const FixtureCase fixture = GetParam();
    const QString psd = Tev::Test::dataPath(QStringLiteral("psdparse/") + QLatin1String(fixture.file));
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString folder = work.path();

    const RunResult describe = runPsdparse(describeArguments(folder, psd));
    ASSERT_FALSE(describe.crashed);
    ASSERT_EQ(describe.exitCode, 0) << describe.output.toStdString();

    const std::vector<DescribedElement> elements = readDescription(folder + QStringLiteral("/psd.xml"));
    const bool raw = fixture.depth == 32;
    const QString imageElement = raw ? QStringLiteral("RAW") : QStringLiteral("PNG");
    // These pointers point into elements, which is const and lives to the end of the test, so they
    // stay valid.
    std::vector<const DescribedElement*> images;
    std::vector<const DescribedElement*> layers;
    const DescribedElement* mask = nullptr;
    for (const DescribedElement& element : elements) {
        if (element.name == QLatin1String("PSD")) {
            EXPECT_EQ(element.attribute("ROWS"), QStringLiteral("9"));
            EXPECT_EQ(element.attribute("COLUMNS"), QStringLiteral("12"));
            EXPECT_EQ(element.attribute("DEPTH"), QString::number(fixture.depth));
        } else if (element.name == QLatin1String("LAYER")) {
            layers.push_back(&element);
        } else if (element.name == QLatin1String("LAYERMASK")) {
            mask = &element;
        } else if (element.name == QLatin1String("PNG") || element.name == QLatin1String("RAW")) {
            images.push_back(&element);
        }
    }
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0]->attribute("NAME"), QStringLiteral("Ground"));
    EXPECT_EQ(layers[1]->attribute("NAME"), QStringLiteral("Top"));
    EXPECT_EQ(layers[1]->attribute("LEFT"), QStringLiteral("7"));
    EXPECT_EQ(layers[1]->attribute("TOP"), QStringLiteral("3"));
    EXPECT_EQ(layers[1]->attribute("WIDTH"), QStringLiteral("3"));
    EXPECT_EQ(layers[1]->attribute("HEIGHT"), QStringLiteral("6"));
    // Fatal, because the lines below use the pointer.
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->parent, QStringLiteral("LAYER"));
    EXPECT_EQ(mask->attribute("LEFT"), QStringLiteral("6"));
    EXPECT_EQ(mask->attribute("TOP"), QStringLiteral("2"));
    // RIGHT and BOTTOM lie one past the last pixel: left 6 plus width 4 is 10, top 2 plus height 5
    // is 7.
    EXPECT_EQ(mask->attribute("RIGHT"), QStringLiteral("10"));
    EXPECT_EQ(mask->attribute("BOTTOM"), QStringLiteral("7"));
    EXPECT_EQ(mask->attribute("DEFAULTCOLOR"), QStringLiteral("0"));

    // Has to be fatal, as the loop uses one index for both lists.
    ASSERT_EQ(images.size(), fixtureImages().size());
    // A grey document gives one colour channel as PNG but three as RAW, so the 32-bit case always
    // counts three.
    const int colours = (fixture.grey && !raw) ? 1 : 3;
    for (size_t i = 0; i < images.size(); ++i) {
        const FixtureImage& expected = fixtureImages()[i];
        const DescribedElement& element = *images[i];
        SCOPED_TRACE(element.attribute("NAME").toStdString());
        // Masks are written as PNG at each depth, also where the layers are RAW.
        EXPECT_EQ(element.name, expected.mask ? QStringLiteral("PNG") : imageElement);
        EXPECT_EQ(element.parent, expected.mask ? QStringLiteral("LAYERMASK")
                                                : (expected.k == 0 ? QStringLiteral("COMPOSITE") : QStringLiteral("LAYER")));
        EXPECT_EQ(element.attribute("ROWS"), QString::number(expected.rect.height()));
        EXPECT_EQ(element.attribute("COLS"), QString::number(expected.rect.width()));
        // A mask has one channel; other images have their colours plus one for alpha if present.
        // An RGB layer gives 4, the merged RGB image 3.
        const int channels = expected.mask ? 1 : colours + (expected.alpha ? 1 : 0);
        EXPECT_EQ(element.attribute("CHANNELS"), QString::number(channels));
        // The description already names the file that the extracting run will write, so the test
        // takes the path from here and does not build it.
        const QString file = element.attribute("FILE");
        EXPECT_EQ(QFileInfo(file).absolutePath(), QFileInfo(folder).absoluteFilePath());
        EXPECT_FALSE(QFile::exists(file)) << "the description run writes no image";

        if (!expected.id.isEmpty()) {
            EXPECT_EQ(element.attribute("NAME"), expected.id);
        }
        const RunResult extract = runPsdparse(layerArguments(expected.id, folder, psd));
        ASSERT_FALSE(extract.crashed);
        ASSERT_EQ(extract.exitCode, 0) << extract.output.toStdString();
        ASSERT_TRUE(QFile::exists(file));

        const int width = expected.rect.width();
        const int height = expected.rect.height();
        auto sampleOf = [&](int c, int x, int y) {
            // Fixture channels: colour 0..2 (grey uses 0), alpha 3, mask 4.
            return fixtureSample(expected.k, expected.mask ? 4 : c, x, y);
        };
        if (raw && !expected.mask) {
            const auto planes = readRaw(file, channels, width * height);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < channels; ++c) {
                        // In a RAW image of a grey document all three colour planes repeat channel
                        // 0, while alpha keeps its own samples.
                        const int source = c == 3 ? 3 : (fixture.grey ? 0 : c);
                        ASSERT_FLOAT_EQ(planes[size_t(c)][size_t(y * width + x)], sampleOf(source, x, y) / 255.0f)
                            << x << "," << y << " channel " << c;
                    }
            // QImage cannot read the float planes, so RAW images skip the PNG checks below.
            continue;
        }
        const QImage image(file);
        ASSERT_FALSE(image.isNull());
        ASSERT_EQ(image.size(), QSize(width, height));
        const bool sixteen = fixture.depth >= 16;
        // A 16-bit colour image has 64 bits per pixel, but a 16-bit grey one only 16, so the depth
        // alone would miss it and the format is asked as well.
        EXPECT_EQ(image.depth() > 32 || image.format() == QImage::Format_Grayscale16, sixteen);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const QRgba64 pixel = image.pixelColor(x, y).rgba64();
                const uint16_t got[4] = {pixel.red(), pixel.green(), pixel.blue(), pixel.alpha()};
                for (int c = 0; c < 4; ++c) {
                    int want8;
                    // Without an alpha channel QImage reports full opacity, 65535, which is 255 *
                    // 257.
                    if (c == 3)
                        want8 = expected.alpha ? sampleOf(3, x, y) : 255;
                    else
                        want8 = sampleOf((fixture.grey || expected.mask) ? 0 : c, x, y);
                    // A 32-bit mask goes through floats into 16 bits.
                    const int tolerance = fixture.depth == 32 ? 1 : 0;
                    // Multiplying by 257 spreads 0..255 exactly over 0..65535: 138 becomes 35466.
                    // QRgba64 widens 8-bit pixels the same way, so one formula serves both PNG
                    // depths.
                    ASSERT_NEAR(int(got[c]), want8 * 257, tolerance) << x << "," << y << " channel " << c;
                }
            }
    }
}

INSTANTIATE_TEST_SUITE_P(IndependentFiles, PsdparseFixtures,
                         ::testing::Values(FixtureCase{"rgb8_rle.psd", 8, false}, FixtureCase{"grey8_raw.psd", 8, true},
                                           FixtureCase{"rgb16_zip.psd", 16, false},
                                           FixtureCase{"grey16_zip.psd", 16, true},
                                           FixtureCase{"rgb32_zip.psd", 32, false},
                                           FixtureCase{"rgb8_rle.psb", 8, false},
                                           FixtureCase{"grey16_zip.psb", 16, true}));

TEST(Psdparse, ReadsUnicodeNamesAndSkipsGroupMarkersOfOurWriter)
{
    using namespace Tev::Surfaces;
    auto document = Tev::Archive::PsdDocument::create();
    const uint32_t group = document->addGroup(QStringLiteral("Gruppe"));
    const uint32_t layer = document->addLayer(QStringLiteral("Fläche ✓"));
    SurfaceDescription description(3, 2, PF_RGB8);
    Surface surface;
    surface.allocate(description);
    // The blue of 0.2 becomes 0.2 * 255 = 51, the value expected at the end.
    surface.fill(1.0f, 0.0f, 0.2f, 1.0f);
    ASSERT_TRUE(document->setLayerSurface(layer, makeSurfaceSPtr(surface)));
    ASSERT_TRUE(document->setLayerParent(layer, group));

    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    DescribedLayers layers;
    ASSERT_TRUE(describeOurDocument(*document, work, QStringLiteral("doc.psd"), layers));
    // The group's own record and its end marker hold no pixels and are left out.
    EXPECT_EQ(layers.names, QStringList{QStringLiteral("Fläche ✓")});
    ASSERT_FALSE(layers.ids.isEmpty());
    const QString layerId = layers.ids.last();
    ASSERT_EQ(runPsdparse(layerArguments(layerId, layers.folder, layers.psd)).exitCode, 0);
    // The extracted file is named after the image id, not after the layer, so the umlaut and the
    // check mark never reach the file system.
    const QImage image(layers.folder + QStringLiteral("/") + layerId + QStringLiteral(".png"));
    ASSERT_EQ(image.size(), QSize(3, 2));
    // The last pixel of the last row is the one that goes missing first if the image is cut short.
    EXPECT_EQ(image.pixel(2, 1), qRgb(255, 0, 51));
}

// Layer names come from the file: control characters, which XML cannot hold,
// and path separators are cleaned instead of failing the document, and a name
// never becomes a path of the output folder.
TEST(Psdparse, LayerNamesAreCleanedNotRefused)
{
    using namespace Tev::Surfaces;
    struct Case {
        QString stored;
        QString described;
    };
    // A run of control characters inside a name becomes one space, and at its end it vanishes.
    // Each separator becomes an underscore, and a name with nothing usable left becomes a single
    // underscore. A lone surrogate is replaced by U+FFFD. The literal after \x07 is split because
    // the escape would otherwise take the a of "and" as another hex digit.
    const std::vector<Case> cases{
        {QStringLiteral("tab\there\x01"), QStringLiteral("tab here")},
        {QString::fromUtf8("bell\x07" "and\x1f\x7f"), QStringLiteral("bell and")},
        {QStringLiteral("../../escape"), QStringLiteral(".._.._escape")},
        {QStringLiteral("a\\b/c"), QStringLiteral("a_b_c")},
        {QStringLiteral(".."), QStringLiteral("_")},
        {QStringLiteral("\x01\x02"), QStringLiteral("_")},
        {QStringLiteral("plain name"), QStringLiteral("plain name")},
        {QString(QChar(0xD800)) + QStringLiteral("half"), QString(QChar(QChar::ReplacementCharacter)) + QStringLiteral("half")},
    };
    auto document = Tev::Archive::PsdDocument::create();
    Surface surface;
    surface.allocate(SurfaceDescription(2, 2, PF_RGB8));
    surface.fill(0.0f, 1.0f, 0.0f, 1.0f);
    // One surface serves all layers, as only their names matter here.
    const SurfaceSPtr pixels = makeSurfaceSPtr(surface);
    for (const Case& c : cases)
        ASSERT_TRUE(document->setLayerSurface(document->addLayer(c.stored), pixels));

    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    DescribedLayers layers;
    ASSERT_TRUE(describeOurDocument(*document, work, QStringLiteral("names.psd"), layers));
    QStringList described = layers.names;
    const QStringList& ids = layers.ids;
    const QString& folder = layers.folder;
    const QString& psd = layers.psd;
    QStringList expected;
    for (const Case& c : cases)
        expected << c.described;
    // The writer stores the first layer at the bottom; compare as sets of names.
    described.sort();
    expected.sort();
    EXPECT_EQ(described, expected);
    // One image per layer, so no name made the program drop its layer. The check is fatal because
    // the loop below would pass unnoticed on an empty list.
    ASSERT_EQ(ids.size(), int(cases.size()));
    for (const QString& id : ids) {
        // Each image is fetched by its id, which works whatever the layer is called.
        ASSERT_EQ(runPsdparse(layerArguments(id, folder, psd)).exitCode, 0) << id.toStdString();
        EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/") + id + QStringLiteral(".png")));
    }
    // The folder around the output folder still has just the two entries made by the test, so no
    // stored name with .. led to a file there.
    EXPECT_EQ(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("names.psd"), QStringLiteral("out")}));
}

TEST(Psdparse, RefusesBadArgumentsAndInputsWithAMessage)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString folder = work.path();
    const QString psd = Tev::Test::dataPath(QStringLiteral("psdparse/rgb8_rle.psd"));
    const QString notPsd = work.filePath(QStringLiteral("text.psd"));
    QFile text(notPsd);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // Plain text that does not start like a PSD file, for the case that the input exists but has
    // the wrong content.
    text.write("this is no image at all");
    text.close();

    struct Case {
        const char* what;
        QStringList arguments;
        int exitCode;
    };
    // The exit codes form three groups: 2 for a command line that makes no sense, 3 for a missing
    // output folder, and 1 for an input or a layer id that cannot be used.
    const std::vector<Case> cases{
        {"no arguments", {}, 2},
        {"unknown option", {QStringLiteral("-q"), QStringLiteral("-x"), QStringLiteral("-d"), folder, psd}, 2},
        {"no output folder", {QStringLiteral("-x"), psd}, 2},
        {"-d without a value", {QStringLiteral("-x"), psd, QStringLiteral("-d")}, 2},
        {"nothing to do", {QStringLiteral("-d"), folder, psd}, 2},
        {"two inputs", {QStringLiteral("-x"), QStringLiteral("-d"), folder, psd, psd}, 2},
        {"missing output folder", describeArguments(work.filePath(QStringLiteral("absent")), psd), 3},
        {"missing input", describeArguments(folder, work.filePath(QStringLiteral("absent.psd"))), 1},
        {"not a PSD", describeArguments(folder, notPsd), 1},
        {"unknown layer id", layerArguments(QStringLiteral("layer77"), folder, psd), 1},
        {"layer id that names a path", layerArguments(QStringLiteral("../layer0"), folder, psd), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult result = runPsdparse(c.arguments);
        EXPECT_FALSE(result.crashed);
        EXPECT_EQ(result.exitCode, c.exitCode);
        // Each refusal has to explain itself with a line that carries the program's name.
        EXPECT_TRUE(result.output.contains(QStringLiteral("psdparse: "))) << result.output.toStdString();
    }
    // Hidden entries are listed too, so a leftover temporary file would be seen. The list is read
    // after all cases, so none of them may leave anything behind.
    const QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    EXPECT_EQ(left, QStringList{QStringLiteral("text.psd")}) << "a refused run writes nothing";
}

// Damaged files: truncated and byte-mutated copies of every fixture. Each run
// ends normally with 0 or 1, and nothing appears outside the output folder
// except under the names the description announced.
TEST(Psdparse, SurvivesThreeHundredDamagedFiles)
{
    const QStringList sources{QStringLiteral("rgb8_rle.psd"), QStringLiteral("grey8_raw.psd"),
                              QStringLiteral("rgb16_zip.psd"), QStringLiteral("rgb32_zip.psd"),
                              QStringLiteral("grey16_zip.psd")};
    // The files are read once and each round damages a fresh copy, so damage does not pile up.
    std::vector<QByteArray> originals;
    for (const QString& source : sources) {
        QFile file(Tev::Test::dataPath(QStringLiteral("psdparse/") + source));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        originals.push_back(file.readAll());
    }
    // The fixed seed makes each run of the test produce the same damage, so the round number in
    // the trace is enough to get a failing file back.
    QRandomGenerator random(20261217);
    int described = 0;
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        // The file changes with i % 5 and the kind of damage with i % 3. As 5 and 3 share no
        // factor, each file meets each kind: 100 rounds cut the file short, 200 change bytes.
        QByteArray bytes = originals[size_t(i) % originals.size()];
        if (i % 3 == 0) {
            // The bound is excluded, so at least one byte is always lost, and the file may even
            // end up empty.
            bytes.truncate(int(random.bounded(quint32(bytes.size()))));
        } else {
            // Between one and eight bytes are hit. A hit may write the value that was there
            // already, so a round can leave the file intact.
            const int flips = 1 + int(random.bounded(8u));
            for (int f = 0; f < flips; ++f) {
                // Half of the hits go to the first 200 bytes, where the lengths and counts lie.
                const quint32 range = random.bounded(2u) ? quint32(std::min(200, bytes.size())) : quint32(bytes.size());
                bytes[int(random.bounded(range))] = char(random.bounded(256u));
            }
        }
        QTemporaryDir work;
        ASSERT_TRUE(work.isValid());
        const QString psd = work.filePath(QStringLiteral("damaged.psd"));
        // The output folder lies one level below the work folder, so that a file written beside it
        // can be noticed at the end of the round.
        const QString folder = work.filePath(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(psd);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();

        const RunResult describe = runPsdparse(describeArguments(folder, psd));
        ASSERT_FALSE(describe.crashed);
        // Codes 2 and 3 speak of the command line and the folder, which are correct here, so
        // damage may only lead to 0 or 1.
        ASSERT_TRUE(describe.exitCode == 0 || describe.exitCode == 1) << describe.exitCode;
        if (describe.exitCode == 1) {
            EXPECT_TRUE(describe.output.contains(QStringLiteral("psdparse: ")));
        }
        // psd.xml is allowed in both outcomes, also when the describing run failed.
        QStringList announced{QStringLiteral("psd.xml")};
        if (describe.exitCode == 0) {
            ++described;
            for (const DescribedElement& element : readDescription(folder + QStringLiteral("/psd.xml"))) {
                if (element.name != QLatin1String("PNG") && element.name != QLatin1String("RAW"))
                    continue;
                // Only the file name is kept, because the folder listing below gives names without
                // a path.
                announced << QFileInfo(element.attribute("FILE")).fileName();
                const QString id = element.name == QLatin1String("PNG") && element.parent == QLatin1String("COMPOSITE")
                    ? QString()
                    : element.attribute("NAME");
                // An image under COMPOSITE is asked for with an empty id, which layerArguments
                // turns into the request for the merged image. Layer and mask images go by their
                // own id.
                const RunResult extract =
                    runPsdparse(layerArguments(element.parent == QLatin1String("COMPOSITE") ? QString() : id, folder, psd));
                ASSERT_FALSE(extract.crashed);
                // A file whose structure could be described may still have damaged pixel data, so
                // failing here is allowed, but crashing is not.
                ASSERT_TRUE(extract.exitCode == 0 || extract.exitCode == 1) << extract.exitCode;
            }
        }
        // Checked in one direction only: what exists must have been announced. An announced image
        // may be missing, as its own run may have ended with 1.
        for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            EXPECT_TRUE(announced.contains(name)) << name.toStdString();
        EXPECT_EQ(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  (QStringList{QStringLiteral("damaged.psd"), QStringLiteral("out")}));
    }
    EXPECT_GT(described, 0) << "some damage leaves a readable structure, so the image runs were exercised";
}

} // namespace
