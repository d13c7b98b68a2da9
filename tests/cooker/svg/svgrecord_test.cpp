/*
 * Imports SVG texts and checks the binary record that comes out, mostly by decoding it back into
 * commands with import() and comparing words, points or a rasterised mask. A record is a run of
 * commands, each led by a 32-bit word with the opcode in its low three bits: 1 is a filled strip,
 * 2 a polyline, 3 a colour, 4 a gradient definition, 5 a gradient fill and 0 the end. Three tests
 * read files below TEV_TEST_DATA_DIR, and one drives SvgRTOut directly to reach a state without a
 * gradient definition.
 */
#include "SvgRecordDecoder.h"
#include "SvgTestSupport.h"

#include "cooker/svg/SvgImport.h"
#include "cooker/svg/SvgRTOut.h"
#include "cooker/svg/SvgRecordWriter.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QSvgRenderer>

#include <cmath>
#include <set>
#include <sstream>

using namespace Tev::Cooker::Detail::Svg;
using Tev::Test::SvgRecordCommand;
using Tev::Test::svgDocument;

namespace {

// The result of one import, both raw and decoded. A non-empty layoutError means that the decoder
// could not follow the bytes, so tests look at it before they trust the commands.
struct Imported {
    bool ok = false;
    QByteArray bytes;
    std::vector<SvgRecordCommand> commands;
    QString layoutError;
    QStringList messages;

    // Whole command words, for tests that also fix the count, colour or gradient index held above
    // the opcode.
    std::vector<std::uint32_t> words() const
    {
        std::vector<std::uint32_t> list;
        for (const SvgRecordCommand& command : commands) {
            list.push_back(command.word);
        }
        return list;
    }
    // Opcodes alone, for tests where only the sequence of commands matters.
    std::vector<std::uint32_t> opcodes() const
    {
        std::vector<std::uint32_t> list;
        for (const SvgRecordCommand& command : commands) {
            list.push_back(command.opcode);
        }
        return list;
    }
};

// Runs the whole import in memory, from SVG text to record, and decodes the result at once.
Imported import(const QByteArray& svg, SvgImportSettings settings = {})
{
    // QBuffer takes a pointer to a QByteArray that is not const, and the array has to live as long
    // as the buffer, hence the local copy.
    QByteArray source = svg;
    QBuffer buffer(&source);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    std::ostringstream output;
    std::vector<SvgMessage> messages;
    Imported imported;
    imported.ok = importSvgResource(output, buffer, settings, &messages);
    const std::string bytes = output.str();
    // The size is passed along because a record contains zero bytes; its end word alone is four of
    // them.
    imported.bytes = QByteArray(bytes.data(), int(bytes.size()));
    imported.commands = Tev::Test::decodeSvgRecord(imported.bytes, &imported.layoutError);
    for (const SvgMessage& message : messages) {
        // Level 1 is an error and gets "E: ". Several tests rely on this prefix to tell whether ok
        // has to be false.
        imported.messages << QString::fromStdString((message.level == 1 ? "E: " : "W: ") + message.text);
    }
    return imported;
}

// Red sits in the lowest byte of the colour, and the colour sits above the opcode 3. Black is
// therefore the plain word 3.
constexpr std::uint32_t colorWord(int r, int g, int b) { return 3u | std::uint32_t(r + g * 256 + b * 65536) << 3; }
// For opcode 1 the count is the number of points in the strip, for opcode 4 the number of stops:
// three stops give 4 + 3 * 8 = 28.
constexpr std::uint32_t countWord(std::uint32_t opcode, std::uint32_t n) { return opcode | n << 3; }

const QByteArray square = "<rect x='10' y='10' width='20' height='20'/>";

} // namespace

