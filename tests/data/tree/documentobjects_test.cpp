/*
 * Exercises the document tree's building blocks: pointers that turn null with their target,
 * listener lists, the parent chain, element creation by name and the text form of attributes. The
 * lifetime tests destroy targets, pointers, listeners and owners in different orders and then look
 * at what is left. The text tests feed strings through readAs() and readBack(), which give the
 * rewritten text or an empty optional for a rejected one. Rejection is part of the contract there,
 * as a failed read must leave the old value in the attribute.
 */
#include "DocumentTree.h"

#include "data/listeners/Listener.h"

#include "support/TestSupport.h"

#include <boost/lexical_cast/bad_lexical_cast.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>

using namespace Tev::DataTest;

namespace {

// An attribute outside any structure still needs an element name.
template <class A>
using Loose = MetaBinder<A, FloatMeta>;

// P is the priority the entries are sorted by. Messages are ignored, since these tests look at
// registration and lifetime only; id is there so that a listener can be read after its node is
// gone.
template <int P, quint32 M>
class NamedListener : public ListenerSimple<P, M> {
public:
    explicit NamedListener(int id) : id(id) {}
    void handle(const DataMessage&) override {}
    int id;
};

// Returns the priorities in stored order without sorting, so the result shows the order the object
// itself keeps.
std::vector<int> entryPriorities(const BaseObject& object)
{
    std::vector<int> result;
    for (const BaseObject::ListenerEntry& entry : object.listenerEntries())
        result.push_back(entry.priority);
    return result;
}

} // namespace

TEST(SecuredPtrTest, EveryCopyReadsNullAfterTheTargetDies)
{
    auto node = std::make_unique<Node>();
    SecuredPtr<Node> first(node.get());
    SecuredPtr<Node> copy(first);
    SecuredPtr<Node> assigned;
    assigned = copy;
    // Held on the heap so that it can go away while the node and the other three pointers are
    // still alive.
    auto early = std::make_unique<SecuredPtr<Node>>(node.get());
    // Unlinking from the middle of the list keeps the others linked.
    early.reset();
    EXPECT_EQ(first.get(), node.get());
    EXPECT_EQ(copy.get(), node.get());
    EXPECT_EQ(assigned.get(), node.get());

    node.reset();
    EXPECT_EQ(first.get(), nullptr);
    EXPECT_EQ(copy.get(), nullptr);
    EXPECT_FALSE(assigned);
    // Reassigning and destroying dead pointers is harmless.
    Node other;
    // A pointer whose target died must be able to link to a new one. Since other is declared after
    // copy, it is destroyed first at the end of the test, while copy still points to it.
    copy = &other;
    EXPECT_EQ(copy.get(), &other);
}

TEST(SecuredPtrTest, PointersUnlinkIndependentlyInAnyOrder)
{
    Node node;
    std::vector<std::unique_ptr<SecuredPtr<Node>>> pointers;
    for (int i = 0; i < 5; ++i)
        pointers.push_back(std::make_unique<SecuredPtr<Node>>(&node));
    // Removes one from the middle, the first, the last and then another from between, leaving only
    // pointer 3, which must keep its target after every step.
    for (int index : {2, 0, 4, 1}) {
        pointers[std::size_t(index)].reset();
        EXPECT_EQ(pointers[3]->get(), &node);
    }
    // The same target is assigned twice, so assigning what a pointer already holds must leave it
    // linked. The node second also dies before the vector of pointers does.
    Node second;
    *pointers[3] = &second;
    *pointers[3] = &second;
    EXPECT_EQ(pointers[3]->get(), &second);
}

