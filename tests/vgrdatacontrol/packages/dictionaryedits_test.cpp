// Listed packages survive long random runs of undoable edits of their node,
// output, parameter and function-node lists (insert, erase, move, key
// rewrite, shared keys), then undo of all and redo of all, with every
// dictionary matching its list after each step.
#include "PackagesHarness.h"

#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/ContentSupport.h"
#include "vgrdata/content/Dictionary.h"
#include "vgrdata/content/Function.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Package.h"

#include <algorithm>
#include <random>

using namespace Tev::VGRData;
using namespace Tev::VGRData::Content;
using Tev::Data::ModificationContext;

namespace {

// The dictionary agrees with the list: one mirrored key per element in list
// order, one map entry per key, each designating the element with that key.
template <class L>
::testing::AssertionResult consistent(L& list)
{
    // Fetches the existing dictionary if the list has one, so after the first call this examines
    // the instance that lived through the edits rather than a freshly built one.
    Dictionary<L>* dictionary = Dictionary<L>::getOrCreate(list);
    std::vector<unsigned int> keys;
    for (std::size_t index = 0; index < list.count(); ++index)
        keys.push_back(list.elementAt(index)->uid.value());
    // The mirror is compared with the unsorted keys, so a move that leaves the set of keys
    // unchanged but not their order is still checked.
    if (dictionary->mirror() != keys)
        return ::testing::AssertionFailure() << "mirror out of list order";
    std::vector<unsigned int> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    // Duplicates are not removed from the sorted keys, so this check holds only for lists whose
    // keys are all different. Keys {7, 7} would be compared with a single map key 7 and fail. The
    // edits in this fixture keep to that by using a fresh uid each time.
    if (dictionary->keys() != sorted)
        return ::testing::AssertionFailure() << "map keys differ from the list's";
    for (std::size_t index = 0; index < list.count(); ++index) {
        if (dictionary->designated(keys[index]) != list.elementAt(index) ||
            dictionary->find(keys[index]) != list.elementAt(index))
            return ::testing::AssertionFailure() << "key " << keys[index] << " designates another element";
    }
    return ::testing::AssertionSuccess();
}

// Holds one loaded package with a modifier, and makes random edits on two lists of its graph. The
// graph pointer refers into the package kept by the harness.
class DictionaryEditsTest : public ::testing::Test {
protected:
    DictionaryEditsTest() : harness(true)
    {
        const QString path = harness.copyFixture(QStringLiteral("deps_c.vgr"));
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions cannot be used in a
        // constructor. The test body checks the graph pointer before using it.
        EXPECT_EQ(harness.loadWithDependencies(path).size(), 1);
        graph = dynamic_cast<Graph*>(harness.manager->packageByFilePath(path)->content.at(0));
    }

    ::testing::AssertionResult allConsistent()
    {
        // The same node list is checked twice, under its own type and under its ContainerList
        // base. Dictionary is a template on the list type, so these are two different
        // instantiations, and both must follow the edits. The first failure is kept, because later
        // checks run only while the result is good.
        auto result = consistent(graph->compNodes);
        if (result)
            result = consistent(static_cast<Tev::Data::ContainerList<CompNode>&>(graph->compNodes));
        if (result)
            result = consistent(graph->graphOutputs);
        return result;
    }

