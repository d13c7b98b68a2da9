// The asset lists of the library with 5,000 assets: a search keystroke through
// the QML sort filter, and a type-filter or sort change of the asset database
// item, each as a ratio to the 50 ms one answer may take.
// Run by hand: bench_materialutils_assetlists
#include "materialutils/lists/AssetDatabaseModel.h"
#include "materialutils/qml/QQAssetDatabase.h"
#include "models/qml/QQSortFilter.h"

#include "assets/AssetDatabase.h"
#include "assets/AssetDatabaseService.h"
#include "assets/MetaData.h"
#include "assets/collections/CollectionAsset.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

// The index also goes into the names, padded to four digits, and into the dates as i * 7919, which
// is computed in int. At 5,000 the largest product is 4999 * 7919 = 39,587,081, far below the int
// limit.
constexpr int assetCount = 5000;
constexpr double budgetMilliseconds = 50.0;

using Tev::Assets::AssetDatabaseService;

// 5,000 collections in a database of its own: names of a material library,
// an update date each, one in ten superseded by the next.
struct Library {
    // The environment variable has to be set before the service is first asked for and loaded,
    // since Qt's standard data locations are derived from it. The asset classes are registered
    // before load() and before the first createAsset().
    Library()
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder.path()));
        Tev::Assets::registerAssetClasses();
        AssetDatabaseService* service = AssetDatabaseService::instance();
        service->load();
        const QStringList kinds{"Wood", "Metal", "Stone", "Fabric", "Plastic", "Ground", "Leather", "Concrete"};
        const QDateTime base(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
        Tev::Assets::Asset* previous = nullptr;
        for (int i = 0; i < assetCount; ++i) {
            Tev::Assets::Asset* asset =
                service->createAsset(QByteArray("asset-") + QByteArray::number(i), Tev::Assets::CollectionAsset::typeName());
            // The kind cycles with the index and the number is zero-padded: 0 gives "Wood 0000", 9
            // gives "Metal 0009". Each of the eight kinds gets 625 names, and 125 of them begin
            // with "Wood 1".
            asset->name = QStringLiteral("%1 %2").arg(kinds[i % kinds.size()]).arg(i, 4, 10, QLatin1Char('0'));
            service->insertAsset(asset);
            // The metadata is looked up through the asset's own reference once the asset is
            // inserted. 7919 and 5000 share no factor, so each asset gets a minute of its own in
            // an order unlike that of creation: asset 1 lands 2919 minutes after the base, asset 2
            // only 838.
            service->getMetaData(asset->ownReference())->getItem(QStringLiteral("Update date"))->value =
                base.addSecs(qint64((i * 7919) % assetCount) * 60);
            // Links the asset before each multiple of ten to that multiple: 9 to 10, 19 to 20, up
            // to 4989 to 4990. Asset 0 has no predecessor, so 499 assets carry a next version.
            if (previous && i % 10 == 0)
                previous->nextVersion = asset->ownReference()->cloneReference(previous);
            previous = asset;
        }
    }
    // The body of a destructor runs before the members are destroyed, so the database is closed
    // while its folder still exists; QTemporaryDir then removes the folder.
    ~Library() { AssetDatabaseService::instance()->close(); }

    QTemporaryDir folder;
};

// Filled on the first call and shared by the benchmarks until the program exits. Each benchmark
// calls it ahead of its timed loop, so creating the assets is never measured, and a benchmark
// function that the library enters several times to settle on an iteration count finds the same
// data again.
Library& library()
{
    static Library made;
    return made;
}

