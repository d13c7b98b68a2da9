// Cooks a generated package of 300 nodes (chains of filters with a parameter
// program on every fifth node, value and pixel processors, blends fed by
// uniform colours) three ways: without bitmaps, with two 2K bitmaps stored raw
// and with the same bitmaps JPEG-compressed; prints each cook time, the share
// of the JPEG encoding, and the time of compressing the assembly with LZMA as
// an archive would.
// Run by hand: cooker_cook_bench [iterations]

#include "cooker/Context.h"
#include "cooker/HandleImpl.h"
#include "cooker/load/OutList.h"
#include "cooker/assembly/AssemblyBackEnd.h"
#include "cooker/assembly/BitmapPreparation.h"
#include "core/components/ComponentsTable.h"
#include "core/logging/Report.h"
#include "core/urls/XmlValueConverter.h"
#include "image/codecs/freeimage/FreeimageSurfaceCodecFactory.h"
#include "image/codecs/SurfaceCodecManager.h"
#include "vgrdatacontrol/reading/LzmaBuffers.h"
#include "vgrdatacontrol/packages/PackagesListManager.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Tev::Cooker;
using Clock = std::chrono::steady_clock;

namespace {

// Generates package XML, writes it to a temporary folder, loads it through a packages manager and
// times load, resolve and assemble on a new handle for each iteration. The same generator serves
// the three variants, so they differ in their bitmap nodes and resources and in what feeds some
// blends. The encoder's cost is measured apart, by preparing one picture in both formats, and the
// assemblies kept from the cooks are compressed at the end. A package that can't be read or cooked
// ends the program with exit code 1.
constexpr int kNodes = 300;

// The value goes in as it stands, without escaping, so callers pass a complete XML element such as
// constantValueFloat4.
std::string param(const char* name, const std::string& value)
{
    return std::string("<parameter><name v=\"") + name + "\"/><paramValue>" + value + "</paramValue></parameter>";
}

// A program of a single constant node: rootnode and the node's uid must hold the same number, here
// 9001, for the root to be found. The value is written with six decimals, 0.5 as 0.500000.
std::string function1(float value)
{
    return "<dynamicValue><rootnode v=\"9001\"/><paramNodes><paramNode><uid v=\"9001\"/><function v=\"const_float1\"/>"
           "<type v=\"256\"/><funcDatas><funcData><name v=\"__constant__\"/><constantValue><constantValueFloat1 v=\"" +
           std::to_string(value) + "\"/></constantValue></funcData></funcDatas></paramNode></paramNodes></dynamicValue>";
}

// bitmapCooking: -1 no bitmaps, else the cooked format of the two bitmaps.
std::string package(int bitmapCooking)
{
    std::string nodes;
    // Generated uids start above the fixed ones used below (9000, 9001, 9990 and 9999), so they
    // can't collide with them.
    unsigned uid = 10000;
    // Relies on the numbering in node(): a node's output uid is its own uid plus one, so source
    // 10020 is read through output 10021.
    auto connection = [](const char* name, unsigned source) {
        return std::string("<connection><identifier v=\"") + name + "\"/><connRef v=\"" + std::to_string(source) +
               "\"/><connRefOutput v=\"" + std::to_string(source + 1) + "\"/></connection>";
    };
    auto node = [&](const char* filter, const std::string& connections, const std::string& params) {
        const unsigned id = uid;
        // Steps of ten leave room for the output uid, id + 1, before the next node's uid.
        uid += 10;
        nodes += "<compNode><uid v=\"" + std::to_string(id) + "\"/><connections>" + connections +
                 "</connections><compOutputs><compOutput><uid v=\"" + std::to_string(id + 1) +
                 "\"/><comptype v=\"1\"/></compOutput></compOutputs><compImplementation><compFilter><filter v=\"" +
                 filter + "\"/><parameters>" + params + "</parameters></compFilter></compImplementation></compNode>";
        return id;
    };
    int count = 0;
    unsigned previous = node("uniform", "", param("outputcolor", "<constantValueFloat4 v=\"0.5 0.25 0.1 1\"/>"));
    ++count;
    std::vector<unsigned> images;
    if (bitmapCooking >= 0) {
        for (const char* name : {"photo_a", "photo_b"}) {
            // The dependency number 3000 must match the package's own dependency entry below, and
            // the name must match a resource identifier. The output size is given as powers of
            // two: 11 means 2^11 = 2048 pixels, the side of the pictures main draws.
            images.push_back(node("bitmap", "",
                                  param("bitmapresourcepath", std::string("<constantValueString v=\"pkg:///") + name +
                                                                  "?dependency=3000\"/>") +
                                      "<parameter><name v=\"outputsize\"/><relativeTo v=\"0\"/><paramValue>"
                                      "<constantValueInt2 v=\"11 11\"/></paramValue></parameter>"));
            ++count;
        }
    }
    const char* chain[] = {"levels", "blur", "hsl", "transformation", "sharpen", "blend", "emboss", "pixelprocessor"};
    // Stops at 299 to leave one place for the output node added after the loop. Without bitmaps,
    // count starts at 1 and eight steps add nine nodes, since a blend brings its own uniform: 33
    // rounds give 298 and one more step 299. With bitmaps it starts at 3 and also ends at 299,
    // because every second blend reuses a bitmap.
    for (int i = 0; count < kNodes - 1; ++i, ++count) {
        const char* filter = chain[i % 8];
        // Stays empty for levels, transformation, sharpen and emboss, which are written without
        // parameters.
        std::string params;
        std::string connections = connection("input1", previous);
        if (std::string(filter) == "blur")
            params = param("intensity", i % 5 == 0 ? function1(float(i % 7)) : "<constantValueFloat1 v=\"2\"/>");
        else if (std::string(filter) == "hsl")
            params = param("hue", i % 5 == 0 ? function1(0.1f) : "<constantValueFloat1 v=\"0.3\"/>");
        else if (std::string(filter) == "pixelprocessor")
            params = param("perpixel",
                           "<dynamicValue><rootnode v=\"9001\"/><paramNodes><paramNode><uid v=\"9001\"/>"
                           "<function v=\"const_float4\"/><type v=\"2048\"/><funcDatas><funcData><name v=\"__constant__\"/>"
                           "<constantValue><constantValueFloat4 v=\"1 0 0 1\"/></constantValue></funcData></funcDatas>"
                           "</paramNode></paramNodes></dynamicValue>");
        else if (std::string(filter) == "blend") {
            // With bitmaps, steps 5, 21, 37 and so on take photo_a and photo_b in turn; the blends
            // between them, such as step 13, get a new uniform node.
            const unsigned source = !images.empty() && i % 16 == 5 ? images[(i / 16) % images.size()]
                                                                   : node("uniform", "", param("outputcolor", "<constantValueFloat4 v=\"0.1 0.9 0.3 1\"/>"));
            // Repeats the choice above with the opposite sense: a uniform made for this blend is
            // an extra node that the loop's own increment doesn't count.
            if (images.empty() || i % 16 != 5)
                ++count;
            // Replaces the input1 connection, as a blend takes the chain as its destination and
            // the second image as its source.
            connections = connection("destination", previous) + connection("source", source);
            params = param("opacitymult", i % 5 == 0 ? function1(0.5f) : "<constantValueFloat1 v=\"0.75\"/>");
        }
        previous = node(filter, connections, params);
    }
    // Ends the chain: output 9999 is the uid of the graph output declared in the package text
    // below.
    nodes += "<compNode><uid v=\"9990\"/><connections>" + connection("inputNodeOutput", previous) +
             "</connections><compImplementation><compOutputBridge><output v=\"9999\"/></compOutputBridge>"
             "</compImplementation></compNode>";
    std::string resources;
    if (bitmapCooking >= 0) {
        // Character 6 of the name is the letter after "photo_", which picks uid 3101 or 3102. The
        // file path is a bare name, and main saves the pictures under these names in the folder
        // that receives the packages.
        for (const char* name : {"photo_a", "photo_b"})
            resources += std::string("<resource><identifier v=\"") + name + "\"/><uid v=\"" +
                         (name[6] == 'a' ? "3101" : "3102") +
                         "\"/><type v=\"bitmap\"/><format v=\"png\"/><cookedFormat v=\"" +
                         std::to_string(bitmapCooking) + "\"/><filepath v=\"" + name + ".png\"/></resource>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><package><identifier v=\"Bench\"/><formatVersion "
           "v=\"1.1.0.201904\"/><updaterVersion v=\"1.1.0.201904\"/><fileUID "
           "v=\"{0b7e4c21-0000-4000-8000-0000000c0009}\"/><versionUID v=\"1\"/><dependencies><dependency><filename "
           "v=\"?himself\"/><uid v=\"3000\"/><type v=\"package\"/><fileUID v=\"0\"/><versionUID "
           "v=\"0\"/></dependency></dependencies><content><graph><identifier v=\"bench\"/><uid "
           "v=\"9000\"/><graphOutputs><graphoutput><identifier v=\"out\"/><uid "
           "v=\"9999\"/></graphoutput></graphOutputs><compNodes>" +
           nodes + "</compNodes><baseParameters/><root/></graph>" + resources + "</content></package>";
}

// cookSeconds is a sum while cook() runs and the mean per iteration once it returns; the other
// fields hold the last iteration's values. The assembly itself is kept for the LZMA timing.
struct Timing {
    double cookSeconds = 0;
    size_t assemblyBytes = 0;
    size_t nodes = 0;
    std::string assembly;
};

// Reading the package happens once, outside the measured time. Iterations must be at least 1,
// because the sum is divided by it; main sees to that.
Timing cook(Tev::VGRDataControl::PackagesListManager& manager, const QString& folder, const std::string& xml,
            int iterations)
{
    static int serial = 0;
    // A new file name for each call (bench1.vgr, bench2.vgr, bench3.vgr) keeps the packages apart
    // in the shared manager, which is asked for them by path.
    const QString path = QDir(folder).filePath(QStringLiteral("bench%1.vgr").arg(++serial));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(xml.data(), qint64(xml.size()));
    // Closing flushes the buffered text, so the load below reads the whole package.
    file.close();
    // Starts as failed, so a load that never sets it is not taken for a success.
    int failed = 1;
    int flags = 0;
    auto report = QSharedPointer<Tev::Core::Report>::create();
    Tev::VGRDataControl::PackagesListManager::Converters converters{
        std::make_shared<Tev::Core::XmlValueConverterURLRelativeToAbsolute>(path)};
    auto read = Tev::VGRDataControl::PackagesListManager::load(path, &failed, nullptr, {}, &converters, &report,
                                                                nullptr, flags);
    if (failed != 0) {
        std::fprintf(stderr, "package not read: %s\n", report->toText(2).toUtf8().constData());
        std::exit(1);
    }
    manager.addPackages({{3000, path, read, {}}});
    // A bare pointer doesn't keep the package alive; the loop depends on the manager holding it.
    auto* package = manager.packageByFilePath(path).get();

    Timing timing;
    for (int i = 0; i < iterations; ++i) {
        // Context, handle, back end and output list are made anew for each iteration, before the
        // clock starts, so no cook begins with objects filled by the one before.
        Context context;
        context.packageFilePath = [&](const Tev::VGRData::Content::Package* listed) {
            return manager.packageFilePath(listed);
        };
        Detail::HandleImpl handle(context);
        Detail::AssemblyBackEnd backEnd(handle);
        handle.setBackEnd(&backEnd);
        OutList outList;
        outList.addPackage(package);
        std::string assembly;
        uint32_t uid = 0;
        const auto start = Clock::now();
        // Each stage runs only if the previous one succeeded, and all three fall inside the
        // measured time.
        const bool done = handle.load(manager.packagesList(), outList, {}, 0) && handle.resolve() &&
                          handle.assemble(assembly, uid);
        timing.cookSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        if (!done) {
            std::fprintf(stderr, "cook failed\n");
            std::exit(1);
        }
        // The size is read before the move, which leaves the string with unspecified content.
        timing.assemblyBytes = assembly.size();
        timing.assembly = std::move(assembly);
        timing.nodes = handle.rootGraph()->nodes.size();
    }
    timing.cookSeconds /= iterations;
    return timing;
}

// Decoding the PNG is part of both runs and cancels out in the subtraction. The result is a small
// difference of two measured times, so noise can distort it, and it covers one picture only.
double jpegSeconds(const QByteArray& png, int iterations)
{
    // The same preparation raw and compressed: the difference is the encoder.
    Detail::BitmapEncodeJob job;
    // The job points into the caller's array without copying it, so the array must outlive the
    // loop.
    job.data = reinterpret_cast<const uint8_t*>(png.constData());
    job.size = png.size();
    job.log2Width = 11;
    job.log2Height = 11;
    job.formatHint = "png";
    double raw = 0, jpeg = 0;
    for (int i = 0; i < iterations; ++i) {
        Detail::BitmapEncodeResult result;
        auto start = Clock::now();
        // The two formats, 0 here and 4 below, are the ones main passes to package() for the raw
        // and JPEG cooks.
        job.cookedFormat = 0;
        Detail::prepareBitmapResource(result, job);
        raw += std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        job.cookedFormat = 4;
        Detail::prepareBitmapResource(result, job);
        jpeg += std::chrono::duration<double>(Clock::now() - start).count();
    }
    return (jpeg - raw) / iterations;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    // atoi gives 0 for text that isn't a number; the lower limit of 1 keeps the averages from
    // dividing by zero.
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    Tev::Image::Codec::SurfaceCodecManager::instance().registerFactory(
        Tev::Image::Codec::SurfaceCodecFactorySPtr(new Tev::Image::Plugins::FreeimageSurfaceCodecFactory));

    // Deleted with its contents when main returns, so the pictures and packages stay available
    // through all the cooks.
    QTemporaryDir folder;
    QImage photo(2048, 2048, QImage::Format_RGB888);
    // A fixed pattern that varies across the whole picture, each channel wrapped to 0..255: at x =
    // 40, y = 0 red is 280 & 255 = 24.
    for (int y = 0; y < 2048; ++y)
        for (int x = 0; x < 2048; ++x)
            photo.setPixelColor(x, y, QColor((x * 7 + y) & 255, (y * 3) & 255, (x ^ y) & 255));
    photo.save(QDir(folder.path()).filePath(QStringLiteral("photo_a.png")));
    // Mirrored left to right, so the second bitmap has the same size but different content.
    photo.mirrored(true, false).save(QDir(folder.path()).filePath(QStringLiteral("photo_b.png")));
    QFile pngFile(QDir(folder.path()).filePath(QStringLiteral("photo_a.png")));
    pngFile.open(QIODevice::ReadOnly);
    const QByteArray png = pngFile.readAll();

    Tev::Core::LockedComponentsTable* record = Tev::Core::ComponentsTable::instance();
    QSharedPointer<Tev::VGRDataControl::PackagesListManager> manager;
    {
        // The lock covers only the insertion into the shared table; the cooks run without it.
        QMutexLocker locker(&record->mutex);
        manager = record->table.addObject(new Tev::VGRDataControl::PackagesListManager);
    }

    const Timing plain = cook(*manager, folder.path(), package(-1), iterations);
    const Timing raw = cook(*manager, folder.path(), package(0), iterations);
    const Timing jpeg = cook(*manager, folder.path(), package(4), iterations);
    // Only photo_a is measured; doubling it assumes that its mirror image takes as long to encode.
    const double encoder = 2 * jpegSeconds(png, iterations);

    std::printf("nodes in the cooked graph: %zu (with bitmaps %zu)\n", plain.nodes, raw.nodes);
    std::printf("cook without bitmaps:        %8.1f ms, assembly %zu bytes\n", plain.cookSeconds * 1e3,
                plain.assemblyBytes);
    std::printf("cook with two 2K bitmaps raw: %8.1f ms, assembly %zu bytes\n", raw.cookSeconds * 1e3,
                raw.assemblyBytes);
    std::printf("cook with two 2K JPEG bitmaps:%8.1f ms, assembly %zu bytes\n", jpeg.cookSeconds * 1e3,
                jpeg.assemblyBytes);
    std::printf("JPEG encoding of the two:     %8.1f ms (%.0f%% of that cook)\n", encoder * 1e3,
                100.0 * encoder / jpeg.cookSeconds);

    // The archive packs the assembly with LZMA: its time beside each cook.
    Tev::Lzma::initialize();
    // Pointers avoid copying the assemblies, and make_pair turns the literals of different lengths
    // into one pointer type, which the list needs.
    for (const auto& entry : {std::make_pair("without bitmaps", &plain), std::make_pair("raw bitmaps", &raw),
                              std::make_pair("JPEG bitmaps", &jpeg)}) {
        // Empty for each round, so its final size is that of this assembly alone.
        std::string packed;
        Tev::Lzma::StringSink sink(packed);
        uint8_t properties[5];
        const auto start = Clock::now();
        Tev::Lzma::compress(sink, properties, entry.second->assembly.data(), entry.second->assembly.size(), {});
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // The share is taken of both times together: 100 ms of LZMA beside a 300 ms cook prints
        // 25%.
        std::printf("LZMA of the assembly, %-16s %8.1f ms (%.0f%% of cook + LZMA), %zu -> %zu bytes\n", entry.first,
                    seconds * 1e3, 100.0 * seconds / (seconds + entry.second->cookSeconds),
                    entry.second->assembly.size(), packed.size());
    }
    return 0;
}
