// Renaming a graph, a folder, a resource or a function of a loaded library
// package, with the behaviour attached to each of them: the references held
// by a second package follow when the answer accepts them, in the same
// undoable step, and stay as they were otherwise.
#include "PackagesHarness.h"

#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/Function.h"
#include "vgrdata/content/Group.h"
#include "vgrdata/content/PackageDocument.h"
#include "vgrdata/content/Parameter.h"
#include "vgrdata/content/Resource.h"
#include "vgrdatacontrol/controllers/ControllerModifications.h"
#include "vgrdatacontrol/behaviours/PropagateIdentifierToUrl.h"

#include <memory>
#include <vector>

using namespace Tev::VGRDataControl;
using namespace Tev::VGRData::Content;
using Tev::VGRDataControl::Behavior::PropagateIdentifierToUrl;
using Tev::VGRDataControl::Behavior::urlBeforeRename;

namespace {

struct Question {
    QStringList urls;
    QString newUrl;
    QString oldUrl;
};

// Records each question and answers it from `accept`. The tests address the library's top level by
// position: 0 is the folder holding graph g, 1 is lonely, 2 is half, 3 is the resource tex and 4
// is a graph whose first node refers back into the folder. A changed order in the fixture file
// would make them rename the wrong object.
class PropagateIdentifierTest : public ::testing::Test {
protected:
    PropagateIdentifierTest() : harness(true)
    {
        harness.copyFixture(QStringLiteral("rename_lib.vgr"));
        const QString userPath = harness.copyFixture(QStringLiteral("rename_user.vgr"));
        EXPECT_EQ(harness.loadWithDependencies(userPath).size(), 2);
        user = harness.manager->packageByFilePath(userPath).get();
        library = harness.manager->packageByUid(700).get();
        // One behaviour for every object it accepts, as the factory would.
        if (library)
            attachAll(library->content);
        // Returning the list unchanged accepts every reference and an empty list declines them
        // all. `accept` is read when the question comes, so a test may change it between renames.
        answer = [this](const QStringList& urls, const QString& newUrl, const QString& oldUrl) {
            questions.push_back({urls, newUrl, oldUrl});
            return accept ? urls : QStringList();
        };
        PropagateIdentifierToUrl::setAnswerer(answer);
    }

    // The answerer is set on the class, not on one behaviour, and captures this fixture; left in
    // place, it could be called by a later test with a dangling pointer.
    ~PropagateIdentifierTest() override { PropagateIdentifierToUrl::setAnswerer({}); }

    // Walks the tree depth first. The recursion sits behind the accepts check, so the content of a
    // refused object is not visited.
    void attachAll(Content& content)
    {
        for (std::size_t index = 0; index < content.count(); ++index) {
            ContentObjectBase* object = content.elementAt(index);
            if (!PropagateIdentifierToUrl::accepts(object))
                continue;
            // Held by pointer so that a behaviour keeps its address when the vector grows after it
            // has been attached.
            behaviours.push_back(std::make_unique<PropagateIdentifierToUrl>());
            behaviours.back()->attach(object);
            if (auto* group = dynamic_cast<Group*>(object))
                attachAll(group->content);
        }
    }

    void rename(ContentObjectBase* object, const std::string& identifier)
    {
        harness.modifier->executeDataModification(
            [&](Tev::Data::ModificationContext& context) {
                object->identifier().setValue(context, identifier);
                return true;
            },
            QStringLiteral("Rename"), QString());
    }

    // Gives the URL held by one node of the user's first graph. A node with an instance yields its
    // path; for another, the package is serialised and its first constantValueString is taken,
    // whatever the node index, so the wanted constant has to be the first one written. Without
    // such a constant the result is empty.
    std::string nodeReference(std::size_t node) const
    {
        const CompNode* compNode = dynamic_cast<Graph*>(user->content.at(0))->compNodes.elementAt(node);
        if (CompInstance* instance = compNode->compImplementation.compInstance())
            return instance->path.value();
        const std::string written = writePackageDocument(*user).toStdString();
        const std::size_t start = written.find("constantValueString v=\"");
        // The search text is 23 characters long, so the value begins at start + 23. With start at
        // 100 and the closing quote at 150, the value is the 27 characters from 123 on.
        return start == std::string::npos ? std::string()
                                          : written.substr(start + 23, written.find('"', start + 23) - start - 23);
    }

    std::string callerReference() const
    {
        const auto* caller = dynamic_cast<Graph*>(library->content.at(4));
        return caller ? caller->compNodes.elementAt(0)->compImplementation.compInstance()->path.value() : std::string();
    }