TEST(SvgRecord, CommandWordsOfTheRecordFormat)
{
    EXPECT_EQ(colorWord(255, 0, 0), 0x7FBu);
    EXPECT_EQ(colorWord(0, 0, 255), 0x7F80003u);

    const Imported red = import(svgDocument("<rect width='10' height='10' fill='red'/>"
                                            "<rect width='10' height='10' fill='blue'/>"));
    EXPECT_TRUE(red.layoutError.isEmpty()) << red.layoutError.toStdString();
    EXPECT_EQ(red.words(), (std::vector<std::uint32_t>{0x7FB, countWord(1, 4), 0x7F80003, countWord(1, 4), 0}));

    // Gradient of three stops, fill with index 0 and pad, then index 1 and repeat.
    const Imported gradients = import(svgDocument(
        "<linearGradient id='a' x2='100'><stop offset='0'/><stop offset='0.5'/><stop offset='1' stop-color='red'/>"
        "</linearGradient><linearGradient id='b' x2='100' spreadMethod='repeat'><stop offset='0.25'/>"
        "</linearGradient><rect width='10' height='10' fill='url(#a)'/><rect width='10' height='10' fill='url(#b)'/>"));
    EXPECT_TRUE(gradients.ok);
    const std::vector<std::uint32_t> words = gradients.words();
    // A gradient fill holds the spread method in bits 3 to 5 and the gradient index from bit 6. 29
    // is 5 + 3 * 8, pad with index 0; 77 is 5 + 1 * 8 + 1 * 64, repeat with index 1.
    EXPECT_EQ(words, (std::vector<std::uint32_t>{28, 29, countWord(1, 4), countWord(4, 1), 77, countWord(1, 4), 0}));
    const SvgRecordCommand& stops = gradients.commands[0];
    // The first two bytes are the offset as a little-endian 16-bit fraction: 0.5 becomes 0x8000
    // and 1 becomes 0xFFFF. Red, green, blue and 0xFF follow. The length is given because the
    // literals contain zero bytes.
    EXPECT_EQ(stops.stops[1], QByteArray("\x00\x80\x00\x00\x00\xFF\x00\x80", 8));
    EXPECT_EQ(stops.stops[2], QByteArray("\xFF\xFF\xFF\x00\x00\xFF\x00\x80", 8));
    EXPECT_FLOAT_EQ(gradients.commands[1].coefficients[0], 1.0f);
    EXPECT_FLOAT_EQ(gradients.commands[1].coefficients[1], 0.0f);
    EXPECT_FLOAT_EQ(gradients.commands[1].coefficients[2], 0.0f);
    EXPECT_EQ(gradients.bytes.right(4), QByteArray(4, '\0'));
}

TEST(SvgRecord, OneBlackShape)
{
    const Imported imported = import(svgDocument(square));
    EXPECT_TRUE(imported.ok);
    EXPECT_TRUE(imported.messages.isEmpty());
    ASSERT_TRUE(imported.layoutError.isEmpty()) << imported.layoutError.toStdString();
    EXPECT_EQ(imported.words(), (std::vector<std::uint32_t>{3, countWord(1, 4), 0}));
    // Colour word, strip word, four points of two 16-bit coordinates, end word.
    EXPECT_EQ(imported.bytes.size(), 4 + 4 + 16 + 4);
    // The corners of the square, in 16-bit fractions of the document size.
    std::set<std::pair<int, int>> corners;
    // A set drops the order of the points, so the test holds for any order in which the strip
    // visits the corners.
    for (const auto& p : imported.commands[1].points) {
        corners.insert({p.first, p.second});
    }
    // floor(x * (1 / width) * 65535 + 0.5) in float arithmetic.
    const float inverse = 1.0f / 100.0f;
    // 10 / 100 * 65535 + 0.5 is 6554, right on the edge that floor() cuts at. A rounding error in
    // float can tip it to 6553, so the expected value has to go through the same steps in the same
    // order.
    const int lo = int(std::floor(10.0f * inverse * 65535.0f + 0.5f));
    const int hi = int(std::floor(30.0f * inverse * 65535.0f + 0.5f));
    EXPECT_EQ(corners, (std::set<std::pair<int, int>>{{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}}));
}

TEST(SvgRecord, ShapesOfOneColourShareOneJoinedStrip)
{
    const Imported imported = import(svgDocument(square + "<rect x='50' y='50' width='20' height='20'/>"));
    ASSERT_EQ(imported.opcodes(), (std::vector<std::uint32_t>{3, 1, 0}));
    const auto& points = imported.commands[1].points;
    // The first square takes indices 0 to 3 and its last point is repeated twice, at 4 and 5. The
    // first point of the second square stands at 6 and again at 7, where that square begins: 4 + 2
    // + 1 + 4 = 11. Triangles with a repeated point have no area, so nothing is drawn between the
    // squares.
    ASSERT_EQ(points.size(), 11u);
    EXPECT_EQ(points[3], points[4]);
    EXPECT_EQ(points[4], points[5]);
    EXPECT_EQ(points[6], points[7]);
    EXPECT_NE(points[5], points[6]);

    // A mask writes no colour, and shapes of any colours share one strip.
    SvgImportSettings mask;
    mask.coloursOff = 1;
    const Imported masked =
        import(svgDocument("<rect width='10' height='10' fill='red'/><rect x='20' width='10' height='10' fill='blue'/>"
                           "<rect x='40' width='10' height='10' fill='blue' stroke='red'/>"), mask);
    EXPECT_EQ(masked.opcodes(), (std::vector<std::uint32_t>{1, 2, 0}));
    // Each further rectangle adds 3 joining points and 4 corners, so three of them need 4 + 7 + 7
    // = 18. The red stroke still gives its polyline, but no colour word.
    EXPECT_EQ(masked.commands[0].points.size(), 11u + 7u);
}

