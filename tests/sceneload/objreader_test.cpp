// The OBJ reader: line parsing, validation, re-indexing into mesh records,
// chunked parallel reading, and streams that fail or change under it.
#include "ObjFixtures.h"

#include "sceneload/obj/OBJReader.h"
#include "support/QtPrinters.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

using namespace Tev::SceneLoad;
using ObjTest::errorTexts;
using ObjTest::read;
using ObjTest::triangleCount;

namespace {

const QByteArray fivePositions("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nv 1 1 0\n");

// Joins the index lists in submesh order. The indices of every submesh point into the one vertex
// array of the mesh, so the joined list can be used on mesh.positions directly.
std::vector<int32_t> allIndices(const OBJMeshRecord& mesh)
{
    std::vector<int32_t> indices;
    for (const auto& submesh : mesh.submeshes)
        indices.insert(indices.end(), submesh.indices.begin(), submesh.indices.end());
    return indices;
}

// The positions of a mesh's triangle corners, in order.
std::vector<float> cornerXs(const OBJMeshRecord& mesh)
{
    // Only x is collected, so a test that identifies corners this way must give its positions
    // distinct x values. Going through the indices makes the result independent of how vertices
    // were shared or renumbered.
    std::vector<float> xs;
    for (int32_t index : allIndices(mesh))
        xs.push_back(mesh.positions[size_t(index)].x);
    return xs;
}

} // namespace

// Each case is one face line read after five positions. Three or four corners are accepted, and
// text after the fourth that is not a number is ignored, so "f 1 2 3 4 x" is a quad with two
// triangles. Too few or too many corners give an error and no triangle. Mixed corner kinds give an
// error but still add the triangles of the shape: one for three corners, two for four.
TEST(OBJLineParser, FaceLines)
{
    struct Case {
        const char* face;
        uint64_t triangles;
        // The full expected message, including the line number and the text of the line as the
        // reader echoes it.
        QString error; // empty: no error
    };
    const Case cases[] = {
        {"f 1 2 3", 1, {}},
        {"f 1 2 3 ", 1, {}},
        {"f 1 2 3 4 x", 2, {}},
        {"f  1   2  3", 1, {}},
        {"f 1 2 3 4 5", 0, QStringLiteral("N-Gone face not supported\nline 6 => f 1 2 3 4 5")},
        {"f 1 2", 0, QStringLiteral("N-Gone face not supported\nline 6 => f 1 2")},
        {"f a b c", 0, QStringLiteral("N-Gone face not supported\nline 6 => f a b c")},
        {"f 1\t2\t3", 0, QStringLiteral("N-Gone face not supported\nline 6 => f 1\t2\t3")},
        {"f 1/2 3//4 5/6", 1, QStringLiteral("Invalid face\nline 6 => f 1/2 3//4 5/6")},
        {"f 1/1 2/1 3/1 4//1", 2, QStringLiteral("Invalid face\nline 6 => f 1/1 2/1 3/1 4//1")},
        {"f\t1 2 3", 0, {}}, // not a face keyword: ignored
    };
    for (const Case& c : cases) {
        auto reader = read(fivePositions + c.face + "\n");
        SCOPED_TRACE(c.face);
        EXPECT_EQ(triangleCount(*reader), c.triangles);
        if (c.error.isEmpty()) {
            EXPECT_TRUE(reader->errors().empty()) << errorTexts(*reader).join('|').toStdString();
        } else {
            // ASSERT rather than EXPECT, because the next two checks index the first error. A
            // failure here also ends the loop, so later cases are not run.
            ASSERT_EQ(reader->errors().size(), 1u);
            EXPECT_EQ(reader->errors()[0].kind, OBJError::ParseError);
            EXPECT_EQ(reader->errors()[0].message, c.error);
        }
    }
}

