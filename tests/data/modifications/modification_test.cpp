#include "DocumentTree.h"

#include "core/commands/CommandManager.h"
#include "core/components/ComponentsTable.h"
#include "data/modifications/DataModifierAsync.h"
#include "data/modifications/HistoryScratch.h"
#include "data/modifications/ModificationContext.h"
#include "data/modifications/ModificationDelivery.h"
#include "data/xml/XmlObjectWriter.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Tev::DataTest;

namespace {

struct Received {
    std::string name;
    quint32 kinds;
    std::vector<ChangeSet::Run> runs;
    std::vector<ChangeRecord> records;
};

template <int P, quint32 M>
class Recorder : public ListenerSimple<P, M> {
public:
    Recorder(std::string name, std::vector<Received>* log) : m_name(std::move(name)), m_log(log) {}
    void handle(const DataMessage& message) override
    {
        Received received{m_name, message.kinds, message.changeSet.runs(), {}};
        for (const ChangeRecord* record : message.changes)
            received.records.push_back(*record);
        m_log->push_back(received);
        if (onReceive)
            onReceive(message);
    }
    std::function<void(const DataMessage&)> onReceive;

private:
    std::string m_name;
    std::vector<Received>* m_log;
};

std::vector<std::string> names(const std::vector<Received>& log)
{
    std::vector<std::string> result;
    for (const Received& received : log)
        result.push_back(received.name);
    return result;
}

QString toXml(BaseObject& root)
{
    QString text;
    XmlObjectWriter writer(&text);
    writeXmlDocument(writer, root);
    return text;
}

class ModificationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager = QSharedPointer<Tev::Core::CommandManager>::create();
        modifier = std::make_unique<DataModifierAsync>(manager);
        auto package = std::make_unique<Package>();
        package->uid.fromString("10");
        for (unsigned int i = 0; i < 4; ++i) {
            auto node = std::make_unique<Node>();
            node->uid.fromString(std::to_string(100 + i));
            package->nodes.appendWithoutHistory(nullptr, std::move(node));
        }
        root.packages.appendWithoutHistory(nullptr, std::move(package));
    }

    Package& package() { return *root.packages.elementAt(0); }
    Node* node(std::size_t index) { return package().nodes.elementAt(index); }
    std::vector<unsigned int> nodeUids()
    {
        std::vector<unsigned int> uids;
        for (std::size_t i = 0; i < package().nodes.count(); ++i)
            uids.push_back(node(i)->uid.value());
        return uids;
    }

    template <class F>
    Tev::Core::ICommand::SPtr edit(F function, const QString& mergeClass = QString())
    {
        return modifier->modify(
            [function](Package& target, ModificationContext& context) { return function(target, context); },
            package(), QStringLiteral("Edit"), mergeClass);
    }

    DocumentRoot root;
    QSharedPointer<Tev::Core::CommandManager> manager;
    std::unique_ptr<DataModifierAsync> modifier;
    std::vector<Received> log;
};

} // namespace

TEST_F(ModificationTest, AttributeChangesReachListenersOnceAndUndoRestoresTheFirstValue)
{
    Recorder<2, DataMessage::ValueChanged> value("value", &log);
    Recorder<4, DataMessage::ChildChanged> parent("parent", &log);
    Recorder<1, DataMessage::Inserted> parentInserted("parent-inserted", &log);
    package().uid.addListener(&value);
    package().addListener(&parent);
    package().addListener(&parentInserted);
    const QString before = toXml(root);

    edit([](Package& p, ModificationContext& context) {
        p.uid.setValue(context, 11);
        p.uid.setValue(context, 12);
        return true;
    });
    EXPECT_EQ(package().uid.value(), 12u);
    ASSERT_EQ(names(log), (std::vector<std::string>{"value", "parent"}));
    EXPECT_EQ(log[0].kinds, quint32(DataMessage::ValueChanged));
    ASSERT_EQ(log[0].records.size(), 2u);
    EXPECT_EQ(log[0].records[0].target, &package().uid);
    EXPECT_EQ(log[0].records[0].kind, 2);
    // The package sees the change through its first member.
    EXPECT_EQ(log[1].kinds, quint32(DataMessage::ChildChanged));
    EXPECT_EQ(log[1].runs, (std::vector<ChangeSet::Run>{{ChangeSet::Changed, 1, 0}}));
    EXPECT_EQ(log[1].records.size(), 2u);
    const QString after = toXml(root);

    ASSERT_TRUE(modifier->history().undo());
    EXPECT_EQ(package().uid.value(), 10u);
    EXPECT_EQ(toXml(root), before);
    ASSERT_TRUE(modifier->history().redo());
    EXPECT_EQ(package().uid.value(), 12u);
    EXPECT_EQ(toXml(root), after);
}

