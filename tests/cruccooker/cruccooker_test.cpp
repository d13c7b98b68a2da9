/*
 * Runs the cooker as a separate program and judges it by its exit code, its output streams and the
 * archive it leaves. Many tests write a package into a temporary folder, as an edited copy of the
 * example or as XML joined from pieces, pass it to run() and read the archive back. In the cooks
 * tested, exit code 0 goes with a written archive, even when problems were reported, and 2 with a
 * refusal or failure that leaves none; 1 stands for too few arguments. Images are looked for in a
 * wall.resources folder beside the package, which a test has to supply itself.
 */
#include "archive/SevenZipReader.h"
#include "support/ArchiveListing.h"
#include "support/OtherUser.h"
#include "vgrdatacontrol/reading/CookedAssembly.h"
#include "vgrdatacontrol/reading/VGRARArchiveReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zlib.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>

namespace {

const QString kExample = QStringLiteral(TEV_SOURCE_DIR "/cruccooker/example/wall.vgr");

// An exitCode of -1 stands for a program that did not end by itself, a value apart from the codes
// 0, 1 and 2 that the tests expect of the cooker.
struct ProgramRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs without a display, as a console program started by another one.
ProgramRun run(const QStringList& arguments, const QString& program = QStringLiteral(TEV_CRUCCOOKER),
        const QString& folder = QString(), int timeoutMs = 600000)
{
    QProcess process;
    // The new environment replaces the inherited one as a whole, so it starts as a full copy and
    // loses only the two display variables.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(environment);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    // A run past its time is recorded as a failure, but the test goes on with what there is. The
    // second wait lets the killed process end, so that its status and output can be read below;
    // such a run counts as a crash and gives -1.
    if (!process.waitForFinished(timeoutMs)) {
        ADD_FAILURE() << "still running after " << timeoutMs << " ms";
        process.kill();
        process.waitForFinished();
    }
    ProgramRun result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QStringList entryNames(const QString& path)
{
    Tev::Archive::SevenZipReader reader(path);
    return Tev::Test::entryNames(reader);
}

// An archive that does not open or lacks the name gives an empty array, the same as an entry
// without bytes, so callers that need the entry have to check its content.
QByteArray entry(const QString& path, const QString& name)
{
    Tev::Archive::SevenZipReader reader(path);
    unsigned index = 0;
    QByteArray data;
    if (reader.open() && reader.findEntry(name, index))
        reader.extractEntry(index, data);
    return data;
}


// The example package copied into `folder` with `edit` applied to its text.
QString editedExample(const QDir& folder, const std::function<void(QByteArray&)>& edit,
                      const QString& name = QStringLiteral("wall.vgr"))
{
    // Only the package text is copied, not the image folder: a test adds wall.resources beside the
    // copy or leaves it out to get a missing image. An empty path is returned when the example
    // cannot be read or the copy cannot be written in full.
    QFile example(kExample);
    if (!example.open(QIODevice::ReadOnly))
        return QString();
    QByteArray text = example.readAll();
    edit(text);
    const QString path = folder.filePath(name);
    QFile copy(path);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(text) != text.size())
        return QString();
    return path;
}

// Lays a chunk out as PNG wants it: length, type, data and checksum. The length counts the data
// alone, but the checksum covers type and data together, which is why the two are joined first.
// IEND without data thus gets length 0 and a checksum over its four letters.
QByteArray pngChunk(const char* type, const QByteArray& data)
{
    QByteArray chunk;
    // Writes the highest byte first, as PNG numbers are stored: 20000 is 0x4E20 and becomes 00 00
    // 4E 20.
    const auto bigEndian = [&chunk](quint32 value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk.append(char((value >> shift) & 0xFF));
    };
    bigEndian(quint32(data.size()));
    const QByteArray body = QByteArray(type) + data;
    chunk.append(body);
    bigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
    return chunk;
}

// A whole, valid grey PNG of `side` x `side` black pixels: a few megabytes on
// disk for gigabytes of pixels.
QByteArray hugeBlackPng(quint32 side)
{
    QByteArray header;
    for (int shift = 24; shift >= 0; shift -= 8)
        header.append(char((side >> shift) & 0xFF));
    // Width and height are the same, so the four bytes are doubled. The five bytes added next fill
    // the header up to its 13: bit depth 8, colour type 0 for grey, then compression, filter and
    // interlace methods, all 0.
    header += header;
    header.append(char(8)).append(char(0)).append(char(0)).append(char(0)).append(char(0));
    z_stream stream{};
    deflateInit(&stream, 1);
    // Each PNG row starts with a filter byte, so a row of 20000 pixels takes 20001 bytes. This one
    // row is fed to zlib again and again, which gives about 400 MB of image data without holding
    // it in memory.
    const QByteArray row(int(side) + 1, '\0');
    QByteArray compressed;
    std::vector<unsigned char> out(1 << 16);
    // Goes one step past the last row. That extra step brings no input and tells zlib to finish
    // the stream; without it the compressed data would have no proper end.
    for (quint32 y = 0; y <= side; ++y) {
        const bool last = y == side;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.constData()));
        stream.avail_in = last ? 0 : uInt(row.size());
        // A completely filled buffer means that zlib may have more to hand out, so the call is
        // repeated until some room is left over.
        do {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(reinterpret_cast<const char*>(out.data()), int(out.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", compressed)
        + pngChunk("IEND", QByteArray());
}

} // namespace

TEST(Cruccooker, FewerThanThreeArgumentsPrintTheUsage)
{
    QTemporaryDir folder;
    for (const QStringList& arguments :
         {QStringList(), QStringList{kExample}, QStringList{kExample, QStringLiteral("Wall")}}) {
        const ProgramRun result = run(arguments, QStringLiteral(TEV_CRUCCOOKER), folder.path());
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, QByteArray("Usage: cruccooker <vgr file path> <package name> <vgrar file path>\n"));
        EXPECT_TRUE(result.out.isEmpty());
    }
    // The program ran with this folder as its working folder, so a file written under a relative
    // name would be found here.
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

TEST(Cruccooker, CooksTheExampleIntoAnArchiveTheImporterReads)
{
    QTemporaryDir folder;
    const QString output = QDir(folder.path()).filePath(QStringLiteral("out.vgrar"));
    // An existing file is replaced whole.
    {
        QFile old(output);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(1 << 20, 'x'));
    }
    // The fourth argument is one more than the usage text names, and the cook must succeed in
    // spite of it.
    const ProgramRun result = run({kExample, QStringLiteral("Wall"), output, QStringLiteral("ignored")});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.isEmpty());
    const QStringList names = entryNames(output);
    ASSERT_GE(names.size(), 2);
    EXPECT_EQ(names[0], QStringLiteral("assemblies/content/0000/Wall.vgrasm"));
    EXPECT_EQ(names[1], QStringLiteral("assemblies/content/0000/Wall.xml"));
    // The file that was there before held 1 MiB, so a smaller size shows that none of its tail
    // remains behind the new archive.
    EXPECT_LT(QFileInfo(output).size(), 1 << 20);
    const QByteArray description = entry(output, names[1]);
    EXPECT_TRUE(description.contains("outputsize")) << description.toStdString();

    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Reading the names is not enough: the archive must also open in the importer's reader, and
    // its single folder must give one assembly document.
    Tev::VGRDataControl::VGRARArchiveReader reader(&file);
    ASSERT_TRUE(reader.open());
    ASSERT_EQ(reader.assemblyFolderCount(), 1);
    QList<QPair<QString, std::shared_ptr<Tev::VGRDataControl::VGRASMDocument>>> documents;
    EXPECT_TRUE(reader.assemblyFolder(0).documents(documents));
    ASSERT_EQ(documents.size(), 1);
}