TEST(SvgRecord, StrokesArePolylines)
{
    const Imported imported = import(svgDocument("<polygon points='10,10 90,10 90,90' fill='none' stroke='#102030'/>"
                                                 "<polyline points='10,10 90,10 90,90 10,90' fill='none' stroke='#102030'/>"
                                                 "<path d='M 0 0 L 10 10' fill='none' stroke='red'/>"));
    // The second outline has the colour already set, so no colour word comes before it. Unlike
    // strips, polylines are not joined: each keeps its own command.
    ASSERT_EQ(imported.opcodes(), (std::vector<std::uint32_t>{3, 2, 2, 3, 2, 0}));
    EXPECT_EQ(imported.commands[0].word, colorWord(0x10, 0x20, 0x30));
    // The polygon's 4 points (first repeated) come back as 5: the first again.
    EXPECT_EQ(imported.commands[1].points.size(), 5u);
    EXPECT_EQ(imported.commands[1].points.front(), imported.commands[1].points.back());
    EXPECT_EQ(imported.commands[2].points.size(), 4u);
    EXPECT_EQ(imported.commands[4].points.size(), 2u);
}

TEST(SvgRecord, GradientsSharedThroughHrefAreDefinedOnce)
{
    const Imported imported = import(svgDocument(
        "<linearGradient id='a' x2='100'><stop offset='0'/><stop offset='1' stop-color='white'/></linearGradient>"
        "<linearGradient id='b' xlink:href='#a' y2='100'/>"
        "<rect width='10' height='10' fill='url(#a)'/><rect width='10' height='10' fill='url(#b)'/>"
        "<rect width='10' height='10' fill='url(#b)'/>"));
    EXPECT_TRUE(imported.ok);
    ASSERT_EQ(imported.opcodes(), (std::vector<std::uint32_t>{4, 5, 1, 5, 1, 0}));
    // Both fills carry the same index, since b uses the stops of a; only the coefficients differ.
    EXPECT_EQ(imported.commands[1].word, imported.commands[3].word);
    // The end points are not taken over through href. With only y2 set, b runs straight down; had
    // it inherited x2='100', the line would be diagonal and both coefficients 0.5.
    EXPECT_FLOAT_EQ(imported.commands[3].coefficients[0], 0.0f);
    EXPECT_FLOAT_EQ(imported.commands[3].coefficients[1], 1.0f);
    // The same gradient twice in a row needs no second fill command: the
    // third rectangle joins the second's strip.
    EXPECT_EQ(imported.commands[4].points.size(), 4u + 2u + 5u);
}

TEST(SvgRecord, RadialGradientsFallBackToBlack)
{
    // Cutting the last two characters removes the closing "/>" of the square, so that a fill
    // attribute can be appended.
    const Imported imported = import(svgDocument(
        "<radialGradient id='r'><stop offset='0' stop-color='red'/></radialGradient>" + square.left(square.size() - 2) +
        " fill='url(#r)'/>"));
    // The stops of the radial gradient are still written as a definition, but no fill refers to
    // it: the square is drawn after the black word 3. The message is a warning, so the import
    // still succeeds.
    EXPECT_EQ(imported.words(), (std::vector<std::uint32_t>{countWord(4, 1), 3, countWord(1, 4), 0}));
    EXPECT_TRUE(imported.ok);
    EXPECT_EQ(imported.messages.size(), 1);
}