TEST_F(ModificationTest, ErasedElementsComeBackAsTheSameObjects)
{
    Recorder<1, DataMessage::Inserted | DataMessage::Removed> list("list", &log);
    package().nodes.addListener(&list);
    Node* second = node(1);
    Node* third = node(2);
    SecuredPtr<Node> watch(second);
    auto* owned = new ListenerDeaf; // owned by the node it listens to
    SecuredPtr<ListenerBase> ownedWatch(owned);
    third->uid.addListener(owned);
    const QString before = toXml(root);

    edit([](Package& p, ModificationContext& context) {
        p.nodes.erase(context, 1, 2);
        return true;
    });
    EXPECT_EQ(nodeUids(), (std::vector<unsigned int>{100, 103}));
    ASSERT_TRUE(watch); // kept alive by the history
    // Objects waiting in the history keep no listeners.
    EXPECT_FALSE(ownedWatch);
    EXPECT_TRUE(third->uid.listenerEntries().empty());
    EXPECT_FALSE(third->uid.isAttachedToRoot());
    EXPECT_EQ(second->parent(), nullptr);
    EXPECT_FALSE(second->isAttachedToRoot());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kinds, quint32(DataMessage::Removed));
    EXPECT_EQ(log[0].runs, (std::vector<ChangeSet::Run>{{ChangeSet::Kept, 1, 0}, {ChangeSet::Removed, 2, 0}}));
    ASSERT_EQ(log[0].records.size(), 2u);
    EXPECT_EQ(log[0].records[1].object, third);
    EXPECT_EQ(log[0].records[1].from, 1u);

    log.clear();
    ASSERT_TRUE(modifier->history().undo());
    EXPECT_EQ(node(1), second);
    EXPECT_EQ(node(2), third);
    EXPECT_TRUE(second->isAttachedToRoot());
    EXPECT_EQ(toXml(root), before);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kinds, quint32(DataMessage::Inserted));
    ASSERT_EQ(log[0].records.size(), 2u);
    EXPECT_EQ(log[0].records[0].object, second);
    EXPECT_EQ(log[0].records[1].object, third);
    EXPECT_EQ(log[0].records[1].to, 2u);
}

TEST_F(ModificationTest, ListenersAreCalledByPriorityWhateverTheOrderOfChanges)
{
    Recorder<7, DataMessage::ValueChanged> late("uid-7", &log);
    Recorder<0, DataMessage::ValueChanged> early("label-0", &log);
    Recorder<3, DataMessage::ValueChanged> firstEqual("node0-3", &log);
    Recorder<3, DataMessage::ValueChanged> secondEqual("node1-3", &log);
    package().uid.addListener(&late);
    package().label.addListener(&early);
    node(1)->uid.addListener(&secondEqual);
    node(0)->uid.addListener(&firstEqual);

    edit([this](Package& p, ModificationContext& context) {
        p.uid.setValue(context, 1);
        node(0)->uid.setValue(context, 2);
        node(1)->uid.setValue(context, 3);
        p.label.setValue(context, "x");
        return true;
    });
    EXPECT_EQ(names(log), (std::vector<std::string>{"label-0", "node0-3", "node1-3", "uid-7"}));
}

TEST_F(ModificationTest, AThrowingListenerDoesNotStopTheOthers)
{
    Recorder<1, DataMessage::ValueChanged> thrower("thrower", &log);
    Recorder<2, DataMessage::ValueChanged> after("after", &log);
    thrower.onReceive = [](const DataMessage&) { throw std::runtime_error("listener failure"); };
    package().uid.addListener(&thrower);
    package().uid.addListener(&after);
    edit([](Package& p, ModificationContext& context) {
        p.uid.setValue(context, 5);
        return true;
    });
    EXPECT_EQ(names(log), (std::vector<std::string>{"thrower", "after"}));
    EXPECT_EQ(package().uid.value(), 5u);
    ASSERT_TRUE(modifier->history().undo());
    EXPECT_EQ(package().uid.value(), 10u);
}

