// Our 7z reader and writer against the 7zz program of Debian's 7zip package,
// run in turn in one process on the same generated tree of about 250 MB (a
// few thousand small files, some hundred textures and a few large ones). Each
// benchmark prints both wall times, the ratio ours / 7zz and both peak
// resident sizes: ours measured on this process, 7zz's on its own run.
#include "archive/Lzma.h"
#include "archive/LzmaReadAhead.h"
#include "archive/SevenZipReader.h"
#include "archive/SevenZipWriter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {


// A small, fast generator: the tree takes seconds to make, not minutes.
class Random {
public:
    explicit Random(uint64_t seed)
        : m_state(seed * 0x9E3779B97F4A7C15ull + 1)
    {
    }
    uint64_t next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state;
    }
    int below(int bound) { return int(next() % uint64_t(bound)); }

private:
    uint64_t m_state;
};

QByteArray describingXml(Random& random, int size)
{
    static const char* identifiers[] = {"basecolor", "normal", "roughness", "metallic", "height", "ambientocclusion"};
    QByteArray text = "<?xml version=\"1.0\"?>\n<graph formatversion=\"2.1\">\n";
    while (text.size() < size) {
        text += "  <node uid=\"" + QByteArray::number(qulonglong(random.next() % 100000000)) + "\" identifier=\""
                + identifiers[random.below(6)] + "\" x=\"" + QByteArray::number(random.below(4000) * 0.25)
                + "\" y=\"" + QByteArray::number(random.below(4000) * 0.25) + "\"/>\n";
    }
    text.truncate(size);
    return text;
}

QByteArray packedImage(Random& random, int size)
{
    // Already-compressed content (PNG, JPEG): no coder gains on it.
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(random.next() >> 56);
    return bytes;
}

QByteArray rawImage(Random& random, int width, int height)
{
    // Smooth gradients with a little sensor noise, four 8-bit channels.
    QByteArray pixels(width * height * 4, Qt::Uninitialized);
    const double phase = random.below(1000) * 0.01;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            char* p = pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
            const double base = 127.0 + 100.0 * std::sin(x * 0.01 + phase) * std::cos(y * 0.013);
            const uint64_t noise = random.next();
            for (int c = 0; c < 3; ++c)
                p[c] = char(std::clamp(int(base) + c * 10 + int((noise >> (8 * c)) % 5) - 2, 0, 255));
            p[3] = char(255);
        }
    }
    return pixels;
}

struct Tree {
    QTemporaryDir dir;
    QString source = dir.filePath(QStringLiteral("tree"));
    qint64 totalBytes = 0;
    int fileCount = 0;

    Tree() = default;
    // The mixed tree of the extraction benchmark.
    static Tree* mixed();
    // `count` files of `size` bytes each, raw texture rows, written piece by
    // piece: neither the tree nor any file is ever held in memory whole.
    static Tree* uniform(int count, qint64 size);
};

Tree* Tree::mixed()
{
    auto* made = new Tree;
    Tree& t = *made;
    {
        const QString& source = t.source;
        qint64& totalBytes = t.totalBytes;
        int& fileCount = t.fileCount;
        Random random(2026);
        const auto put = [&](const QString& name, const QByteArray& bytes) {
            const QString path = QDir(source).filePath(name);
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                qFatal("cannot write %s", qPrintable(path));
            totalBytes += bytes.size();
            ++fileCount;
        };
        // 3000 small files: graph descriptions, their thumbnails and settings.
        for (int i = 0; i < 3000; ++i) {
            const QString folder = QStringLiteral("materials/m%1").arg(i / 40, 3, 10, QLatin1Char('0'));
            switch (i % 4) {
            case 0:
            case 1: put(QStringLiteral("%1/graph%2.xml").arg(folder).arg(i), describingXml(random, 1000 + random.below(24000))); break;
            case 2: put(QStringLiteral("%1/thumb%2.png").arg(folder).arg(i), packedImage(random, 2000 + random.below(14000))); break;
            default: put(QStringLiteral("%1/preset%2.txt").arg(folder).arg(i), describingXml(random, 200 + random.below(3000))); break;
            }
        }
        // Medium and large raw textures.
        for (int i = 0; i < 300; ++i)
            put(QStringLiteral("textures/medium/t%1.raw").arg(i), rawImage(random, 256, 256 + random.below(256)));
        for (int i = 0; i < 6; ++i)
            put(QStringLiteral("textures/large/t%1.raw").arg(i), rawImage(random, 2048, 1024 + 512 * i));
    }
    return made;
}

