// Packages a user writes by hand, cooked by the console cooker, linked and
// rendered through the framework: a bitmap embedded in the package, a bitmap
// that is an entry of a 7z archive made by the 7zz tool, and texts in an
// installed font named by its family.
#include "cook/CruccookerRender.h"

#include "archive/SevenZipReader.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace CookRenderTest;

// `sizeParameter` takes the exponent; the images and comparisons use the side of 32.
constexpr unsigned kLog2Side = 5;
constexpr unsigned kSide = 1u << kLog2Side;

// An opaque picture whose every pixel differs from its neighbours.
QImage pattern()
{
    QImage image(static_cast<int>(kSide), static_cast<int>(kSide), QImage::Format_RGBA8888);
    // The largest values are 31 * 8 = 248 and 62 * 4 = 248, so no channel wraps. A step sideways
    // changes red by 8 and a step down changes green by 8, well above the tolerance, so a shifted
    // or flipped image is noticed.
    for (unsigned y = 0; y < kSide; ++y)
        for (unsigned x = 0; x < kSide; ++x)
            image.setPixelColor(int(x), int(y), QColor(int(x * 8), int(y * 8), int((x + y) * 4 % 256), 255));
    return image;
}

// Must follow the same formula as `pattern`: pixel (3, 5) is (24, 40, 32, 255) there and those
// values over 255 here.
std::array<float, 4> patternPixel(unsigned x, unsigned y)
{
    return {x * 8 / 255.0f, y * 8 / 255.0f, float((x + y) * 4 % 256) / 255.0f, 1.0f};
}

QByteArray pngBytes(const QImage& image)
{
    // Declared before the buffer that writes into it, so it is still alive when the buffer is
    // destroyed.
    QByteArray bytes;
    QBuffer device(&bytes);
    device.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&device, "PNG"));
    return bytes;
}

// Leaves <package>, <content> and <graph> open; `package` adds the rest of the graph and closes
// all three.
const char kHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><package><identifier v=\"UserPackage\"/>"
    "<formatVersion v=\"1.1.0.201904\"/><updaterVersion v=\"1.1.0.201904\"/>"
    "<fileUID v=\"{0b7e4c21-0000-4000-8000-0000000c7000}\"/><versionUID v=\"1\"/><dependencies><dependency>"
    "<filename v=\"?himself\"/><uid v=\"3000\"/><type v=\"package\"/><fileUID v=\"0\"/><versionUID v=\"0\"/>"
    "</dependency></dependencies><content><graph><identifier v=\"picture\"/><uid v=\"7000\"/>";

// The uids tie the pieces together: output i is 7100 + i here, in its bridge and in its root
// output, and the three must agree.
QString output(int index)
{
    return QStringLiteral("<graphoutput><identifier v=\"out%1\"/><uid v=\"%2\"/><usages><usage><components v=\"RGBA\"/>"
                          "<name v=\"baseColor\"/><colorspace v=\"sRGB\"/></usage></usages></graphoutput>")
        .arg(index)
        .arg(7100 + index);
}

// `source + 1` is the uid that `filterNode` gives to its node's single output. For index 1 and
// source 7020, bridge 7201 joins 7020 and its output 7021 to graph output 7101.
QString outputBridge(int index, int source)
{
    return QStringLiteral("<compNode><uid v=\"%1\"/><connections><connection><identifier v=\"inputNodeOutput\"/>"
                          "<connRef v=\"%2\"/><connRefOutput v=\"%3\"/></connection></connections><compImplementation>"
                          "<compOutputBridge><output v=\"%4\"/></compOutputBridge></compImplementation></compNode>")
        .arg(7200 + index)
        .arg(source)
        .arg(source + 1)
        .arg(7100 + index);
}

// The user tag repeats the identifier "out" plus index that `output` gives to the same graph
// output.
QString rootOutput(int index)
{
    return QStringLiteral("<rootOutput><output v=\"%1\"/><format v=\"0\"/><mipmaps v=\"0\"/><usertag v=\"out%2\"/>"
                          "</rootOutput>")
        .arg(7100 + index)
        .arg(index);
}

// The relativeTo value is the inheritance mode; the test of a mode without a rule swaps the 0
// written here for a 7.
QString parameter(const char* name, const QString& value)
{
    return QStringLiteral("<parameter><name v=\"%1\"/><relativeTo v=\"0\"/><paramValue>%2</paramValue></parameter>")
        .arg(QLatin1String(name), value);
}