    // Both packages in one string, since a rename changes the library while references to it live
    // in either.
    QByteArray savedPackages() const { return writePackageDocument(*user) + writePackageDocument(*library); }

    Tev::Test::PackagesHarness harness;
    Package* user = nullptr;
    Package* library = nullptr;
    std::vector<std::unique_ptr<PropagateIdentifierToUrl>> behaviours;
    PropagateIdentifierToUrl::Answerer answer;
    std::vector<Question> questions;
    bool accept = true;
};

} // namespace

TEST(UrlBeforeRename, ReplacesTheEncodedIdentifierBeforeTheQuery)
{
    // The new identifier is expected in its encoded form as the last path segment, and the old one
    // is encoded before it goes in: a/b is found as a%2Fb, and a?b is written as a%3Fb so that its
    // question mark does not start the query. A URL that does not end in the new identifier gives
    // an empty result.
    const struct {
        const char* newUrl;
        const char* newIdentifier;
        const char* oldIdentifier;
        const char* expected;
    } cases[] = {
        {"pkg:///walls?dependency=600", "walls", "bricks", "pkg:///bricks?dependency=600"},
        {"pkg:///folder/g2?dependency=7", "g2", "g", "pkg:///folder/g?dependency=7"},
        {"pkg:///a%2Fb?dependency=7", "a/b", "c", "pkg:///c?dependency=7"},
        {"pkg:///c?dependency=7", "c", "a?b", "pkg:///a%3Fb?dependency=7"},
        {"pkg:///other?dependency=7", "walls", "bricks", ""},
        {"", "walls", "bricks", ""},
    };
    for (const auto& row : cases)
        EXPECT_EQ(urlBeforeRename(row.newUrl, row.newIdentifier, row.oldIdentifier).toStdString(), row.expected)
            << row.newUrl;
}

TEST_F(PropagateIdentifierTest, AcceptedReferencesFollowARenamedFolderInOneStep)
{
    ASSERT_TRUE(user && library);
    const QByteArray before = savedPackages();
    rename(library->content.elementAt(0), "shelf");

    ASSERT_EQ(questions.size(), 1u);
    // The user's two instances of the graph inside the folder and the
    // library's own one, which names it without a dependency, are offered.
    const QString inFolder = QStringLiteral("pkg:///folder/g?dependency=700");
    EXPECT_EQ(questions[0].urls, (QStringList{inFolder, inFolder, inFolder}));
    // These are the URLs of the renamed folder itself, while the list holds references to what
    // lies under it; only the folder part is replaced, so /g survives.
    EXPECT_EQ(questions[0].newUrl, QStringLiteral("pkg:///shelf?dependency=700"));
    EXPECT_EQ(questions[0].oldUrl, QStringLiteral("pkg:///folder?dependency=700"));
    EXPECT_EQ(nodeReference(0), "pkg:///shelf/g?dependency=700");
    EXPECT_EQ(nodeReference(1), "pkg:///shelf/g?dependency=700");
    // Node 3 refers to another object of the same library and must not be touched.
    EXPECT_EQ(nodeReference(3), "pkg:///half?dependency=700");
    // The library's own reference stays relative.
    EXPECT_EQ(callerReference(), "pkg:///shelf/g");

    // One undo brings back the name and both references.
    ASSERT_TRUE(harness.recorder->undo());
    EXPECT_EQ(savedPackages(), before);
    ASSERT_TRUE(harness.recorder->redo());
    EXPECT_EQ(nodeReference(1), "pkg:///shelf/g?dependency=700");
    EXPECT_EQ(library->content.elementAt(0)->identifier().value(), "shelf");
}

// Three holders of one URL, the second left unchecked: only that one keeps
// the old URL.
TEST_F(PropagateIdentifierTest, OnlyCheckedCopiesOfAReferenceFollow)
{
    ASSERT_TRUE(user && library);
    PropagateIdentifierToUrl::setAnswerer([this](const QStringList& urls, const QString& newUrl, const QString& oldUrl) {
        questions.push_back({urls, newUrl, oldUrl});
        // The answer is matched by position, because the three URLs are equal and could not be
        // told apart by value. Entry 0 is node 0, entry 1 is node 1 and entry 2 is the library's
        // own caller; an empty entry keeps its reference.
        QStringList answer = urls;
        if (answer.size() > 1)
            answer[1].clear();
        return answer;
    });
    rename(library->content.elementAt(0), "shelf");
    ASSERT_EQ(questions.size(), 1u);
    ASSERT_EQ(questions[0].urls.size(), 3);
    EXPECT_EQ(nodeReference(0), "pkg:///shelf/g?dependency=700");
    EXPECT_EQ(nodeReference(1), "pkg:///folder/g?dependency=700");
    EXPECT_EQ(callerReference(), "pkg:///shelf/g");
}