TEST(SvgRecord, GrayscaleWritesChannelMeans)
{
    SvgImportSettings gray;
    gray.grayscale = 1;
    const Imported imported = import(
        svgDocument("<linearGradient id='a'><stop offset='0' stop-color='rgb(10,20,90)'/></linearGradient>"
                    "<rect width='10' height='10' fill='rgb(30,60,90)'/><rect width='10' height='10' fill='url(#a)'/>"),
        gray);
    ASSERT_EQ(imported.opcodes(), (std::vector<std::uint32_t>{3, 1, 4, 5, 1, 0}));
    // The mean of 30, 60 and 90 is 60. The stop below has (10 + 20 + 90) / 3 = 40, which is 0x28;
    // its alpha byte stays 0xFF.
    EXPECT_EQ(imported.commands[0].word, colorWord(60, 60, 60));
    EXPECT_EQ(imported.commands[2].stops[0].mid(2, 4), QByteArray("\x28\x28\x28\xFF", 4));
}

// Skips the import and asks for a gradient fill that was never defined. The request has to leave
// an error in the job and no command in the output, so only the end word remains.
TEST(SvgRecord, GradientFillWithoutDefinitionIsAnError)
{
    SvgImportJob job;
    SvgDocument document(job);
    document.setSize(10, 10);
    std::ostringstream output;
    SvgRecordWriter writer(output);
    SvgRTOut out(document, writer);
    SvgLinearGradient gradient;
    gradient.addStop({0.0f, 1, 2, 3});
    out.linearGradientFill(gradient);
    out.end();
    ASSERT_EQ(job.messages.size(), 1u);
    EXPECT_EQ(job.messages[0].text, "Cannot find gradient definition");
    EXPECT_EQ(output.str(), std::string(4, '\0'));
}

TEST(SvgRecord, ShapesCrossingTheBorderAreClippedIntoTheStrip)
{
    const Imported imported = import(svgDocument("<rect x='-50' y='-50' width='100' height='100'/>"));
    ASSERT_EQ(imported.opcodes(), (std::vector<std::uint32_t>{3, 1, 0}));
    const std::vector<bool> mask = Tev::Test::rasteriseStrips(imported.commands, 100, 100);
    int covered = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            covered += mask[y * 100 + x];
            // The corner of the square that lies inside the document covers columns and rows 0 to
            // 49, hence 50 * 50 = 2500 pixels.
            EXPECT_EQ(mask[y * 100 + x], x < 50 && y < 50) << x << "," << y;
        }
    }
    EXPECT_EQ(covered, 2500);
    // At y = 0 the triangle still reaches from x = -0.5 to 1.5, so it spans the full width of the
    // unit square down to its base at y = 0.5.
    const std::vector<SvgPoint> piece = clipToUnitSquare({{-1, 0.5f}, {2, 0.5f}, {0.5f, -1}});
    double area = 0.0;
    for (std::size_t i = 0; i < piece.size(); ++i) {
        const SvgPoint& p = piece[i];
        const SvgPoint& q = piece[(i + 1) % piece.size()];
        EXPECT_TRUE(p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1);
        // Shoelace formula: the sum is the signed area, whose sign depends on the direction of the
        // outline. That is why abs() is applied before comparing.
        area += (p.x * q.y - q.x * p.y) / 2.0;
    }
    EXPECT_NEAR(std::abs(area), 0.5, 1e-6); // the band 0 <= y <= 0.5 of the square
}

