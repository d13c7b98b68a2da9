/*
 * Checks plugin descriptions, the plugin types and values made from them, and the string functions
 * that take qualified names apart. A PluginDesc keeps inputs and outputs in separate ordered sets,
 * each with its own notifier, and the first test follows one call counter through a fixed sequence
 * of additions, so its steps cannot be reordered. The later tests keep no state between their
 * checks, apart from one string that is built up in place.
 */
#include "module/PluginDesc.h"
#include "module/QualifiedName.h"

#include <gtest/gtest.h>

using namespace Tev::Module;

namespace {

// The smallest concrete plugin: it passes its description to the base class, which is all
// makePluginData needs to find the type. The text is a fixed placeholder that no test reads.
class NamedPlugin : public Plugin {
public:
    explicit NamedPlugin(std::shared_ptr<const PluginDesc> desc)
        : Plugin(std::move(desc))
    {
    }
    std::string text() const override { return "p"; }
};

// Returns a new object on each call, so two properties of one name can still be told apart by
// pointer.
std::shared_ptr<PropertyDesc> property(const std::string& name)
{
    return std::make_shared<PropertyDesc>(name, Type(TypeFloat, Type::Varying));
}

} // namespace

TEST(PluginDesc, InputsAndOutputsKeepTheFirstOfANameInInsertionOrderAndNotify)
{
    PluginDesc desc("vgr::function::add", "funcnode");
    int calls = 0;
    // The test holds the only owning reference to the observer. Subscribing must not keep it
    // alive, or the reset further down would not stop the calls.
    auto observer = std::make_shared<Notifier::Observer>([&calls] { ++calls; });
    desc.inputsNotifier.subscribe(observer);

    const auto first = property("x");
    EXPECT_TRUE(desc.addInput(first));
    EXPECT_EQ(calls, 1);
    // A second "x" is refused: the call returns false, the observer is not told, and a lookup
    // still finds the first object.
    EXPECT_FALSE(desc.addInput(property("x")));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(desc.inputs.find("x"), first);

    // The names are deliberately out of alphabetical order, so a container that sorts by name
    // would fail the order check below.
    const std::vector<std::string> names{"zeta", "alpha", "mid", "b", "a", "omega", "c"};
    for (const auto& name : names)
        desc.addInput(property(name));
    // The extra one is the "x" added earlier, which sits at index 0 and shifts these names up by
    // one.
    ASSERT_EQ(desc.inputs.ordered().size(), names.size() + 1);
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(desc.inputs.ordered()[i + 1]->name, names[i]);
    // One call for "x" plus seven for the names gives 8; the refused duplicate added nothing.
    EXPECT_EQ(calls, 8);

    EXPECT_TRUE(desc.addOutput(property("out")));
    EXPECT_EQ(calls, 8);

    // An observer that went away is dropped and no longer called.
    observer.reset();
    desc.addInput(property("late"));
    EXPECT_EQ(calls, 8);

    auto closedObserver = std::make_shared<Notifier::Observer>([&calls] { ++calls; });
    desc.outputsNotifier.subscribe(closedObserver);
    // This observer is still alive, so the unchanged count comes from closing the notifier alone.
    // Adding an output afterwards remains allowed.
    desc.outputsNotifier.close();
    desc.addOutput(property("out2"));
    EXPECT_EQ(calls, 8);

    desc.attributes.set("displayName", "Add");
    EXPECT_EQ(desc.attributes.get("displayName"), "Add");
}

TEST(PluginDesc, PluginTypesAreNamedByTheDescriptionAndEqualByKind)
{
    auto add = std::make_shared<PluginDesc>("vgr::function::add", "funcnode");
    auto mul = std::make_shared<PluginDesc>("vgr::function::mul", "funcnode");
    auto blend = std::make_shared<PluginDesc>("vgr::compositing::blend", "compnode");

    const Type addType = Type::makePlugin(add, Type::Varying);
    EXPECT_EQ(addType.id, 27u);
    EXPECT_EQ(addType.pluginDesc(), add);
    EXPECT_EQ(Type::toText(addType), "vgr::function::add");
    // Plugin types compare the kind, not the name: add and mul are both "funcnode" and so equal,
    // while blend is "compnode". Equal types therefore do not imply the same description.
    EXPECT_EQ(addType, Type::makePlugin(mul, Type::Varying));
    EXPECT_NE(addType, Type::makePlugin(blend, Type::Varying));
    // The text of a plugin type is just the description's name, which the reader does not know as
    // a type, so this conversion goes one way only.
    EXPECT_EQ(Type::fromText(Type::toText(addType)), Type());
    EXPECT_EQ(Type(TypePlugin).pluginDesc(), nullptr);
    EXPECT_EQ(Type::makeList(Type(TypeInt), 1).pluginDesc(), nullptr);

    const auto plugin = std::make_shared<NamedPlugin>(add);
    const Value value(makePluginData(plugin));
    // The type comes from the plugin's own description and carries no qualifier.
    EXPECT_EQ(value.type(), Type::makePlugin(add, Type::QualifierNone));
    EXPECT_EQ(*value.payload<PluginSPtr>(), plugin);

    // Without a plugin there is no description to take a type from, so the type is empty although
    // the payload exists and holds null.
    const Value none(makePluginData(nullptr));
    EXPECT_EQ(none.type(), Type());
    ASSERT_TRUE(none.payload<PluginSPtr>());
    EXPECT_EQ(*none.payload<PluginSPtr>(), nullptr);
}

