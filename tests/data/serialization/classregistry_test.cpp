/*
 * Tests the registry that maps class names to versions, aliases, updaters and constructors. Stored
 * data enters as a Node holding a class name and version, and checkClassInfo() resolves the name,
 * compares it with the expected class and runs the updaters leading from the stored version to the
 * declared one. Tracing updaters write their steps into the node, so a test can read which ones
 * ran and in what order. Declarations must come before the lookups that use them. The last test
 * pits the registry against Qt's own meta-type table.
 */
#include "DataTestSupport.h"
#include "TestClasses.h"

#include "data/serialization/ClassRegistry.h"
#include "data/serialization/ScopedEmptyClassRegistry.h"

#include <gtest/gtest.h>

#include <QMetaType>

#include <memory>

using namespace Tev::Data;
using Tev::Data::Serialization::Node;
using namespace Tev::DataTest;

namespace {

// A version of 0 or less leaves classVersion out of the node, which is how the tests build data
// without a version.
Node typedNode(const QString& className, int version)
{
    Node node;
    node.setQString("className", className);
    if (version > 0)
        node.setInt("classVersion", version);
    return node;
}

// Updaters that leave a trace of their order in the node.
void declareTracingChain(const QString& className, std::initializer_list<std::pair<int, int>> steps)
{
    for (const auto& step : steps) {
        // The step is captured by value because the updater stays in the registry after this call,
        // when the initializer list is gone. A step from 100 to 200 appends "100>200;" to whatever
        // trace is already there.
        declareClassUpdater(className, step.first, step.second, [step](Node& node) {
            const QString trace = node.findQString("trace") ? *node.findQString("trace") : QString();
            node.setQString("trace", trace + QStringLiteral("%1>%2;").arg(step.first).arg(step.second));
        });
    }
}

QString trace(const Node& node)
{
    // findQString() gives null when the entry is absent, so a node that no updater touched reads
    // as an empty trace.
    const std::unique_ptr<QString> text = node.findQString("trace");
    return text ? *text : QString();
}

} // namespace

// Each case declares its classes in a registry of its own, so that it sees
// what it declared alone in every round of a repeated run: the process's
// registry keeps every version, alias and updater once declared.
class ClassRegistry : public ::testing::Test {
private:
    // GoogleTest builds a new fixture for each test, so this member takes effect before the test
    // body and ends after it.
    ScopedEmptyClassRegistry registry_;
};

TEST_F(ClassRegistry, VersionsAndAliasChains)
{
    declareClassVersion("Registry::Current", 200);
    declareClassNameAlias("Registry::Old", "Registry::Middle");
    declareClassNameAlias("Registry::Middle", "Registry::Current");
    // Aliases are followed to the end of the chain, Old to Middle to Current, and a name without
    // an alias resolves to itself.
    EXPECT_EQ(resolveClassName("Registry::Old"), QStringLiteral("Registry::Current"));
    EXPECT_EQ(resolveClassName("Registry::Unrelated"), QStringLiteral("Registry::Unrelated"));
    EXPECT_EQ(getClassVersion("Registry::Old"), 200);
    // Asking for the version of an undeclared class is no error: the answer is -1.
    EXPECT_EQ(getClassVersion("Registry::Unrelated"), -1);
    EXPECT_FALSE(isClassDeclared("Registry::Unrelated"));
    // A version may be declared again and the later one wins, unlike declareType(), which refuses
    // a second declaration.
    declareClassVersion("Registry::Current", 300);
    EXPECT_EQ(getClassVersion("Registry::Current"), 300);
}

TEST_F(ClassRegistry, BadAliasDeclarationsAreParameterErrors)
{
    using AliasError = Tev::Exception::Exception<1, Tev::Exception::ParameterException>;
    try {
        declareClassNameAlias("Registry::Same", "Registry::Same");
        FAIL();
    } catch (const AliasError& error) {
        EXPECT_STREQ(error.what(),
                     "declareClassNameAlias(): The classname and the alias cannot be the same: Registry::Same");
    }
    try {
        declareClassNameAlias("Registry::Lonely", "");
        FAIL();
    } catch (const AliasError& error) {
        EXPECT_STREQ(error.what(), "declareClassNameAlias(): The classname and the alias cannot be empty. className: "
                                   "Registry::Lonely,  classNameAlias: ");
    }
    // The refused declarations left nothing behind: both names still resolve to themselves.
    EXPECT_EQ(resolveClassName("Registry::Same"), QStringLiteral("Registry::Same"));
    EXPECT_EQ(resolveClassName("Registry::Lonely"), QStringLiteral("Registry::Lonely"));
}