    // Applies one edit: kind 0 inserts, 1 erases, 2 moves, and any other value rewrites a key.
    // Positions and uids are drawn before the change is handed to run() and captured by value, so
    // the lambda does not touch the random generator.
    template <class L, class Make>
    void edit(L& list, int kind, Make make)
    {
        const std::size_t count = list.count();
        // An empty list has nothing to erase, move or rewrite, so the edit becomes an insert.
        // Skipping it would break the caller's count of one undo step per edit.
        if (count == 0)
            kind = 0;
        // A single element has nowhere to move to, so its key is rewritten instead, which still
        // yields an undo step.
        if (kind == 2 && count < 2)
            kind = 3;
        // Guards the modulo: with a count of zero it would divide by zero.
        const std::size_t index = count ? random() % count : 0;
        switch (kind) {
        case 0: {
            // There are count + 1 places to insert at, the last one being the end of the list.
            const std::size_t at = random() % (count + 1);
            // A counter instead of a random number keeps the inserted uids distinct, as
            // consistent() requires.
            const unsigned int uid = nextUid++;
            run([&list, at, uid, make](ModificationContext& context) {
                std::vector<std::unique_ptr<Tev::Data::BaseObject>> objects;
                objects.push_back(make(uid));
                list.insert(context, at, objects);
                return true;
            });
            break;
        }
        case 1:
            run([&list, index](ModificationContext& context) {
                list.erase(context, index, 1);
                return true;
            });
            break;
        case 2: {
            // The move is relative. With 5 elements, index 3 and a drawn target of 1, delta is 1 -
            // 3 = -2. Both values are cast to int first, because an unsigned subtraction would
            // wrap around.
            const int delta = int(random() % count) - int(index);
            run([&list, index, delta](ModificationContext& context) {
                // A delta of zero would move nothing, so it becomes one step forward, or one step
                // back at the end of the list. For index 4 of 5 the result is -1; for index 2 it
                // is 1. With at least two elements, one of these is always possible.
                list.move(context, index, delta != 0 ? delta : (index + 1 < list.count() ? 1 : -1));
                return true;
            });
            break;
        }
        default: {
            const unsigned int uid = nextUid++;
            run([&list, index, uid](ModificationContext& context) {
                // Written through the context so that the change can be undone, unlike the
                // detached assignment used for new elements.
                list.elementAt(index)->uid.setValue(context, uid);
                return true;
            });
            break;
        }
        }
    }

    // Each call is expected to add exactly one step to the undo history; the tests compare
    // undoCount() with the number of edits.
    void run(std::function<bool(ModificationContext&)> change)
    {
        harness.modifier->executeDataModification(std::move(change), QStringLiteral("Edit"), QString());
    }

    Tev::Test::PackagesHarness harness;
    Graph* graph = nullptr;
    // The seed is fixed and the generator's sequence is set by the C++ standard, so the step
    // number in a failure message leads to the same edit on the next run.
    std::mt19937 random{32};
    unsigned int nextUid = 10000;
};

} // namespace

TEST_F(DictionaryEditsTest, RandomEditsUndoAndRedo)
{
    ASSERT_TRUE(graph);
    ASSERT_TRUE(allConsistent());
    const int edits = 500;
    // The listing of the package is the first step of the history.
    const int listing = harness.modifier->history().undoCount();
    for (int step = 0; step < edits; ++step) {
        const int kind = int(random() % 4);
        // One edit in three goes to the outputs and the rest to the nodes, so the two lists' steps
        // are interleaved in a single history.
        if (random() % 3 == 0) {
            edit(graph->graphOutputs, kind, [](unsigned int uid) {
                return GraphOutput::create(QStringLiteral("out%1").arg(uid), uid, 0, std::string(), true);
            });
        } else {
            edit(graph->compNodes, kind, [](unsigned int uid) {
                auto node = std::make_unique<CompNode>();
                // The node belongs to no list yet, so its uid is set without a modification
                // context and adds no undo record.
                assignDetached<unsigned int>(node->uid, uid);
                return node;
            });
        }
        ASSERT_TRUE(allConsistent()) << "after edit " << step;
    }
    Tev::Data::ModificationHistory& history = harness.modifier->history();
    // If an edit recorded no step, or more than one, the undo loop below would stop at the wrong
    // state.
    ASSERT_EQ(history.undoCount(), listing + edits);
    // Undoes only the edits. The listing step below them stays, so the package and the graph
    // pointer remain in use.
    for (int step = 0; step < edits; ++step) {
        ASSERT_TRUE(history.undo());
        ASSERT_TRUE(allConsistent()) << "after undo " << step;
    }
    // The graph is back to its loaded state of two nodes, the first with uid 410. This catches an
    // undo that keeps list and dictionary in agreement but on the wrong content.
    EXPECT_EQ(graph->compNodes.count(), 2u);
    EXPECT_EQ(graph->compNodes.elementAt(0)->uid.value(), 410u);
    for (int step = 0; step < edits; ++step) {
        ASSERT_TRUE(history.redo());
        ASSERT_TRUE(allConsistent()) << "after redo " << step;
    }
    EXPECT_FALSE(history.canRedo());
}