// The example given package metadata: an author and a preview that points at
// its pattern resource, so the cook yields extra files beside the assembly.
TEST(Cruccooker, ExtraFilesFollowTheAssemblyAndTheDescriptionIn7zzListing)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    QFile example(kExample);
    ASSERT_TRUE(example.open(QIODevice::ReadOnly));
    QByteArray text = example.readAll();
    const QByteArray anchor = "<versionUID v=\"1\"/>";
    // A replace whose anchor is missing changes nothing and reports nothing. This check stops the
    // test here, rather than at a puzzling count of entries later on.
    ASSERT_TRUE(text.contains(anchor));
    text.replace(anchor, anchor + "<tree><treestr><name v=\"author\"/><value v=\"Tester\"/></treestr>"
                                  "<treeurl><name v=\"preview\"/><value v=\"pkg:///pattern_image?dependency=3000\"/>"
                                  "</treeurl></tree>");
    const QString package = dir.filePath(QStringLiteral("wall.vgr"));
    {
        // The braces close the copy and so flush it to disk before the cooker opens it.
        QFile copy(package);
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write(text);
    }
    ASSERT_TRUE(dir.mkdir(QStringLiteral("wall.resources")));
    const QString pattern = QStringLiteral(TEV_SOURCE_DIR "/cruccooker/example/wall.resources/pattern.png");
    ASSERT_TRUE(QFile::copy(pattern, dir.filePath(QStringLiteral("wall.resources/pattern.png"))));

    const QString output = dir.filePath(QStringLiteral("out.vgrar"));
    const ProgramRun result = run({package, QStringLiteral("Wall"), output});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    QStringList listed;
    // The order is taken from the 7zz listing and not from entryNames(), which goes through the
    // project's own reader.
    ASSERT_TRUE(Tev::Test::listedBy7zzInArchiveOrder(output, listed));
    const QString content = QStringLiteral("assemblies/content/0000/");
    ASSERT_EQ(listed.size(), 4) << listed.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(listed.mid(0, 2), (QStringList{content + QStringLiteral("Wall.vgrasm"), content + QStringLiteral("Wall.xml")}));
    // The resources the metadata points at come before the metadata itself.
    EXPECT_EQ(listed.mid(2), (QStringList{content + QStringLiteral("resources/0/pattern.png"),
                                         content + QStringLiteral("metadata.json")}));
    QFile source(pattern);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // The image has to arrive in the archive byte for byte.
    EXPECT_EQ(entry(output, listed[2]), source.readAll());
    const QByteArray metadata = entry(output, listed[3]);
    EXPECT_TRUE(metadata.contains("\"author\": \"Tester\"")) << metadata.toStdString();
    // The pkg address of the preview must have become a path relative to the folder that holds
    // metadata.json, the same place where the listing above shows the image.
    EXPECT_TRUE(metadata.contains("\"preview\": \"resources/0/pattern.png\"")) << metadata.toStdString();
}

// A package saved before the binary options became readable, with a PSD
// exporter state that holds a preview image: the console cooker has no GUI
// application, and the updaters must read the preview without one.
TEST(Cruccooker, AnOldPackageWithAPreviewCooks)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    const QString package = dir.filePath(QStringLiteral("wall_20172.vgr"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TEV_SOURCE_DIR "/tests/data/cruccooker/wall_20172.vgr"), package));
    ASSERT_TRUE(dir.mkdir(QStringLiteral("wall.resources")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TEV_SOURCE_DIR "/cruccooker/example/wall.resources/pattern.png"),
                            dir.filePath(QStringLiteral("wall.resources/pattern.png"))));
    const QString output = dir.filePath(QStringLiteral("old.vgrar"));
    const ProgramRun result = run({package, QStringLiteral("Wall"), output});
    EXPECT_EQ(result.exitCode, 0) << result.err.data();
    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    Tev::VGRDataControl::VGRARArchiveReader reader(&file);
    ASSERT_TRUE(reader.open());
    // Exit code 0 does not say enough, since a cook that left something out ends with it too. The
    // archive therefore has to open and hold its assembly folder.
    EXPECT_EQ(reader.assemblyFolderCount(), 1);
}

// A package of a colour fill feeding a pixel processor through the
// connection named `input`, its output the graph's.
QByteArray processorPackage(const QByteArray& input)
{
    // Node 4370 is the fill, 4510 the pixel processor and 4516 the bridge to graph output 4515;
    // the connections name a node and one of its outputs, as in 4370 and 4371. The processor
    // returns the constant 1 0 0 1 and does not read its input, so the number of the connection is
    // the one thing that varies. The text is pasted in without escaping and must hold no quotes or
    // angle brackets.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><package><identifier v=\"P\"/><formatVersion v=\"1.1.0.201904\"/>"
           "<updaterVersion v=\"1.1.0.201904\"/><fileUID v=\"{0b7e4c21-0000-4000-8000-0000000c0009}\"/>"
           "<versionUID v=\"1\"/><dependencies><dependency><filename v=\"?himself\"/><uid v=\"3000\"/>"
           "<type v=\"package\"/><fileUID v=\"0\"/><versionUID v=\"0\"/></dependency></dependencies><content><graph>"
           "<identifier v=\"g\"/><uid v=\"4000\"/><graphOutputs><graphoutput><identifier v=\"out\"/><uid v=\"4515\"/>"
           "</graphoutput></graphOutputs><compNodes><compNode><uid v=\"4370\"/><compOutputs><compOutput>"
           "<uid v=\"4371\"/><comptype v=\"1\"/></compOutput></compOutputs><compImplementation><compFilter>"
           "<filter v=\"uniform\"/><parameters/></compFilter></compImplementation></compNode><compNode>"
           "<uid v=\"4510\"/><connections><connection><identifier v=\""
           + input
           + "\"/><connRef v=\"4370\"/><connRefOutput v=\"4371\"/></connection></connections><compOutputs>"
             "<compOutput><uid v=\"4511\"/><comptype v=\"1\"/></compOutput></compOutputs><compImplementation>"
             "<compFilter><filter v=\"pixelprocessor\"/><parameters><parameter><name v=\"perpixel\"/><paramValue>"
             "<dynamicValue><rootnode v=\"9001\"/><paramNodes><paramNode><uid v=\"9001\"/>"
             "<function v=\"const_float4\"/><type v=\"2048\"/><funcDatas><funcData><name v=\"__constant__\"/>"
             "<constantValue><constantValueFloat4 v=\"1 0 0 1\"/></constantValue></funcData></funcDatas>"
             "</paramNode></paramNodes></dynamicValue></paramValue></parameter></parameters></compFilter>"
             "</compImplementation></compNode><compNode><uid v=\"4516\"/><connections><connection>"
             "<identifier v=\"inputNodeOutput\"/><connRef v=\"4510\"/><connRefOutput v=\"4511\"/></connection>"
             "</connections><compImplementation><compOutputBridge><output v=\"4515\"/></compOutputBridge>"
             "</compImplementation></compNode></compNodes><baseParameters/><root/></graph></content></package>";
}

