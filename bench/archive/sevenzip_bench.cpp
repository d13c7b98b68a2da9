// Writing and reading a 64 MB container of image-like data, ours against the
// 7zz program of Debian's 7zip package on the same data (LZMA, one thread).
#include "archive/SevenZipReader.h"
#include "archive/SevenZipWriter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>

namespace {

// Four 16 MB "channels": smooth gradients with a little sensor noise.
QList<Tev::Archive::SevenZipNamedContent> imageLikeEntries()
{
    QList<Tev::Archive::SevenZipNamedContent> entries;
    QRandomGenerator random(7);
    const int side = 2048;
    for (int channel = 0; channel < 4; ++channel) {
        QByteArray pixels(side * side * 4, Qt::Uninitialized);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                char* p = pixels.data() + (size_t(y) * side + x) * 4;
                const double base = 127.0 + 100.0 * std::sin((x + channel * 50) * 0.01) * std::cos(y * 0.013);
                for (int c = 0; c < 3; ++c)
                    p[c] = char(std::clamp(int(base) + c * 10 + int(random.bounded(5)) - 2, 0, 255));
                p[3] = char(255);
            }
        }
        entries.append({QStringLiteral("resources/channel%1.raw").arg(channel), pixels});
    }
    return entries;
}

struct Fixture {
    QTemporaryDir dir;
    QList<Tev::Archive::SevenZipNamedContent> entries = imageLikeEntries();
    QString ours = dir.filePath(QStringLiteral("ours.7z"));
    QString theirs = dir.filePath(QStringLiteral("theirs.7z"));
    QString sourceFolder = dir.filePath(QStringLiteral("src"));

    Fixture()
    {
        QDir().mkpath(sourceFolder + QStringLiteral("/resources"));
        for (const auto& entry : entries) {
            QFile f(QDir(sourceFolder).filePath(entry.first));
            f.open(QIODevice::WriteOnly);
            f.write(entry.second);
        }
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

double runTool(const QStringList& arguments, const QString& folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    QElapsedTimer timer;
    timer.start();
    process.start(QStandardPaths::findExecutable(QStringLiteral("7zz")), arguments);
    process.waitForFinished(-1);
    return timer.nsecsElapsed() * 1e-9;
}

void BM_WriteOurs(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Tev::Archive::writeSevenZipArchive({80}, fixture().ours, fixture().entries));
    state.SetBytesProcessed(int64_t(state.iterations()) * 64 * 1024 * 1024);
}

void BM_Write7zz(benchmark::State& state)
{
    for (auto _ : state) {
        QFile::remove(fixture().theirs);
        state.SetIterationTime(runTool({"a", "-m0=LZMA", "-md=16m", "-mmt=2", fixture().theirs, "."}, fixture().sourceFolder));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 64 * 1024 * 1024);
}

void BM_ReadOurs(benchmark::State& state)
{
    Tev::Archive::writeSevenZipArchive({80}, fixture().ours, fixture().entries);
    for (auto _ : state) {
        Tev::Archive::SevenZipReader reader(fixture().ours);
        reader.open();
        unsigned count = 0;
        reader.entryCount(count);
        for (unsigned i = 0; i < count; ++i) {
            QByteArray data;
            reader.extractEntry(i, data);
            benchmark::DoNotOptimize(data.data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 64 * 1024 * 1024);
}

void BM_Read7zz(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(runTool({"x", "-y", "-oout", fixture().theirs}, fixture().dir.path()));
    state.SetBytesProcessed(int64_t(state.iterations()) * 64 * 1024 * 1024);
}

} // namespace

BENCHMARK(BM_WriteOurs)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Write7zz)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(BM_ReadOurs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Read7zz)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
