// Building the folders and graphs of a package read from a cooked assembly's
// description.
#include "vgrdata/content/ConstantValues.h"
#include "vgrdata/content/Graph.h"
#include "vgrdata/content/Group.h"
#include "vgrdata/content/Package.h"
#include "vgrdata/content/Parameter.h"
#include "vgrdatacontrol/reading/VGRASMDocumentReader.h"

#include <gtest/gtest.h>

#include <set>

namespace {

namespace Content = Tev::VGRData::Content;
using Reader = Tev::VGRDataControl::VGRASMDocumentReader;

// Gives null when the object at that index is not a folder. The index itself has to exist.
Content::Group* folderAt(const Content::Content& content, std::size_t index)
{
    return dynamic_cast<Content::Group*>(content.elementAt(index));
}

// Keeps the order of the content, so the comparisons below check where objects were placed as well
// as their names.
std::vector<std::string> identifiers(const Content::Content& content)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < content.count(); ++i)
        names.push_back(content.elementAt(i)->identifier().value());
    return names;
}

// The last entry of the path names the graph, not a folder. The result is the container that the
// graph belongs in.
Tev::Data::BaseObject* walk(Content::Package& package, const QStringList& path)
{
    return Reader::ensureFolders(&package, path.cbegin(), path.cend());
}

TEST(AssemblyImportOperations, NamesAreMadeUniqueAmongDirectChildren)
{
    Content::Package package;
    Content::Group* folder = Reader::createFolder(&package, QStringLiteral("lib"));
    ASSERT_NE(folder, nullptr);
    // Starts with the folder's uid, so the five graphs must differ from it and from each other:
    // six in all.
    std::set<unsigned int> uids{folder->uid().value()};
    for (const char* name : {"Graph", "Graph", "graph", "Graph", "Graph_1"}) {
        // Ownership passes to the folder, and the returned pointer refers to the object it now
        // holds. Names differ by case, so "graph" stays as it is, while the fourth object finds
        // Graph and Graph_1 taken and becomes Graph_2.
        Content::Graph* graph = Reader::addWithUniqueIdentifier(*folder, Content::Graph::create(name, QString()));
        ASSERT_NE(graph, nullptr);
        EXPECT_NE(graph->uid().value(), 0u);
        uids.insert(graph->uid().value());
    }
    // Each candidate is the object's own name and a number: Graph_1 clashes
    // once and becomes Graph_1_1.
    EXPECT_EQ(identifiers(folder->content),
              (std::vector<std::string>{"Graph", "Graph_1", "graph", "Graph_2", "Graph_1_1"}));
    EXPECT_EQ(uids.size(), 6u);

    // Only direct children count: the folder's "Graph" does not block one
    // at the top, but the folder "lib" blocks a graph "lib".
    Reader::addWithUniqueIdentifier(package, Content::Graph::create(QStringLiteral("Graph"), QString()));
    Reader::addWithUniqueIdentifier(package, Content::Graph::create(QStringLiteral("lib"), QString()));
    Reader::addWithUniqueIdentifier(*folder, Content::Group::create(QStringLiteral("graph"), QString()));
    EXPECT_EQ(identifiers(package.content), (std::vector<std::string>{"lib", "Graph", "lib_1"}));
    // Folders and graphs share one set of names: the new folder is the sixth child and gives way
    // to the graph "graph".
    EXPECT_EQ(folder->content.elementAt(5)->identifier().value(), "graph_1");
}

TEST(AssemblyImportOperations, TheFolderWalkCreatesOnlyWhatIsMissing)
{
    Content::Package package;
    // A single entry is a graph at the top, so no folder is needed and the package itself is
    // returned. An empty path ends the same way.
    EXPECT_EQ(walk(package, {QStringLiteral("g")}), &package);
    EXPECT_EQ(walk(package, {}), &package);
    EXPECT_EQ(package.content.count(), 0u);

    Tev::Data::BaseObject* b = walk(package, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("g")});
    ASSERT_EQ(package.content.count(), 1u);
    Content::Group* a = folderAt(package.content, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->identifier().value(), "a");
    ASSERT_EQ(a->content.count(), 1u);
    // The walk returns the innermost folder, not the first one it made.
    EXPECT_EQ(b, folderAt(a->content, 0));
    EXPECT_EQ(folderAt(a->content, 0)->identifier().value(), "b");

    // The path differs only in the graph's name, so both folders are reused and the same object
    // comes back.
    EXPECT_EQ(walk(package, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("h")}), b);
    EXPECT_EQ(package.content.count(), 1u);
    EXPECT_EQ(a->content.count(), 1u);
}

TEST(AssemblyImportOperations, AmbiguousSegmentsGetAFolderOfTheirOwnAndGraphsHoldNoFolders)
{
    Content::Package package;
    Reader::addWithUniqueIdentifier(package, Content::Group::create(QStringLiteral("a"), QString()));
    Reader::addWithUniqueIdentifier(package, Content::Graph::create(QStringLiteral("g"), QString()));
    // A second "a", as a package read from elsewhere may hold.
    auto twin = Content::Group::create(QStringLiteral("a"), QString());
    package.content.appendWithoutHistory(nullptr, std::move(twin));

    // Two folders named "a" leave no clear choice, so the walk enters neither. It adds a third,
    // whose name is made unique as a_1, at index 3 behind a, g and the twin.
    Tev::Data::BaseObject* entered = walk(package, {QStringLiteral("a"), QStringLiteral("x")});
    ASSERT_EQ(package.content.count(), 4u);
    EXPECT_EQ(entered, package.content.elementAt(3));
    EXPECT_EQ(package.content.elementAt(3)->identifier().value(), "a_1");

    // The graph cannot hold folders: the walk stops at its container.
    EXPECT_EQ(walk(package, {QStringLiteral("g"), QStringLiteral("sub"), QStringLiteral("x")}), &package);
    // Neither "sub" nor a renamed folder beside the graph was created.
    EXPECT_EQ(package.content.count(), 4u);
}

TEST(AssemblyImportOperations, StringConstantsReplaceTheValueOnlyForTexts)
{
    Content::Parameter parameter;
    ASSERT_TRUE(Reader::setStringConstant(parameter, boost::any(std::string("pkg:///tex"))));
    auto* constant = dynamic_cast<const Content::ConstantValueString*>(parameter.paramValue.held());
    ASSERT_NE(constant, nullptr);
    EXPECT_EQ(constant->value(), "pkg:///tex");

    // Both an int and an empty value throw, and the text set before must survive. The cast
    // therefore has to succeed before the held value is replaced.
    EXPECT_THROW(Reader::setStringConstant(parameter, boost::any(3)), boost::bad_any_cast);
    EXPECT_THROW(Reader::setStringConstant(parameter, boost::any()), boost::bad_any_cast);
    // Fetched again from the parameter, because the earlier pointer would not show a replaced
    // value.
    constant = dynamic_cast<const Content::ConstantValueString*>(parameter.paramValue.held());
    ASSERT_NE(constant, nullptr);
    EXPECT_EQ(constant->value(), "pkg:///tex");
}

} // namespace