// The number after an input's colon is the file author's: one the record's
// 16-bit input count cannot reach is left out and said, never a list of that
// many inputs (a crash past the end of an empty one for 4294967295, 1.3 GB
// and 100 million indices for 100000000) nor read as another input (4294967296
// as input 0).
TEST(Cruccooker, InputNumbersTheRecordCannotCountAreLeftOutAndSaid)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    // An input numbered n needs a list of n + 1 places. 65534 therefore needs 65535, the most that
    // 16 bits can count, and is the last one accepted; 65535 would need 65536.
    const struct {
        const char* input;
        bool outOfBounds;
    } cases[] = {
        {"input:1", false},
        {"input:65534", false},
        {"input:65535", true},
        {"input:100000000", true},
        {"input:4294967295", true},
        {"input:4294967296", true},
        {"input:-1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const QString package = dir.filePath(QStringLiteral("processor.vgr"));
        const QString output = dir.filePath(QStringLiteral("processor.vgrar"));
        // The cases share their file names, so the archive of the case before has to go, or the
        // check that a file exists could be met by the old one.
        QFile::remove(output);
        {
            QFile file(package);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(processorPackage(c.input));
        }
        const ProgramRun result = run({package, QStringLiteral("P"), output});
        ASSERT_EQ(result.exitCode, 0) << result.err.data();
        EXPECT_TRUE(QFileInfo(output).isFile());
        // The bound holds for "input:65534" as well. Its 65535 indices of four bytes take about
        // 256 KiB in the assembly, so they must shrink to under 16 KiB in the archive.
        EXPECT_LT(QFileInfo(output).size(), 16 << 10);
        const QByteArray said = QByteArray("Input out of bounds:\n   Input: ") + c.input;
        // Compared with the flag in both directions: a warning about a number that fits is as
        // wrong as silence about one that does not.
        EXPECT_EQ(result.err.contains(said), c.outOfBounds) << result.err.data();
    }
}