TEST(BaseObjectListenersTest, EntriesAreOrderedByPriorityThenByArrival)
{
    Node node;
    NamedListener<5, 2> a(1);
    NamedListener<1, 2> b(2);
    NamedListener<5, 2> c(3);
    node.addListener(&a);
    node.addListener(&b);
    node.addListener(&c);
    // Arrival order is 5, 1, 5: the lower number moves to the front, and the two entries of equal
    // priority stay in the order they came.
    ASSERT_EQ(entryPriorities(node), (std::vector<int>{1, 5, 5}));
    EXPECT_EQ(node.listenerEntries()[1].listener.get(), &a);
    EXPECT_EQ(node.listenerEntries()[2].listener.get(), &c);
    EXPECT_TRUE(node.hasListener(&b));

    EXPECT_TRUE(node.removeListener(&b));
    // Removing a listener that is no longer there reports false and is not an error.
    EXPECT_FALSE(node.removeListener(&b));
    EXPECT_FALSE(node.hasListener(&b));
}

TEST(BaseObjectListenersTest, DeadListenersLeaveAtTheNextAddAndOwnedOnesDieWithTheObject)
{
    auto node = std::make_unique<Node>();
    auto shortLived = std::make_unique<NamedListener<2, 2>>(1);
    node->addListener(shortLived.get());
    shortLived.reset();
    // The dead listener's entry is still counted: destroying a listener does not shrink the list.
    // The next addListener drops it, which is why the size is 1 again after kept joins.
    EXPECT_EQ(node->listenerEntries().size(), 1u);
    NamedListener<3, 2> kept(2);
    node->addListener(&kept);
    ASSERT_EQ(node->listenerEntries().size(), 1u);
    EXPECT_EQ(node->listenerEntries()[0].listener.get(), &kept);

    auto* deaf = new ListenerDeaf; // owned by the node
    // The raw pointer must not be used to find out whether the listener was deleted; watch turns
    // null when it is.
    SecuredPtr<ListenerBase> watch(deaf);
    node->addListener(deaf);
    node->clearListeners();
    EXPECT_FALSE(watch);
    EXPECT_TRUE(node->listenerEntries().empty());

    auto* deafAgain = new ListenerDeaf;
    watch = deafAgain;
    node->addListener(deafAgain);
    // An owned and a stack listener are registered together. Deleting the node must delete the
    // first and leave the second alone, as freeing an object on the stack would be undefined
    // behaviour.
    node->addListener(&kept);
    node.reset();
    EXPECT_FALSE(watch); // the non-owned `kept` survives the node
    EXPECT_EQ(kept.id, 2);
}

TEST(BaseObjectTest, HasContentFollowsDefaultsAndChildren)
{
    // Content means a value different from the default: an untouched attribute has none, and 7
    // differs from 4294967295.
    Loose<AttributeWithDefault<unsigned int, 4294967295u>> maxDefault;
    EXPECT_FALSE(maxDefault.hasContent());
    maxDefault.fromString("7");
    EXPECT_TRUE(maxDefault.hasContent());

    Loose<Attribute<float>> nan;
    nan.fromString("nan");
    // NaN compares unequal to everything, itself included, so it counts as content whatever the
    // default is.
    EXPECT_TRUE(nan.hasContent());

    Loose<AttributeWithDefault<bool, true>> enabled;
    EXPECT_TRUE(enabled.value());
    EXPECT_FALSE(enabled.hasContent());

    Package package;
    // An empty container has no content, so a new package has none either; a single member with a
    // changed value is enough to give it some.
    EXPECT_FALSE(package.nodes.hasContent());
    EXPECT_FALSE(package.hasContent());
    package.size.fromString("0 1");
    EXPECT_TRUE(package.hasContent());
}

TEST(BaseObjectTest, AttachmentAndAncestorsFollowTheParentChain)
{
    DocumentRoot root;
    root.packages.appendWithoutHistory(nullptr, std::make_unique<Package>());
    auto* package = static_cast<Package*>(root.packages.at(0));
    package->nodes.appendWithoutHistory(nullptr, std::make_unique<Node>());
    Node* node = package->nodes.elementAt(0);

    // The parent of an element is the container, not the package that holds the container. The
    // searches below therefore climb from uid through node and nodes to the package, and on to the
    // root.
    EXPECT_EQ(node->parent(), &package->nodes);
    EXPECT_TRUE(node->uid.isAttachedToRoot());
    EXPECT_EQ(findAncestor<Package>(&node->uid), package);
    EXPECT_EQ(findAncestor<DocumentRoot>(node), &root);
    // The search only goes upwards: the package contains a node but has none above it.
    EXPECT_EQ(findAncestor<Node>(package), nullptr);

    Package loose;
    EXPECT_FALSE(loose.uid.isAttachedToRoot());
}