namespace {

// Turns the running number into a key of the list's key type, so one edit routine serves both
// lists: 20000 stays 20000 for uids and becomes "p20000" for names.
template <class T>
T keyFor(unsigned int number);
template <>
unsigned int keyFor<unsigned int>(unsigned int number)
{
    return number;
}
template <>
std::string keyFor<std::string>(unsigned int number)
{
    return "p" + std::to_string(number);
}

// The first argument is never read. Its pointer type alone picks the overload, so template code
// can pass a null Element pointer to get the right kind of element.
std::unique_ptr<Parameter> newElement(Parameter*, const std::string& name)
{
    auto parameter = std::make_unique<Parameter>();
    assignDetached(parameter->name, name);
    return parameter;
}

std::unique_ptr<FuncNode> newElement(FuncNode*, unsigned int uid)
{
    auto node = std::make_unique<FuncNode>();
    assignDetached(node->uid, uid);
    return node;
}

// Checks a list's dictionary against a scan of the list on every inserted,
// removed or moved message of the list (it listens after the dictionary).
template <class L>
class ScanChecker : public Tev::Data::ListenerBase {
public:
    using Dict = Dictionary<L>;
    using Key = typename Dict::Key;

    explicit ScanChecker(L& list) : m_list(&list) {}

    bool ownedByObject() const override { return true; }
    // The dictionary has priority 0, so with 1 this listener is called after it and sees it
    // already updated. Called earlier, it would report differences that are only temporary.
    int priority() const override { return 1; }
    // Key rewrites are not in this mask. They are covered by the direct check that the test makes
    // after every step.
    quint32 mask() const override
    {
        return Tev::Data::DataMessage::Inserted | Tev::Data::DataMessage::Removed | Tev::Data::DataMessage::Moved;
    }
    // Only the first failure is stored, since later ones may merely follow from it. The test reads
    // it after the step, where the step number is known.
    void receive(const Tev::Data::DataMessage&) override
    {
        ++messages;
        if (L* list = m_list.get()) {
            auto result = check(*list);
            if (!result && failure.empty())
                failure = result.message();
        }
    }

    // Order equal to the list's, and every key found where a scan finds it.
    static ::testing::AssertionResult check(L& list)
    {
        // Static, so that the test can make the same comparison directly, without a message and
        // before any checker is attached.
        Dict* dictionary = Dict::getOrCreate(list);
        std::vector<Key> keys;
        for (std::size_t index = 0; index < list.count(); ++index)
            keys.push_back(DictionaryKeyOf<typename L::ElementType>::attribute(*list.elementAt(index)).value());
        if (dictionary->mirror() != keys)
            return ::testing::AssertionFailure() << "mirror out of list order";
        // Keys may be shared here, so the map is compared with the distinct keys, while the mirror
        // above must repeat a key for each of its holders.
        std::vector<Key> unique = keys;
        std::sort(unique.begin(), unique.end());
        unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
        if (dictionary->keys() != unique)
            return ::testing::AssertionFailure() << "map keys differ from the list's";
        for (const Key& key : unique) {
            // For keys {a, b, a}, find must give index 0 for a, the first holder, just as a scan
            // from the front does.
            const std::size_t first = std::size_t(std::find(keys.begin(), keys.end(), key) - keys.begin());
            if (Dict::find(list, key) != first || dictionary->find(key) != list.elementAt(first))
                return ::testing::AssertionFailure() << "find differs from a scan for " << key;
            // In the same example a has two holders. The designated element need not be the first
            // of them; it only has to exist and carry the key.
            const int holders = int(std::count(keys.begin(), keys.end(), key));
            typename L::ElementType* designated = dictionary->designated(key);
            if (dictionary->holders(key) != holders || !designated ||
                DictionaryKeyOf<typename L::ElementType>::attribute(*designated).value() != key)
                return ::testing::AssertionFailure() << "key " << key << " is not held as the list holds it";
        }
        // An absent key is answered with the list's count, not with an error. The number used lies
        // far above those the edits hand out, which start at 20000 and grow by at most one per
        // edit.
        if (Dict::find(list, keyFor<Key>(4000000000u)) != list.count())
            return ::testing::AssertionFailure() << "an absent key is found";
        return ::testing::AssertionSuccess();
    }