namespace {

// A gradient cell of the package text: its position, its colour and, when
// given, its midpoint.
QByteArray gradientCell(int uid, const char* position, const char* colour, const char* midpoint = nullptr)
{
    // The numbers are passed as text, so that values such as "nan" and "1e30" reach the cooker
    // just as a package would hold them. Without a midpoint the whole parameter is left out, not
    // written as some default.
    QByteArray cell = "<paramsArrayCell><uid v=\"" + QByteArray::number(uid)
        + "\"/><parameters><parameter><name v=\"position\"/><paramValue><constantValueFloat1 v=\"" + position
        + "\"/></paramValue></parameter><parameter><name v=\"value\"/><paramValue><constantValueFloat4 v=\""
        + colour + "\"/></paramValue></parameter>";
    if (midpoint != nullptr)
        cell += QByteArray("<parameter><name v=\"midpoint\"/><paramValue><constantValueFloat1 v=\"") + midpoint
            + "\"/></paramValue></parameter>";
    return cell + "</parameters></paramsArrayCell>";
}

// A package of two gradient maps, each an output of the graph: a colour one of
// 8 bits and a grey one of 16 bits (both written in the keys' integer form).
QByteArray gradientPackage(const QByteArray& colourCells, const QByteArray& greyCells)
{
    // The calls below pass type 1 with format 0 for the colour map and type 2 with format 1 for
    // the grey one. The key array needs a uid too, which is the node's with a 1 added at the end:
    // node 4300 has array 43001.
    const auto node = [](const char* uid, const char* output, const char* type, const char* format,
                         const QByteArray& cells) {
        return QByteArray("<compNode><uid v=\"") + uid + "\"/><compOutputs><compOutput><uid v=\"" + output
            + "\"/><comptype v=\"" + type + "\"/></compOutput></compOutputs><compImplementation><compFilter>"
              "<filter v=\"gradient\"/><parameters><parameter><name v=\"format\"/><relativeTo v=\"0\"/><paramValue>"
              "<constantValueInt1 v=\"" + format + "\"/></paramValue></parameter></parameters><paramsArrays>"
              "<paramsArray><name v=\"gradientrgba\"/><uid v=\"" + uid + "1\"/><paramsArrayCells>" + cells
            + "</paramsArrayCells></paramsArray></paramsArrays></compFilter></compImplementation></compNode>";
    };
    // Joins a node to an output of the graph: the connection says which node and output to read,
    // and the bridge says which graph output receives it.
    const auto bridge = [](const char* uid, const char* node, const char* output, const char* graphOutput) {
        return QByteArray("<compNode><uid v=\"") + uid + "\"/><connections><connection>"
            "<identifier v=\"inputNodeOutput\"/><connRef v=\"" + node + "\"/><connRefOutput v=\"" + output
            + "\"/></connection></connections><compImplementation><compOutputBridge><output v=\"" + graphOutput
            + "\"/></compOutputBridge></compImplementation></compNode>";
    };
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><package><identifier v=\"P\"/><formatVersion v=\"1.1.0.201904\"/>"
           "<updaterVersion v=\"1.1.0.201904\"/><fileUID v=\"{0b7e4c21-0000-4000-8000-0000000c000a}\"/>"
           "<versionUID v=\"1\"/><dependencies><dependency><filename v=\"?himself\"/><uid v=\"3000\"/>"
           "<type v=\"package\"/><fileUID v=\"0\"/><versionUID v=\"0\"/></dependency></dependencies><content><graph>"
           "<identifier v=\"g\"/><uid v=\"4000\"/><graphOutputs><graphoutput><identifier v=\"colour\"/>"
           "<uid v=\"4305\"/></graphoutput><graphoutput><identifier v=\"grey\"/><uid v=\"4315\"/></graphoutput>"
           "</graphOutputs><compNodes>"
        + node("4300", "4301", "1", "0", colourCells) + node("4310", "4311", "2", "1", greyCells)
        + bridge("4306", "4300", "4301", "4305") + bridge("4316", "4310", "4311", "4315")
        + "</compNodes><baseParameters/><root/></graph></content></package>";
}

// A gradient record of the assembly read back: its header word and its key block.
struct StoredGradient {
    uint32_t header = 0;
    uint32_t count = 0;
    QByteArray keys;
};

std::vector<StoredGradient> storedGradients(const QByteArray& assembly)
{
    Qmx::Asm::Assembly reader;
    Qmx::Asm::ErrorList errors;
    std::vector<StoredGradient> gradients;
    // An assembly that does not load, or that holds any number of graphs but one, gives an empty
    // list, which the caller sees as a wrong count of gradients.
    if (!reader.load(errors, reinterpret_cast<const uint8_t*>(assembly.constData()), uint64_t(assembly.size()), 0)
        || reader.definitions().size() != 1)
        return gradients;
    const Qmx::Asm::LoadedGraph& graph = *reader.definitions().front();
    // Copies the four bytes instead of reading through a cast pointer, because an address inside
    // the byte data need not be aligned for a 32-bit number.
    const auto u32 = [](const uint8_t* at) {
        uint32_t value = 0;
        std::memcpy(&value, at, 4);
        return value;
    };
    // Only the first variant of the graph is searched.
    for (const uint8_t* record : graph.definition.variants.front().nodes) {
        // The low byte of the header word is the opcode. Gradients have 0 for grey and 1 for
        // colour, so a record with a higher one is passed over, as is an empty place in the list.
        if (record == nullptr || (u32(record) & 0xFFu) > 1u)
            continue;
        StoredGradient gradient;
        gradient.header = u32(record);
        // The key count is the low half of the third word, and the fourth word holds the offset of
        // the key block.
        gradient.count = u32(record + 8) & 0xFFFFu;
        const uint8_t* keys = Qmx::Asm::resolveOffset(*graph.unpacked, u32(record + 12));
        // A key: u16 position, four u8 colours (opcode 1) or a u16 grey (0),
        // and an i16 midpoint when header bit 24 says the keys carry them.
        const uint64_t keyBytes =
            2 + ((gradient.header & 1u) != 0 ? 4 : 2) + ((gradient.header >> 24 & 1u) != 0 ? 2 : 0);
        // A colour key with a midpoint takes 2 + 4 + 2 = 8 bytes and a grey key without one 2 + 2
        // = 4. Five such colour keys make 40 bytes and four such grey keys 16.
        const uint64_t bytes = keyBytes * gradient.count;
        // The keys are copied only if the whole block lies within the unpacked data. Otherwise the
        // gradient is still listed, with its count but with empty keys, so a comparison of the
        // bytes fails instead of reading past the end.
        if (keys != nullptr && uint64_t(keys - graph.unpacked->data) + bytes <= graph.unpacked->size)
            gradient.keys = QByteArray(reinterpret_cast<const char*>(keys), int(bytes));
        gradients.push_back(gradient);
    }
    return gradients;
}

// A package of a colour fill and `processors` pixel processors after it, each
// taking the one before through the connection `input`, the last one the
// graph's output.
QByteArray processorChainPackage(int processors, const QByteArray& input)
{
    QByteArray nodes = "<compNode><uid v=\"5000\"/><compOutputs><compOutput><uid v=\"5001\"/><comptype v=\"1\"/>"
                       "</compOutput></compOutputs><compImplementation><compFilter><filter v=\"uniform\"/><parameters/>"
                       "</compFilter></compImplementation></compNode>";
    for (int i = 1; i <= processors; ++i) {
        // Processor i is node 5000 + 10 * i, and its output has the same digits with a 1 added at
        // the end. Processor 2 is thus node 5020 and reads output 50101 of node 5010.
        const QByteArray uid = QByteArray::number(5000 + 10 * i);
        const QByteArray before = QByteArray::number(5000 + 10 * (i - 1));
        nodes += "<compNode><uid v=\"" + uid + "\"/><connections><connection><identifier v=\"" + input
            + "\"/><connRef v=\"" + before + "\"/><connRefOutput v=\"" + before + "1\"/></connection></connections>"
              "<compOutputs><compOutput><uid v=\"" + uid + "1\"/><comptype v=\"1\"/></compOutput></compOutputs>"
              "<compImplementation><compFilter><filter v=\"pixelprocessor\"/><parameters><parameter>"
              "<name v=\"perpixel\"/><paramValue><dynamicValue><rootnode v=\"9001\"/><paramNodes><paramNode>"
              "<uid v=\"9001\"/><function v=\"const_float4\"/><type v=\"2048\"/><funcDatas><funcData>"
              "<name v=\"__constant__\"/><constantValue><constantValueFloat4 v=\"1 0 0 1\"/></constantValue>"
              "</funcData></funcDatas></paramNode></paramNodes></dynamicValue></paramValue></parameter></parameters>"
              "</compFilter></compImplementation></compNode>";
    }
    // Only the last processor reaches the graph's output, through bridge 4516; the ones before it
    // matter to the graph only through the chain.
    const QByteArray last = QByteArray::number(5000 + 10 * processors);
    nodes += "<compNode><uid v=\"4516\"/><connections><connection><identifier v=\"inputNodeOutput\"/><connRef v=\""
        + last + "\"/><connRefOutput v=\"" + last + "1\"/></connection></connections><compImplementation>"
                 "<compOutputBridge><output v=\"4515\"/></compOutputBridge></compImplementation></compNode>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><package><identifier v=\"P\"/>"
           "<formatVersion v=\"1.1.0.201904\"/><updaterVersion v=\"1.1.0.201904\"/>"
           "<fileUID v=\"{0b7e4c21-0000-4000-8000-0000000c000b}\"/><versionUID v=\"1\"/><dependencies><dependency>"
           "<filename v=\"?himself\"/><uid v=\"3000\"/><type v=\"package\"/><fileUID v=\"0\"/><versionUID v=\"0\"/>"
           "</dependency></dependencies><content><graph><identifier v=\"g\"/><uid v=\"4000\"/><graphOutputs>"
           "<graphoutput><identifier v=\"out\"/><uid v=\"4515\"/></graphoutput></graphOutputs><compNodes>"
        + nodes + "</compNodes><baseParameters/><root/></graph></content></package>";
}

} // namespace

