// The news data model: dictionaries and their key tables, the operating
// system dictionary, operator and type names, and the condition factories.
#include "news/NewsCondition.h"
#include "news/NewsDatabase.h"
#include "news/NewsDictionary.h"
#include "news/NewsDocument.h"

#include <QSysInfo>

#include <gtest/gtest.h>

using namespace Tevqt::News;

// Checks the data model on its own, without reading a feed. Dictionaries are filled by hand or
// from the system, and the name tables are compared entry by entry with written-out lists. Those
// names tie text to enum values: the position in an expected list is the number of the key or
// operator, so reordering a table or its enum fails here. Conditions point at dictionary variables
// through text such as "os[name]", so the dictionary and key names must agree with what the
// factories write. Numbers out of range give a fixed fallback name, which differs between tables.
TEST(NewsDictionary, AnEmptyValueRemovesAndUnknownNamesGiveTheEmptyVariable)
{
    Dictionary dictionary("gpu");
    EXPECT_EQ(dictionary.name(), "gpu");
    EXPECT_TRUE(dictionary.description().empty());

    dictionary.setVariable("vendor", {"nvidia", "who made it"});
    ASSERT_TRUE(dictionary.hasVariable("vendor"));
    EXPECT_EQ(dictionary.variable("vendor").value, "nvidia");
    EXPECT_EQ(dictionary.variable("vendor").description, "who made it");

    // An empty value means removal, whatever the description says, so a variable that is present
    // always has a value.
    dictionary.setVariable("vendor", {"", "ignored"});
    EXPECT_FALSE(dictionary.hasVariable("vendor"));
    EXPECT_EQ(dictionary.variable("vendor").value, "");
    EXPECT_EQ(dictionary.variable("vendor").description, "");
    // The addresses are compared because variable() returns a reference: every miss refers to one
    // shared empty variable, not to a new entry in the dictionary.
    EXPECT_EQ(&dictionary.variable("vendor"), &dictionary.variable("never stored"));

    // Removing a name that was never stored is harmless, even when the name itself is empty.
    dictionary.setVariable("", {"", ""});
    EXPECT_TRUE(dictionary.variables().empty());
    dictionary.setVariable("a", {"1", ""});
    dictionary.setVariable("b", {"2", ""});
    dictionary.clearVariables();
    EXPECT_TRUE(dictionary.variables().empty());
}

TEST(NewsDictionary, KeyTablesOfTheThreeDictionaries)
{
    // The order is the order of the key numbers, so "version" at index 3 is the name of key 3.
    const std::vector<std::string> driver{"manufacturer", "date", "description", "version", "releaseVersion"};
    for (int key = 0; key < 5; ++key)
        EXPECT_EQ(DriverInfo::keyName(key), driver[key]);
    // Keys on either side of the range 0 to 4 give an empty string, not a null pointer.
    EXPECT_STREQ(DriverInfo::keyName(5), "");
    EXPECT_STREQ(DriverInfo::keyName(-1), "");

    const std::vector<std::string> os{"name",           "version",         "build_abi",         "build_cpu_architecture",
                                      "current_cpu_architecture", "kernel_type", "kernel_version",
                                      "machine_host_name", "pretty_product_name", "product_type", "product_version"};
    for (int key = 0; key < 11; ++key)
        EXPECT_EQ(OSDict::keyName(key), os[key]);
    // This table has a fallback of its own: key 11, one past the end, gives "unknown" where the
    // other two give an empty string.
    EXPECT_STREQ(OSDict::keyName(11), "unknown");

    const std::vector<std::string> app{"major", "minor", "patch", "stage", "revision", "version", "organization",
                                       "application"};
    for (int key = 0; key < 8; ++key)
        EXPECT_EQ(AppInfoDict::keyName(key), app[key]);
    EXPECT_STREQ(AppInfoDict::keyName(8), "");

    DriverInfo info;
    EXPECT_EQ(info.name(), "driver");
    // The key is only another way to write the name: the value is stored under "version" and can
    // be found by either route.
    info.setKeyVariable(DriverInfo::Version, {"535.1", ""});
    EXPECT_EQ(info.variable("version").value, "535.1");
    EXPECT_EQ(info.keyVariable(DriverInfo::Version).value, "535.1");

    AppInfoDict appInfo;
    EXPECT_EQ(appInfo.name(), "appInfo");
    EXPECT_EQ(appInfo.description(), "Dictionary that contains data about the current application.");
    // This dictionary starts empty and is left for the program to fill, whereas OSDict fills
    // itself on construction.
    EXPECT_TRUE(appInfo.variables().empty());
    appInfo.setKeyVariable(AppInfoDict::Organization, {"Sorbex", ""});
    EXPECT_EQ(appInfo.keyVariable(AppInfoDict::Organization).value, "Sorbex");
}

