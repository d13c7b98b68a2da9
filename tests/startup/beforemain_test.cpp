// What exists before `main`: empty class tables, an empty variant serialiser,
// no blend folder, no graphics device and silent module loggers; the start-up
// registrations then fill the tables, and a bound logger writes under its
// module's category.
#include "BeforeMain.h"

#include "core/logging/Log.h"
#include "data/serialization/ClassRegistry.h"
#include "data/serialization/QVariantSerializer.h"
#include "kir/MemoryAllocator.h"
#include "metacompositing/structure/TreeNodeStructurer.h"

#include <QSharedPointer>

#include <gtest/gtest.h>

#include <set>

namespace {

using Tev::StartupTest::beforeMain;

// Keeps every line it is given in order of arrival, so a test can check both that a line came and
// that none did.
class Recorder : public Tev::Core::Log::AbstractDelegate {
public:
    void log(int level, const QString& tag, const QString& text) override
    {
        // The texts become std::string so that they compare with the plain strings in the
        // assertions and print readably when one fails.
        lines.push_back({level, tag.toStdString(), text.toStdString()});
    }
    struct Line {
        int level;
        std::string tag;
        std::string text;
    };
    std::vector<Line> lines;
};

} // namespace

TEST(BeforeMain, NothingIsRegisteredAndNoModuleLoggerIsBound)
{
    // ASSERT, because a record that was never filled would also look empty and the checks below
    // would prove nothing.
    ASSERT_TRUE(beforeMain().recorded);
    EXPECT_TRUE(beforeMain().declaredClasses.isEmpty()) << beforeMain().declaredClasses.join(u',').toStdString();
    EXPECT_TRUE(beforeMain().resolvedAliases.isEmpty()) << beforeMain().resolvedAliases.join(u',').toStdString();
    EXPECT_TRUE(beforeMain().serialisedVariantTypes.isEmpty())
        << beforeMain().serialisedVariantTypes.join(u',').toStdString();
    EXPECT_TRUE(beforeMain().registeredStructurers.isEmpty())
        << beforeMain().registeredStructurers.join(u',').toStdString();
    EXPECT_TRUE(beforeMain().blendFolder.isEmpty());
    EXPECT_TRUE(beforeMain().assetsBackupFolder.isEmpty());
    EXPECT_EQ(beforeMain().graphicsDeviceCount, 0);
    EXPECT_TRUE(beforeMain().boundLoggers.empty());
    // GoogleTest evaluates the streamed message only when the check fails, so front() is not
    // called on an empty list.
    EXPECT_TRUE(beforeMain().unboundOutput.empty()) << beforeMain().unboundOutput.front();
}

TEST(BeforeMain, ThePlanarImagesDrawFromTheLimitedDefaultPool)
{
    EXPECT_TRUE(beforeMain().defaultAllocatorCurrent);
    EXPECT_EQ(beforeMain().defaultAllocatorName, "limited default pool");
    // This is 2^64 - 1, the largest 64-bit unsigned value, so the limit is there but no 64-bit
    // total can exceed it.
    EXPECT_EQ(beforeMain().defaultAllocatorLimit, 18446744073709551615ull);
    EXPECT_EQ(beforeMain().defaultAllocatorUsed, 0u);
    EXPECT_EQ(beforeMain().defaultAllocatorPeak, 0u);

    // Another allocator replaces it; null designates the pool again.
    Velmora::KIR::LimitedAlignedByteMemoryAllocator other;
    // Of the 100 characters given, the first 79 come back: a long name is cut, not refused.
    const std::string longName(100, 'n');
    other.setName(longName.c_str());
    EXPECT_EQ(std::string(other.name()), longName.substr(0, 79));
    Velmora::KIR::setCurrentAllocator(&other);
    EXPECT_EQ(Velmora::KIR::currentAllocator(), &other);
    // The reset must come before the end of the test: `other` is a local, and the current
    // allocator would otherwise point at a destroyed object.
    Velmora::KIR::setCurrentAllocator(nullptr);
    EXPECT_EQ(Velmora::KIR::currentAllocator(), &Velmora::KIR::defaultAllocator());
}