Tree* Tree::uniform(int count, qint64 size)
{
    auto* made = new Tree;
    Random random(uint64_t(count) * 31 + uint64_t(size));
    // Rows of 4096 bytes: smooth gradients with a little noise, as raw
    // texture data; a sine table keeps the generator quick.
    constexpr int row = 4096;
    std::vector<int> wave(row);
    for (int x = 0; x < row; ++x)
        wave[size_t(x)] = int(100.0 * std::sin(x * 0.01));
    QByteArray piece(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < count; ++i) {
        const QString path =
            QDir(made->source).filePath(QStringLiteral("d%1/f%2.raw").arg(i / 500, 3, 10, QLatin1Char('0')).arg(i));
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        qint64 left = size;
        int line = random.below(1000);
        while (left > 0) {
            const int step = int(std::min<qint64>(left, piece.size()));
            for (int offset = 0; offset < step; offset += row, ++line) {
                const int base = 127 + int(60.0 * std::cos(line * 0.013));
                for (int x = 0; x < row && offset + x < step; ++x)
                    piece[offset + x] = char(std::clamp(base + wave[size_t(x)] / 2 + int(random.next() % 5) - 2, 0, 255));
            }
            if (file.write(piece.constData(), step) != step)
                qFatal("cannot write %s", qPrintable(path));
            left -= step;
        }
        made->totalBytes += size;
        ++made->fileCount;
    }
    return made;
}

Tree& tree()
{
    // Owned, so that its folder goes when the process ends.
    static const std::unique_ptr<Tree> t(Tree::mixed());
    return *t;
}

double seconds(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) * 1e-9;
}

struct Run {
    double seconds = 0;
    double peakMiB = 0;
    double cpuSeconds = 0; // user and system
};

// Runs `program` in `folder` under GNU time, which reports the peak resident
// size of that run alone: a child forked from this process would inherit
// this process's own peak as its starting point.
Run runMeasured(const QString& program, const QStringList& arguments, const QString& folder)
{
    QTemporaryDir scratch;
    const QByteArray report = QFile::encodeName(scratch.filePath(QStringLiteral("peak")));
    std::vector<QByteArray> storage{"/usr/bin/time", "-f", "%M %U %S", "-o", report, QFile::encodeName(program)};
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Its report goes nowhere, so that a full pipe never holds it up.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const QByteArray directory = QFile::encodeName(folder);
    posix_spawn_file_actions_addchdir_np(&actions, directory.constData());
    Run run;
    QElapsedTimer timer;
    timer.start();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        qFatal("cannot start /usr/bin/time (Debian package time)");
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        qFatal("%s %s failed", qPrintable(program), qPrintable(arguments.join(QLatin1Char(' '))));
    run.seconds = double(timer.nsecsElapsed()) * 1e-9;
    QFile peak(QFile::decodeName(report));
    if (peak.open(QIODevice::ReadOnly)) {
        // The last line: a child killed by a signal gets a line before it.
        const QList<QByteArray> fields = peak.readAll().trimmed().split('\n').last().split(' ');
        if (fields.size() == 3) {
            run.peakMiB = fields[0].toDouble() / 1024.0;
            run.cpuSeconds = fields[1].toDouble() + fields[2].toDouble();
        }
    }
    return run;
}

Run run7zz(const QStringList& arguments, const QString& folder)
{
    return runMeasured(QStandardPaths::findExecutable(QStringLiteral("7zz")), arguments, folder);
}

// User and system time of this process so far, every thread's.
double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto toSeconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
}

// The peak resident size of this process since the last reset, in MiB.
void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

double peakMemoryMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

void report(benchmark::State& state, const char* what, double ours, double anchor, const Tree& of = tree())
{
    state.counters["ours_s"] = ours;
    state.counters["7zz_s"] = anchor;
    state.counters["ratio"] = ours / anchor;
    state.counters["files"] = of.fileCount;
    state.counters["MB"] = double(of.totalBytes) / 1e6;
    std::printf("%s: ours %.2f s, 7zz %.2f s, ratio %.2f\n", what, ours, anchor, ours / anchor);
}