TEST(NewsDictionary, TheOperatingSystemDictionaryIsFilledFromTheSystem)
{
    const OSDict os;
    EXPECT_EQ(os.name(), "os");
    EXPECT_EQ(os.description().rfind("Dictionary that contains data about current operating system. See Qt doc web page: ", 0),
              0u);
    // The name is fixed to linux, so the test expects to run there. The values below are compared
    // with QSysInfo instead, which lets them hold on any kernel type, processor or host.
    EXPECT_EQ(os.variable("name").value, "linux");
    EXPECT_EQ(os.variable("name").description, "Available values: win;mac;linux");
    // No Windows version number on this system, so no "version" variable.
    EXPECT_FALSE(os.hasVariable("version"));
    EXPECT_EQ(os.variable("kernel_type").value, QSysInfo::kernelType().toStdString());
    EXPECT_EQ(os.variable("current_cpu_architecture").value, QSysInfo::currentCpuArchitecture().toStdString());
    EXPECT_EQ(os.variable("machine_host_name").value, QSysInfo::machineHostName().toStdString());
    EXPECT_EQ(os.variable("product_type").description, "");

    EXPECT_STREQ(OSDict::systemName(OSDict::Win), "win");
    EXPECT_STREQ(OSDict::systemName(OSDict::Mac), "mac");
    EXPECT_STREQ(OSDict::systemName(OSDict::Linux), "linux");
    EXPECT_STREQ(OSDict::systemName(3), "");
    // An empty value cannot be stored in a dictionary, which agrees with the missing "version"
    // variable above.
    EXPECT_EQ(OSDict::windowsVersionText(), "");
}

TEST(NewsCondition, OperatorAndTypeNamesBothWays)
{
    const char* const expressions[] = {"equal",       "inf",       "inf_or_equal",      "sup",      "sup_or_equal",
                                       "starts_with", "ends_with", "contains",          "version_match",
                                       "date_equal",  "date_inf",  "date_inf_or_equal", "date_sup",
                                       "date_sup_or_equal", "exist"};
    // Each operator goes both ways: 8 gives "version_match", and "version_match" gives 8 again.
    for (int op = 0; op < 15; ++op) {
        EXPECT_STREQ(ExprCondition::operatorName(op), expressions[op]);
        EXPECT_EQ(ExprCondition::operatorFromName(expressions[op]), op);
    }
    // The two directions fail differently: a number out of range is written as "equal", while an
    // unknown name is read as Invalid and never as a valid operator.
    EXPECT_STREQ(ExprCondition::operatorName(15), "equal");
    EXPECT_STREQ(ExprCondition::operatorName(-3), "equal");
    // Names must match exactly, including case and blanks, and "and" belongs to the join operators
    // alone.
    for (const char* name : {"Equal", "", "and", "equal "})
        EXPECT_EQ(ExprCondition::operatorFromName(name), ExprCondition::Invalid) << name;

    EXPECT_EQ(JoinCondition::operatorFromName("and"), JoinCondition::And);
    EXPECT_EQ(JoinCondition::operatorFromName("or"), JoinCondition::Or);
    for (const char* name : {"AND", "", "Or"})
        EXPECT_EQ(JoinCondition::operatorFromName(name), JoinCondition::Invalid) << name;
    EXPECT_STREQ(JoinCondition::operatorName(1), "or");
    // One past the last join operator falls back to "and".
    EXPECT_STREQ(JoinCondition::operatorName(2), "and");

    EXPECT_EQ(NewsDatabaseRecord::typeFromName("info"), NewsDatabaseRecord::Info);
    EXPECT_EQ(NewsDatabaseRecord::typeFromName("warning"), NewsDatabaseRecord::Warning);
    EXPECT_EQ(NewsDatabaseRecord::typeFromName("error"), NewsDatabaseRecord::Error);
    for (const char* name : {"Warning", "", "fatal"})
        EXPECT_EQ(NewsDatabaseRecord::typeFromName(name), NewsDatabaseRecord::None) << name;
    // The empty name stands for type 0 as well as for numbers out of range, and reading an empty
    // name gives None.
    EXPECT_STREQ(NewsDatabaseRecord::typeName(0), "");
    EXPECT_STREQ(NewsDatabaseRecord::typeName(3), "error");
    EXPECT_STREQ(NewsDatabaseRecord::typeName(4), "");
}

