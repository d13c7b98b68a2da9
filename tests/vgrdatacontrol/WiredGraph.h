// Test fixture: the hand-wired compositing graph of wired_graph.vgr read by
// the package reader and listed, with a command manager and data modifier,
// the test graph controller registered as the compositing graph maker, and
// an undo history that keeps command groups as one step.
#pragma once

#include "PackagesHarness.h"
#include "TestControllers.h"

#include "core/commands/Command.h"
#include "vgrdata/content/PackageDocument.h"
#include "vgrdatacontrol/controllers/graph/CompGraphController.h"
#include "vgrdatacontrol/controllers/graph/GraphControllerListener.h"

#include <QFile>

#include <memory>
#include <vector>

namespace Tev::Test {

// Succeeded undoable commands, with each transaction kept as one step that
// holds its commands (and nested transactions) in execution order.
class GroupedHistory {
public:
    struct Step {
        QString name;
        bool group = false;
        QSharedPointer<Tev::Core::IUndoableCommand> command;
        std::vector<Step> children;
    };

    explicit GroupedHistory(Tev::Core::ICommandManager* manager)
    {
        QObject::connect(manager, &Tev::Core::ICommandManager::commandSucceedSignal, &m_context,
                         [this](const Tev::Core::ICommand::SPtr& command) { record(command); });
    }

    bool undo()
    {
        if (steps.empty())
            return false;
        Step step = std::move(steps.back());
        steps.pop_back();
        revert(step);
        m_undone.push_back(std::move(step));
        return true;
    }

    bool redo()
    {
        if (m_undone.empty())
            return false;
        Step step = std::move(m_undone.back());
        m_undone.pop_back();
        replay(step);
        steps.push_back(std::move(step));
        return true;
    }

    static QStringList repeated(int count, const QString& name)
    {
        QStringList names;
        for (int index = 0; index < count; ++index)
            names << name;
        return names;
    }

    static QStringList namesOf(const std::vector<Step>& list)
    {
        QStringList names;
        for (const Step& step : list)
            names << step.name;
        return names;
    }

    std::vector<Step> steps;

private:
    void record(const Tev::Core::ICommand::SPtr& command)
    {
        if (auto* begin = dynamic_cast<Tev::Core::BeginGroupCommand*>(command.data())) {
            Step group;
            group.group = true;
            group.name = begin->group() ? begin->group()->name() : QString();
            m_open.push_back(std::move(group));
            return;
        }
        if (dynamic_cast<Tev::Core::EndGroupCommand*>(command.data())) {
            if (m_open.empty())
                return;
            Step group = std::move(m_open.back());
            m_open.pop_back();
            place(std::move(group));
            return;
        }
        auto undoable = command.dynamicCast<Tev::Core::IUndoableCommand>();
        if (!undoable)
            return;
        Step step;
        step.name = command->name();
        step.command = undoable;
        place(std::move(step));
    }

    void place(Step step)
    {
        if (!m_open.empty()) {
            m_open.back().children.push_back(std::move(step));
            return;
        }
        steps.push_back(std::move(step));
        m_undone.clear();
    }

    static void revert(Step& step)
    {
        if (step.command) {
            EXPECT_TRUE(step.command->undo()) << step.name.toStdString();
        }
        for (auto it = step.children.rbegin(); it != step.children.rend(); ++it)
            revert(*it);
    }

    static void replay(Step& step)
    {
        if (step.command) {
            EXPECT_TRUE(step.command->redo()) << step.name.toStdString();
        }
        for (Step& child : step.children)
            replay(child);
    }

    QObject m_context;
    std::vector<Step> m_open;
    std::vector<Step> m_undone;
};

// One hand-written package of the test data read by the package reader and
// listed with a command manager and data modifier, an undo history that
// keeps command groups as one step, and the document as it saves.
class ListedPackage {
public:
    explicit ListedPackage(const QString& fixture) : packages(true)
    {
        path = packages.copyFixture(fixture);
        EXPECT_EQ(packages.loadWithDependencies(path).size(), 1);
        package = packages.manager->packageByFilePath(path).get();
        history = std::make_unique<GroupedHistory>(packages.commands.data());
    }

    std::string written() const
    {
        return Tev::VGRData::Content::writePackageDocument(*package).trimmed().toStdString();
    }

    QString lastStepName() const
    {
        return history->steps.empty() ? QStringLiteral("<none>") : history->steps.back().name;
    }

    PackagesHarness packages;
    QString path;
    Content::Package* package = nullptr;
    std::unique_ptr<GroupedHistory> history;
};

class WiredGraph {
public:
    WiredGraph() : packages(true)
    {
        GraphControllerListener::setMaker(GraphControllerListener::GraphKind::Compositing,
                                          [](const GraphControllerListener::GraphBox& graph) {
                                              auto* compositing = dynamic_cast<Content::Graph*>(graph.get());
                                              return std::unique_ptr<GraphController>(
                                                  compositing ? new TestGraphController(*compositing) : nullptr);
                                          });
        const QString path = packages.copyFixture(QStringLiteral("wired_graph.vgr"));
        EXPECT_EQ(packages.loadWithDependencies(path).size(), 1);
        package = packages.manager->packageByFilePath(path).get();
        graph = package ? dynamic_cast<Content::Graph*>(package->content.at(0)) : nullptr;
        history = std::make_unique<GroupedHistory>(packages.commands.data());
    }

    ~WiredGraph()
    {
        GraphControllerListener::setMaker(GraphControllerListener::GraphKind::Compositing,
                                          CompGraphController::maker());
    }

    TestGraphController* controller() const
    {
        GraphControllerListener* listener =
            GraphControllerListener::getOrCreate(GraphControllerListener::GraphBox(graph));
        return listener ? dynamic_cast<TestGraphController*>(listener->controller()) : nullptr;
    }

    std::string written() const { return Tev::VGRData::Content::writePackageDocument(*package).trimmed().toStdString(); }

    static std::string fixture(const QString& name)
    {
        QFile file(dataPath(QStringLiteral("vgrdatacontrol/") + name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return file.readAll().trimmed().toStdString();
    }

    PackagesHarness packages;
    Content::Package* package = nullptr;
    Content::Graph* graph = nullptr;
    std::unique_ptr<GroupedHistory> history;
};

} // namespace Tev::Test
