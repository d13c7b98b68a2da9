// Load and save of an asset database of 20,000 assets, each as a ratio to
// parsing and writing the same JSON text with nlohmann-json alone.
// Run by hand: bench_assets_database
#include "assets/Asset.h"
#include "assets/AssetDatabase.h"

#include "data/serialization/ClassRegistry.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

// The first call of fixture() builds one database, writes it to a temporary folder and keeps the
// objects, the file and its bytes for all four timing loops. Both loading loops read that file
// from disk, while both saving loops write to a second one, so no loop changes another's input.
// RatioReporter keeps the times by function name while the benchmarks run, and main divides them
// once they have finished.
constexpr int assetCount = 20000;

// Smallest concrete asset type. Q_OBJECT in a source file is why the moc output is included on the
// last line.
class BenchAsset : public Tev::Assets::Asset {
    Q_OBJECT
public:
    explicit BenchAsset(QObject* parent = nullptr)
        : Asset(parent)
    {
    }
    const QString& assetTypeName() const override
    {
        // Static because the method returns a reference, which must outlive the call.
        static const QString name = QStringLiteral("BenchAsset");
        return name;
    }
    bool fillDefaultMetaData(Tev::Assets::MetaData&) override { return false; }
};

struct Fixture {
    QTemporaryDir dir;
    QUrl documentUrl;
    QUrl savedUrl;
    QByteArray text;
    std::unique_ptr<Tev::Assets::AssetDatabase> database;
};

Fixture& fixture()
{
    static Fixture* made = [] {
        auto* result = new Fixture;
        // Every loop reaches its data through fixture(), so the types are registered before any
        // loop reads or writes a database.
        Tev::Assets::registerAssetClasses();
        Tev::Data::declareType<BenchAsset>(100);
        result->database = std::make_unique<Tev::Assets::AssetDatabase>();
        for (int i = 0; i < assetCount; ++i) {
            auto* asset = new BenchAsset(result->database.get());
            asset->name = QStringLiteral("Material %1").arg(i);
            asset->assetExternalFileURL = QUrl::fromLocalFile(QStringLiteral("/library/scans/material_%1.png").arg(i));
            QByteArray id(16, '\0');
            for (int b = 0; b < 16; ++b)
                id[b] = char((i * 131 + b * 17) & 0xff);
            asset->setReference(id, Tev::Assets::AssetReference::Scope::Persistent);
            asset->adoptFieldObjects();
            result->database->assets.append(asset);
        }
        result->documentUrl = QUrl::fromLocalFile(result->dir.filePath(QStringLiteral("crucivelDatabase.json")));
        result->savedUrl = QUrl::fromLocalFile(result->dir.filePath(QStringLiteral("saved.json")));
        // Written by the library's own writer, so the plain JSON loops handle exactly the document
        // that the database loops do.
        Tev::Assets::writeDatabaseFile(*result->database, result->documentUrl);
        QFile file(result->documentUrl.toLocalFile());
        file.open(QIODevice::ReadOnly);
        result->text = file.readAll();
        return result;
    }();
    return *made;
}

void BM_DatabaseLoad(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        // Built inside the loop so that each load starts from an empty database; its construction
        // and destruction therefore count towards the load time.
        Tev::Assets::AssetDatabase database;
        Tev::Assets::readDatabaseFile(f.documentUrl, database);
        benchmark::DoNotOptimize(database.assets.size());
    }
}

void BM_JsonParse(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        // The file is opened and read anew in each iteration, because the load it is compared with
        // also starts from a URL.
        QFile file(f.documentUrl.toLocalFile());
        file.open(QIODevice::ReadOnly);
        const QByteArray text = file.readAll();
        nlohmann::json document = nlohmann::json::parse(text.constData(), text.constData() + text.size());
        benchmark::DoNotOptimize(document.size());
    }
}

void BM_DatabaseSave(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state)
        Tev::Assets::writeDatabaseFile(*f.database, f.savedUrl);
}

void BM_JsonWrite(benchmark::State& state)
{
    Fixture& f = fixture();
    // Parsed once, before timing starts, so that only dump() and the file write are measured.
    const nlohmann::json document = nlohmann::json::parse(f.text.constData(), f.text.constData() + f.text.size());
    for (auto _ : state) {
        const std::string text = document.dump();
        QFile file(f.savedUrl.toLocalFile());
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text.data(), qint64(text.size()));
    }
}

// Keeps each benchmark's time per iteration for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // The base class prints the usual console table; without this call nothing would be shown
        // per benchmark.
        ConsoleReporter::ReportRuns(runs);
        // The function name carries no suffix such as the minimum time, so main can look up plain
        // "BM_DatabaseLoad". A later run of the same name replaces the earlier value.
        for (const Run& run : runs)
            times[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> times;
};

} // namespace

// All four use milliseconds: the reporter stores times in each benchmark's own unit, so the ratios
// hold only while the units match.
BENCHMARK(BM_DatabaseLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DatabaseSave)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_JsonWrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Prints nothing if either benchmark did not run, for example when a filter left it out, or if
    // the baseline time is zero. With 30 ms against 10 ms it prints 3.00x.
    const auto ratio = [&](const char* ours, const char* baseline) {
        const auto a = reporter.times.find(ours);
        const auto b = reporter.times.find(baseline);
        if (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0)
            return;
        std::printf("%s / %s = %.2fx (target: under 4x)\n", ours, baseline, a->second / b->second);
    };
    // If the filter selected no benchmark, this call is the one that builds the fixture.
    std::printf("%d assets, document of %d bytes\n", assetCount, int(fixture().text.size()));
    ratio("BM_DatabaseLoad", "BM_JsonParse");
    ratio("BM_DatabaseSave", "BM_JsonWrite");
    return 0;
}

#include "database_bench.moc"