TEST(ContainerTest, ElementsAndAlternativesAreCreatedByElementName)
{
    Package package;
    EXPECT_NE(dynamic_cast<Node*>(package.nodes.createElement(QStringRef(&Node::staticMeta().name)).get()), nullptr);
    // A QStringRef only points to its string, so each name is kept in a variable that outlives the
    // call.
    const QString other = QStringLiteral("constfloat");
    EXPECT_EQ(package.nodes.createElement(QStringRef(&other)), nullptr);
    EXPECT_NE(dynamic_cast<ConstFloat*>(package.value.createAlternative(QStringRef(&other)).get()), nullptr);
    const QString text = QStringLiteral("consttext");
    EXPECT_NE(dynamic_cast<ConstText*>(package.value.createAlternative(QStringRef(&text)).get()), nullptr);
    const QString unknown = QStringLiteral("node");
    // "node" is a valid element name inside nodes, but value accepts only its own alternatives,
    // and an unknown name gives null instead of an error.
    EXPECT_EQ(package.value.createAlternative(QStringRef(&unknown)), nullptr);

    EXPECT_EQ(package.filepath.meta().valueFlags, MemberMeta::FilePathValue);
    EXPECT_EQ(package.url.meta().valueFlags, MemberMeta::UrlValue);
    EXPECT_EQ(package.label.meta().valueFlags, 0);
}

// ------------------------------------------------------------- text forms

namespace {

// Reads text into a fresh attribute: its text form on success, nullopt when
// the text is rejected (and then the old value must still be there).
template <class A>
std::optional<std::string> readBack(const std::string& text)
{
    Loose<A> attribute;
    // Kept to compare with after a rejected read, so a value half overwritten by a failing parse
    // is noticed. Only bad_lexical_cast counts as rejection; another exception would fail the
    // test.
    const std::string before = attribute.toString();
    try {
        attribute.fromString(text);
    } catch (const boost::bad_lexical_cast&) {
        EXPECT_EQ(attribute.toString(), before) << text;
        return std::nullopt;
    }
    return attribute.toString();
}

struct TextCase {
    const char* type;
    std::string text;
    std::optional<std::string> expected;
};

// Maps the type names of the table to attribute types. A name not listed falls through to string,
// so a misspelt one would be tested as text.
std::optional<std::string> readAs(const std::string& type, const std::string& text)
{
    if (type == "uint")
        return readBack<Attribute<unsigned int>>(text);
    if (type == "float")
        return readBack<Attribute<float>>(text);
    if (type == "int2")
        return readBack<Attribute<Vec<int, 2>>>(text);
    if (type == "int3")
        return readBack<Attribute<Vec<int, 3>>>(text);
    if (type == "float2")
        return readBack<Attribute<Vec<float, 2>>>(text);
    if (type == "float4")
        return readBack<Attribute<Vec<float, 4>>>(text);
    if (type == "bool")
        return readBack<Attribute<bool>>(text);
    return readBack<Attribute<std::string>>(text);
}

} // namespace

