// Each fuzz target's seed corpus, the fixtures its corpus names and every
// input a fuzzing run once found a fault with, run through the target's own
// entry point: a fault fixed stays fixed in the normal build, and a seed the
// reader no longer takes apart cleanly shows here first.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

#define TEV_FUZZ_TARGET(name) extern "C" int tevFuzzEntry_##name(const uint8_t* data, size_t size);
#include "FuzzTargets.h"
#undef TEV_FUZZ_TARGET

namespace {

struct Target {
    const char* name;
    int (*entry)(const uint8_t* data, size_t size);
};

const Target kTargets[] = {
#define TEV_FUZZ_TARGET(name) {#name, &tevFuzzEntry_##name},
#include "FuzzTargets.h"
#undef TEV_FUZZ_TARGET
};

const QString& sourceDir()
{
    static const QString path = QStringLiteral(TEV_SOURCE_DIR);
    return path;
}

QStringList filesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// "fuzz/corpus/<target>.refs" names fixtures of the tree too large to copy
// into the corpus, or folders of fixtures (every file under them), one path
// from the top of the tree per line.
QStringList referencedFiles(const QString& target)
{
    QStringList files;
    QFile list(sourceDir() + QStringLiteral("/fuzz/corpus/") + target + QStringLiteral(".refs"));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return files;
    while (!list.atEnd()) {
        const QString line = QString::fromUtf8(list.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QString path = sourceDir() + QLatin1Char('/') + line;
        if (QFileInfo(path).isDir())
            files << filesUnder(path);
        else
            files << path;
    }
    return files;
}

class Replay : public ::testing::TestWithParam<Target> {};

} // namespace

TEST_P(Replay, EverySeedAndFoundInputRunsCleanly)
{
    const Target& target = GetParam();
    const QString name = QString::fromLatin1(target.name);
    const QStringList seeds = filesUnder(sourceDir() + QStringLiteral("/fuzz/corpus/") + name);
    ASSERT_FALSE(seeds.isEmpty()) << "fuzz/corpus/" << target.name << " holds no seed";
    QStringList inputs = seeds + referencedFiles(name) +
                         filesUnder(sourceDir() + QStringLiteral("/fuzz/regressions/") + name);
    for (const QString& path : inputs) {
        SCOPED_TRACE(path.toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_EQ(target.entry(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Replay, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) { return std::string(info.param.name); });

TEST(Replay, EveryEntryPointOfTheFuzzFolderIsReplayed)
{
    QSet<QString> listed;
    for (const Target& target : kTargets)
        listed.insert(QString::fromLatin1(target.name) + QStringLiteral("_fuzz.cpp"));
    const QStringList sources =
        QDir(sourceDir() + QStringLiteral("/fuzz")).entryList({QStringLiteral("*_fuzz.cpp")}, QDir::Files);
    for (const QString& source : sources)
        EXPECT_TRUE(listed.contains(source)) << source.toStdString() << " is missing from fuzz/targets.cmake";
}