// The integer form of a gradient key holds a position and colours of [0, 1]:
// one outside it (the import keeps positions past 1) is stored at the nearest
// end, never as its low bits (a key at 1.5 stored at 0.5, one at 1.00001 at
// the left end, a colour of 2.5 as 0.49).
TEST(Cruccooker, GradientKeysOutsideTheIntegerRangeAreStoredAtItsEnds)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    // Each cell aims at certain limits: values above 1, below 0, not a number, and far too large
    // for any integer. The last cell has its position below 0 and no midpoint; it is the one that
    // must not appear among the five stored keys.
    const QByteArray colourCells = gradientCell(1, "0", "2.5 -0.5 nan 1", "2")
        + gradientCell(2, "0.5", "1e30 0.999 -1e30 1", "nan") + gradientCell(3, "1.00001", "0 0 0 1", "-1")
        + gradientCell(4, "1.5", "0 0 0 1", "0.25") + gradientCell(5, "1e30", "0 0 0 1", "1e30")
        + gradientCell(6, "-0.5", "1 1 1 1");
    const QByteArray greyCells = gradientCell(1, "0.25", "2.5 2.5 2.5 1") + gradientCell(2, "0.5", "-1 -1 -1 1")
        + gradientCell(3, "0.75", "nan 0 0 1") + gradientCell(4, "1.5", "0.5 0.5 0.5 1");
    const QString package = dir.filePath(QStringLiteral("gradient.vgr"));
    {
        QFile file(package);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(gradientPackage(colourCells, greyCells));
    }
    const QString output = dir.filePath(QStringLiteral("gradient.vgrar"));
    const ProgramRun result = run({package, QStringLiteral("P"), output});
    ASSERT_EQ(result.exitCode, 0) << result.err.data();
    const std::vector<StoredGradient> gradients =
        storedGradients(entry(output, QStringLiteral("assemblies/content/0000/P.vgrasm")));
    // Both records must be there before one is picked. The opcode bit then tells which is the
    // colour one, so the test does not depend on their order in the assembly.
    ASSERT_EQ(gradients.size(), 2u);
    // Colour, 8 bits, with midpoints: u16 position, four u8 colours, i16
    // midpoint a key. The key at -0.5 is left out by the import.
    const StoredGradient& colour = (gradients[0].header & 1u) != 0 ? gradients[0] : gradients[1];
    // The shift binds tighter than the &, so this compares the two bits from bit 24 up: 1 for the
    // keys with midpoints here, 0 for the grey keys without.
    EXPECT_EQ(colour.header >> 24 & 3u, 1u);
    ASSERT_EQ(colour.count, 5u);
    // Numbers are stored low byte first. Position 0.5 gives 0.5 * 65535 = 32767.5, rounded to
    // 32768 or 0x8000, hence "00 80"; the positions past 1 all become "ff ff". The colour 0.999
    // gives 254.7 and is rounded up to ff, while NaN is stored as 0.
    EXPECT_EQ(colour.keys.toHex(' ').toStdString(),
              std::string("00 00 ff 00 00 ff ff 7f "  // 0: 2.5, -0.5, NaN, 1; midpoint 2
                         "00 80 ff ff 00 ff 01 80 "  // 0.5: 1e30, 0.999, -1e30, 1; midpoint NaN
                         "ff ff 00 00 00 ff 00 80 "  // 1.00001; midpoint -1
                         "ff ff 00 00 00 ff 01 c0 "  // 1.5; midpoint 0.25
                         "ff ff 00 00 00 ff ff 7f")); // 1e30; midpoint 1e30
    // Grey, 16 bits, no midpoints: u16 position and u16 grey a key.
    const StoredGradient& grey = &colour == &gradients[0] ? gradients[1] : gradients[0];
    EXPECT_EQ(grey.header >> 24 & 3u, 0u);
    ASSERT_EQ(grey.count, 4u);
    // Position 0.75 gives 49151.25, stored as 49151 or 0xBFFF, and 0.25 gives 16383.75, stored as
    // 16384 or 0x4000: the nearest whole number is taken, not the next lower one.
    EXPECT_EQ(grey.keys.toHex(' ').toStdString(),
              std::string("00 40 ff ff "  // 0.25: grey 2.5
                         "00 80 00 00 "  // 0.5: grey -1
                         "ff bf 00 00 "  // 0.75: NaN, 0, 0
                         "ff ff 00 80")); // 1.5: grey 0.5
}

// The records of one graph list no more inputs by number than one record can
// count: each node of a chain taking "input:65534" wrote 256 KiB of indices
// from a few hundred bytes of graph (512 such nodes: 134 MB of assembly from
// 372 KB of graph) and nothing was said. The first keeps its input, every
// later one is left out with a warning that names its input and graph.
TEST(Cruccooker, TheInputsByNumberOfOneGraphAreBoundedAndWhatPassesIsSaid)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    const QString package = dir.filePath(QStringLiteral("chain.vgr"));
    const QString output = dir.filePath(QStringLiteral("chain.vgrar"));
    // With "input:65534" each processor asks for 65535 indices, so the first takes up all that the
    // graph may list and the other 7 of the 8 are left out. With "input:7" each asks for 8, and 64
    // of them come to 512, far below the limit.
    const struct {
        int processors;
        const char* input;
        int leftOut;
    } cases[] = {
        {8, "input:65534", 7},
        // Many nodes of a few inputs each, as real graphs have them, stay whole.
        {64, "input:7", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        QFile::remove(output);
        {
            QFile file(package);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(processorChainPackage(c.processors, c.input));
        }
        const ProgramRun result = run({package, QStringLiteral("P"), output});
        ASSERT_EQ(result.exitCode, 0) << result.err.data();
        // The size is measured on the extracted assembly, because compression in the archive would
        // hide long lists of indices.
        const QByteArray assembly = entry(output, QStringLiteral("assemblies/content/0000/P.vgrasm"));
        ASSERT_FALSE(assembly.isEmpty());
        // One record's full list of 65535 indices and the rest of the graph.
        EXPECT_LT(assembly.size(), 65535 * 4 + (64 << 10));
        // The text goes on to the graph line, so a warning that does not name a graph after the
        // input is not counted.
        const QByteArray said = QByteArray("Input out of bounds:\n   Input: ") + c.input + "\n   From Graph: ";
        EXPECT_EQ(result.err.count(said), c.leftOut) << result.err.left(2000).data();
        // Each input left out must come with its reason, so the two counts have to agree.
        EXPECT_EQ(result.err.count("The nodes of the graph list more than 65535 inputs by number."), c.leftOut);
    }
}

TEST(Cruccooker, FailuresExitWithTwoAndWriteNoFile)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    const QString output = dir.filePath(QStringLiteral("out.vgrar"));
    // The package is missing here, so the error comes from adding it. In the next case the package
    // itself is found and the same error number comes from the cook instead.
    ProgramRun result = run({dir.filePath(QStringLiteral("missing.vgr")), QStringLiteral("Wall"), output});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.err.contains("Failed to add the package to the cooker with error: 6 (package not found)"))
        << result.err.data();
    EXPECT_TRUE(result.out.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(output));

    // A package one of whose dependencies is missing: the log says what the
    // number means and which packages the file names.
    const QString dependent = editedExample(dir, [](QByteArray& text) {
        // The new entry goes in front of the existing dependencies with a uid of its own, 3001,
        // and names a file that was not created in the folder.
        text.replace("<dependencies>", "<dependencies><dependency><filename v=\"stone/missing_dep.vgr\"/><uid v=\"3001\"/>"
                                       "<type v=\"package\"/><fileUID v=\"0\"/><versionUID v=\"0\"/></dependency>");
    });
    ASSERT_FALSE(dependent.isEmpty());
    result = run({dependent, QStringLiteral("Wall"), output});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.err.contains("Failed to cook the package with error: 6 (package not found)")) << result.err.data();
    EXPECT_TRUE(result.err.contains("The package '" + dependent.toUtf8()
                                    + "' names the packages 'stone/missing_dep.vgr' (no such file)"))
        << result.err.data();
    // The output path is shared with the run before, so this also shows that neither failure left
    // a file.
    EXPECT_FALSE(QFileInfo::exists(output));

    // An output that cannot be written is a failure too, named in the log.
    const QString unwritable = dir.filePath(QStringLiteral("no/such/folder/out.vgrar"));
    // The example is known to cook, so the missing parent folders of the output path are what
    // makes this run fail.
    result = run({kExample, QStringLiteral("Wall"), unwritable});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.err.contains(unwritable.toUtf8())) << result.err.data();
    EXPECT_FALSE(QFileInfo::exists(unwritable));
}