// The parameters are filled in together with the last marker, so a percent sign in them is not
// taken for a marker of this template.
QString filterNode(int uid, const char* filter, const QString& parameters)
{
    return QStringLiteral("<compNode><uid v=\"%1\"/><compOutputs><compOutput><uid v=\"%2\"/><comptype v=\"1\"/>"
                          "</compOutput></compOutputs><compImplementation><compFilter><filter v=\"%3\"/>"
                          "<parameters>%4</parameters></compFilter></compImplementation></compNode>")
        .arg(uid)
        .arg(uid + 1)
        .arg(QLatin1String(filter), parameters);
}

// One graph: each node given feeds an output of its own, in order.
QString package(const QStringList& nodes, const QString& resources)
{
    QString outputs, bridges, roots;
    for (int i = 0; i < nodes.size(); ++i) {
        outputs += output(i);
        // Nodes are found by uid, not by reading their text, so callers must number them 7010,
        // 7020, 7030 and so on in list order; any other uid leaves its output without a source.
        bridges += outputBridge(i, 7010 + 10 * i);
        roots += rootOutput(i);
    }
    // Resources go after the closed graph but still inside <content>, while nodes and bridges
    // share one <compNodes> list.
    return QLatin1String(kHeader) + QStringLiteral("<graphOutputs>") + outputs + QStringLiteral("</graphOutputs><compNodes>") +
           nodes.join(QString()) + bridges + QStringLiteral("</compNodes><baseParameters/><root><rootOutputs>") + roots +
           QStringLiteral("</rootOutputs></root></graph>") + resources + QStringLiteral("</content></package>");
}

// Takes the exponent, written for both width and height: 5 gives 32 x 32 and 6 gives 64 x 64.
QString sizeParameter(unsigned log2Side)
{
    return parameter("outputsize", QStringLiteral("<constantValueInt2 v=\"%1 %1\"/>").arg(log2Side));
}

// The path names a resource of this same package: dependency 3000 is the "?himself" entry declared
// in `kHeader`. The identifier must match the one passed to `resource`.
QString bitmapNode(int uid, const char* resource)
{
    return filterNode(uid, "bitmap",
                      sizeParameter(kLog2Side) + parameter("colorswitch", QStringLiteral("<constantValueBool v=\"1\"/>")) +
                          parameter("bitmapresourcepath", QStringLiteral("<constantValueString v=\"pkg:///%1?dependency=3000\"/>")
                                                              .arg(QLatin1String(resource))));
}

// Describes either a file, with `path` set and no source, or an embedded resource, with an empty
// `path` and its data in `source`. The uid comes from the identifier and falls in 8000 to 107999,
// above the uids of the graph, its nodes and its outputs.
QString resource(const char* identifier, const char* type, const char* format, const QString& path,
                 const QString& source = QString())
{
    return QStringLiteral("<resource><identifier v=\"%1\"/><uid v=\"%2\"/><type v=\"%3\"/><format v=\"%4\"/>"
                          "<filepath v=\"%5\"/>%6</resource>")
        .arg(QLatin1String(identifier))
        .arg(qHash(QLatin1String(identifier)) % 100000 + 8000)
        .arg(QLatin1String(type), QLatin1String(format), path, source);
}

// Returns void because gtest's fatal assertions need that; a failed one leaves this function and
// marks the running test as failed.
void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns the first entry whose name ends in `suffix` and which can be extracted. An empty result
// stands for an archive that does not open, no such entry, or one without data, so callers check
// for emptiness.
QByteArray archiveEntry(const QString& archive, const QString& suffix)
{
    Tev::Archive::SevenZipReader reader(archive);
    unsigned count = 0;
    if (!reader.open() || !reader.entryCount(count))
        return {};
    for (unsigned i = 0; i < count; ++i) {
        QString name;
        QByteArray data;
        // The order matters: the name is tested only once it has been read, and data is extracted
        // only for an entry that matches.
        if (reader.entryName(i, name) && name.endsWith(suffix) && reader.extractEntry(i, data))
            return data;
    }
    return {};
}