TEST_F(ModificationTest, AFailedModificationLeavesNoTrace)
{
    Recorder<1, 0xff> list("list", &log);
    package().nodes.addListener(&list);
    Node* second = node(1);
    const QString before = toXml(root);
    QSignalSpy failed(manager.data(), &Tev::Core::ICommandManager::commandFailedSignal);

    edit([](Package& p, ModificationContext& context) {
        p.uid.setValue(context, 99);
        p.nodes.erase(context, 1, 1);
        p.value.setAlternative(context, std::make_unique<ConstText>());
        return false;
    });
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(node(1), second);
    EXPECT_EQ(package().value.held(), nullptr);
    EXPECT_EQ(toXml(root), before);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(modifier->history().canUndo());
}

TEST_F(ModificationTest, AThrowingModificationIsRolledBackAndRethrown)
{
    Recorder<1, 0xff> uid("uid", &log);
    package().uid.addListener(&uid);
    const QString before = toXml(root);

    EXPECT_THROW(edit([](Package& p, ModificationContext& context) -> bool {
                     p.uid.setValue(context, 99);
                     p.nodes.move(context, 0, 2);
                     throw std::runtime_error("broken edit");
                 }),
                 std::runtime_error);
    EXPECT_EQ(toXml(root), before);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(modifier->history().canUndo());
    EXPECT_EQ(modifier->depth(), 0);

    // An empty function is a throwing one too.
    EXPECT_THROW(modifier->executeDataModification({}, QStringLiteral("Nothing"), QString()), std::bad_function_call);
    EXPECT_EQ(modifier->depth(), 0);
}

TEST_F(ModificationTest, StepsOfOneNonEmptyClassMergeIntoOneUndo)
{
    const QString before = toXml(root);
    for (int step = 0; step < 3; ++step) {
        edit(
            [step](Package& p, ModificationContext& context) {
                p.nodes.move(context, quint64(step), 1);
                p.uid.setValue(context, 20u + unsigned(step));
                return true;
            },
            QStringLiteral("move-down"));
    }
    EXPECT_EQ(nodeUids(), (std::vector<unsigned int>{101, 102, 103, 100}));
    EXPECT_EQ(modifier->history().undoCount(), 1);
    const QString after = toXml(root);

    ASSERT_TRUE(modifier->history().undo());
    EXPECT_EQ(toXml(root), before);
    ASSERT_TRUE(modifier->history().redo());
    EXPECT_EQ(toXml(root), after);
    ASSERT_TRUE(modifier->history().undo());
    EXPECT_EQ(toXml(root), before);
}

TEST_F(ModificationTest, OnlyCommandsOfTheSameKindAndNonEmptyClassMerge)
{
    auto setLabel = [](const char* text) {
        return [text](Package& p, ModificationContext& context) {
            p.label.setValue(context, text);
            return true;
        };
    };
    edit(setLabel("a"));
    edit(setLabel("b"));
    EXPECT_EQ(modifier->history().undoCount(), 2);

    edit(setLabel("c"), QStringLiteral("label"));
    modifier->executeDataModification(
        [this](ModificationContext& context) {
            package().label.setValue(context, "d");
            return true;
        },
        QStringLiteral("Label"), QStringLiteral("label"));
    EXPECT_EQ(modifier->history().undoCount(), 4);
    modifier->executeDataModification(
        [this](ModificationContext& context) {
            package().label.setValue(context, "e");
            return true;
        },
        QStringLiteral("Label"), QStringLiteral("label"));
    EXPECT_EQ(modifier->history().undoCount(), 4);

    ASSERT_TRUE(modifier->history().undo());
    EXPECT_EQ(package().label.value(), "c");
    ASSERT_TRUE(modifier->history().undo());
    EXPECT_EQ(package().label.value(), "b");
}