TEST(OBJLineParser, InvalidFaceAddsOneZeroTriangleAndQuadsSplitAtTheThirdCorner)
{
    // The three corners use three different kinds: position with texture coordinate, position with
    // normal, then texture coordinate again. The face is replaced by a triangle whose corners all
    // refer to the same single vertex, hence indices 0, 0, 0 and one position.
    auto bad = read(fivePositions + "f 1/2 3//4 5/6\n");
    ASSERT_EQ(bad->meshes().size(), 1u);
    EXPECT_EQ(allIndices(bad->meshes()[0]), (std::vector<int32_t>{0, 0, 0}));
    ASSERT_EQ(bad->meshes()[0].positions.size(), 1u);
    EXPECT_EQ(bad->meshes()[0].positions[0].x, 0.f);

    // The x values name the corners. Corners 1 2 3 4 become the triangles 1 2 3 and 3 4 1, so both
    // share the diagonal from the third corner to the first and keep the winding of the quad.
    auto quad = read("v 10 0 0\nv 20 0 0\nv 30 0 0\nv 40 0 0\nf 1 2 3 4\n");
    ASSERT_EQ(quad->meshes().size(), 1u);
    EXPECT_EQ(cornerXs(quad->meshes()[0]), (std::vector<float>{10, 20, 30, 30, 40, 10}));
}

TEST(OBJLineParser, RelativeIndicesCountBackFromTheLatestElement)
{
    // A negative index is resolved when its face line is met, not at the end of the file. With
    // three positions read, -1 -2 -3 means 3, 2, 1. After the fourth, -1 means 4 and -2 means 3,
    // while the positive 1 is unaffected, which gives x values 4, 1, 3.
    auto reader = read("v 1 0 0\nv 2 0 0\nv 3 0 0\nf -1 -2 -3\nv 4 0 0\nf -1 1 -2\n");
    ASSERT_EQ(reader->meshes().size(), 1u);
    EXPECT_EQ(cornerXs(reader->meshes()[0]), (std::vector<float>{3, 2, 1, 4, 1, 3}));
}

TEST(OBJLineParser, CornerKindsSetTheAttributeFlags)
{
    // One texture coordinate and one normal are enough, since all corners may refer to element 1.
    // The attribute arrays of a mesh run parallel to its positions, so three corners at different
    // positions give three copies. An attribute that no corner names leaves its array empty
    // instead of filled with zeros.
    const QByteArray head = fivePositions + "vt 0.25 0.75\nvn 0 0 1\n";
    auto uvOnly = read(head + "f 1/1 2/1 3/1\n");
    ASSERT_EQ(uvOnly->meshes().size(), 1u);
    EXPECT_EQ(uvOnly->meshes()[0].texCoords.size(), 3u);
    EXPECT_TRUE(uvOnly->meshes()[0].normals.empty());
    EXPECT_EQ(uvOnly->meshes()[0].texCoords[0].v, 0.75f);

    auto normalOnly = read(head + "f 1//1 2//1 3//1\n");
    ASSERT_EQ(normalOnly->meshes().size(), 1u);
    EXPECT_TRUE(normalOnly->meshes()[0].texCoords.empty());
    EXPECT_EQ(normalOnly->meshes()[0].normals.size(), 3u);
    EXPECT_EQ(normalOnly->meshes()[0].normals[2].z, 1.f);
}

TEST(OBJLineParser, BadVertexLinesKeepTheirIndexWithAZeroElement)
{
    // A rejected line must still take up its index, or every later reference would shift by one.
    // Here corner 2 names the broken "v 1 2" and gets x = 0, while corner 3 still finds 7.
    // Likewise the broken vt is element 1 and the good one element 2. A third number on a vt line
    // is accepted and does not raise an error.
    auto reader = read("v 5 5 5\nv 1 2\nv 7 7 7\nvt 0.5\nvt 0.5 0.5 0\nvn 1 x 0\nf 1/1/1 2/2/1 3/2/1\n");
    EXPECT_EQ(errorTexts(*reader),
              (QStringList{QStringLiteral("1:Invalid vertex\nline 2 => v 1 2"),
                           QStringLiteral("1:Invalid texture coordinate\nline 4 => vt 0.5"),
                           QStringLiteral("1:Invalid normal\nline 6 => vn 1 x 0")}));
    ASSERT_EQ(reader->meshes().size(), 1u);
    const OBJMeshRecord& mesh = reader->meshes()[0];
    EXPECT_EQ(cornerXs(mesh), (std::vector<float>{5, 0, 7}));
    EXPECT_EQ(mesh.texCoords[1].u, 0.5f);
    EXPECT_EQ(mesh.texCoords[0].u, 0.f);
    EXPECT_EQ(mesh.normals[0].x, 0.f);
}