// Cooks `text` as package "user.vgr" in `folder` and renders it.
Rendered cookAndRender(const QTemporaryDir& folder, const QString& text, QString* archivePath = nullptr)
{
    const QDir dir(folder.path());
    const QString packagePath = dir.filePath(QStringLiteral("user.vgr"));
    write(packagePath, text.toUtf8());
    const QString archive = dir.filePath(QStringLiteral("user.vgrar"));
    const ProgramRun run = cook(packagePath, QStringLiteral("user"), archive);
    Rendered rendered;
    // On a failed cook `archivePath` is left as the caller set it, since there is no archive to
    // point to.
    if (run.exitCode != 0) {
        rendered.error = "cruccooker exited with " + std::to_string(run.exitCode) + ": " + run.err.toStdString();
        return rendered;
    }
    if (archivePath != nullptr)
        *archivePath = archive;
    // The cook tells of every resource it could not read.
    if (run.err.contains("Can't load resource") || run.err.contains("Can't decode bitmap")) {
        // An unreadable resource leaves the exit code at 0, so without this check a test would go
        // on and compare pixels of a node without its image.
        rendered.error = run.err.toStdString();
        return rendered;
    }
    return render(readAll(archive));
}

TEST(CookedResources, AnEmbeddedPngRendersAsItsPixels)
{
    QTemporaryDir folder;
    // `datalength` is the size of the PNG itself, not that of the compressed data. qCompress
    // already yields the layout wanted, with its four-byte length in front of the zlib stream.
    const QByteArray png = pngBytes(pattern());
    // As the package stores it: a big-endian count and a zlib stream, in Base64.
    const QString source = QStringLiteral("<source><binembedded><datalength v=\"%1\"/><strdata v=\"%2\"/></binembedded></source>")
                               .arg(png.size())
                               .arg(QString::fromLatin1(qCompress(png).toBase64()));
    const QString text = package({bitmapNode(7010, "tile")}, resource("tile", "bitmap", "png", QString(), source));
    const Rendered rendered = cookAndRender(folder, text);
    ASSERT_EQ(rendered.error, "");
    ASSERT_EQ(rendered.outputs.size(), 1u);
    // With one 8-bit step of tolerance this covers channel order, orientation and the alpha of 1
    // together.
    EXPECT_LE(worstDifference(rendered.outputs[0], kSide, patternPixel), kPixelTolerance);
    // The cook ran in the package's folder and left nothing there but its output.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("user.vgr"), QStringLiteral("user.vgrar")}));
}

TEST(CookedResources, ABitmapFromA7zArchiveEntryRendersAsItsPixels)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    ASSERT_TRUE(dir.mkdir(QStringLiteral("pictures")));
    write(dir.filePath(QStringLiteral("pictures/tile.png")), pngBytes(pattern()));
    // The archive holds the folder, so the entry is "pictures/tile.png".
    const ProgramRun zipped = runProgram(QStringLiteral("7zz"), {QStringLiteral("a"), QStringLiteral("-bd"),
                                         QStringLiteral("images.7z"), QStringLiteral("pictures")}, folder.path());
    // A tool that is not installed fails here too, because `runProgram` then leaves the exit code
    // at -1.
    ASSERT_EQ(zipped.exitCode, 0) << zipped.err.toStdString();
    // With the loose file gone, the archive entry is the only place the picture can come from.
    ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("pictures"))).removeRecursively());

    // The path runs through the archive file as if it were a folder, and the part after
    // "images.7z/" is the entry's name.
    const QString text = package({bitmapNode(7010, "tile")},
                                 resource("tile", "bitmap", "png", QStringLiteral("images.7z/pictures/tile.png")));
    const Rendered rendered = cookAndRender(folder, text);
    ASSERT_EQ(rendered.error, "");
    ASSERT_EQ(rendered.outputs.size(), 1u);
    EXPECT_LE(worstDifference(rendered.outputs[0], kSide, patternPixel), kPixelTolerance);
}