// The commands of one transaction are one step; those of a transaction that
// is not undoable leave no step at all.
TEST_F(ModificationTest, TransactionsAreOneUndoStepOrNone)
{
    using Tev::Core::BeginGroupCommand;
    using Tev::Core::EndGroupCommand;
    using Tev::Core::ICommand;
    using Tev::Core::ICommandGroupSPtr;
    auto setLabel = [](const char* text) {
        return [text](Package& p, ModificationContext& context) {
            p.label.setValue(context, text);
            return true;
        };
    };
    const auto begin = [this](Tev::Core::ICommandGroup* group) {
        manager->execute(ICommand::SPtr(new BeginGroupCommand(ICommandGroupSPtr(group))));
    };
    const auto end = [this] { manager->execute(ICommand::SPtr(new EndGroupCommand)); };

    edit(setLabel("before"));
    const QString before = toXml(root);
    begin(new Tev::Core::UndoableCommandGroup(QStringLiteral("Connect Nodes")));
    edit([](Package& p, ModificationContext& context) {
        p.nodes.erase(context, 0, 1);
        return true;
    });
    begin(new Tev::Core::UndoableCommandGroup(QString()));
    edit(setLabel("inner"));
    end();
    edit(setLabel("outer"));
    end();
    const QString after = toXml(root);
    EXPECT_EQ(modifier->history().undoCount(), 2);
    EXPECT_EQ(modifier->history().undoText(), QStringLiteral("Connect Nodes"));

    ASSERT_TRUE(modifier->history().undo());
    EXPECT_EQ(toXml(root), before);
    ASSERT_TRUE(modifier->history().redo());
    EXPECT_EQ(toXml(root), after);

    begin(new Tev::Core::NotUndoableCommandGroup);
    edit(setLabel("not undoable"));
    end();
    EXPECT_EQ(package().label.value(), "not undoable");
    EXPECT_EQ(modifier->history().undoCount(), 2);
    EXPECT_EQ(modifier->history().undoText(), QStringLiteral("Connect Nodes"));
}

TEST_F(ModificationTest, OutOfRangeContainerOperationsDoNothing)
{
    Recorder<1, 0xff> list("list", &log);
    package().nodes.addListener(&list);
    edit([](Package& p, ModificationContext& context) {
        p.nodes.erase(context, 3, 2);
        p.nodes.erase(context, 0, 0);
        p.nodes.move(context, 3, 1);
        p.nodes.move(context, 0, -1);
        std::vector<std::unique_ptr<BaseObject>> tooFar;
        tooFar.push_back(std::make_unique<Node>());
        p.nodes.insert(context, 5, tooFar);
        EXPECT_EQ(tooFar.size(), 1u); // still the caller's
        return true;
    });
    EXPECT_EQ(nodeUids(), (std::vector<unsigned int>{100, 101, 102, 103}));
    EXPECT_TRUE(log.empty());

    edit([](Package& p, ModificationContext& context) {
        std::vector<std::unique_ptr<BaseObject>> appended;
        appended.push_back(std::make_unique<Node>());
        static_cast<Node&>(*appended.back()).uid.fromString("104");
        p.nodes.insert(context, 4, appended);
        return true;
    });
    EXPECT_EQ(nodeUids(), (std::vector<unsigned int>{100, 101, 102, 103, 104}));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].runs, (std::vector<ChangeSet::Run>{{ChangeSet::Kept, 4, 0}, {ChangeSet::Inserted, 1, 0}}));
}

TEST_F(ModificationTest, UnionChangesPostRemovedInsertedOrBoth)
{
    Recorder<1, 0xff> value("value", &log);
    package().value.addListener(&value);
    const QString empty = toXml(root);
    struct Step {
        bool give;
        quint32 kinds;
    };
    const std::vector<Step> steps = {{true, DataMessage::Inserted},
                                     {true, DataMessage::Inserted | DataMessage::Removed},
                                     {false, DataMessage::Removed}};
    for (const Step& step : steps) {
        log.clear();
        edit([&step](Package& p, ModificationContext& context) {
            p.value.setAlternative(context, step.give ? std::make_unique<ConstFloat>() : nullptr);
            return true;
        });
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].kinds, step.kinds);
    }
    log.clear();
    edit([](Package& p, ModificationContext& context) {
        p.value.setAlternative(context, nullptr); // null over null: nothing
        return true;
    });
    EXPECT_TRUE(log.empty());

    ASSERT_TRUE(modifier->history().undo()); // the no-op step
    ASSERT_TRUE(modifier->history().undo());
    EXPECT_NE(dynamic_cast<ConstFloat*>(package().value.held()), nullptr);
    ASSERT_TRUE(modifier->history().undo());
    ASSERT_TRUE(modifier->history().undo());
    EXPECT_EQ(toXml(root), empty);
}

TEST_F(ModificationTest, ADetachedObjectTellsOnlyListenersOfDetachment)
{
    Recorder<1, DataMessage::ValueChanged> value("value", &log);
    Recorder<2, DataMessage::Detached> detached("detached", &log);
    Recorder<3, DataMessage::Detached> nodeDetached("node-detached", &log);
    node(2)->uid.addListener(&value);
    node(2)->uid.addListener(&detached);
    node(2)->addListener(&nodeDetached);
    edit([this](Package& p, ModificationContext& context) {
        node(2)->uid.setValue(context, 7);
        p.nodes.erase(context, 2, 1);
        return true;
    });
    ASSERT_EQ(names(log), (std::vector<std::string>{"detached", "node-detached"}));
    EXPECT_EQ(log[0].kinds, quint32(DataMessage::Detached));
}