TEST(StartupRegistrations, DeclareEveryClassNameAliasAndVariantType)
{
    // main ran the registrations after recording: the tables the record saw
    // empty are now filled, so the empty record was not an empty lookup.
    for (const QString& name : Tev::StartupTest::registeredClassNames()) {
        EXPECT_TRUE(Tev::Data::isClassDeclared(name)) << name.toStdString();
        // Declared versions start at 100, far from the -1 that an undeclared name gives below.
        EXPECT_GE(Tev::Data::getClassVersion(name), 100) << name.toStdString();
        EXPECT_EQ(Tev::Data::resolveClassName(name), name) << name.toStdString();
    }
    for (const QString& name : Tev::StartupTest::aliasedClassNames())
        EXPECT_NE(Tev::Data::resolveClassName(name), name) << name.toStdString();
    const auto& serialiser = Tev::Data::Serialization::QVariantSerializer::instance();
    for (const QString& name : Tev::StartupTest::variantTypeNames()) {
        // Both directions are checked, since a type with only a writer could be saved but not read
        // back.
        EXPECT_TRUE(serialiser.writerFor(name)) << name.toStdString();
        EXPECT_TRUE(serialiser.readerFor(name)) << name.toStdString();
    }
    EXPECT_EQ(Tev::Data::getClassVersion(QStringLiteral("Tev::Startup::NeverDeclared")), -1);

    // The four node structurers, under their flavour names, exactly as spelt.
    EXPECT_EQ(Tev::StartupTest::nodeFlavours(),
              QStringList({QStringLiteral("blend"), QStringLiteral("image"), QStringLiteral("filter"),
                           QStringLiteral("material")}));
    // Collects addresses: two flavours sharing one structurer would leave three entries instead of
    // four.
    std::set<const Tev::MetaCompositing::TreeNodeStructurer*> structurers;
    for (const QString& flavour : Tev::StartupTest::nodeFlavours())
        structurers.insert(&Tev::MetaCompositing::getStructurer(flavour));
    EXPECT_EQ(structurers.size(), 4u);
    // "Blend" differs from a registered flavour only in its capital, so the lookup must respect
    // letter case; "group" is no flavour at all.
    EXPECT_ANY_THROW(Tev::MetaCompositing::getStructurer(QStringLiteral("Blend")));
    EXPECT_ANY_THROW(Tev::MetaCompositing::getStructurer(QStringLiteral("group")));
}

TEST(ModuleLoggers, WriteNothingUnboundAndUnderTheirCategoryOnceBound)
{
    auto recorder = QSharedPointer<Recorder>::create();
    const Tev::Core::Log::ScopedPushLogDelegate push(recorder);
    for (const Tev::StartupTest::ModuleLogger& module : Tev::StartupTest::moduleLoggers()) {
        Tev::Logger& logger = module.logger();
        // `logger` refers to the module's own object, so its present binding is copied here and
        // put back after the probe.
        const Tev::Logger saved = logger;
        // An empty function unbinds the logger, whatever the start-up registrations gave it.
        logger.setFunction({});
        logger.warning("Probe") << "unbound";
        EXPECT_TRUE(recorder->lines.empty()) << module.category;

        Tev::Core::Log::bindLogger(logger, QString::fromLatin1(module.category));
        logger.warning("Probe") << "bound";
        // Restored before the ASSERT below, which leaves the test on failure and would skip any
        // later restore.
        logger = saved;
        ASSERT_EQ(recorder->lines.size(), 1u) << module.category;
        // The tag is the category followed directly by the name given to warning(), with nothing
        // put between them.
        EXPECT_EQ(recorder->lines[0].tag, std::string(module.category) + "Probe");
        EXPECT_EQ(recorder->lines[0].level, 1);
        EXPECT_EQ(recorder->lines[0].text, "bound");
        // Emptied so that the next module is again expected to add exactly one line.
        recorder->lines.clear();
    }
}
