// The settings tree of a real package: a hand-written tree read through the
// settings view (groups, arrays, values, flattening) and the tree writes as
// labelled undo steps that save as expected and undo to identical documents.
#include "MaterialMapPackage.h"

#include "core/settings/VariantSettings.h"
#include "vgrdatacontrol/controllers/settings/TreeController.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace Tev::Test;

// Each test gets a fresh package, and the controller under test points straight at the tree inside
// the fixture's settings resource. Edits made through the controller therefore show up in the text
// that fixture.written() returns and in fixture.history, which is how the write tests check them.
class TreeControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // controller without checking the resource again.
        ASSERT_TRUE(fixture.settingsResource);
        tree = std::make_unique<TreeController>(TreeController::TreeBox(&fixture.settingsResource->tree));
    }


    // Checks an edit that must be refused. Both the step count and the written document are
    // compared, because a step that changes nothing and a change that records no step are separate
    // mistakes and each check catches just one of them.
    void expectNoStep(const std::function<void()>& edit)
    {
        const std::string before = fixture.written();
        const std::size_t steps = fixture.history->steps.size();
        edit();
        EXPECT_EQ(fixture.history->steps.size(), steps);
        EXPECT_EQ(fixture.written(), before);
    }

    // Must stay declared before the controller: members are destroyed in reverse order, so the
    // controller goes while the tree it points to still exists.
    MaterialMapPackage fixture;
    std::unique_ptr<TreeController> tree;
};

TEST(TreePaths, SplitKeepsInnerAndLeadingEmptyNamesAndDropsOneTrailingSeparator)
{
    // An empty path gives no names at all, not one empty name, so it stands for the root itself.
    EXPECT_EQ(splitTreePath(QString()), QStringList());
    EXPECT_EQ(splitTreePath(QStringLiteral("a")), QStringList({"a"}));
    EXPECT_EQ(splitTreePath(QStringLiteral("/a")), QStringList({"", "a"}));
    EXPECT_EQ(splitTreePath(QStringLiteral("a//b/")), QStringList({"a", "", "b"}));
    // Just one trailing separator is dropped: "a//" is treated as "a/", which still splits into
    // "a" and an empty name.
    EXPECT_EQ(splitTreePath(QStringLiteral("a//")), QStringList({"a", ""}));
}