// A number is never taken from the line after a vertex line.
TEST(OBJLineParser, VertexNumbersStayOnTheirLine)
{
    // Were the numbers searched across the line end, "v " would take 3 4 5 from the next line and
    // the third corner would have x = 3. Instead the element is zero, and the bare number lines
    // are ignored without an error of their own. The echoed line text loses its trailing space.
    auto reader = read("v 1 1 1\nv 2 2 2\nv \n3 4 5\nvt\n0.5 0.5\nf 1 2 3\n");
    EXPECT_EQ(errorTexts(*reader), (QStringList{QStringLiteral("1:Invalid vertex\nline 3 => v"),
                                                QStringLiteral("1:Invalid texture coordinate\nline 5 => vt")}));
    ASSERT_EQ(reader->meshes().size(), 1u);
    EXPECT_EQ(cornerXs(reader->meshes()[0]), (std::vector<float>{1, 2, 0}));
}

TEST(OBJLineParser, NumbersIgnoreTheProcessLocale)
{
    Tev::Test::ScopedLocale locale(Tev::Test::commaDecimalLocale());
    // Without a comma-decimal locale the test would prove nothing, so a missing one is a failure,
    // not a silent pass.
    ASSERT_TRUE(locale.available());
    // In such a locale a locale-aware conversion would stop at the point and read 1.5 as 1. The
    // line also covers an exponent (-2.25e1 is -22.5), a leading plus sign and a fourth number,
    // which is ignored. The values are exact in binary, so they can be compared with EXPECT_EQ.
    auto reader = read("v 1.5 -2.25e1 +0.125 9\nv 0 0 0\nv 0 0 0\nf 1 2 3\n");
    ASSERT_TRUE(reader->errors().empty()) << errorTexts(*reader).join('|').toStdString();
    const Float3 p = reader->meshes().at(0).positions.at(0);
    EXPECT_EQ(p.x, 1.5f);
    EXPECT_EQ(p.y, -22.5f);
    EXPECT_EQ(p.z, 0.125f);
}

TEST(OBJLineParser, NamesAreTrimmedAndTheLastStatementWins)
{
    // The name is followed by a space, a tab and a carriage return, and none of them may end up in
    // it. The first usemtl is replaced before any face uses it, so it must not leave an empty
    // submesh behind.
    auto reader = read(fivePositions + "g   body \t\r\nusemtl skin\nusemtl metal\nf 1 2 3\n");
    ASSERT_EQ(reader->meshes().size(), 1u);
    EXPECT_EQ(reader->meshes()[0].name, QStringLiteral("body"));
    ASSERT_EQ(reader->meshes()[0].submeshes.size(), 1u);
    EXPECT_EQ(reader->meshes()[0].submeshes[0].material, QStringLiteral("metal"));
}

TEST(OBJLineParser, ColourLinesInBothLineEndings)
{
    // Colours are packed as eight hex digits each in the order alpha, red, green, blue, and run on
    // over several lines: two on the first, one on the second, for three positions. So ff102030
    // gives red 0x10 = 16, blue 0x30 = 48 and alpha 1, and 80ffffff gives alpha 128 / 255.
    const QByteArray lines("v 0 0 0\nv 1 0 0\nv 0 1 0\n#MRGB ff102030ff405060\n#MRGB 80ffffff\nf 1 2 3\n");
    QByteArray crlf = lines;
    // With this ending each colour line closes with a carriage return after its last hex digit. It
    // must not count as part of the digits, or the line would be rejected.
    crlf.replace("\n", "\r\n");
    for (const QByteArray& bytes : {lines, crlf}) {
        auto reader = read(bytes);
        ASSERT_TRUE(reader->errors().empty()) << errorTexts(*reader).join('|').toStdString();
        ASSERT_EQ(reader->meshes().size(), 1u);
        const auto& colours = reader->meshes()[0].colours;
        ASSERT_EQ(colours.size(), 3u);
        EXPECT_FLOAT_EQ(colours[0].x, 16.f / 255.f);
        EXPECT_FLOAT_EQ(colours[0].z, 48.f / 255.f);
        EXPECT_FLOAT_EQ(colours[0].w, 1.f);
        EXPECT_FLOAT_EQ(colours[1].y, 80.f / 255.f);
        EXPECT_FLOAT_EQ(colours[2].w, 128.f / 255.f);
    }
    // Seven digits do not make up a whole colour, so the line is a parse error.
    auto broken = read("v 0 0 0\n#MRGB ff10203\n");
    EXPECT_EQ(errorTexts(*broken), QStringList{QStringLiteral("1:Invalid colors\nline 2 => #MRGB ff10203")});
}