TEST(Cruccooker, ExportsExactlyTheCookerFunctions)
{
    QProcess nm;
    // Lists the symbols that the program defines and offers to the dynamic linker; symbols it only
    // uses from other libraries are left out.
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"),
                                     QStringLiteral(TEV_CRUCCOOKER)});
    ASSERT_TRUE(nm.waitForFinished());
    QStringList functions;
    for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // A line for a defined symbol has three fields: address, kind and name. "T" marks a global
        // function in the code section, so data and weak symbols do not enter the comparison.
        if (fields.size() == 3 && fields[1] == "T")
            functions << QString::fromLatin1(fields[2]);
    }
    // The lists are compared place by place. The expected names therefore have to stay in sorted
    // order, and a new export belongs at its sorted place, not at the end. An extra function fails
    // the test just as a missing one does.
    functions.sort();
    const QStringList expected = {
        "sorbexCookerContextInit", "sorbexCookerContextRelease", "sorbexCookerContextSetCallback",
        "sorbexCookerContextSetOption", "sorbexCookerHandleCook", "sorbexCookerHandleGetArchive",
        "sorbexCookerHandleGetAssembly", "sorbexCookerHandleGetIODesc", "sorbexCookerHandleInit",
        "sorbexCookerHandlePushDependencyA", "sorbexCookerHandlePushDependencyMemory",
        "sorbexCookerHandlePushDependencyW", "sorbexCookerHandlePushExtraData", "sorbexCookerHandlePushIncludeDirA",
        "sorbexCookerHandlePushIncludeDirW", "sorbexCookerHandlePushPackageFileA",
        "sorbexCookerHandlePushPackageFileW", "sorbexCookerHandlePushPackageMemory",
        "sorbexCookerHandlePushPostFilterFileA", "sorbexCookerHandlePushPostFilterFileW",
        "sorbexCookerHandleRelease"};
    EXPECT_EQ(functions, expected);
}

// The script runs as written against this build folder, which other test
// programs run from at the same time: its cmake is the stand-in that checks
// the folder is configured at the tree's commit and built, and changes
// nothing there; the cooker it then runs is the one built.
TEST(Cruccooker, TheReadmeCommandCooksTheExample)
{
    QTemporaryDir folder;
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("TEV_BUILD_DIR"), QStringLiteral(TEV_BINARY_DIR));
    environment.insert(QStringLiteral("TEV_REAL_CMAKE"), QStringLiteral(TEV_CMAKE_COMMAND));
    environment.insert(QStringLiteral("PATH"), QStringLiteral(TEV_SOURCE_DIR "/tests/support/cmake-in-place:") +
                                                    environment.value(QStringLiteral("PATH")));
    script.setProcessEnvironment(environment);
    script.setWorkingDirectory(folder.path());
    const QString output = QStringLiteral(TEV_BINARY_DIR "/wall.vgrar");
    // This output lies in the build folder, not in the temporary one, and would outlast a run. A
    // file left from an earlier run could otherwise pass for the script's work.
    QFile::remove(output);
    script.start(QStringLiteral(TEV_SOURCE_DIR "/scripts/cook_example.sh"), QStringList());
    ASSERT_TRUE(script.waitForFinished(600000));
    const QByteArray errors = script.readAllStandardError();
    ASSERT_EQ(script.exitCode(), 0) << errors.toStdString();
    EXPECT_TRUE(script.readAllStandardOutput().contains("left as it is")) << "the script's cmake is not the stand-in";
    // value(0) gives an empty name for an archive without entries, so the comparison fails where
    // an index would go out of range.
    EXPECT_EQ(entryNames(output).value(0), QStringLiteral("assemblies/content/0000/Wall.vgrasm"));
}

TEST(Cruccooker, NeverWritesThroughALinkOrIntoAFolderOthersCanChange)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    const QString secret = dir.filePath(QStringLiteral("secret"));
    {
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("root only");
    }
    const QString output = dir.filePath(QStringLiteral("out.vgrar"));
    // The output name is now a symbolic link to the other file, so a plain open for writing would
    // empty and overwrite that file.
    ASSERT_TRUE(QFile::link(secret, output));
    ProgramRun result = run({kExample, QStringLiteral("Wall"), output});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.err.contains("symbolic link")) << result.err.data();
    QFile file(secret);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The exit code shows only that the cook was refused; the unchanged text shows that nothing
    // was written through the link before that.
    EXPECT_EQ(file.readAll(), QByteArray("root only"));

    ASSERT_TRUE(dir.mkdir(QStringLiteral("open")));
    // The rights are set by hand because a mode given to mkdir is cut down by the umask. 0777
    // without the sticky bit lets any user rename or delete entries of the folder, whoever owns
    // them.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath(QStringLiteral("open"))).constData(), 0777), 0);
    const QString shared = dir.filePath(QStringLiteral("open/out.vgrar"));
    result = run({kExample, QStringLiteral("Wall"), shared});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.err.contains("another user can change")) << result.err.data();
    EXPECT_FALSE(QFileInfo::exists(shared));
}