TEST(SvgRecord, RecordsMatchQtRenderingsOfTheCorpus)
{
    const QDir corpus(QStringLiteral(TEV_TEST_DATA_DIR "/cooker/svg"));
    const QStringList files = corpus.entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
    // Without this lower bound an empty or misplaced directory would let the loop pass without
    // testing anything.
    ASSERT_GE(files.size(), 7);
    for (const QString& name : files) {
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray svg = file.readAll();
        SvgImportSettings settings;
        // A smaller step flattens curves into more segments, which keeps the outline closer to the
        // one drawn by Qt.
        settings.step = 1.0f;
        const Imported imported = import(svg, settings);
        ASSERT_TRUE(imported.layoutError.isEmpty()) << name.toStdString();
        EXPECT_FALSE(imported.messages.join(' ').contains("E: ")) << imported.messages.join('\n').toStdString();

        QSvgRenderer renderer(svg);
        ASSERT_TRUE(renderer.isValid()) << name.toStdString();
        const QSize size = renderer.defaultSize();
        QImage image(size, QImage::Format_ARGB32);
        // The background has to be transparent, because coverage is read from the alpha channel
        // below.
        image.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the pixels are read.
            QPainter painter(&image);
            renderer.render(&painter);
        }
        const std::vector<bool> mask = Tev::Test::rasteriseStrips(imported.commands, size.width(), size.height());
        int both = 0;
        int either = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                // Antialiased edge pixels count as covered from about half opacity on, which turns
                // the rendering of Qt into a yes or no mask like ours.
                const bool qt = qAlpha(image.pixel(x, y)) >= 128;
                const bool ours = mask[std::size_t(y) * size.width() + x];
                both += qt && ours;
                either += qt || ours;
            }
        }
        // Guards the division below and rejects a file for which both sides draw nothing.
        ASSERT_GT(either, 0) << name.toStdString();
        if (qEnvironmentVariableIsSet("SVG_DUMP")) {
            QImage ours(size, QImage::Format_RGB32);
            for (int y = 0; y < size.height(); ++y) {
                for (int x = 0; x < size.width(); ++x) {
                    const bool qt = qAlpha(image.pixel(x, y)) >= 128;
                    const bool o = mask[std::size_t(y) * size.width() + x];
                    // Yellow marks agreement, red what only Qt covers, green what only the record
                    // covers.
                    ours.setPixel(x, y, qRgb(qt ? 255 : 0, o ? 255 : 0, 0));
                }
            }
            ours.save(QStringLiteral("/tmp/svgdump_") + name + ".png");
        }
        // Shared pixels divided by pixels covered by either side: 980 of 1000 just passes. Colours
        // play no part in this comparison.
        EXPECT_GE(double(both) / either, 0.98) << name.toStdString() << " IoU " << double(both) / either;
    }
}

// Damages corpus files at random and checks two rules for each result: the record can always be
// decoded, and ok is false exactly when an error was reported.
TEST(SvgRecord, MutatedDocumentsNeverBreakTheRecord)
{
    const QDir corpus(QStringLiteral(TEV_TEST_DATA_DIR "/cooker/svg"));
    std::vector<QByteArray> seeds;
    for (const QString& name : corpus.entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name)) {
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        seeds.push_back(file.readAll());
    }
    // Pieces that plain byte noise would rarely form: extreme numbers, unbalanced tags, a scale of
    // zero, a lone arc and a character of more than one byte.
    static const char* const fragments[] = {
        "-", ".", "e", "E", ",", " ", "<", ">", "/", "\"", "'", "(", ")", "#", "%", "z", "a", "1e38", "-1e38", "nan",
        "inf", "0", "1e-40", "<g transform='scale(0)'>", "</g>", "<stop offset='2'/>", "<!--", "&amp;", "url(#base)",
        "A 0 0 0 1 1", "999999999999", "\xC3\xA9", "<svg width='0'>", "</svg>",
    };
    // The fixed seed lets a failing round be repeated by running the test again.
    QRandomGenerator random(2024);
    int failed = 0;
    for (int round = 0; round < 500; ++round) {
        QByteArray svg = seeds[random.bounded(int(seeds.size()))];
        const int edits = 1 + random.bounded(8);
        // A truncation at 0 empties the text, and after that there is no position left to pick.
        for (int e = 0; e < edits && !svg.isEmpty(); ++e) {
            const int at = random.bounded(svg.size());
            switch (random.bounded(5)) {
            case 0:
                svg[at] = char(random.bounded(256));
                break;
            case 1:
                svg.insert(at, fragments[random.bounded(int(std::size(fragments)))]);
                break;
            case 2:
                svg.remove(at, 1 + random.bounded(20));
                break;
            case 3:
                svg.truncate(at);
                break;
            default:
                // Copies up to 199 bytes from elsewhere in the same text, which can repeat ids,
                // attributes or whole elements.
                svg.insert(at, svg.mid(random.bounded(svg.size()), random.bounded(200)));
                break;
            }
        }
        // The step lies between 1 and 8, and each of the two flags is 0 or 1.
        const Imported imported = import(svg, {float(1 + random.bounded(8)), std::uint8_t(random.bounded(2)),
                                               std::uint8_t(random.bounded(2))});
        ASSERT_TRUE(imported.layoutError.isEmpty()) << imported.layoutError.toStdString() << "\n" << svg.toStdString();
        EXPECT_EQ(imported.ok, !imported.messages.join('\n').contains("E: "));
        failed += !imported.ok;
    }
    // The mutations must reach the error paths, not only harmless text.
    EXPECT_GT(failed, 50);
}