TEST(AttributeTextTest, ValuesReadAndWriteInTheirTextForm)
{
    Tev::Test::ScopedLocale locale(Tev::Test::commaDecimalLocale());
    const std::optional<std::string> fails;
    // An unsigned -1 wraps to 4294967295, but 4294967296 is rejected. Floats get nine significant
    // digits, so 0.1 becomes 0.100000001. Vectors are looser than single numbers: one character
    // such as a comma may separate components and one may trail, so "3 -4 " is read while a second
    // trailing space is refused. Booleans accept a sign and leading zeros, as in "0001", as long
    // as the value is 0 or 1.
    const std::vector<TextCase> cases = {
        {"uint", "42", "42"},
        {"uint", "+7", "7"},
        {"uint", "-1", "4294967295"},
        {"uint", "4294967295", "4294967295"},
        {"uint", "4294967296", fails},
        {"uint", "", fails},
        {"uint", "12a", fails},
        {"uint", " 1", fails},
        {"float", "1.5", "1.5"},
        {"float", "0.1", "0.100000001"},
        {"float", "-2.5e3", "-2500"},
        {"float", "+3", "3"},
        {"float", "nan", "nan"},
        {"float", "-inf", "-inf"},
        {"float", "1,5", fails},
        {"float", "1e", fails},
        {"float", "2-", fails},
        {"float", "1.5x", fails},
        {"float", "NAN", "nan"},
        {"float", "-NaN", "-nan"},
        {"float", "nan(a b)", "nan"},
        {"float", "Infinity", "inf"},
        {"float", "-INF", "-inf"},
        {"float", "infin", fails},
        {"float", "nan(", fails},
        {"float", "nanx", fails},
        {"float", "0x10", fails},
        {"float", " 1.5", fails},
        {"float", "1.5 ", fails},
        {"float", "1.5e+", fails},
        {"float", "1e9", "1e+09"},
        {"float", "340282346638528859811704183484516925440", "3.40282347e+38"},
        {"float", "", fails},
        {"int2", "3 -4", "3 -4"},
        {"int2", "  3  -4", "3 -4"},
        {"int2", " 3 -4", "3 -4"},
        {"int2", "3  -4", "3 -4"},
        {"int2", "\t3\n -4", "3 -4"},
        {"int2", "3 -4 ", "3 -4"},
        {"int2", "3 -4  ", fails},
        {"int2", "3 ", fails},
        {"int2", "3 - 4", fails},
        {"int2", "1 2 3", fails},
        {"int2", "1", fails},
        {"int2", "1 x", fails},
        {"int3", "1,2,3", "1 2 3"},
        {"int3", "1 2 3;", "1 2 3"},
        {"int3", "1 +2 3", "1 2 3"},
        {"int3", "1 2 99999999999", fails},
        {"float2", "1.5 2", "1.5 2"},
        {"float2", "1.5", fails},
        {"float2", "1.5 2 3", fails},
        {"float2", "1.5 abc", fails},
        {"float4", "0.25 -1 3.5e2 0", "0.25 -1 350 0"},
        {"bool", "1", "1"},
        {"bool", "0", "0"},
        {"bool", "+1", "1"},
        {"bool", "-0", "0"},
        {"bool", "0001", "1"},
        {"bool", "-1", fails},
        {"bool", "true", fails},
        {"bool", "2", fails},
        {"bool", "10", fails},
        {"bool", "+", fails},
        {"bool", "", fails},
        {"string", "any text ü", "any text ü"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(readAs(c.type, c.text), c.expected) << c.type << " '" << c.text << "'";
}

TEST(AttributeTextTest, FloatsWriteNineSignificantDigitsWithoutTheLocale)
{
    Tev::Test::ScopedLocale locale(Tev::Test::commaDecimalLocale());
    Loose<Attribute<float>> value;
    value.fromString("3.14159274");
    EXPECT_EQ(value.toString(), "3.14159274");
    value.fromString("-nan");
    EXPECT_EQ(value.toString(), "-nan");

    Loose<Attribute<Vec<float, 2>>> pair;
    pair.fromString("0.1 -340282346638528859811704183484516925440");
    // The long decimal must give exactly the largest float. Cut to nine digits it would be
    // 3.40282347e+38, slightly above that float, hence the longer text expected below.
    EXPECT_EQ(pair.value()[1], -std::numeric_limits<float>::max());
    // The largest float needs ten digits to read back exactly.
    EXPECT_EQ(pair.toString(), "0.100000001 -3.402823466e+38");
    // Feeding the written text into a second attribute shows that nothing is lost on the way,
    // neither for 0.1 nor at the edge of the range.
    Loose<Attribute<Vec<float, 2>>> again;
    again.fromString(pair.toString());
    EXPECT_EQ(again.value(), pair.value());
}