TEST_F(TreeControllerTest, SettingsViewReadsGroupsValuesAndUrls)
{
    std::shared_ptr<Tev::Core::ISettings> settings = tree->settings(QString());
    EXPECT_EQ(settings->value(QStringLiteral("a/b/c")).toString(), QStringLiteral("x"));
    EXPECT_EQ(settings->value(QStringLiteral("link")), QVariant(QUrl(QStringLiteral("pkg:///graphs/a"))));
    EXPECT_TRUE(settings->contains(QStringLiteral("a/b/c")));
    // The path "a/b" names a list, not a value, so the view does not contain it and a read falls
    // back to the caller's default.
    EXPECT_FALSE(settings->contains(QStringLiteral("a/b")));
    EXPECT_EQ(settings->value(QStringLiteral("a/b"), QStringLiteral("dflt")).toString(), QStringLiteral("dflt"));
    // The reverse case: "fullframe" is a value, so a path that goes on below it finds nothing and
    // yields the default 7.
    EXPECT_EQ(settings->value(QStringLiteral("fullframe/x"), 7).toInt(), 7);
    // Child keys are the values directly at this level; the lists "a", "arr" and "bad" are left
    // out.
    EXPECT_EQ(settings->childKeys(), QStringList({"fullframe", "link"}));

    // A group path may span several levels, yet one endGroup leaves all of it, so begin and end
    // calls pair up by call and not by level.
    settings->beginGroup(QStringLiteral("a/b"));
    EXPECT_EQ(settings->childKeys(), QStringList({"c"}));
    EXPECT_EQ(settings->value(QStringLiteral("c")).toString(), QStringLiteral("x"));
    settings->endGroup();

    // Entering a group that does not exist still counts as a level. Reads inside it give defaults,
    // and it needs its own endGroup like an existing group.
    settings->beginGroup(QStringLiteral("missing"));
    EXPECT_EQ(settings->value(QStringLiteral("c"), QStringLiteral("dflt")).toString(), QStringLiteral("dflt"));
    EXPECT_TRUE(settings->childKeys().isEmpty());
    settings->beginGroup(QStringLiteral("deeper"));
    // "fullframe" exists at the root, but a missing group must not fall back to it; otherwise a
    // read in an absent group would pick up unrelated values.
    EXPECT_FALSE(settings->contains(QStringLiteral("fullframe")));
    settings->endGroup();
    settings->endGroup();
    EXPECT_EQ(settings->value(QStringLiteral("fullframe")).toString(), QStringLiteral("1"));

    // One endGroup too many keeps reading the view's own tree.
    settings->endGroup();
    EXPECT_EQ(settings->value(QStringLiteral("fullframe")).toString(), QStringLiteral("1"));

    const QVariantMap all = settings->getValues();
    EXPECT_EQ(all.value(QStringLiteral("a/b/c")).toString(), QStringLiteral("x"));
    EXPECT_EQ(all.value(QStringLiteral("link")), QVariant(QUrl(QStringLiteral("pkg:///graphs/a"))));
    EXPECT_EQ(all.value(QStringLiteral("arr/2/v")).toString(), QStringLiteral("second"));
    // QVariantMap sorts its keys, so this order does not depend on the order in the tree. Arrays
    // are flattened as ordinary lists, with their "size" value and their numbered elements side by
    // side.
    EXPECT_EQ(all.keys(), QStringList({"a/b/c", "arr/1/v", "arr/2/v", "arr/size", "bad/size", "fullframe", "link"}));

    std::shared_ptr<Tev::Core::ISettings> sub = tree->settings(QStringLiteral("a"));
    EXPECT_EQ(sub->value(QStringLiteral("b/c")).toString(), QStringLiteral("x"));
    // A view opened on the path of a value is empty. It neither exposes that value nor reads from
    // the root instead.
    std::shared_ptr<Tev::Core::ISettings> none = tree->settings(QStringLiteral("fullframe"));
    EXPECT_FALSE(none->contains(QStringLiteral("a/b/c")));
    EXPECT_TRUE(none->getValues().isEmpty());

    EXPECT_TRUE(tree->hasChildren(QString()));
    EXPECT_TRUE(tree->hasChildren(QStringLiteral("a/b")));
    // True for a plain value as well, although the view opened on the same path above has nothing
    // to read. A true answer therefore does not promise a readable group.
    EXPECT_TRUE(tree->hasChildren(QStringLiteral("fullframe")));
    EXPECT_FALSE(tree->hasChildren(QStringLiteral("nothing")));
    EXPECT_EQ(tree->stringValue("fullframe"), "1");
    // The typed readers do not convert: asking for a string where a URL is stored gives an empty
    // string, while urlValue returns its text.
    EXPECT_EQ(tree->stringValue("link"), "");
    EXPECT_EQ(tree->urlValue("link"), "pkg:///graphs/a");
}

TEST_F(TreeControllerTest, ArraysReadTheirSizeAndNumberedElements)
{
    std::shared_ptr<Tev::Core::ISettings> settings = tree->settings(QString());
    ASSERT_EQ(settings->beginReadArray(QStringLiteral("arr")), 2);
    // Indices passed by the caller start at 0 while the element names in the tree start at 1, so
    // index 1 reads "arr/2/v", which is "second".
    settings->setArrayIndex(0);
    EXPECT_EQ(settings->value(QStringLiteral("v")).toString(), QStringLiteral("first"));
    settings->setArrayIndex(1);
    EXPECT_EQ(settings->value(QStringLiteral("v")).toString(), QStringLiteral("second"));
    settings->endArray();
    EXPECT_EQ(settings->value(QStringLiteral("fullframe")).toString(), QStringLiteral("1"));

    // An array left before any element was read leaves one group only.
    EXPECT_EQ(settings->beginReadArray(QStringLiteral("arr")), 2);
    settings->endArray();
    EXPECT_EQ(settings->value(QStringLiteral("fullframe")).toString(), QStringLiteral("1"));

    // A size that cannot be used and a missing array both count as 0 elements. beginReadArray has
    // still entered the array, so endArray is required even then; the root read at the end would
    // fail if the calls were not balanced.
    EXPECT_EQ(settings->beginReadArray(QStringLiteral("bad")), 0);
    settings->endArray();
    EXPECT_EQ(settings->beginReadArray(QStringLiteral("missing")), 0);
    settings->endArray();
    EXPECT_EQ(settings->value(QStringLiteral("a/b/c")).toString(), QStringLiteral("x"));
}