// Undo and redo restore the references themselves: nobody is asked again and
// each gives back the document byte for byte.
TEST_F(PropagateIdentifierTest, UndoAndRedoAskNothingAndRestoreTheDocumentExactly)
{
    ASSERT_TRUE(user && library);
    const QByteArray before = savedPackages();
    rename(library->content.elementAt(0), "shelf");
    const QByteArray after = savedPackages();
    ASSERT_EQ(questions.size(), 1u);
    // The second round shows that a redone step can be undone again with the same result.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(harness.modifier->history().undo());
        EXPECT_EQ(savedPackages(), before) << round;
        ASSERT_TRUE(harness.modifier->history().redo());
        EXPECT_EQ(savedPackages(), after) << round;
    }
    EXPECT_EQ(questions.size(), 1u);
}

TEST_F(PropagateIdentifierTest, ResourcesAndFunctionsBehaveLikeGraphs)
{
    ASSERT_TRUE(user && library);
    rename(library->content.elementAt(3), "stone");
    rename(library->content.elementAt(2), "third");
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].urls, QStringList{QStringLiteral("pkg:///tex?dependency=700")});
    EXPECT_EQ(nodeReference(2), "pkg:///stone?dependency=700");
    EXPECT_EQ(nodeReference(3), "pkg:///third?dependency=700");
}

TEST_F(PropagateIdentifierTest, DecliningKeepsTheNewNameAndEveryReference)
{
    ASSERT_TRUE(user && library);
    accept = false;
    const QByteArray userBefore = writePackageDocument(*user);
    rename(library->content.elementAt(0), "shelf");
    ASSERT_EQ(questions.size(), 1u);
    // Declining holds back the references only; the rename itself stands.
    EXPECT_EQ(library->content.elementAt(0)->identifier().value(), "shelf");
    EXPECT_EQ(writePackageDocument(*user), userBefore);

    // The behaviour took the new name: nothing refers to it, so renaming
    // back asks nothing and the references are right again.
    accept = true;
    rename(library->content.elementAt(0), "folder");
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(writePackageDocument(*user), userBefore);
    EXPECT_EQ(nodeReference(0), "pkg:///folder/g?dependency=700");
}

TEST_F(PropagateIdentifierTest, NoQuestionWithoutAReferenceOrAChange)
{
    ASSERT_TRUE(user && library);
    // Nothing refers to lonely, and tex is given the name it already has.
    rename(library->content.elementAt(1), "alone");
    rename(library->content.elementAt(3), "tex");
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(library->content.elementAt(1)->identifier().value(), "alone");
}

TEST_F(PropagateIdentifierTest, NoOtherEditRunsWhileTheQuestionIsOpen)
{
    ASSERT_TRUE(user && library);
    bool refused = false;
    PropagateIdentifierToUrl::setAnswerer([&](const QStringList& urls, const QString&, const QString&) {
        // Tried while the outer rename is still running; it comes back at once as a command that
        // did not succeed.
        Tev::Core::ICommand::SPtr command = harness.modifier->executeDataModification(
            [&](Tev::Data::ModificationContext& context) {
                library->content.elementAt(1)->identifier().setValue(context, "sneaky");
                return true;
            },
            QStringLiteral("Sneak"), QString());
        refused = !commandSucceeded(command);
        return urls;
    });
    rename(library->content.elementAt(3), "stone");
    EXPECT_TRUE(refused);
    EXPECT_EQ(library->content.elementAt(1)->identifier().value(), "lonely");
    EXPECT_EQ(nodeReference(2), "pkg:///stone?dependency=700");
    // The block ends with the rename; a leftover one would refuse later edits.
    EXPECT_FALSE(harness.modifier->editsBlocked());
}

// Calls the default directly and needs no packages. It relies on running without a QApplication,
// since with one the default question is a modal dialog that waits for an answer.
TEST(PropagateIdentifierDefault, WithoutAWidgetApplicationEveryReferenceFollows)
{
    const QStringList urls{QStringLiteral("pkg:///a?dependency=1"), QStringLiteral("pkg:///a/b?dependency=1")};
    EXPECT_EQ(PropagateIdentifierToUrl::defaultAnswer(urls, QStringLiteral("pkg:///c?dependency=1"),
                                                      QStringLiteral("pkg:///a?dependency=1")),
              urls);
}