TEST_F(ModificationTest, ALateListenerHearsOnlyLaterChanges)
{
    Recorder<1, DataMessage::ValueChanged> early("early", &log);
    Recorder<2, DataMessage::ValueChanged> late("late", &log);
    package().uid.addListener(&early);
    edit([&late](Package& p, ModificationContext& context) {
        p.uid.setValue(context, 1);
        p.uid.addListener(&late);
        p.uid.setValue(context, 2);
        return true;
    });
    ASSERT_EQ(names(log), (std::vector<std::string>{"early", "late"}));
    EXPECT_EQ(log[0].records.size(), 2u);
    EXPECT_EQ(log[1].records.size(), 1u);

    log.clear();
    edit([](Package& p, ModificationContext& context) {
        p.uid.setValue(context, 3);
        return true;
    });
    EXPECT_EQ(names(log), (std::vector<std::string>{"early", "late"}));
}

TEST_F(ModificationTest, ANestedModificationExtendsMessagesStillWaiting)
{
    Recorder<1, DataMessage::ValueChanged> first("uid-1", &log);
    Recorder<3, DataMessage::ValueChanged> trigger("label-3", &log);
    Recorder<5, DataMessage::ValueChanged> waiting("uid-5", &log);
    package().uid.addListener(&first);
    package().label.addListener(&trigger);
    package().uid.addListener(&waiting);
    int depthInHandler = 0;
    trigger.onReceive = [this, &depthInHandler](const DataMessage&) {
        edit([this, &depthInHandler](Package& p, ModificationContext& context) {
            depthInHandler = modifier->depth(); // nested in the running one
            p.uid.setValue(context, 2);
            return true;
        });
    };
    edit([](Package& p, ModificationContext& context) {
        p.uid.setValue(context, 1);
        p.label.setValue(context, "go");
        return true;
    });
    EXPECT_EQ(depthInHandler, 2);
    ASSERT_EQ(names(log), (std::vector<std::string>{"uid-1", "label-3", "uid-5"}));
    // The waiting listener gets one message holding both value changes,
    // the nested one's record included although its context has ended.
    ASSERT_EQ(log[2].records.size(), 2u);
    EXPECT_EQ(log[2].records[1].target, &package().uid);
    EXPECT_EQ(log[2].records[1].kind, int(DataMessage::ValueChanged));
    EXPECT_EQ(package().uid.value(), 2u);
    EXPECT_EQ(modifier->depth(), 0);
}

// A listener that edits in reaction records into the context delivering to
// it; a nested modification's delivery has its own and hands the outer one
// back when it ends.
TEST_F(ModificationTest, TheDeliveringContextIsTheOneWhoseMessagesRun)
{
    Recorder<1, DataMessage::ValueChanged> trigger("label-1", &log);
    Recorder<1, DataMessage::ValueChanged> nested("uid-1", &log);
    package().label.addListener(&trigger);
    package().uid.addListener(&nested);
    ModificationContext* outer = nullptr;
    ModificationContext* inTrigger = nullptr;
    ModificationContext* inNested = nullptr;
    ModificationContext* afterNested = nullptr;
    nested.onReceive = [&inNested](const DataMessage& message) {
        inNested = deliveringContext();
        EXPECT_EQ(inNested, message.context);
    };
    trigger.onReceive = [&](const DataMessage& message) {
        outer = message.context;
        inTrigger = deliveringContext();
        edit([](Package& p, ModificationContext& context) {
            p.uid.setValue(context, 7);
            return true;
        });
        afterNested = deliveringContext();
    };
    EXPECT_EQ(deliveringContext(), nullptr);
    edit([](Package& p, ModificationContext& context) {
        EXPECT_EQ(deliveringContext(), nullptr);
        p.label.setValue(context, "go");
        return true;
    });
    ASSERT_EQ(names(log), (std::vector<std::string>{"label-1", "uid-1"}));
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(inTrigger, outer);
    EXPECT_NE(inNested, nullptr);
    EXPECT_NE(inNested, outer);
    EXPECT_EQ(afterNested, outer);
    EXPECT_EQ(deliveringContext(), nullptr);
}