// A bitmap that cannot be read is a warning of the cook, which succeeds
// (exit code 0): the archive holds the node without an image, and it renders
// transparent black.
TEST(CookedResources, AnUnreadableBitmapIsReportedWithItsPathAndRendersTransparentBlack)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    const QString packagePath = dir.filePath(QStringLiteral("user.vgr"));
    // No images.7z is written to this folder, so the lookup already fails at the archive itself.
    write(packagePath, package({bitmapNode(7010, "tile")},
                               resource("tile", "bitmap", "png", QStringLiteral("images.7z/pictures/missing.png")))
                           .toUtf8());
    const QString archive = dir.filePath(QStringLiteral("user.vgrar"));
    // Calls `cook` directly, because `cookAndRender` would turn the expected warning into an error
    // and not render.
    const ProgramRun run = cook(packagePath, QStringLiteral("user"), archive);
    // The package gives a relative path, and the message must show it resolved against the
    // package's folder.
    EXPECT_TRUE(run.err.contains("Can't load resource: " + dir.filePath(QStringLiteral("images.7z/pictures/missing.png")).toUtf8()))
        << run.err.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const Rendered rendered = render(readAll(archive));
    ASSERT_EQ(rendered.error, "");
    ASSERT_EQ(rendered.outputs.size(), 1u);
    // Needed for the count below, which an empty image would pass with 0 equal to 0.
    ASSERT_FALSE(rendered.outputs[0].empty());
    // Every byte is zero, alpha included, so opaque black would fail.
    EXPECT_EQ(std::count(rendered.outputs[0].begin(), rendered.outputs[0].end(), std::uint8_t(0)),
              std::ptrdiff_t(rendered.outputs[0].size()));
}

TEST(CookedResources, AnInheritanceModeWithoutARuleFailsTheCookNamingIt)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    const QString packagePath = dir.filePath(QStringLiteral("user.vgr"));
    QString text = package({bitmapNode(7010, "tile")}, resource("tile", "bitmap", "png", QStringLiteral("tile.png")));
    // The picture does exist, so a failing cook cannot be put down to a missing resource.
    write(dir.filePath(QStringLiteral("tile.png")), pngBytes(pattern()));
    const QString size = sizeParameter(kLog2Side);
    // Guards the replacement below, which would silently change nothing if the parameter were
    // written differently.
    ASSERT_TRUE(text.contains(size));
    // Other parameters carry the same relativeTo text, so the mode is changed in a copy of the
    // size parameter and that whole parameter is swapped; only "outputsize" gets mode 7.
    text.replace(size, QString(size).replace(QStringLiteral("<relativeTo v=\"0\"/>"), QStringLiteral("<relativeTo v=\"7\"/>")));
    write(packagePath, text.toUtf8());
    const ProgramRun run = cook(packagePath, QStringLiteral("user"), dir.filePath(QStringLiteral("user.vgrar")));
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.err.contains("Internal Error: 'Inheritance mode 7 of parameter 'outputsize' is not one of 0 to 3' "
                                 "Corrupted packages"))
        << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("variant")) << run.err.toStdString();
}

// White text on black: "Ag" in the given font at a size that fills the image.
QString textNode(int uid, const QString& font)
{
    // The exponent 6 makes a 64 x 64 image, the `side` used by the font test. `font` may be a
    // family name, a family and style joined by a bar, or a package path to a font resource.
    return filterNode(uid, "text",
                      sizeParameter(6) + parameter("colorswitch", QStringLiteral("<constantValueBool v=\"1\"/>")) +
                          parameter("text", QStringLiteral("<constantValueString v=\"Ag\"/>")) +
                          parameter("fontdata", QStringLiteral("<constantValueString v=\"%1\"/>").arg(font)) +
                          parameter("fontsize", QStringLiteral("<constantValueFloat1 v=\"0.6\"/>")) +
                          parameter("frontcolor", QStringLiteral("<constantValueFloat4 v=\"1 1 1 1\"/>")) +
                          parameter("background", QStringLiteral("<constantValueFloat4 v=\"0 0 0 1\"/>")));
}