void BM_SearchKeystroke(benchmark::State& state)
{
    library();
    Tev::MaterialUtils::AssetDatabaseModel model(AssetDatabaseService::instance()->getDatabase(), nullptr);
    Tev::Data::QQSortFilter filter;
    filter.setFilterCaseSensitivity(Qt::CaseInsensitive);
    filter.setSourceModel(&model);
    // The text grows a letter at a time and then shrinks again, so the iterations cover narrowing
    // as well as widening the matches. The reported time is the mean over these strokes, not the
    // time of the slowest.
    const QStringList typed{"w", "wo", "woo", "wood", "wood ", "wood 1", "wood 1", "wood ", "wood", "woo", "wo", "w", ""};
    int next = 0;
    for (auto _ : state) {
        filter.setFilterFixedString(typed[next]);
        next = (next + 1) % typed.size();
        // Asking for the row count inside the loop brings any filtering that was put off until
        // then into the measured time.
        benchmark::DoNotOptimize(filter.rowCount());
    }
}

void BM_TypeFilterChange(benchmark::State& state)
{
    library();
    Tev::MaterialUtils::QQAssetDatabase item;
    bool collections = false;
    for (auto _ : state) {
        // Flipped before use, so the first iteration sets COLLECTIONS and each later one sets the
        // other value. No iteration repeats the filter already in place.
        collections = !collections;
        item.setFilter(collections ? Tev::MaterialUtils::QQAssetDatabase::COLLECTIONS
                                   : Tev::MaterialUtils::QQAssetDatabase::EVERYTHING);
        benchmark::DoNotOptimize(item.assets()->rowCount());
    }
}

void BM_SortChange(benchmark::State& state)
{
    library();
    Tev::MaterialUtils::QQAssetDatabase item;
    item.setFilter(Tev::MaterialUtils::QQAssetDatabase::EVERYTHING);
    // Neighbouring entries differ in their sort key, and so do the last and the first, so each
    // step asks for a real change of order. Two of the four steps, the wrap included, reverse the
    // direction as well.
    const std::pair<Tev::MaterialUtils::QQAssetDatabase::Sort, Qt::SortOrder> sorts[] = {
        {Tev::MaterialUtils::QQAssetDatabase::SORT_LAST_MODIFICATION_DATE, Qt::AscendingOrder},
        {Tev::MaterialUtils::QQAssetDatabase::SORT_TYPE_NAME, Qt::AscendingOrder},
        {Tev::MaterialUtils::QQAssetDatabase::SORT_LAST_MODIFICATION_DATE, Qt::DescendingOrder},
        {Tev::MaterialUtils::QQAssetDatabase::SORT_TYPE_NAME, Qt::DescendingOrder},
    };
    int next = 0;
    for (auto _ : state) {
        item.sort(sorts[next].first, sorts[next].second);
        // The 4 is the number of entries in sorts and has to change with it.
        next = (next + 1) % 4;
        benchmark::DoNotOptimize(item.assets()->rowCount());
    }
}

// Keeps each benchmark's time per iteration for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // The base class still prints its usual table. The key is the bare function name, without the
    // minimum-time suffix that MinTime adds to the full run name, so main can look it up by plain
    // name. A later run of the same function replaces the earlier figure.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            times[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    // Time per iteration in the unit of the benchmark's registration. The division by a budget in
    // milliseconds holds only while each one is registered with kMillisecond.
    std::map<std::string, double> times;
};

} // namespace

BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TypeFilterChange)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SortChange)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv)
{
    // The platform plugin is chosen when QGuiApplication is constructed, so the default must be in
    // place before that. A value set by the user is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("%d assets; each answer against its budget of %.0f ms (target: under 1x)\n", assetCount,
                budgetMilliseconds);
    // These names have to match the benchmark functions letter for letter. One left out by a
    // filter on the command line has no entry and is passed over. A time of 25 ms prints as 0.50x;
    // the ratio does not affect the exit code.
    for (const char* name : {"BM_SearchKeystroke", "BM_TypeFilterChange", "BM_SortChange"}) {
        const auto found = reporter.times.find(name);
        if (found != reporter.times.end())
            std::printf("%s: %.2f ms = %.2fx of the budget\n", name, found->second, found->second / budgetMilliseconds);
    }
    return 0;
}