TEST_F(ClassRegistry, NewInstanceCreatesDeclaredClassesByNameOrAlias)
{
    declareType<Part>(100);
    declareType<Legacy>(300);
    declareClassNameAlias("Tev::OldNames::Legacy", "Tev::DataTest::Legacy");
    // The lookup goes through the alias, and the new object has no parent, so the caller owns it.
    std::unique_ptr<QObject> created(newObjectInstance("Tev::OldNames::Legacy"));
    ASSERT_NE(qobject_cast<Legacy*>(created.get()), nullptr);
    EXPECT_EQ(created->parent(), nullptr);

    EXPECT_EQ(expectSerializationError<8>([] { newInstance("Registry::NeverDeclared"); }),
              "newInstance(): Class Registry::NeverDeclared is not declared.");
    // A version alone makes a class known but not constructible, hence a different message under
    // the same error number.
    declareClassVersion("Registry::VersionOnly", 100);
    EXPECT_EQ(expectSerializationError<8>([] { newInstance("Registry::VersionOnly"); }),
              "newInstance(): Some objects haven't been registered as a metatype: Registry::VersionOnly");
    EXPECT_EQ(expectSerializationError<9>([] { declareType<Part>(200); }),
              "declareType(): Class Tev::DataTest::Part already declared.");
    // The failed second declaration did not overwrite the version from the first.
    EXPECT_EQ(getClassVersion("Tev::DataTest::Part"), 100);
}

TEST_F(ClassRegistry, CheckClassInfoRunsTheUpdatersFromTheStoredVersion)
{
    declareClassVersion("Chain::Full", 300);
    // The steps are declared in reverse on purpose: they must run by version and not by order of
    // declaration.
    declareTracingChain("Chain::Full", {{200, 300}, {100, 200}});

    struct Case {
        int stored;
        const char* expectedTrace;
    };
    // Data stored at 100 passes both updaters, data at 200 the second one alone, and data at 300
    // is current and passes none.
    for (const Case& c : {Case{100, "100>200;200>300;"}, Case{200, "200>300;"}, Case{300, ""}}) {
        Node node = typedNode("Chain::Full", c.stored);
        checkClassInfo(node, "Chain::Full");
        EXPECT_EQ(trace(node), QString::fromLatin1(c.expectedTrace)) << c.stored;
        // The updaters change the content, but the node keeps the version it was stored with.
        EXPECT_EQ(node.getSubValue<int>("classVersion"), c.stored);
    }
}

TEST_F(ClassRegistry, CheckClassInfoRefusesIncompleteChainsAndNewerVersions)
{
    declareClassVersion("Chain::Short", 300);
    declareTracingChain("Chain::Short", {{100, 200}});

    // The chain from 100 ends at 200, short of the declared 300. The empty trace shows that this
    // is found before any updater runs, so the node is not left half upgraded.
    Node old = typedNode("Chain::Short", 100);
    EXPECT_EQ(expectSerializationError<7>([&] { checkClassInfo(old, "Chain::Short"); }),
              "checkClassInfo(): Trying to update the className Chain::Short until version 300 but current declared "
              "version is 200.");
    EXPECT_EQ(trace(old), QString());
    // No updater starts at 200, which is reported as missing updaters and not as a chain that ends
    // too early.
    Node middle = typedNode("Chain::Short", 200);
    EXPECT_EQ(expectSerializationError<6>([&] { checkClassInfo(middle, "Chain::Short"); }),
              "checkClassInfo(): Missing updators for className Chain::Short from version 200 to version 300.");
    // Data newer than the declared version gets the same error, since no step leads from 400 down
    // to 300.
    Node newer = typedNode("Chain::Short", 400);
    EXPECT_EQ(expectSerializationError<6>([&] { checkClassInfo(newer, "Chain::Short"); }),
              "checkClassInfo(): Missing updators for className Chain::Short from version 400 to version 300.");
}