// Root cooks; "nobody" may change the output's folder through an entry of its
// access list or a group it shares with root, has planted a link of its own
// in a sticky folder, or has hard-linked a file of root's that anybody may
// write (0666) at the archive's name there. Nothing is written through the
// first three, and the archive in the fourth is root's with a new file's rights.
TEST(Cruccooker, WritesNoArchiveWhereAnotherUserCouldChangeItsWay)
{
    // Changing owners and acting as a second user both need root, so the test is skipped for
    // others rather than failed.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root and the user \"nobody\": run the test program as root";
    // Fixes the rights that new files get: 0666 without the bits of 022 is 0644, the mode expected
    // of the archive below. The cooker inherits this mask as a child process.
    const mode_t previousMask = ::umask(022);
    QTemporaryDir base;
    const QDir dir(base.path());
    // QTemporaryDir gives rights to its owner alone. The other user has to be able to pass through
    // this folder to reach the sticky one inside.
    ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    const Tev::Test::SharedGroup shared;
    ASSERT_TRUE(shared.isMade()) << shared.failure().toStdString();
    // The mode is set by chmod after the folder exists, since mkdir's own is cut by the umask:
    // 0775 would lose the group's write right, on which one of the cases rests.
    const auto makeFolder = [&dir](const QString& name, mode_t mode, gid_t group = 0) {
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        return dir.mkdir(name) && ::chown(path.constData(), 0, group) == 0 && ::chmod(path.constData(), mode) == 0;
    };
    ASSERT_TRUE(makeFolder(QStringLiteral("rootonly"), 0700));
    ASSERT_TRUE(makeFolder(QStringLiteral("acl"), 0755));
    ASSERT_TRUE(Tev::Test::addToAccessList(dir.filePath(QStringLiteral("acl"))));
    ASSERT_TRUE(makeFolder(QStringLiteral("group"), 0775, shared.id()));
    // In a folder of mode 01777 anybody may add entries, but an entry can be renamed or removed
    // only by its owner, the folder's owner or root.
    ASSERT_TRUE(makeFolder(QStringLiteral("sticky"), 01777));
    const QString notes = dir.filePath(QStringLiteral("notes.txt"));
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("root's notes");
    }
    // These rights also make the hard link below possible: where Linux protects hard links, a user
    // may link a file of somebody else only if they can both read and write it.
    ASSERT_EQ(::chmod(QFile::encodeName(notes).constData(), 0666), 0);
    const QByteArray rootOnly = QFile::encodeName(dir.filePath(QStringLiteral("rootonly")));
    const QByteArray link = QFile::encodeName(dir.filePath(QStringLiteral("sticky/sub")));
    const QString linked = dir.filePath(QStringLiteral("sticky/out.vgrar"));
    // Both links are made as the other user, so the symbolic link belongs to that user. The hard
    // link is a second name of notes.txt and stays root's, with mode 0666.
    ASSERT_TRUE(Tev::Test::asOtherUser([&] {
        return ::symlink(rootOnly.constData(), link.constData()) == 0
               && ::link(QFile::encodeName(notes).constData(), QFile::encodeName(linked).constData()) == 0;
    }));

    struct OutputCase {
        const char* output;
        const char* refusal; // empty when the cook writes
        bool inSharedGroup = false;
    };
    // Two cases are refused for the rights on the output's own folder, and the third for the owner
    // of a link on the way to it. The last one must succeed although the name is already taken by
    // the hard link.
    for (const OutputCase& c : {OutputCase{"acl/out.vgrar", "another user can change the folder"},
                                OutputCase{"group/out.vgrar", "another user can change the folder", true},
                                OutputCase{"sticky/sub/out.vgrar", "is another user's"},
                                OutputCase{"sticky/out.vgrar", ""}}) {
        SCOPED_TRACE(c.output);
        const QString output = dir.filePath(QString::fromLatin1(c.output));
        ProgramRun result;
        {
            // The cooker runs with the shared group as its own.
            std::optional<Tev::Test::EffectiveGroup> ownGroup;
            // The optional object makes the group change only for the case that needs it, and ends
            // it with the block, before the results are checked.
            if (c.inSharedGroup) {
                ownGroup.emplace(shared.id());
                ASSERT_TRUE(ownGroup->isSet());
            }
            result = run({kExample, QStringLiteral("Wall"), output});
        }
        // Looks at the first character, so an empty refusal text means that the cook is expected
        // to write.
        if (*c.refusal) {
            EXPECT_EQ(result.exitCode, 2);
            EXPECT_TRUE(result.err.contains(c.refusal)) << result.err.data();
            EXPECT_FALSE(QFileInfo::exists(output));
        } else {
            ASSERT_EQ(result.exitCode, 0) << result.err.data();
            const Tev::Test::Entry archive = Tev::Test::entryAt(output);
            EXPECT_EQ(archive.owner, 0u);
            // The file that stood at this name had mode 0666. Seeing 0644 shows that the archive
            // is a new file and was not written into the old one.
            EXPECT_EQ(archive.mode, mode_t(0644)) << std::oct << archive.mode;
            EXPECT_FALSE(entryNames(output).isEmpty());
        }
    }
    // The planted link leads into this folder. Hidden entries are counted too, so that a temporary
    // file left under a dotted name would be noticed.
    EXPECT_TRUE(QDir(QString::fromLocal8Bit(rootOnly)).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    QFile kept(notes);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // notes.txt and the output name were one and the same file before the cook. Its unchanged text
    // shows that the cook replaced the name and did not write into the file behind it.
    EXPECT_EQ(kept.readAll(), QByteArray("root's notes"));
    ::umask(previousMask);
}

// Recorded entries do not stop a cook: a graph naming a resource that does
// not exist, or a missing image file, still gives an archive with what cooked,
// the entries on the standard error stream and exit code 0.
TEST(Cruccooker, RecordedEntriesAreReportedAndTheArchiveHoldsWhatCooked)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    struct Case {
        const char* title;
        std::function<void(QByteArray&)> edit;
        const char* entry;
    };
    const Case cases[] = {
        {"a resource URL naming nothing",
         [](QByteArray& text) {
             // Only the name of the resource changes; the dependency number stays as it was, so
             // the lookup fails on the resource alone.
             text.replace("pkg:///pattern_image?dependency=3000", "pkg:///nothing_here?dependency=3000");
         },
         "Url: pkg:///nothing_here?dependency=3000"},
        {"a missing image file", [](QByteArray&) {}, "Can't load resource: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // No "wall.resources" folder beside the copies: the image is missing.
        const QString package = editedExample(dir, c.edit);
        ASSERT_FALSE(package.isEmpty());
        const QString output = dir.filePath(QStringLiteral("out.vgrar"));
        // Both cases write to the same name, so the archive of the first must not stand in for
        // that of the second.
        QFile::remove(output);
        const ProgramRun result = run({package, QStringLiteral("Wall"), output});
        EXPECT_EQ(result.exitCode, 0) << result.err.data();
        // The whole error stream is searched for the one message of the case. Other entries may
        // stand beside it, as the image is missing in both cases.
        EXPECT_TRUE(result.err.contains(c.entry)) << result.err.data();
        EXPECT_TRUE(result.err.contains("the archive holds what cooked")) << result.err.data();
        EXPECT_TRUE(result.out.isEmpty());
        QFile file(output);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        Tev::VGRDataControl::VGRARArchiveReader reader(&file);
        ASSERT_TRUE(reader.open());
        EXPECT_EQ(reader.assemblyFolderCount(), 1);
        // An archive that merely opens could still be empty of graphs, so the description has to
        // name the graph tinted_levels.
        EXPECT_TRUE(entry(output, QStringLiteral("assemblies/content/0000/Wall.xml")).contains("pkg://tinted_levels"));
    }
}

// A package whose every graph fails leaves nothing to write: exit code 2 and
// no file.
TEST(Cruccooker, EveryGraphFailingExitsWithTwoAndWritesNothing)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    // The graph's output list and the node that fed it gone: nothing to cook.
    const QString package = editedExample(dir, [](QByteArray& text) {
        // The three cuts work alike: indexOf() gives the start of the closing tag, and qstrlen()
        // adds its length so that the tag goes too. They rely on the example's exact text,
        // including node uid 6060, so a change to the example has to be followed here.
        const int outputs = text.indexOf("<graphOutputs>");
        const int outputsEnd = text.indexOf("</graphOutputs>") + int(qstrlen("</graphOutputs>"));
        text.replace(outputs, outputsEnd - outputs, "<graphOutputs/>");
        const int bridge = text.indexOf("<compNode><uid v=\"6060\"/>");
        // The search begins at the node itself, because nodes earlier in the text end with the
        // same closing tag.
        const int bridgeEnd = text.indexOf("</compNode>", bridge) + int(qstrlen("</compNode>"));
        text.remove(bridge, bridgeEnd - bridge);
        const int root = text.indexOf("<rootOutputs>");
        const int rootEnd = text.indexOf("</rootOutputs>") + int(qstrlen("</rootOutputs>"));
        text.replace(root, rootEnd - root, "<rootOutputs/>");
    });
    ASSERT_FALSE(package.isEmpty());
    // The image is supplied, so that a missing file adds no entry of its own and the lack of
    // outputs is what the log is about.
    ASSERT_TRUE(dir.mkdir(QStringLiteral("wall.resources")));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TEV_SOURCE_DIR "/cruccooker/example/wall.resources/pattern.png"),
                            dir.filePath(QStringLiteral("wall.resources/pattern.png"))));
    const QString output = dir.filePath(QStringLiteral("out.vgrar"));
    const ProgramRun result = run({package, QStringLiteral("Wall"), output});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.err.contains("Cannot find outputs to cook")) << result.err.data();
    EXPECT_TRUE(result.err.contains("The cook gave no graph with outputs: no archive written")) << result.err.data();
    EXPECT_FALSE(QFileInfo::exists(output));
}