TEST(NewsCondition, FactoriesReferToTheDictionaries)
{
    EXPECT_EQ(variableReference("os", "name"), "os[name]");

    // The left side is the reference that variableReference builds, here from the dictionary name
    // "appInfo" and the key name "version".
    const auto version = ExprCondition::applicationVersionStartsWith("2.1");
    EXPECT_EQ(version->left, "appInfo[version]");
    EXPECT_EQ(version->op, ExprCondition::StartsWith);
    EXPECT_EQ(version->right, "2.1");
    EXPECT_FALSE(version->negated);

    const auto manufacturer = ExprCondition::driverManufacturerIs("nvidia");
    EXPECT_EQ(manufacturer->left, "driver[manufacturer]");
    EXPECT_EQ(manufacturer->op, ExprCondition::Equal);
    const auto driverVersion = ExprCondition::driverVersionIs("535");
    EXPECT_EQ(driverVersion->left, "driver[version]");
    // The enum value is turned into its system name, so the condition compares the text "mac" with
    // the variable that OSDict fills.
    const auto system = ExprCondition::operatingSystemIs(OSDict::Mac);
    EXPECT_EQ(system->left, "os[name]");
    EXPECT_EQ(system->right, "mac");

    // An empty list still gives a join object, with no conditions in it, and not a null pointer.
    const auto none = JoinCondition::allOf({});
    EXPECT_EQ(none->op, JoinCondition::And);
    EXPECT_TRUE(none->conditions.empty());
    JoinCondition::ConditionList list{version, system};
    const auto all = JoinCondition::allOf(list);
    // Clearing the caller's list must leave the join as it was: it keeps a list of its own, so two
    // conditions remain.
    list.clear();
    ASSERT_EQ(all->conditions.size(), 2u);
    // The list is copied but the conditions in it are not; the join shares the very objects it was
    // given.
    EXPECT_EQ(all->conditions[1], system);
    const auto both = JoinCondition::bothOf(manufacturer, driverVersion);
    ASSERT_EQ(both->conditions.size(), 2u);
    // The first argument comes first, so the order of the conditions follows the call.
    EXPECT_EQ(both->conditions[0], manufacturer);
    EXPECT_EQ(both->conditions[1], driverVersion);
}

TEST(NewsDocument, EachClassHasItsKind)
{
    // Each class reports a kind of its own; a List, for example, must not answer with the kind of
    // the Composite it builds on.
    EXPECT_EQ(NewsDocument::Composite().kind(), NewsDocument::Item::CompositeKind);
    EXPECT_EQ(NewsDocument::Text().kind(), NewsDocument::Item::TextKind);
    EXPECT_EQ(NewsDocument::List().kind(), NewsDocument::Item::ListKind);
    EXPECT_EQ(NewsDocument::Title().kind(), NewsDocument::Item::TitleKind);
    NewsDocument::Group group;
    EXPECT_EQ(group.kind(), NewsDocument::Item::GroupKind);
    EXPECT_TRUE(group.title.isEmpty());
}