TEST(TreeSettingsDetached, ATreeOutsideThePackagesFlattensToNothingAndADeadTreeReadsDefaults)
{
    // This tree belongs to no package and has no modification context, so its value is filled with
    // assignDetached and appended without history.
    auto detached = std::make_unique<Tev::VGRData::Content::Tree>();
    auto value = std::make_unique<Tev::VGRData::Content::TreeValueStr>();
    Tev::VGRData::Content::assignDetached<std::string>(value->name, "k");
    Tev::VGRData::Content::assignDetached<std::string>(value->value, "v");
    detached->appendWithoutHistory(nullptr, std::move(value));
    // The box is given a plain pointer and the unique_ptr keeps ownership, which lets the test
    // destroy the tree later while the controller still refers to it.
    TreeController controller{TreeController::TreeBox(detached.get())};
    std::shared_ptr<Tev::Core::ISettings> settings = controller.settings(QString());
    // Looking up one name works on a detached tree, whereas flattening the same tree returns an
    // empty map.
    EXPECT_EQ(settings->value(QStringLiteral("k")).toString(), QStringLiteral("v"));
    EXPECT_TRUE(settings->getValues().isEmpty());
    // The view was opened before the tree dies, so both it and the controller have to notice at
    // read time that their tree is gone and answer with the default.
    detached.reset();
    EXPECT_EQ(settings->value(QStringLiteral("k"), 3).toInt(), 3);
    EXPECT_EQ(controller.stringValue("k"), "");
}

TEST_F(TreeControllerTest, SingleValueWritesChangeOrAppendAndRefuseTheOtherKind)
{
    const QString label = QStringLiteral("Write new Tree value");
    // Taken once and used for all three expected documents. Each of them differs from this text by
    // its own edit alone, which holds because the fixture's expectStep leaves the document as it
    // was before the edit.
    const std::string before = fixture.written();
    fixture.expectStep(label, replacedOnce(before, "<name v=\"fullframe\"/><value v=\"1\"/>", "<name v=\"fullframe\"/><value v=\"0\"/>"),
               [&] { tree->setStringValue("fullframe", "0"); });
    // The name "fresh" is not in the tree, so the value is appended at the end of the root instead
    // of being changed in place.
    fixture.expectStep(label,
               replacedOnce(before, "</treelist></tree></resource>",
                            "</treelist><treestr><name v=\"fresh\"/><value v=\"y\"/></treestr></tree></resource>"),
               [&] { tree->setStringValue("fresh", "y"); });
    fixture.expectStep(label, replacedOnce(before, "<value v=\"pkg:///graphs/a\"/></treeurl>", "<value v=\"pkg:///graphs/z\"/></treeurl>"),
               [&] { tree->setUrlValue("link", "pkg:///graphs/z"); });

    ControlLogCapture log;
    // "link" holds a URL and "fullframe" a string. Writing the other kind must neither convert the
    // node nor add a second one of the same name; each refusal logs one message, hence the count
    // of 2.
    expectNoStep([&] { tree->setStringValue("link", "text"); });
    expectNoStep([&] { tree->setUrlValue("fullframe", "pkg:///x"); });
    ASSERT_EQ(log.messages.size(), 2);
    for (const QString& message : log.messages)
        EXPECT_TRUE(message.startsWith(QStringLiteral(
            "Unknow or incorrect TreeNode type (src/tevcommon/vgrdatacontrol/src/treecontroller:")))
            << message.toStdString();
}