TEST(Cruccooker, RefusesPackageNamesThatLeaveTheArchiveFolder)
{
    QTemporaryDir folder;
    const QString output = QDir(folder.path()).filePath(QStringLiteral("out.vgrar"));
    // The package name becomes part of the entry paths, as in assemblies/content/0000/Wall.xml. A
    // segment of two dots would lead out of that folder: "a/../../Wall" goes down one level and up
    // two. The backslash form counts as such a path too.
    for (const QString& name : {QStringLiteral("../Wall"), QStringLiteral("a/../../Wall"), QStringLiteral("..\\Wall"),
                                QStringLiteral("..")}) {
        const ProgramRun result = run({kExample, name, output});
        EXPECT_EQ(result.exitCode, 2) << name.toStdString();
        EXPECT_TRUE(result.err.contains("Invalid package name")) << result.err.data();
        EXPECT_FALSE(QFileInfo::exists(output)) << name.toStdString();
    }
    // Dots inside a name are fine.
    const ProgramRun result = run({kExample, QStringLiteral("Wall..v2"), output});
    // In "Wall..v2" the dots are not a segment of their own, so the name stays within its folder.
    // This run also shows that the refusals above came from the name and not from the example.
    EXPECT_EQ(result.exitCode, 0) << result.err.data();
}

TEST(Cruccooker, AFifoAsThePackageOrAResourceNeverHangsTheCook)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    const QString fifoPackage = dir.filePath(QStringLiteral("fifo.vgr"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifoPackage).constData(), 0600), 0);
    const QString output = dir.filePath(QStringLiteral("out.vgrar"));
    // Opening a FIFO for reading normally waits until somebody opens it for writing, and nobody
    // does so here. The limit is one minute instead of the usual ten, so that a hang is reported
    // sooner.
    ProgramRun result = run({fifoPackage, QStringLiteral("Wall"), output}, QStringLiteral(TEV_CRUCCOOKER), QString(),
                            60000);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.err.contains("not a regular file")) << result.err.data();
    EXPECT_FALSE(QFileInfo::exists(output));

    const QString package = editedExample(dir, [](QByteArray&) {});
    ASSERT_TRUE(dir.mkdir(QStringLiteral("wall.resources")));
    const QString fifoResource = dir.filePath(QStringLiteral("wall.resources/pattern.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifoResource).constData(), 0600), 0);
    result = run({package, QStringLiteral("Wall"), output}, QStringLiteral(TEV_CRUCCOOKER), QString(), 60000);
    // Only the end of the run is asked for: any exit code of the cooker's own will do, while -1
    // would mean a crash or a run killed at the time limit.
    EXPECT_NE(result.exitCode, -1) << result.err.data();
}

TEST(Cruccooker, OldPackagesMeetTheXmlLimitsOfCurrentOnes)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    QFile old(QStringLiteral(TEV_SOURCE_DIR "/tests/data/cruccooker/wall_20172.vgr"));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    const QByteArray text = old.readAll();
    const QByteArray anchor = "<versionUID v=\"1\"/>";
    ASSERT_TRUE(text.contains(anchor));

    QByteArray deep = text;
    // 20000 opening tags followed by as many closing ones are well-formed XML, so the depth is the
    // only thing to object to.
    deep.replace(anchor, anchor + QByteArray("<x>").repeated(20000) + QByteArray("</x>").repeated(20000));
    QByteArray entities = text;
    entities.replace("<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE package [<!ENTITY big \""
                         + QByteArray(4096, 'a') + "\">]>");
    // 400 uses of an entity of 4096 letters would grow to about 1.6 million characters from a text
    // of a few kilobytes. The expected message shows that the declaration itself is refused,
    // whatever it would expand to.
    entities.replace(anchor, anchor + "<note v=\"" + QByteArray("&big;").repeated(400) + "\"/>");
    struct Case {
        const char* name;
        QByteArray text;
        const char* reason;
    };
    for (const Case& c : {Case{"deep", deep, "nested deeper than"},
                          Case{"entities", entities, "Document type declarations are not accepted"}}) {
        const QString package = dir.filePath(QStringLiteral("old_%1.vgr").arg(QLatin1String(c.name)));
        QFile file(package);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.text);
        // Closed by hand, since the object lives until the end of the loop body and the cooker has
        // to find the whole text on disk.
        file.close();
        const QString output = dir.filePath(QStringLiteral("out.vgrar"));
        const ProgramRun result = run({package, QStringLiteral("Wall"), output});
        EXPECT_EQ(result.exitCode, 2) << c.name << result.err.data();
        EXPECT_TRUE(result.err.contains(c.reason)) << c.name << result.err.data();
        EXPECT_FALSE(QFileInfo::exists(output)) << c.name;
    }
}

TEST(Cruccooker, AnImageDeclaringGigabytesIsRefusedBeforeItsPixelsAreMade)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    const QString package = editedExample(dir, [](QByteArray&) {});
    ASSERT_TRUE(dir.mkdir(QStringLiteral("wall.resources")));
    {
        QFile png(dir.filePath(QStringLiteral("wall.resources/pattern.png")));
        ASSERT_TRUE(png.open(QIODevice::WriteOnly));
        // 20000 by 20000 pixels of one byte make 400 million bytes once decoded. The file itself
        // is complete and valid, so its declared size is the only reason to refuse it.
        png.write(hugeBlackPng(20000));
    }
    const QString output = dir.filePath(QStringLiteral("out.vgrar"));
    // The cook runs as a child of its own, so its peak is measured alone and
    // not mixed with the children of earlier tests in this program.
    const QByteArray program = QFile::encodeName(QStringLiteral(TEV_CRUCCOOKER));
    const QByteArray packageArgument = QFile::encodeName(package);
    const QByteArray outputArgument = QFile::encodeName(output);
    const QByteArray errorLog = QFile::encodeName(dir.filePath(QStringLiteral("cook.err")));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The error stream goes to a file and not to a pipe: the parent can then simply wait, and
        // the child cannot get stuck on a full pipe that nobody reads.
        const int err = ::open(errorLog.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0)
            ::dup2(err, 2);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::execl(program.constData(), program.constData(), packageArgument.constData(), "Wall",
                outputArgument.constData(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    // On Linux ru_maxrss counts kilobytes, so the limit of 300 * 1024 at the end stands for 300
    // MiB.
    rusage usage {};
    ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
    // A child ended by a signal, for instance when memory runs out, fails here.
    ASSERT_TRUE(WIFEXITED(status));
    // 127 is what the child returns when the program could not be started at all. Without this
    // check a cooker that did not run would pass the memory limit easily.
    EXPECT_NE(WEXITSTATUS(status), 127);
    QFile errors(QString::fromLocal8Bit(errorLog));
    ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
    const QByteArray text = errors.readAll();
    EXPECT_TRUE(text.contains("Can't decode bitmap")) << text.data();
    // None of it comes near the 400 MB the grey pixels alone would take.
    EXPECT_LT(usage.ru_maxrss, 300 * 1024) << "kilobytes";
}