TEST(CookedResources, ATextInAnInstalledFontNamedByItsFamilyDrawsThatFontStoredOnce)
{
    // The test needs this exact file: it is the font expected for the family name, the content of
    // the font resource, and the source of the bytes searched for in the assembly.
    const QString sansFile = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    const QByteArray sans = readAll(sansFile);
    ASSERT_FALSE(sans.isEmpty()) << "fonts-dejavu-core is not installed";
    QTemporaryDir folder;
    // The reference: the same font file given to the package as a font resource.
    write(QDir(folder.path()).filePath(QStringLiteral("sans.ttf")), sans);
    // The uids 7010, 7020 and 7030 give outputs 0, 1 and 2: the sans font by name, the same font
    // from the resource, and a serif font as a counterexample.
    const QString text =
        package({textNode(7010, QStringLiteral("DejaVu Sans")),
                 textNode(7020, QStringLiteral("pkg:///sans_font?dependency=3000")),
                 textNode(7030, QStringLiteral("DejaVu Serif|Book"))},
                resource("sans_font", "font", "ttf", QStringLiteral("sans.ttf")));
    QString archive;
    const Rendered rendered = cookAndRender(folder, text, &archive);
    ASSERT_EQ(rendered.error, "");
    ASSERT_EQ(rendered.outputs.size(), 3u);
    constexpr unsigned side = 64;
    const std::vector<std::uint8_t>& byName = rendered.outputs[0];
    const std::vector<std::uint8_t>& byFile = rendered.outputs[1];
    for (const auto& out : rendered.outputs)
        ASSERT_EQ(out.size(), std::size_t(side) * side * 4);
    // Turns a rendered image into a reference function for worstDifference. The returned lambda
    // refers to the vector without copying it, so `rendered` must outlive it; `side` is constexpr
    // and needs no capture.
    auto pixelOf = [](const std::vector<std::uint8_t>& rgba) {
        return [&rgba](unsigned x, unsigned y) {
            std::array<float, 4> p{};
            for (unsigned c = 0; c < 4; ++c)
                p[c] = rgba[(std::size_t(y) * side + x) * 4 + c] / 255.0f;
            return p;
        };
    };
    // Something is drawn, and it is the family's own font.
    EXPECT_GT(*std::max_element(byFile.begin(), byFile.end()), 200);
    EXPECT_LE(worstDifference(byName, side, pixelOf(byFile)), kPixelTolerance);
    // Shows that the comparison above can tell fonts apart: if any name fell back to the same
    // font, this difference would be near zero.
    EXPECT_GT(worstDifference(rendered.outputs[2], side, pixelOf(byFile)), 0.25f) << "the serif font drew the sans";

    // The sans font, named and given as a file, is stored once.
    const QByteArray assembly = archiveEntry(archive, QStringLiteral(".vgrasm"));
    ASSERT_FALSE(assembly.isEmpty());
    // The first 256 bytes stand for the whole font. The search relies on the font lying unchanged
    // in the extracted assembly.
    const QByteArray head = sans.left(256);
    const int first = assembly.indexOf(head);
    EXPECT_GE(first, 0);
    // Searching on from one byte after the first hit finds a second copy wherever it starts, and
    // -1 means there is none.
    EXPECT_EQ(assembly.indexOf(head, first + 1), -1);
}

TEST(CookedResources, TheAssemblyUidCountsOnFromTheProcessStart)
{
    QTemporaryDir folder;
    // Taken before the cook, with a second reading after it, so the seconds that went into the uid
    // lie between the two.
    const uint64_t before = uint64_t(QDateTime::currentSecsSinceEpoch());
    QString archive;
    const QByteArray png = pngBytes(pattern());
    const QString source = QStringLiteral("<source><binembedded><datalength v=\"%1\"/><strdata v=\"%2\"/></binembedded></source>")
                               .arg(png.size())
                               .arg(QString::fromLatin1(qCompress(png).toBase64()));
    const Rendered rendered =
        cookAndRender(folder, package({bitmapNode(7010, "tile")}, resource("tile", "bitmap", "png", QString(), source)), &archive);
    const uint64_t after = uint64_t(QDateTime::currentSecsSinceEpoch());
    ASSERT_EQ(rendered.error, "");
    // (seconds + counter) ^ 0xDEADBEEF, the counter starting at 0xF39AC68F in
    // the cooking process and moved on only by the few uids drawn before.
    const uint32_t sum = rendered.assemblyUid ^ 0xDEADBEEFu;
    // What remains is the seconds passed since `before` plus the uids drawn: 2 seconds and 3 draws
    // give 5. The unsigned subtraction is modulo 2^32, so a sum that overflowed still works out,
    // and a uid from before the start wraps to a huge number that fails the bound.
    const uint32_t counted = sum - uint32_t(before) - 0xF39AC68Fu;
    EXPECT_LE(counted, uint32_t(after - before) + 1000u) << std::hex << rendered.assemblyUid;
}

} // namespace
