// Test fixture: the graph of input_graph.vgr (value inputs, entries, two
// outputs with root outputs, options and a preset) read by the package
// reader and listed with a command manager and data modifier, an undo
// history that keeps command groups as one step, and the document as it
// saves.
#pragma once

#include "WiredGraph.h"

#include "vgrdata/content/PackageDocument.h"

namespace Tev::Test {

class InputGraph {
public:
    InputGraph() : packages(true)
    {
        const QString path = packages.copyFixture(QStringLiteral("input_graph.vgr"));
        EXPECT_EQ(packages.loadWithDependencies(path).size(), 1);
        package = packages.manager->packageByFilePath(path).get();
        graph = package ? dynamic_cast<Content::Graph*>(package->content.at(0)) : nullptr;
        history = std::make_unique<GroupedHistory>(packages.commands.data());
    }

    std::string written() const
    {
        return Tev::VGRData::Content::writePackageDocument(*package).trimmed().toStdString();
    }

    QString lastStepName() const { return history->steps.empty() ? QStringLiteral("<none>") : history->steps.back().name; }

    PackagesHarness packages;
    Content::Package* package = nullptr;
    Content::Graph* graph = nullptr;
    std::unique_ptr<GroupedHistory> history;
};

} // namespace Tev::Test