TEST(SvgRecord, MalformedCorpusGivesItsMessages)
{
    struct Case {
        const char* file;
        QStringList messages;
    } cases[] = {
        {"nosize.svg",
         {"W: SVG header ('svg') Fail to decode viewBox", "E: SVG header ('svg') doesn't specify sizes (->256x256)"}},
        {"badpath.svg",
         {"E: SVG Path ('path') : Not enough parameters inan 'm' command",
          "W: SVG Path ('path'): command mode 'X' not understood", "E: SVG Path ('path') : errors in tokenizer",
          "W: SVG Path ('path') is empty ('d')", "E: SVG Polygon: cannot parse 'points'"}},
        {"badgradients.svg",
         {"E: SVG : Orphan gradient stop (no gradient dependency)", "W: SVG Gradient : Unsupported spread method",
          "E: SVG : incorrect 'transform' attribute", "E: SVG Stop : cannot parse 'offset'",
          "W: SVG Stop ('stop-color') : Unsupported color", "E: SVG gradient : Already defined gradient identifier",
          "W: Using a radial gradient, which are not supported yet.The radial gradient will be replaced by a "
          "default color.",
          "E: SVG gradient : No gradient identifier", "W: SVG Fill : invalid gradient id",
          "W: SVG Stroke ('stroke') : Unsupported stroke method"}},
        {"unsupported.svg",
         {"W: 'line' SVG object not supported, please read the FAQ",
          "W: 'text' SVG object not supported, please read the FAQ",
          "W: 'image' SVG object not supported, please read the FAQ",
          "W: 'use' unknown SVG object, please read the FAQ", "W: SVG : 'fill-opacity' property not supported ",
          "W: SVG : 'opacity' property not supported ", "W: SVG Rectangle ('rx','ry') : Unsupported attributes"}},
        {"truncated.svg", {"E: SVG : XML error at line 3, column 21: Premature end of document."}},
    };
    for (const Case& c : cases) {
        QFile file(QStringLiteral(TEV_TEST_DATA_DIR "/cooker/svg/malformed/") + c.file);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.file;
        const Imported imported = import(file.readAll());
        // The lists are compared in full, including order, spacing and spelling, so a changed
        // message text has to be changed here too.
        EXPECT_EQ(imported.messages, c.messages) << c.file;
        // Warnings alone do not fail an import: unsupported.svg yields seven of them and still has
        // to return true.
        EXPECT_EQ(imported.ok, !c.messages.join(' ').contains("E: ")) << c.file;
        // An import that reports errors still has to leave a record that can be decoded to its
        // end.
        EXPECT_TRUE(imported.layoutError.isEmpty()) << c.file;
    }
}

TEST(SvgRecord, AFillNamesOneOf256GradientsAndMoreAreAnError)
{
    QByteArray body;
    for (int i = 0; i < 257; ++i) {
        const QByteArray id = "g" + QByteArray::number(i);
        // The colours keep all definitions distinct: gradient 256 has red 0 again like gradient 0,
        // but blue 1.
        body += "<linearGradient id='" + id + "' x2='100'><stop offset='0' stop-color='rgb(" + QByteArray::number(i % 256) +
                ",0," + QByteArray::number(i / 256) + ")'/></linearGradient>";
        body += "<rect x='" + QByteArray::number(i % 50) + "' width='5' height='5' fill='url(#" + id + ")'/>";
    }
    const Imported imported = import(svgDocument(body));
    // Gradient 256 is the 257th and has no index left, so the import fails as a whole while the
    // record keeps the first 256.
    EXPECT_FALSE(imported.ok);
    EXPECT_TRUE(imported.messages.contains(QStringLiteral("E: Too many gradients (the maximum is 256)")))
        << imported.messages.join(QLatin1Char('\n')).toStdString();
    std::vector<std::uint32_t> fills;
    for (const SvgRecordCommand& command : imported.commands) {
        // Shifting by 6 drops the three opcode bits and the three bits of the spread method and
        // leaves the index.
        if (command.opcode == 5)
            fills.push_back(command.word >> 6);
    }
    // Every defined gradient keeps its own index: none wraps back to 0.
    ASSERT_EQ(fills.size(), 256u);
    for (std::uint32_t i = 0; i < 256; ++i)
        EXPECT_EQ(fills[i], i);
}