TEST_F(TreeControllerTest, SetValuesReplacesTheListAtThePathWithTheSourceValues)
{
    // Covers the three cases that matter for the conversion: a nested path, an empty string, which
    // is written only when the last argument of setValues is true, and a URL, which must become a
    // URL node and not a string.
    Tev::Core::VariantSettings source;
    source.setValue(QStringLiteral("p/q"), QStringLiteral("1"));
    source.setValue(QStringLiteral("empty"), QString());
    source.setValue(QStringLiteral("u"), QUrl(QStringLiteral("pkg:///graphs/b")));
    const std::string before = fixture.written();
    const std::string tail = "</treelist></tree></resource>";
    const std::string withoutEmpty =
        "<treelist><name v=\"info\"/><tree>"
        "<treelist><name v=\"p\"/><tree><treestr><name v=\"q\"/><value v=\"1\"/></treestr></tree></treelist>"
        "<treeurl><name v=\"u\"/><value v=\"pkg:///graphs/b\"/></treeurl></tree></treelist>";
    // The values come out sorted by name, not in the order they were set: "empty" was set after
    // "p/q" but is written first.
    const std::string withEmpty =
        "<treelist><name v=\"info\"/><tree><treestr><name v=\"empty\"/><value v=\"\"/></treestr>"
        "<treelist><name v=\"p\"/><tree><treestr><name v=\"q\"/><value v=\"1\"/></treestr></tree></treelist>"
        "<treeurl><name v=\"u\"/><value v=\"pkg:///graphs/b\"/></treeurl></tree></treelist>";
    const QString label = QStringLiteral("Write new Tree values");
    // There is no "info" list yet, so the write creates it at the end of the root.
    fixture.expectStep(label, replacedOnce(before, tail, "</treelist>" + withoutEmpty + "</tree></resource>"),
               [&] { tree->setValues(source, QStringLiteral("info"), false); });
    fixture.expectStep(label, replacedOnce(before, tail, "</treelist>" + withEmpty + "</tree></resource>"),
               [&] { tree->setValues(source, QStringLiteral("info"), true); });

    // The list at the path goes, the new one is appended at the end of the
    // reached list.
    Tev::Core::VariantSettings one;
    one.setValue(QStringLiteral("d"), QStringLiteral("e"));
    const std::string oldB = "<treelist><name v=\"b\"/><tree><treestr><name v=\"c\"/><value v=\"x\"/></treestr></tree></treelist>";
    const std::string newB = "<treelist><name v=\"b\"/><tree><treestr><name v=\"d\"/><value v=\"e\"/></treestr></tree></treelist>";
    // The old content is not merged with the new: "c" disappears and only "d" remains in "b".
    fixture.expectStep(label, replacedOnce(before, oldB, newB), [&] { tree->setValues(one, QStringLiteral("a/b"), false); });

    // An empty path changes nothing (it would otherwise empty the tree).
    ControlLogCapture log;
    expectNoStep([&] { tree->setValues(one, QString(), true); });
    EXPECT_EQ(log.messages.size(), 1);
    EXPECT_EQ(tree->settings(QString())->value(QStringLiteral("a/b/c")).toString(), QStringLiteral("x"));
}

TEST_F(TreeControllerTest, ReplaceValuesJoinsTheCallersStep)
{
    Tev::Core::VariantSettings source;
    source.setValue(QStringLiteral("k"), QStringLiteral("v"));
    const std::string before = fixture.written();
    auto modifier = Tev::Data::DataModifierAsync::instance();
    ASSERT_TRUE(modifier);
    // replaceValues works inside a modification the caller has already opened, so both calls below
    // land in the one step named "Outer" and a single undo takes them back.
    modifier->executeDataModification(
        [&](Tev::Data::ModificationContext& context) {
            tree->replaceValues(context, source, QStringLiteral("fullframe"), false);
            // An empty path must stay without effect here too; the expected document below shows
            // the change of the first call only.
            tree->replaceValues(context, source, QString(), false);
            return true;
        },
        QStringLiteral("Outer"), QString());
    ASSERT_EQ(fixture.lastStepName(), QStringLiteral("Outer"));
    // The value named by the path is replaced by a list of the same name.
    EXPECT_EQ(fixture.written(),
              replacedOnce(replacedOnce(before, "<treestr><name v=\"fullframe\"/><value v=\"1\"/></treestr>", ""),
                           "</treelist></tree></resource>",
                           "</treelist><treelist><name v=\"fullframe\"/><tree><treestr><name v=\"k\"/><value "
                           "v=\"v\"/></treestr></tree></treelist></tree></resource>"));
    ASSERT_TRUE(fixture.history->undo());
    EXPECT_EQ(fixture.written(), before);
}

} // namespace