    int messages = 0;
    std::string failure;

private:
    Tev::Data::SecuredPtr<L> m_list;
};

// Gives access to two lists with different key types: a function's nodes, keyed by uid, and a
// filter's parameters, keyed by name. Both pointers refer into the package held by the harness.
class ValueListEditsTest : public ::testing::Test {
protected:
    ValueListEditsTest() : harness(true)
    {
        const QString path = harness.copyFixture(QStringLiteral("value_records.vgr"));
        EXPECT_EQ(harness.loadWithDependencies(path).size(), 1);
        Package* package = harness.manager->packageByFilePath(path).get();
        auto* function = dynamic_cast<Function*>(package->content.at(0));
        auto* graph = dynamic_cast<Graph*>(package->content.at(1));
        body = dynamic_cast<FuncGraph*>(function->paramValue.held());
        parameters = &graph->compNodes.elementAt(0)->compImplementation.compFilter()->parameters;
    }

    void run(std::function<bool(ModificationContext&)> change)
    {
        harness.modifier->executeDataModification(std::move(change), QStringLiteral("Edit"), QString());
    }

    // One random edit: insert (sometimes with a key already held), erase,
    // move, or a key rewrite (sometimes onto a key already held).
    template <class L>
    void edit(L& list)
    {
        using Key = typename Dictionary<L>::Key;
        using Element = typename L::ElementType;
        const std::size_t count = list.count();
        int kind = int(random() % 4);
        if (count == 0)
            kind = 0;
        if (kind == 2 && count < 2)
            kind = 3;
        const std::size_t index = count ? random() % count : 0;
        // About one edit in three reuses the key of a random element. A rewrite may then draw the
        // key its element already has, and the test still expects an undo step for it.
        const bool shared = count > 0 && random() % 3 == 0;
        // The counter advances only when a fresh key is needed, so fresh keys do not repeat.
        const Key key = shared ? DictionaryKeyOf<Element>::attribute(*list.elementAt(random() % count)).value()
                               : keyFor<Key>(nextKey++);
        switch (kind) {
        case 0: {
            const std::size_t at = random() % (count + 1);
            run([&list, at, key](ModificationContext& context) {
                std::vector<std::unique_ptr<Tev::Data::BaseObject>> objects;
                objects.push_back(newElement(static_cast<Element*>(nullptr), key));
                list.insert(context, at, objects);
                return true;
            });
            break;
        }
        case 1:
            run([&list, index](ModificationContext& context) {
                list.erase(context, index, 1);
                return true;
            });
            break;
        case 2: {
            const int delta = int(random() % count) - int(index);
            run([&list, index, delta](ModificationContext& context) {
                list.move(context, index, delta != 0 ? delta : (index + 1 < list.count() ? 1 : -1));
                return true;
            });
            break;
        }
        default:
            run([&list, index, key](ModificationContext& context) {
                // DictionaryKeyOf selects the attribute that serves as key, the uid for nodes and
                // the name for parameters, so this line works for both lists.
                DictionaryKeyOf<Element>::attribute(*list.elementAt(index)).setValue(context, key);
                return true;
            });
            break;
        }
    }

    Tev::Test::PackagesHarness harness;
    FuncGraph* body = nullptr;
    FilterParamsList* parameters = nullptr;
    std::mt19937 random{53};
    unsigned int nextKey = 20000;
};

} // namespace