// Extract every file of a solid archive made with 7zz's defaults, files
// written to disk by both, ours then 7zz's in each pair. The argument is the
// reader's read-ahead workers: with none, everything happens on the
// extracting thread; with one, a stream of two or more blocks is decoded on
// two threads (the extracting thread decodes the block it reads, the worker
// the next one), as 7zz does with its two; -1 is the reader's default
// options, what the program's own extractions use. The ratio printed is the
// median of the pairs' ratios; busy threads are processor time over wall
// time.
void BM_ExtractSolid(benchmark::State& state)
{
    // One archive for every argument: 7zz takes minutes to make it.
    static QTemporaryDir work;
    static const QString archive = [] {
        const QString path = work.filePath(QStringLiteral("solid.7z"));
        run7zz({QStringLiteral("a"), path, QStringLiteral(".")}, tree().source);
        // How often 7zz restarted the dictionary: the blocks that
        // read-ahead workers can decode side by side. One folder, packed
        // right after the start header.
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const auto read = [](void* context, uint64_t offset, uint8_t* buffer, size_t capacity) -> int64_t {
                auto* device = static_cast<QFile*>(context);
                if (!device->seek(qint64(32 + offset)))
                    return -1;
                const qint64 got = device->read(reinterpret_cast<char*>(buffer), qint64(capacity));
                return got <= 0 ? -1 : got;
            };
            const std::vector<Tev::Archive::Lzma2Block> blocks = Tev::Archive::lzma2Blocks(
                read, &file, uint64_t(file.size() - 32), uint64_t(tree().totalBytes), 0);
            std::printf("7zz's solid archive restarts its dictionary in %zu blocks:", blocks.size());
            for (const Tev::Archive::Lzma2Block& block : blocks)
                std::printf(" %.1f", double(block.unpackSize) / 1e6);
            std::printf(" MB\n");
        }
        return path;
    }();
    Tev::Archive::SevenZipReadOptions options;
    const bool defaults = state.range(0) < 0;
    if (!defaults)
        options.readAheadThreads = unsigned(state.range(0));
    std::vector<double> ratios, peaks, theirPeaks;
    for (auto _ : state) {
        const QString oursOut = work.filePath(QStringLiteral("ours"));
        const QString theirsOut = work.filePath(QStringLiteral("theirs"));
        resetPeakMemory();
        const double cpuBefore = processorSeconds();
        const double ours = seconds([&] {
            Tev::Archive::SevenZipReader reader(archive, options);
            if (!reader.open())
                qFatal("cannot open %s", qPrintable(archive));
            unsigned count = 0;
            reader.entryCount(count);
            QByteArray data;
            for (unsigned i = 0; i < count; ++i) {
                QString name;
                bool directory = false;
                reader.entryName(i, name);
                reader.entryIsDirectory(i, directory);
                const QString path = QDir(oursOut).filePath(name);
                if (directory) {
                    QDir().mkpath(path);
                    continue;
                }
                data.resize(0);
                if (!reader.extractEntry(i, data))
                    qFatal("cannot extract %s", qPrintable(name));
                QDir().mkpath(QFileInfo(path).path());
                QFile file(path);
                if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
                    qFatal("cannot write %s", qPrintable(path));
            }
        });
        const double busy = (processorSeconds() - cpuBefore) / ours;
        const double peak = peakMemoryMiB();
        const Run theirs = run7zz({QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-o") + theirsOut, archive}, work.path());
        state.SetIterationTime(ours);
        report(state, "extract solid", ours, theirs.seconds);
        ratios.push_back(ours / theirs.seconds);
        peaks.push_back(peak);
        theirPeaks.push_back(theirs.peakMiB);
        state.counters["peak_MiB"] = peak;
        state.counters["7zz_peak_MiB"] = theirs.peakMiB;
        state.counters["7zz_threads"] = theirs.cpuSeconds / theirs.seconds;
        state.counters["threads"] = busy;
        std::printf("  archive %.1f MB, read-ahead threads %u; peak resident: ours %.0f MiB, 7zz %.0f MiB; busy "
                    "threads: ours %.2f, 7zz %.2f\n",
                    double(QFileInfo(archive).size()) / 1e6, options.readAheadThreads, peak, theirs.peakMiB, busy,
                    theirs.cpuSeconds / theirs.seconds);
        QDir(oursOut).removeRecursively();
        QDir(theirsOut).removeRecursively();
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[ratios.size() / 2];
    state.counters["median_ratio"] = median;
    std::printf("extract solid, read-ahead threads %u%s: %zu pairs, median ratio ours / 7zz %.2f\n",
                options.readAheadThreads, defaults ? " (the reader's default)" : "", ratios.size(), median);
    if (defaults) {
        // The default is meant to be the fastest count that stays within
        // 7zz's memory.
        const double ourPeak = *std::max_element(peaks.begin(), peaks.end());
        const double theirPeak = *std::min_element(theirPeaks.begin(), theirPeaks.end());
        std::printf("  default options: highest peak %.0f MiB, 7zz's lowest %.0f MiB: %s\n", ourPeak, theirPeak,
                    ourPeak < theirPeak ? "within 7zz's memory" : "ABOVE 7zz's memory");
    }
}

// Pack the tree: ours reads the files and writes the archive; 7zz with the
// given arguments.
void pack(benchmark::State& state, const char* what, const Tev::Archive::SevenZipWriteOptions& options,
          const QStringList& anchorArguments, const Tree& from = tree())
{
    QTemporaryDir work;
    const QString oursPath = work.filePath(QStringLiteral("ours.7z"));
    const QString theirsPath = work.filePath(QStringLiteral("theirs.7z"));
    std::vector<double> ratios, peakRatios;
    for (auto _ : state) {
        QFile::remove(oursPath);
        QFile::remove(theirsPath);
        // Both run as processes of their own, measured the same way.
        const Run ours = runMeasured(QCoreApplication::applicationFilePath(),
                                     {QStringLiteral("--pack-child"), QString::number(options.maxCompressedPercent),
                                      QString::number(options.threadCount), from.source, oursPath},
                                     work.path());
        const Run theirs = run7zz(QStringList{QStringLiteral("a")} + anchorArguments + QStringList{theirsPath, QStringLiteral(".")}, from.source);
        // The encoder alone (liblzma through LzmaEncoder) on the same files
        // and settings, on one thread: what is left of ours above it is the
        // container's cost.
        const Run encoder = options.threadCount == 1
                                ? runMeasured(QCoreApplication::applicationFilePath(),
                                              {QStringLiteral("--encode-child"), from.source}, work.path())
                                : Run();
        state.SetIterationTime(ours.seconds);
        report(state, what, ours.seconds, theirs.seconds, from);
        if (encoder.seconds > 0) {
            state.counters["encoder_s"] = encoder.seconds;
            std::printf("  encoder alone %.2f s (ratio to 7zz %.2f); ours above it %.1f %%\n",
                        encoder.seconds, encoder.seconds / theirs.seconds,
                        100.0 * (ours.seconds - encoder.seconds) / encoder.seconds);
        }
        ratios.push_back(ours.seconds / theirs.seconds);
        peakRatios.push_back(theirs.peakMiB > 0 ? ours.peakMiB / theirs.peakMiB : 0.0);
        state.counters["peak_MiB"] = ours.peakMiB;
        state.counters["7zz_peak_MiB"] = theirs.peakMiB;
        state.counters["peak_ratio"] = peakRatios.back();
        state.counters["ours_MB"] = double(QFileInfo(oursPath).size()) / 1e6;
        state.counters["7zz_MB"] = double(QFileInfo(theirsPath).size()) / 1e6;
        std::printf("  archives: ours %.1f MB, 7zz %.1f MB from %.0f MB in %d files; peak resident: ours %.0f MiB, "
                    "7zz %.0f MiB, ratio %.2f\n",
                    double(QFileInfo(oursPath).size()) / 1e6, double(QFileInfo(theirsPath).size()) / 1e6,
                    double(from.totalBytes) / 1e6, from.fileCount, ours.peakMiB, theirs.peakMiB, peakRatios.back());
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(peakRatios.begin(), peakRatios.end());
    state.counters["median_ratio"] = ratios[ratios.size() / 2];
    std::printf("%s, %d files, %.0f MB in all: %zu pairs, median ratio ours / 7zz: time %.2f, peak memory %.2f\n", what,
                from.fileCount, double(from.totalBytes) / 1e6, ratios.size(), ratios[ratios.size() / 2],
                peakRatios[peakRatios.size() / 2]);
}

void BM_PackMatched(benchmark::State& state)
{
    // LZMA, 16 MiB dictionary, one thread, one folder per file.
    pack(state, "pack matched", Tev::Archive::SevenZipWriteOptions{80, 1},
         {QStringLiteral("-m0=LZMA"), QStringLiteral("-md=16m"), QStringLiteral("-mx5"), QStringLiteral("-mmt=1"),
          QStringLiteral("-ms=off")});
}

// The matched single-thread settings on the three trees: one file of 250 MB,
// 250 files of 1 MB, 25,000 files of 10 kB.
void BM_PackMatchedTrees(benchmark::State& state)
{
    static std::unique_ptr<Tree> trees[3];
    const int which = int(state.range(0));
    static const int counts[3] = {1, 250, 25000};
    static const qint64 sizes[3] = {250000000, 1000000, 10000};
    if (!trees[which])
        trees[which].reset(Tree::uniform(counts[which], sizes[which]));
    pack(state, "pack matched", Tev::Archive::SevenZipWriteOptions{80, 1},
         {QStringLiteral("-m0=LZMA"), QStringLiteral("-md=16m"), QStringLiteral("-mx5"), QStringLiteral("-mmt=1"),
          QStringLiteral("-ms=off")},
         *trees[which]);
    // The tree is not needed again: its disk space goes back.
    trees[which].reset();
}

void BM_PackDefaults(benchmark::State& state)
{
    // 7zz's defaults against ours: one thread per hardware thread.
    pack(state, "pack defaults", Tev::Archive::SevenZipWriteOptions{}, {});
}

} // namespace

BENCHMARK(BM_ExtractSolid)->Arg(-1)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_PackMatched)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_PackMatchedTrees)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_PackDefaults)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