TEST_F(ModificationTest, BridgesForwardToEverySlot)
{
    ListenerBridge<4, DataMessage::ChildChanged> bridge;
    std::vector<quint32> kinds;
    bridge.signal.connect([&kinds](const DataMessage& message) { kinds.push_back(message.kinds); });
    bridge.signal.connect([&kinds](const DataMessage&) { kinds.push_back(0); });
    ListenerBridgeWithUserData<4, DataMessage::ValueChanged, int> withData(42);
    int seen = 0;
    withData.signal.connect([&seen](const DataMessage&, const int& value) { seen = value; });
    root.addListener(&bridge);
    node(3)->uid.addListener(&withData);
    edit([this](Package&, ModificationContext& context) {
        node(3)->uid.setValue(context, 5);
        return true;
    });
    EXPECT_EQ(kinds, (std::vector<quint32>{DataMessage::ChildChanged, 0}));
    EXPECT_EQ(seen, 42);
}

TEST_F(ModificationTest, UndoAndRedoDeliverInReplayContexts)
{
    ListenerBridge<2, DataMessage::ValueChanged> bridge;
    std::vector<bool> replays;
    bridge.signal.connect([&replays](const DataMessage& message) {
        ASSERT_TRUE(message.context);
        replays.push_back(message.context->isReplay());
    });
    node(3)->uid.addListener(&bridge);
    edit([this](Package&, ModificationContext& context) {
        node(3)->uid.setValue(context, 5);
        return true;
    });
    ASSERT_TRUE(modifier->history().undo());
    ASSERT_TRUE(modifier->history().redo());
    EXPECT_EQ(replays, (std::vector<bool>{false, true, true}));
}

TEST_F(ModificationTest, TargetsOutsideTheDocumentsAreRefused)
{
    Package loose;
    QSignalSpy failed(manager.data(), &Tev::Core::ICommandManager::commandFailedSignal);
    bool called = false;
    modifier->modify(
        [&called](Package&, ModificationContext&) {
            called = true;
            return true;
        },
        loose, QStringLiteral("Loose"), QString());

    auto doomed = std::make_unique<Package>();
    Package* raw = doomed.get();
    root.packages.appendWithoutHistory(nullptr, std::move(doomed));
    auto command = std::make_shared<CommandModification>(
        std::make_unique<DataModificationFactory<std::function<bool(Package&, ModificationContext&, int)>, Package, int>>(
            [&called](Package&, ModificationContext&, int) {
                called = true;
                return true;
            },
            *raw, 1),
        QStringLiteral("Dead"), QString());
    {
        // Erase the doomed package and drop the history that keeps it.
        auto scratch = std::make_shared<HistoryScratch>();
        ModificationContext context(scratch);
        root.packages.erase(context, 1, 1);
    }
    EXPECT_FALSE(command->execute());
    EXPECT_FALSE(called);
    EXPECT_EQ(failed.count(), 1); // the loose one, through the manager
    EXPECT_FALSE(modifier->history().canUndo());
}

TEST_F(ModificationTest, TheModifierIsFoundInTheComponentsTable)
{
    EXPECT_TRUE(DataModifierAsync::instance().isNull());
    Tev::Core::LockedComponentsTable* table = Tev::Core::ComponentsTable::instance();
    QSharedPointer<DataModifierAsync> registered;
    {
        QMutexLocker locker(&table->mutex);
        registered = table->table.addObject(new DataModifierAsync(manager));
    }
    EXPECT_EQ(DataModifierAsync::instance(), registered);
    QMutexLocker locker(&table->mutex);
    table->table.removeObject(registered.staticCast<QObject>());
}

// For trees no editor holds yet: the element leaves the list, owned by the
// caller and detached, and nobody hears of it.
TEST_F(ModificationTest, TakeWithoutHistoryDetachesSilently)
{
    Recorder<1, DataMessage::Removed> removed("removed", &log);
    package().nodes.addListener(&removed);
    EXPECT_EQ(package().nodes.takeWithoutHistory(4), nullptr);
    std::unique_ptr<BaseObject> taken = package().nodes.takeWithoutHistory(1);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->parent(), nullptr);
    EXPECT_EQ(static_cast<Node*>(taken.get())->uid.value(), 101u);
    EXPECT_EQ(nodeUids(), (std::vector<unsigned int>{100, 102, 103}));
    EXPECT_TRUE(log.empty());
}