TEST(OBJLineParser, ZBrushCommentIsRecognised)
{
    // Both comments begin with the same words, so the exporter's name decides the result, not the
    // phrase before it.
    EXPECT_TRUE(read("# File exported by ZBrush version 4\nv 0 0 0\n")->isZBrushExport());
    EXPECT_FALSE(read("# File exported by something else\nv 0 0 0\n")->isZBrushExport());
}

TEST(OBJValidation, IndexAndColourFaults)
{
    // Eight positions make 9 the first invalid index, because OBJ indices start at 1. A limit in
    // these messages is thus the element count plus one, and a corner part that the face does not
    // give is reported as 0.
    const QByteArray eight = fivePositions + "v 2 0 0\nv 3 0 0\nv 4 0 0\n";
    struct Case {
        QByteArray bytes;
        QString message;
    };
    // The index -9 with three positions resolves to 3 - 9 + 1 = -5, which is 4294967291 as an
    // unsigned 32-bit number. The index 4294967298 is 2^32 + 2 and would wrap onto the valid
    // position 2, so it is held at 4294967295 instead. The last two cases have too few and too
    // many colours for their positions.
    const Case cases[] = {
        {eight + "f 1 2 9\n", QStringLiteral("invalid indices (index / first_invalid_index)\n  position: 9 / 9\n"
                                             "  normal: 0 / 1\n  tex coord: 0 / 1")},
        // Before the first position: wraps to a huge unsigned number.
        {"v 0 0 0\nv 0 0 0\nv 0 0 0\nf -9 1 2\n",
         QStringLiteral("invalid indices (index / first_invalid_index)\n  position: 4294967291 / 4\n"
                        "  normal: 0 / 1\n  tex coord: 0 / 1")},
        // Too large for 32 bits: out of range, not wrapped onto a valid index.
        {"v 0 0 0\nv 0 0 0\nv 0 0 0\nf 1 2 4294967298\n",
         QStringLiteral("invalid indices (index / first_invalid_index)\n  position: 4294967295 / 4\n"
                        "  normal: 0 / 1\n  tex coord: 0 / 1")},
        {"v 0 0 0\nv 0 0 0\nv 0 0 0\nvn 0 0 1\nf 1//1 2//2 3//1\n",
         QStringLiteral("invalid indices (index / first_invalid_index)\n  position: 2 / 4\n"
                        "  normal: 2 / 2\n  tex coord: 0 / 1")},
        {"v 0 0 0\nv 0 0 0\n#MRGB ff000000\nf 1 2 1\n", QStringLiteral("number of colors and vertices do not match.\n")},
        {"v 0 0 0\n#MRGB ff000000ff000000\nf 1 1 1\n",
         QStringLiteral("number of colors and vertices do not match.\n")},
    };
    for (const Case& c : cases) {
        auto reader = read(c.bytes);
        SCOPED_TRACE(c.bytes.toStdString());
        // A fault found in validation discards the whole result, not just the face concerned. The
        // reader still counts as done, because it ran to its end.
        EXPECT_TRUE(reader->meshes().empty());
        EXPECT_TRUE(reader->isDone());
        EXPECT_EQ(errorTexts(*reader), QStringList{QStringLiteral("2:") + c.message});
    }
}