TEST_F(ValueListEditsTest, RandomEditsOfParametersAndFunctionNodesUndoAndRedo)
{
    ASSERT_TRUE(body && parameters);
    using NodeList = Tev::Data::ContainerList<FuncNode>;
    using ParameterList = Tev::Data::ContainerList<Parameter>;
    NodeList& nodes = body->paramNodes;
    ParameterList& named = *parameters;
    // These first checks also create the dictionaries, so both exist before the checkers are
    // attached.
    ASSERT_TRUE(ScanChecker<NodeList>::check(nodes));
    ASSERT_TRUE(ScanChecker<ParameterList>::check(named));
    auto* nodeChecker = new ScanChecker<NodeList>(nodes); // owned by the list
    auto* parameterChecker = new ScanChecker<ParameterList>(named);
    nodes.addListener(nodeChecker);
    named.addListener(parameterChecker);
    auto consistent = [&]() -> ::testing::AssertionResult {
        // Failures recorded during a message come first: the dictionary may have been wrong in the
        // middle of a step and right again by its end, which the checks below would miss.
        if (!nodeChecker->failure.empty() || !parameterChecker->failure.empty())
            return ::testing::AssertionFailure() << nodeChecker->failure << parameterChecker->failure;
        auto result = ScanChecker<NodeList>::check(nodes);
        return result ? ScanChecker<ParameterList>::check(named) : result;
    };

    const int edits = 400;
    Tev::Data::ModificationHistory& history = harness.modifier->history();
    // The history already has steps from listing the package, so edits are counted from here.
    const int before = history.undoCount();
    for (int step = 0; step < edits; ++step) {
        if (random() % 2 == 0)
            edit(nodes);
        else
            edit(named);
        ASSERT_TRUE(consistent()) << "after edit " << step;
    }
    ASSERT_EQ(history.undoCount(), before + edits);
    for (int step = 0; step < edits; ++step) {
        ASSERT_TRUE(history.undo());
        ASSERT_TRUE(consistent()) << "after undo " << step;
    }
    // The loaded sizes, 4 nodes and 16 parameters, show that undo restored the content and not
    // merely the agreement between list and dictionary.
    EXPECT_EQ(nodes.count(), 4u);
    EXPECT_EQ(named.count(), 16u);
    for (int step = 0; step < edits; ++step) {
        ASSERT_TRUE(history.redo());
        ASSERT_TRUE(consistent()) << "after redo " << step;
    }
    // Makes sure the checkers were really called. With 400 edits each must have heard more than
    // 100 messages; one that was never notified would otherwise pass with an empty failure text.
    EXPECT_GT(nodeChecker->messages, edits / 4);
    EXPECT_GT(parameterChecker->messages, edits / 4);
}

TEST_F(ValueListEditsTest, TwoParametersSharingANameStayFoundTillTheLastGoes)
{
    ASSERT_TRUE(parameters);
    using ParameterDictionary = Dictionary<Tev::Data::ContainerList<Parameter>>;
    ParameterDictionary* dictionary = ParameterDictionary::getOrCreate(*parameters);
    const std::size_t bool_ = ParameterDictionary::find(*parameters, "bool");
    // find returns the count for a missing name, so being below the count means that "bool" is
    // present.
    ASSERT_LT(bool_, parameters->count());
    // A second "bool" at the end; then the first goes, then the second.
    Parameter* second = nullptr;
    // The change runs before run() returns, so the pointer captured by reference is set when the
    // next line reads it.
    run([this, &second](ModificationContext& context) {
        second = parameters->append(context, newElement(static_cast<Parameter*>(nullptr), std::string("bool")));
        return true;
    });
    ASSERT_EQ(parameters->elementAt(parameters->count() - 1), second);
    EXPECT_EQ(dictionary->holders("bool"), 2);
    // The appended parameter stands behind the original, so the lookup still gives the first index
    // although there are two holders.
    EXPECT_EQ(ParameterDictionary::find(*parameters, "bool"), bool_);
    run([this, bool_](ModificationContext& context) {
        parameters->erase(context, bool_, 1);
        return true;
    });
    // With the first holder gone, the name has to pass to the remaining one instead of
    // disappearing from the map.
    EXPECT_EQ(dictionary->find("bool"), second);
    run([second](ModificationContext& context) {
        second->name.setValue(context, "flag");
        return true;
    });
    // The last holder was renamed, so the name is now absent and the lookup gives the count.
    EXPECT_EQ(ParameterDictionary::find(*parameters, "bool"), parameters->count());
    EXPECT_EQ(dictionary->find("flag"), second);
    // Undo runs backwards through the three edits: this one reverts the rename, the next brings
    // back the erased parameter, and the third takes out the appended one.
    ASSERT_TRUE(harness.modifier->history().undo());
    EXPECT_EQ(dictionary->find("bool"), second);
    ASSERT_TRUE(harness.modifier->history().undo());
    ASSERT_TRUE(harness.modifier->history().undo());
    // Undoing the append takes the appended parameter out again.
    EXPECT_EQ(dictionary->holders("bool"), 1);
    EXPECT_EQ(parameters->count(), 16u);
    // The original parameter is back at its old index, not just somewhere in the list.
    EXPECT_EQ(ParameterDictionary::find(*parameters, "bool"), bool_);
}

