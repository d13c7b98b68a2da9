/*
 * Checks the cooker's error list through its public calls alone: entries keep their insertion
 * order beside a running maximum level, adding one signals listeners and writes a debug line, and
 * an entry refers to its object without keeping it alive. Every test builds its own list, so
 * nothing carries over between them.
 */
#include "CookerTestSupport.h"

#include "qmx/cooker/errors.h"

#include "data/tree/BaseObject.h"
#include "vgrdata/content/Graph.h"

#include <gtest/gtest.h>

#include <memory>

namespace Tev::Cooker {
namespace {

TEST(CookerErrors, KeepsEntriesInOrderAndTheHighestLevel)
{
    Errors errors;
    int signalled = 0;
    errors.errorAdded.connect([&] { ++signalled; });
    EXPECT_EQ(errors.maxLevel(), 0);

    errors.addError({Errors::Warning, Errors::Content, QStringLiteral("first")});
    EXPECT_EQ(errors.maxLevel(), 1);
    errors.addError({Errors::Error, Errors::Url, QStringLiteral("second")});
    EXPECT_EQ(errors.maxLevel(), 2);
    // A late warning must not lower the maximum, so the level runs 1, 2, 2, while the signal still
    // fires and reaches three.
    errors.addError({Errors::Warning, Errors::Resource, QStringLiteral("third")});
    EXPECT_EQ(errors.maxLevel(), 2);
    EXPECT_EQ(signalled, 3);

    ASSERT_EQ(errors.entries().size(), 3u);
    EXPECT_EQ(errors.entries().front().message, QStringLiteral("first"));
    EXPECT_EQ(errors.entries().back().category, Errors::Resource);

    errors.clear();
    EXPECT_TRUE(errors.entries().empty());
    EXPECT_EQ(errors.maxLevel(), 0);
}

TEST(CookerErrors, LogsTheLevelNotTheCategory)
{
    Tev::Cooker::Test::DebugCapture capture;
    Errors errors;
    errors.addError({Errors::Warning, Errors::Resource, QStringLiteral("Size out of bounds:")});
    errors.addError({Errors::Error, Errors::Content, QStringLiteral("Output type is undetermined")});
    ASSERT_EQ(capture.lines.size(), 2u);
    EXPECT_EQ(capture.lines[0].text, "Cooker: Size out of bounds: [1]\n");
    EXPECT_EQ(capture.lines[1].text, "Cooker: Output type is undetermined [2]\n");
    // The second entry is an Error, [2] in the text, yet it goes out at the debug log's warning
    // level.
    EXPECT_EQ(capture.lines[1].level, Tev::DebugLevelWarning);
    EXPECT_EQ(capture.lines[1].sourceFile, "qmx/cooker/errors");
    EXPECT_EQ(capture.lines[1].line, 123);
}

TEST(CookerErrors, EntryOutlivesItsObject)
{
    Errors errors;
    auto graph = std::make_unique<Tev::VGRData::Content::Graph>();
    errors.addError({Errors::Error, Errors::Content, QStringLiteral("Filter type is unknown:"), graph.get()});
    EXPECT_EQ(errors.entries().front().object.get(), graph.get());
    // Destroying the graph has to null the entry's pointer by itself; the message does not depend
    // on the object and stays readable.
    graph.reset();
    EXPECT_EQ(errors.entries().front().object.get(), nullptr);
    EXPECT_EQ(errors.entries().front().message, QStringLiteral("Filter type is unknown:"));
}

} // namespace
} // namespace Tev::Cooker