TEST_F(ClassRegistry, CheckClassInfoAssumesMissingNameAndVersion)
{
    declareClassVersion("Chain::Assumed", 200);
    declareTracingChain("Chain::Assumed", {{100, 200}});

    LogCapture log;
    // The node has neither class name nor version. The expected class and version 100 are assumed
    // and written into it, and then the upgrade to 200 runs as for any other node.
    Node node;
    node.setInt("payload", 1);
    checkClassInfo(node, "Chain::Assumed");
    EXPECT_EQ(trace(node), QStringLiteral("100>200;"));
    EXPECT_EQ(node.getClassName(), QStringLiteral("Chain::Assumed"));
    EXPECT_EQ(node.getSubValue<int>("classVersion"), 100);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  "An object of class Chain::Assumed was serialized without class name.",
                                  "Assuming that it is Chain::Assumed",
                                  "An object of class Chain::Assumed was serialized with no version number.",
                                  "Assuming that it is version 100.",
                                  "An object of class Chain::Assumed was serialized at version 100 and will be "
                                  "upgraded to version 200.",
                              }));
    // Stops the test here if lines are missing, because the checks below index into the list.
    ASSERT_EQ(log.lines().size(), 5u);
    EXPECT_EQ(log.lines()[0].severity, Tev::Logger::Warning);
    EXPECT_EQ(log.lines()[0].tag, "Serialization");
    // The assumed class name is logged as a warning, while the upgrade itself is ordinary
    // information.
    EXPECT_EQ(log.lines()[4].severity, Tev::Logger::Info);
}

TEST_F(ClassRegistry, CheckClassInfoMatchesThroughAliasesOnly)
{
    declareClassNameAlias("Chain::Renamed", "Chain::Target");
    // The stored name differs from the expected one but resolves to it. Neither class has a
    // declared version, and the check still passes.
    Node aliased = typedNode("Chain::Renamed", 0);
    EXPECT_NO_THROW(checkClassInfo(aliased, "Chain::Target"));
    Node other = typedNode("Chain::Stranger", 0);
    EXPECT_EQ(expectSerializationError<4>([&] { checkClassInfo(other, "Chain::Target"); }),
              "checkClassInfo(): wrong type: expected Chain::Target got Chain::Stranger");
}

namespace Tev::DataTest {

// A class whose name Qt's process-wide meta-type table already gives to
// another constructor, as when a plug-in's copy of a class meets the host's.
class SharedNameSample : public QObject {
    Q_OBJECT
public:
    // The casts below can tell this class from a plain QObject because Q_OBJECT gives it a
    // meta-object of its own.
    explicit SharedNameSample(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};

} // namespace Tev::DataTest

TEST_F(ClassRegistry, ObjectsAreMadeByTheDeclaringCodeEvenWhenQtKnowsTheNameFromElsewhere)
{
    const QByteArray name("Tev::DataTest::SharedNameSample");
    // Another library's registration of the name: it makes a plain QObject.
    // Qt keeps a name's first registration for the process, so a later round
    // finds it there already.
    if (QMetaType::type(name) == int(QMetaType::UnknownType)) {
        // Must happen before declareType() below, so that Qt already ties the name to the foreign
        // constructor. The type claims the size of a plain QObject, and its constructor ignores
        // the object it is given to copy.
        QMetaType::registerNormalizedType(
            name, [](void* p) { static_cast<QObject*>(p)->~QObject(); },
            [](void* where, const void*) -> void* { return new (where) QObject(); }, int(sizeof(QObject)),
            QMetaType::TypeFlags(QMetaType::NeedsConstruction | QMetaType::NeedsDestruction),
            &QObject::staticMetaObject);
    }
    declareType<SharedNameSample>(100);
    {
        // Confirms the premise first: asked by name, Qt does build the plain object. Without this
        // the final check could pass with no conflict present.
        const int typeId = QMetaType::type(name);
        void* madeByQt = QMetaType::create(typeId);
        ASSERT_NE(madeByQt, nullptr);
        EXPECT_EQ(qobject_cast<SharedNameSample*>(static_cast<QObject*>(madeByQt)), nullptr)
            << "Qt's table makes the other library's object";
        // An object from QMetaType::create() has to go back through destroy() with the same type
        // id.
        QMetaType::destroy(typeId, madeByQt);
    }

    // The registry gets the same name and must still produce the declared class, so it cannot be
    // relying on Qt's entry for that name.
    std::unique_ptr<QObject> made(newObjectInstance(QString::fromLatin1(name)));
    ASSERT_TRUE(made);
    EXPECT_NE(qobject_cast<SharedNameSample*>(made.get()), nullptr);
}

#include "classregistry_test.moc"
