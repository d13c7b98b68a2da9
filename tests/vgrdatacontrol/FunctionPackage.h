// Test fixture: function_graphs.vgr read by the package reader and listed
// with a command manager and data modifier: the functions "f" (two inputs,
// an empty body), "g" (an empty body) and "loopA" and "loopB", which call
// each other; uids drawn from a fixed clock; an undo history that keeps
// command groups as one step; the saved document.
#pragma once

#include "WiredGraph.h"

#include "vgrdata/content/FuncGraph.h"
#include "vgrdata/content/Function.h"
#include "vgrdata/content/PackageDocument.h"
#include "vgrdatacontrol/controllers/function/FuncGraphController.h"
#include "vgrdatacontrol/controllers/function/FuncNodeController.h"
#include "vgrdatacontrol/utilities/Identifiers.h"

#include <QFile>

#include <gtest/gtest.h>

namespace Tev::Test {

class FunctionPackage {
public:
    FunctionPackage() : packages(true)
    {
        Tev::VGRDataControl::setUidClock([] { return std::int64_t(1000000); });
        Tev::VGRDataControl::setUidCounter(0);
        const QString path = packages.copyFixture(QStringLiteral("function_graphs.vgr"));
        EXPECT_EQ(packages.loadWithDependencies(path).size(), 1);
        package = packages.manager->packageByFilePath(path).get();
        history = std::make_unique<GroupedHistory>(packages.commands.data());
    }

    ~FunctionPackage() { Tev::VGRDataControl::setUidClock({}); }

    Content::Function* function(std::size_t index) const
    {
        return package ? dynamic_cast<Content::Function*>(package->content.at(index)) : nullptr;
    }

    Content::FuncGraph* body(std::size_t index) const
    {
        Content::Function* owner = function(index);
        return owner ? dynamic_cast<Content::FuncGraph*>(owner->paramValue.held()) : nullptr;
    }

    Tev::VGRDataControl::FuncGraphController* controller(std::size_t index) const
    {
        return Tev::VGRDataControl::FuncGraphController::fromGraph(
            Tev::VGRDataControl::FuncGraphController::GraphBox(body(index)));
    }

    std::string written() const
    {
        return Tev::VGRData::Content::writePackageDocument(*package).trimmed().toStdString();
    }

    static std::string expected(const QString& name)
    {
        QFile file(dataPath(QStringLiteral("vgrdatacontrol/") + name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return QString::fromUtf8(file.readAll()).trimmed().toStdString();
    }

    PackagesHarness packages;
    Content::Package* package = nullptr;
    std::unique_ptr<GroupedHistory> history;
};

} // namespace Tev::Test
