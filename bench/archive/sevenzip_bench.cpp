// Our 7z reader and writer against the 7zz program of Debian's 7zip package,
// run in turn in one process on the same generated tree of about 250 MB (a
// few thousand small files, some hundred textures and a few large ones). Each
// benchmark prints both wall times, the ratio ours / 7zz and both peak
// resident sizes: ours measured on this process, 7zz's on its own run.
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

    Tree()
    {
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

};
Tree& tree()
{
    static Tree t;
    return t;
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

void report(benchmark::State& state, const char* what, double ours, double anchor)
{
    state.counters["ours_s"] = ours;
    state.counters["7zz_s"] = anchor;
    state.counters["ratio"] = ours / anchor;
    state.counters["files"] = tree().fileCount;
    state.counters["MB"] = double(tree().totalBytes) / 1e6;
    std::printf("%s: ours %.2f s, 7zz %.2f s, ratio %.2f\n", what, ours, anchor, ours / anchor);
}

// Extract every file of a solid archive made with 7zz's defaults, files
// written to disk by both, ours then 7zz's in each pair. The argument is the
// reader's read-ahead threads (0: decoding on the extracting thread). The
// ratio printed is the median of the pairs' ratios; 7zz's threads are its
// processor time over its wall time.
void BM_ExtractSolid(benchmark::State& state)
{
    QTemporaryDir work;
    const QString archive = work.filePath(QStringLiteral("solid.7z"));
    run7zz({QStringLiteral("a"), archive, QStringLiteral(".")}, tree().source);
    Tev::Archive::SevenZipReadOptions options;
    options.readAheadThreads = unsigned(state.range(0));
    std::vector<double> ratios;
    for (auto _ : state) {
        const QString oursOut = work.filePath(QStringLiteral("ours"));
        const QString theirsOut = work.filePath(QStringLiteral("theirs"));
        resetPeakMemory();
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
        const double peak = peakMemoryMiB();
        const Run theirs = run7zz({QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-o") + theirsOut, archive}, work.path());
        state.SetIterationTime(ours);
        report(state, "extract solid", ours, theirs.seconds);
        ratios.push_back(ours / theirs.seconds);
        state.counters["peak_MiB"] = peak;
        state.counters["7zz_peak_MiB"] = theirs.peakMiB;
        state.counters["7zz_threads"] = theirs.cpuSeconds / theirs.seconds;
        std::printf("  archive %.1f MB, read-ahead threads %u; peak resident: ours %.0f MiB, 7zz %.0f MiB; 7zz "
                    "busy threads %.2f\n",
                    double(QFileInfo(archive).size()) / 1e6, options.readAheadThreads, peak, theirs.peakMiB,
                    theirs.cpuSeconds / theirs.seconds);
        QDir(oursOut).removeRecursively();
        QDir(theirsOut).removeRecursively();
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[ratios.size() / 2];
    state.counters["median_ratio"] = median;
    std::printf("extract solid, read-ahead threads %u: %zu pairs, median ratio ours / 7zz %.2f\n",
                options.readAheadThreads, ratios.size(), median);
}

// Pack the tree: ours reads the files and writes the archive; 7zz with the
// given arguments.
void pack(benchmark::State& state, const char* what, const Tev::Archive::SevenZipWriteOptions& options,
          const QStringList& anchorArguments)
{
    QTemporaryDir work;
    const QString oursPath = work.filePath(QStringLiteral("ours.7z"));
    const QString theirsPath = work.filePath(QStringLiteral("theirs.7z"));
    for (auto _ : state) {
        QFile::remove(oursPath);
        QFile::remove(theirsPath);
        // Both run as processes of their own, measured the same way.
        const Run ours = runMeasured(QCoreApplication::applicationFilePath(),
                                     {QStringLiteral("--pack-child"), QString::number(options.maxCompressedPercent),
                                      QString::number(options.threadCount), tree().source, oursPath},
                                     work.path());
        const Run theirs = run7zz(QStringList{QStringLiteral("a")} + anchorArguments + QStringList{theirsPath, QStringLiteral(".")}, tree().source);
        state.SetIterationTime(ours.seconds);
        report(state, what, ours.seconds, theirs.seconds);
        state.counters["peak_MiB"] = ours.peakMiB;
        state.counters["7zz_peak_MiB"] = theirs.peakMiB;
        state.counters["peak_ratio"] = theirs.peakMiB > 0 ? ours.peakMiB / theirs.peakMiB : 0.0;
        state.counters["ours_MB"] = double(QFileInfo(oursPath).size()) / 1e6;
        state.counters["7zz_MB"] = double(QFileInfo(theirsPath).size()) / 1e6;
        std::printf("  archives: ours %.1f MB, 7zz %.1f MB from %.0f MB of files; peak resident: ours %.0f MiB, "
                    "7zz %.0f MiB, ratio %.2f\n",
                    double(QFileInfo(oursPath).size()) / 1e6, double(QFileInfo(theirsPath).size()) / 1e6,
                    double(tree().totalBytes) / 1e6, ours.peakMiB, theirs.peakMiB,
                    theirs.peakMiB > 0 ? ours.peakMiB / theirs.peakMiB : 0.0);
    }
}

void BM_PackMatched(benchmark::State& state)
{
    // LZMA, 16 MiB dictionary, one thread, one folder per file.
    pack(state, "pack matched", Tev::Archive::SevenZipWriteOptions{80, 1},
         {QStringLiteral("-m0=LZMA"), QStringLiteral("-md=16m"), QStringLiteral("-mx5"), QStringLiteral("-mmt=1"),
          QStringLiteral("-ms=off")});
}

void BM_PackDefaults(benchmark::State& state)
{
    // 7zz's defaults against ours: one thread per hardware thread.
    pack(state, "pack defaults", Tev::Archive::SevenZipWriteOptions{}, {});
}

} // namespace

BENCHMARK(BM_ExtractSolid)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_PackMatched)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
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

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "--pack-child") == 0)
        return packChild(argv);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