// The packing side of a pack benchmark, in a process of its own: every file
// of a folder, in name order, into an archive.
int packChild(char** argv)
{
    Tev::Archive::SevenZipWriteOptions options;
    options.maxCompressedPercent = uint32_t(std::strtoul(argv[2], nullptr, 10));
    options.threadCount = uint32_t(std::strtoul(argv[3], nullptr, 10));
    const QString source = QFile::decodeName(argv[4]);
    QList<Tev::Archive::SevenZipFileEntry> files;
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    QStringList paths;
    while (it.hasNext())
        paths << it.next();
    paths.sort();
    for (const QString& path : paths)
        files.append({QDir(source).relativeFilePath(path), path});
    return Tev::Archive::writeSevenZipArchiveFromFiles(options, QFile::decodeName(argv[5]), files) ? 0 : 1;
}

// The encoding alone, in a process of its own: every file of a folder, in
// name order, read piece by piece and checksummed as the writer does, through
// one LZMA encoder with the writer's settings for its size; the streams are
// dropped.
int encodeChild(char** argv)
{
    const QString source = QFile::decodeName(argv[2]);
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    QStringList paths;
    while (it.hasNext())
        paths << it.next();
    paths.sort();
    Tev::Archive::LzmaEncoder encoder;
    std::vector<char> piece(size_t(1) << 20);
    std::string out;
    for (const QString& path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        Tev::Archive::LzmaEncoderSettings settings = Tev::Archive::sevenZipLzmaSettings();
        settings.dictionarySize = Tev::Archive::lzmaDictionaryFor(uint64_t(file.size()), settings.dictionarySize);
        uint8_t properties[5];
        if (!encoder.start(properties, settings))
            return 1;
        uint32_t crc = 0;
        for (;;) {
            const qint64 count = file.read(piece.data(), qint64(piece.size()));
            if (count < 0)
                return 1;
            if (count == 0)
                break;
            crc = Tev::Archive::crc32(piece.data(), size_t(count), crc);
            out.clear();
            if (!encoder.code(piece.data(), size_t(count), out))
                return 1;
        }
        out.clear();
        if (!encoder.finish(out))
            return 1;
        benchmark::DoNotOptimize(crc);
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "--pack-child") == 0)
        return packChild(argv);
    if (argc == 3 && std::strcmp(argv[1], "--encode-child") == 0)
        return encodeChild(argv);
    // Lines as they come: a run this long may be stopped before it ends.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