TEST_F(ValueListEditsTest, ModifierBridgesHearTheirMessagesAfterTheDictionary)
{
    ASSERT_TRUE(parameters);
    using ParameterDictionary = Dictionary<Tev::Data::ContainerList<Parameter>>;
    using Tev::Data::DataMessage;
    ParameterDictionary::getOrCreate(*parameters);
    Parameter* flag = parameters->elementAt(ParameterDictionary::find(*parameters, "bool"));
    // The second template argument selects the message kinds a bridge passes on. Each of the three
    // is attached at a different level: the name, the parameter and the list.
    Tev::Data::ListenerBridge<7, DataMessage::ValueChanged> renamed;
    Tev::Data::ListenerBridge<7, DataMessage::Detached> detached;
    Tev::Data::ListenerBridge<7, DataMessage::ChildChanged | DataMessage::Inserted | DataMessage::Removed> changed;
    std::vector<std::string> heard;
    // Stores the listener's label with the numeric message kinds, so one vector records both who
    // heard something and in which order.
    auto note = [&heard](const char* who) {
        return [&heard, who](const DataMessage& message) {
            heard.push_back(std::string(who) + " " + std::to_string(message.kinds));
        };
    };
    renamed.signal.connect(note("name"));
    detached.signal.connect(note("parameter"));
    changed.signal.connect(note("list"));
    // The bridges are local variables and the content keeps pointers to them, so they have to be
    // removed again before the test returns.
    flag->name.addListener(&renamed);
    flag->addListener(&detached);
    parameters->addListener(&changed);
    // The dictionary, at priority 0, stands ahead of the bridge on the list.
    ASSERT_EQ(parameters->listenerEntries().size(), 2u);
    EXPECT_NE(dynamic_cast<ParameterDictionary*>(parameters->listenerEntries().front().listener.get()), nullptr);

    run([flag](ModificationContext& context) {
        flag->name.setValue(context, "switch");
        return true;
    });
    // The renamed parameter is found under its new name at index 4, so the rename changed its key
    // but not its place.
    EXPECT_EQ(ParameterDictionary::find(*parameters, "switch"), 4u);
    const std::size_t at = ParameterDictionary::find(*parameters, "switch");
    run([this, at](ModificationContext& context) {
        parameters->erase(context, at, 1);
        return true;
    });
    // The rename gives the first two entries, the name's message before the list's. The erase
    // gives the last two, again with the element heard before its list.
    const std::vector<std::string> expected{"name 2", "list 1", "parameter 4", "list 16"};
    EXPECT_EQ(heard, expected);
    // The parameter has been erased by now, but the undo history still holds it, so its listeners
    // can be removed through the same pointer.
    flag->name.removeListener(&renamed);
    flag->removeListener(&detached);
    parameters->removeListener(&changed);
}