TEST(QualifiedName, FunctionsTable)
{
    // Each row names its function a second time as text, because a function pointer would tell
    // nothing in a failure message. Normalizing removes a single trailing "::", so "a::::" becomes
    // "a::" and not "a". Scope lookup ignores arguments and brackets: "a::b[2]::c" is cut at the
    // bracket to "a::b", whose scope is "a".
    const struct {
        std::string (*function)(const std::string&);
        const char* what;
        std::string input;
        std::string expected;
    } cases[] = {
        {normalizedName, "normalizedName", "a::b::", "a::b"},
        {normalizedName, "normalizedName", "a::::", "a::"},
        {normalizedName, "normalizedName", ":", ":"},
        {normalizedName, "normalizedName", "", ""},
        {withoutArguments, "withoutArguments", "f(a)(b)", "f(a)"},
        {withoutArguments, "withoutArguments", "f", "f"},
        {nameScope, "nameScope", "a::b::f<int>(x)", "a::b"},
        {nameScope, "nameScope", "f", ""},
        {nameScope, "nameScope", "a::b[2]::c", "a"},
        {nameScope, "nameScope", "a::operator::<b::c", "a::operator::<b"},
        {normalizedScope, "normalizedScope", "a::b::::f", "a::b"},
        {unqualifiedName, "unqualifiedName", "a::b::f(x)", "f"},
        {unqualifiedName, "unqualifiedName", "f(x)", "f"},
        {unqualifiedName, "unqualifiedName", "::f", "f"},
        {nameWithArguments, "nameWithArguments", "a::f(x)", "f(x)"},
        {firstScope, "firstScope", "a::b::c", "a"},
        {firstScope, "firstScope", "abc", "abc"},
        {afterFirstScope, "afterFirstScope", "a::b::c", "b::c"},
        {afterFirstScope, "afterFirstScope", "abc", "abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.function(c.input), c.expected) << c.what << "(" << c.input << ")";

    // Joining puts exactly one "::" between the parts, whether or not the second part brings its
    // own, and adds none when that part is empty.
    EXPECT_EQ(joinScope("a", "::b"), "a::b");
    EXPECT_EQ(joinScope("a", ""), "a");
    EXPECT_EQ(joinScope("a", "b::"), "a::b");
    std::string text = "a";
    appendScope(text, "");
    EXPECT_EQ(text, "a");
    appendScope(text, "b");
    EXPECT_EQ(text, "a::b");

    // A scope lies within itself, but a shared prefix is not enough: "ab" starts with "a" without
    // a "::" after it.
    EXPECT_TRUE(isWithinScope("a::b", "a"));
    EXPECT_TRUE(isWithinScope("a", "a"));
    EXPECT_FALSE(isWithinScope("ab", "a"));
    EXPECT_TRUE(hasSingleScope("a::f"));
    EXPECT_FALSE(hasSingleScope("a::b::f"));
    EXPECT_FALSE(hasSingleScope("f"));

    // The count is the commas plus one, so "f(a,b,c)" gives 3, except that empty parentheses give
    // 0. Missing parentheses, or a closing one before the opening one, also give 0.
    EXPECT_EQ(argumentCount("f()"), 0);
    EXPECT_EQ(argumentCount("f(a)"), 1);
    EXPECT_EQ(argumentCount("f(a,b,c)"), 3);
    EXPECT_EQ(argumentCount("f"), 0);
    EXPECT_EQ(argumentCount("f)a("), 0);
}