TEST(OBJMeshBuilding, ObjectsGroupsMaterialsAndSmoothing)
{
    const QByteArray bytes = fivePositions +
                             "f 1 2 3\n"           // before any statement: first mesh, no material
                             "o A\nusemtl red\nf 1 2 3\n"
                             "o B\nf 2 3 4\n"
                             "o A\ng left\nusemtl red\nf 3 4 5\n" // same material, other group
                             "s 1\nf 1 2 3\n"                     // same corners, other smoothing
                             "s off\nusemtl red\nf 1 2 5\n";
    // The face before any statement lands in the mesh that "o A" then names, and the second "o A"
    // returns to that mesh instead of starting a third one.
    auto reader = read(bytes);
    ASSERT_TRUE(reader->errors().empty()) << errorTexts(*reader).join('|').toStdString();
    const auto& meshes = reader->meshes();
    ASSERT_EQ(meshes.size(), 2u);
    EXPECT_EQ(meshes[0].name, QStringLiteral("A"));
    EXPECT_EQ(meshes[1].name, QStringLiteral("B"));

    const auto& a = meshes[0];
    // Mesh A has three submeshes: one without a material, red outside a group, and red in group
    // "left". The last three faces share the third one, since neither a smoothing change nor
    // repeating the same usemtl starts a new submesh.
    ASSERT_EQ(a.submeshes.size(), 3u);
    EXPECT_EQ(a.submeshes[0].material, QString());
    EXPECT_EQ(a.submeshes[0].indices, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(a.submeshes[1].material, QStringLiteral("red"));
    EXPECT_EQ(a.submeshes[1].indices, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(a.submeshes[2].material, QStringLiteral("red"));
    // Position 1 with smoothing 1 is a new vertex; with 0 again it is shared.
    EXPECT_EQ(a.submeshes[2].indices, (std::vector<int32_t>{2, 3, 4, 5, 6, 7, 0, 1, 4}));
    EXPECT_EQ(a.positions.size(), 8u);
    ASSERT_EQ(meshes[1].submeshes.size(), 1u);
    EXPECT_EQ(meshes[1].positions.size(), 3u);
}

TEST(OBJMeshBuilding, GeneratedNormalsAreSharedPerPosition)
{
    // No vn lines, and the last argument asks for generated normals. The first face points along
    // +z and the second, 1 4 2, along +y. The smoothing change gives positions 1 and 2 a second
    // vertex each, so the four positions become six vertices.
    auto reader = read("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\ns 2\nf 1 4 2\n", 1, true);
    ASSERT_EQ(reader->meshes().size(), 1u);
    const auto& mesh = reader->meshes()[0];
    ASSERT_EQ(mesh.normals.size(), mesh.positions.size());
    ASSERT_EQ(mesh.positions.size(), 6u); // positions 1 and 2 split by smoothing
    // The mean of (0, 0, 1) and (0, 1, 0) scaled to unit length has y = z = sqrt(0.5).
    const float s = std::sqrt(0.5f);
    // Position 1 takes the mean of +z and +y.
    EXPECT_NEAR(mesh.normals[0].y, s, 1e-6);
    EXPECT_NEAR(mesh.normals[0].z, s, 1e-6);
    // Vertices 0 and 3 are both position 1, on either side of the smoothing change. Their normals
    // must be equal, because averaging goes by position and not by vertex. Vertex 2 is position 3,
    // which only the first face touches, so it keeps plain +z.
    EXPECT_EQ(mesh.normals[0].z, mesh.normals[3].z);
    EXPECT_NEAR(mesh.normals[2].z, 1.f, 1e-6);
}

TEST(OBJMeshBuilding, ManyDistinctNamesNeverWrap)
{
    QByteArray bytes("v 0 0 0\nv 1 0 0\nv 0 1 0\n");
    // More names than a signed 16-bit number can count, so an index of that width would go wrong
    // from entry 32768 on.
    const int count = 40000;
    for (int i = 0; i < count; ++i)
        bytes += "g g" + QByteArray::number(i) + "\nusemtl m" + QByteArray::number(i) + "\nf 1 2 3\n";
    auto reader = read(bytes);
    ASSERT_TRUE(reader->errors().empty());
    ASSERT_EQ(reader->meshes().size(), size_t(count));
    // The first and last entries and the two on either side of the signed 16-bit limit. Meshes
    // come in the order in which their groups first appear, so entry i has name i.
    for (int i : {0, 32767, 32768, count - 1}) {
        const auto& mesh = reader->meshes()[size_t(i)];
        EXPECT_EQ(mesh.name, QStringLiteral("g%1").arg(i));
        ASSERT_EQ(mesh.submeshes.size(), 1u);
        EXPECT_EQ(mesh.submeshes[0].material, QStringLiteral("m%1").arg(i));
    }
}

TEST(OBJReader, EmptyStreamGivesOneEmptyRecord)
{
    auto reader = read(QByteArray());
    EXPECT_TRUE(reader->errors().empty());
    // No input is not an error. Code that takes the first record finds one, with no positions in
    // it.
    ASSERT_EQ(reader->meshes().size(), 1u);
    EXPECT_TRUE(reader->meshes()[0].positions.empty());
    EXPECT_TRUE(reader->isDone());
}

TEST(OBJReader, UnreadableDeviceGivesOneOpenError)
{
    QFile missing(QStringLiteral("/nonexistent/folder/model.obj"));
    OBJReader reader;
    // The device is handed over unopened, so run has to open it. When that fails, the device's own
    // error text is passed on unchanged, and the reader is done with no meshes.
    reader.run(&missing, false, nullptr);
    ASSERT_EQ(reader.errors().size(), 1u);
    EXPECT_EQ(reader.errors()[0].kind, OBJError::OpenFailed);
    EXPECT_FALSE(reader.errors()[0].message.isEmpty());
    EXPECT_EQ(reader.errors()[0].message, missing.errorString());
    EXPECT_TRUE(reader.isDone());
    EXPECT_TRUE(reader.meshes().empty());
}

// A stream that grows vertex lines or shrinks between the scan and the parse
// must not write outside what the scan reserved.
TEST(OBJReader, StreamThatChangesBetweenPassesIsAnError)
{
    const QByteArray first = fivePositions + "f 1 2 3\nf 1 2 3\n";
    QByteArray moreVertices = first;
    // The replaced text and its replacement are both 16 bytes long, so the stream keeps its size
    // and only the number of vertex lines changes, from five to seven. A check of the size alone
    // would miss it.
    moreVertices.replace("f 1 2 3\nf 1 2 3\n", "v 9 9 9\nv 8 8 8\n");
    const struct {
        QByteArray second;
        // The short stream ends after 20 of 56 bytes, in the middle of the third vertex line. It
        // is reported as a failure of the device, and the grown one as bad data.
        OBJError::Kind kind;
    } cases[] = {{moreVertices, OBJError::InvalidData}, {first.left(20), OBJError::OpenFailed}};
    for (const auto& c : cases) {
        ObjTest::SwitchingDevice device(first, c.second);
        OBJReader reader;
        reader.run(&device, false, nullptr);
        ASSERT_EQ(reader.errors().size(), 1u) << errorTexts(reader).join('|').toStdString();
        EXPECT_EQ(reader.errors()[0].kind, c.kind);
        EXPECT_TRUE(reader.meshes().empty());
        EXPECT_TRUE(reader.isDone());
    }
}

TEST(OBJReader, CancelDuringTheParseJoinsEverythingAndLeavesNotDone)
{
    QByteArray bytes;
    // Each round adds two valid lines, so nothing but the cancel can end the run early.
    while (bytes.size() < 6 * 1048576)
        bytes += "v 0.125 0.25 0.5\nf 1 1 1\n";
    ObjTest::SwitchingDevice device(bytes, bytes, 40);
    // Cancelled once the parse pass has begun reading.
    ObjTest::CancelingProgress progress([&device] { return device.secondPassReads() > 0; });
    ObjTest::ScopedWorkers workers(2);
    OBJReader reader;
    reader.run(&device, false, &progress);
    // This tells a cancelled run from a failed one: after a failure isDone is true, after a cancel
    // it is false. Neither leaves partial meshes.
    EXPECT_FALSE(reader.isDone());
    EXPECT_TRUE(reader.meshes().empty());
    EXPECT_GT(device.secondPassReads(), 0);
    // The parse pass must have begun, or the cancel was not tested where intended, and it must
    // stop well before six MiB of input have been read.
    EXPECT_LT(device.secondPassReads(), 6);
    // The progress depth must return to zero on the cancelled path too.
    EXPECT_EQ(progress.depth.load(), 0);
}

namespace {

bool sameFloats(const void* a, const void* b, size_t bytes)
{
    // The data pointer of an empty vector may be null, which memcmp does not allow even for a
    // length of zero. The comparison is by bits, so even 0 and -0 count as different.
    return bytes == 0 || std::memcmp(a, b, bytes) == 0;
}

bool sameRecords(const OBJReader& a, const OBJReader& b)
{
    if (a.meshes().size() != b.meshes().size())
        return false;
    for (size_t i = 0; i < a.meshes().size(); ++i) {
        const OBJMeshRecord& x = a.meshes()[i];
        const OBJMeshRecord& y = b.meshes()[i];
        // All sizes are compared first, because the byte comparisons and the submesh loop below
        // use the sizes of x for both records.
        if (x.name != y.name || x.positions.size() != y.positions.size() ||
            x.texCoords.size() != y.texCoords.size() || x.normals.size() != y.normals.size() ||
            x.colours.size() != y.colours.size() || x.submeshes.size() != y.submeshes.size())
            return false;
        if (!sameFloats(x.positions.data(), y.positions.data(), x.positions.size() * sizeof(Float3)) ||
            !sameFloats(x.texCoords.data(), y.texCoords.data(), x.texCoords.size() * sizeof(Float2)) ||
            !sameFloats(x.normals.data(), y.normals.data(), x.normals.size() * sizeof(Float3)) ||
            !sameFloats(x.colours.data(), y.colours.data(), x.colours.size() * sizeof(Float4)))
            return false;
        for (size_t s = 0; s < x.submeshes.size(); ++s) {
            if (x.submeshes[s].material != y.submeshes[s].material || x.submeshes[s].indices != y.submeshes[s].indices)
                return false;
        }
    }
    return true;
}

// Several MiB over many chunks: each object statement stands amid vertex
// lines far from any face, faces reach back across chunks with relative
// indices, one long line crosses the first chunk end whole and a longer one
// is cut at the second.
struct LargeFile {
    QByteArray bytes;
    uint64_t triangles = 0;
    uint64_t lastLine = 0; // the line number of the final bad face
};

LargeFile generateLargeFile()
{
    LargeFile file;
    QByteArray& b = file.bytes;
    const int mib = 1048576;
    // Negative until the first long line is in place, then the offset where the second chunk
    // begins.
    qint64 secondChunk = -1;
    bool cutDone = false;
    auto line = [&](const QByteArray& text) {
        // The long line starts at least 300 bytes before the first MiB ends, so its 1,000 bytes
        // cross the boundary. The second chunk therefore begins after the whole line, and the next
        // boundary is measured from there.
        if (secondChunk < 0 && b.size() + text.size() > mib - 300) {
            const qint64 start = b.size();
            b += "v 0 0 0" + QByteArray(992, ' ') + "\n"; // 1,000 bytes, crosses at most 700 bytes
            secondChunk = start + 1000;
        } else if (secondChunk > 0 && !cutDone && b.size() + text.size() > secondChunk + mib - 100) {
            // A comment is used, so neither half of the cut line gives an element or an error.
            // Only the line count changes.
            b += "# " + QByteArray(3000, 'x') + "\n"; // cut after 1,023 bytes: two lines
            cutDone = true;
        }
        b += text;
    };
    const int perPart = 75000;
    for (int k = 0; k < 4; ++k) {
        if (k == 2)
            line("v 1 2\n");
        // The first block of vertex lines has x = k and the second, after the object statement,
        // has y = k. The final check of ResultDoesNotDependOnTheWorkerCount uses this to recognise
        // the vertices of an object.
        for (int i = 0; i < perPart; ++i)
            line("v " + QByteArray::number(k) + " " + QByteArray::number(i * 0.5) + " -" + QByteArray::number(i) +
                 "\n");
        line("o obj" + QByteArray::number(k) + "\n");
        for (int i = 0; i < perPart; ++i)
            line("v " + QByteArray::number(i) + " " + QByteArray::number(k) + " 0.25\n");
        for (int i = 0; i < 50; ++i)
            line("vt 0." + QByteArray::number(i) + " 0.5\nvn 0 0 1\n");
        line("g grp" + QByteArray::number(k % 3) + "\nusemtl mat" + QByteArray::number(k % 2) + "\ns " +
             QByteArray::number(k) + "\n");
        for (int i = 0; i < 10000; ++i) {
            // Relative indices keep each face within its own object. This one goes back at most
            // 69,994 positions, inside the second block, and the next at most 129,993, into the
            // block before the object statement. The zero element of the bad vertex line in part 2
            // lies further back than both.
            const QByteArray a = QByteArray::number(-(i * 7 % (2 * perPart) + 1));
            const QByteArray c = QByteArray::number(-((i * 13 + 5) % (2 * perPart) + 1));
            const QByteArray t = QByteArray::number(-(i % 50 + 1));
            if (i % 2)
                line("f " + a + "/" + t + "/-1 " + c + "/-2/-2 -3/-3/" + t + "\n");
            else
                line("f " + a + "//-1 " + c + "//-2 -3//-3 -4//-4\n");
            // Odd rounds write a triangle with texture coordinates and normals, even rounds a quad
            // with normals only. That is 15,000 triangles per part and 60,000 in all. The
            // five-corner face below adds none.
            file.triangles += i % 2 ? 1 : 2;
        }
        if (k == 1)
            line("f 1 2 3 4 5\n");
    }
    // Taken before the last line is appended: the line ends so far, plus one for the next line,
    // plus one for the cut line.
    file.lastLine = uint64_t(b.count('\n')) + 2; // the cut line counts twice
    b += "f 1 2\n";
    return file;
}

} // namespace

TEST(OBJReader, ResultDoesNotDependOnTheWorkerCount)
{
    const LargeFile file = generateLargeFile();
    ASSERT_GT(file.bytes.size(), 8 * 1048576);
    auto one = read(file.bytes, 1);
    auto many = read(file.bytes, 16);

    // The order of the errors may depend on which chunk finishes first, so both lists are sorted
    // before they are compared.
    QStringList oneErrors = errorTexts(*one);
    QStringList manyErrors = errorTexts(*many);
    oneErrors.sort();
    manyErrors.sort();
    EXPECT_EQ(oneErrors, manyErrors);
    EXPECT_TRUE(sameRecords(*one, *many));

    // The short vertex line, the five-corner face and the final two-corner face. The line number
    // of the last one is right only if the counts of all earlier chunks were added up, with the
    // cut line counted twice.
    ASSERT_EQ(one->errors().size(), 3u) << oneErrors.join('|').toStdString();
    EXPECT_TRUE(oneErrors.contains(QStringLiteral("1:N-Gone face not supported\nline %1 => f 1 2").arg(file.lastLine)))
        << oneErrors.join('|').toStdString();
    EXPECT_EQ(triangleCount(*one), file.triangles);
    ASSERT_EQ(one->meshes().size(), 4u);
    for (int k = 0; k < 4; ++k) {
        const OBJMeshRecord& mesh = one->meshes()[size_t(k)];
        // Each part also sets a group name, and the name from the object statement takes
        // precedence over it.
        EXPECT_EQ(mesh.name, QStringLiteral("obj%1").arg(k));
        ASSERT_EQ(mesh.submeshes.size(), 1u);
        EXPECT_EQ(mesh.submeshes[0].material, QStringLiteral("mat%1").arg(k % 2));
        // Every corner refers back into the object's own vertex lines.
        const float kx = float(k);
        // Collected in one flag so that a wrong offset gives one failure per object instead of
        // thousands.
        bool own = true;
        for (const Float3& p : mesh.positions)
            own = own && (p.x == kx || p.y == kx);
        EXPECT_TRUE(own) << k;
    }
}
