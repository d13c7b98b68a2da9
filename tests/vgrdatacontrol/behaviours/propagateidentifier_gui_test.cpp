// Renaming a folder of a loaded library under a widget application: the
// behaviour's default question is the affected path dialog, run modally in
// the middle of the renaming step; its answer decides which references of
// the user package follow.
#include "PackagesHarness.h"

#include "vgrdata/content/CompNode.h"
#include "vgrdata/content/PackageDocument.h"
#include "vgrdatacontrol/behaviours/AffectedPathDialog.h"
#include "vgrdatacontrol/controllers/ControllerModifications.h"
#include "vgrdatacontrol/behaviours/PropagateIdentifierToUrl.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

using namespace Tev::VGRData::Content;
using Tev::VGRDataControl::Behavior::PropagateIdentifierToUrl;

// Loads the user package together with the library it depends on and attaches one behaviour to the
// library's first object, the folder. No answerer is installed, so a rename goes through the
// default question and each test works the dialog itself.
class PropagateIdentifierDialogTest : public ::testing::Test {
protected:
    PropagateIdentifierDialogTest() : harness(true)
    {
        harness.copyFixture(QStringLiteral("rename_lib.vgr"));
        const QString userPath = harness.copyFixture(QStringLiteral("rename_user.vgr"));
        EXPECT_EQ(harness.loadWithDependencies(userPath).size(), 2);
        user = harness.manager->packageByFilePath(userPath).get();
        library = harness.manager->packageByUid(700).get();
        // A fatal assertion cannot be used in a constructor, so a failed load only skips the
        // attachment here and each test stops on its own check of both pointers.
        if (library)
            behaviour.attach(library->content.elementAt(0));
    }

    // Renames the folder while `answer` works the dialog that comes up.
    void renameFolder(const std::function<void(Tev::Gui::AffectedPathDialog&)>& answer)
    {
        // Has to be queued before the rename: that call does not return until the dialog closes,
        // so it is the dialog's own event loop that fires the timer.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<Tev::Gui::AffectedPathDialog*>(QApplication::activeModalWidget());
            // Leaves only the lambda, not the test, which is why sawDialog is set after it and
            // checked by the tests.
            ASSERT_NE(dialog, nullptr);
            sawDialog = true;
            answer(*dialog);
        });
        harness.modifier->executeDataModification(
            [&](Tev::Data::ModificationContext& context) {
                library->content.elementAt(0)->identifier().setValue(context, "shelf");
                return true;
            },
            QStringLiteral("Rename"), QString());
    }

    std::string instancePath(std::size_t node) const
    {
        return dynamic_cast<Graph*>(user->content.at(0))
            ->compNodes.elementAt(node)
            ->compImplementation.compInstance()
            ->path.value();
    }

    // Declared first so that it is destroyed last, after the behaviour attached to an object of a
    // package it loaded.
    Tev::Test::PackagesHarness harness;
    Package* user = nullptr;
    Package* library = nullptr;
    PropagateIdentifierToUrl behaviour;
    bool sawDialog = false;
};

TEST_F(PropagateIdentifierDialogTest, OkRewritesAndNoEditRunsMeanwhile)
{
    ASSERT_TRUE(user && library);
    bool refused = false;
    renameFolder([&](Tev::Gui::AffectedPathDialog& dialog) {
        // Runs inside the dialog's event loop, while the outer rename is still unfinished.
        const Tev::Core::ICommand::SPtr sneak = harness.modifier->executeDataModification(
            [&](Tev::Data::ModificationContext& context) {
                library->content.elementAt(1)->identifier().setValue(context, "sneaky");
                return true;
            },
            QStringLiteral("Sneak"), QString());
        refused = !Tev::VGRDataControl::commandSucceeded(sneak);
        // The button is found by its label, so a changed or translated text would leave the dialog
        // open and the rename waiting.
        for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("Ok"))
                QTest::mouseClick(button, Qt::LeftButton);
        }
    });
    EXPECT_TRUE(sawDialog);
    EXPECT_TRUE(refused);
    EXPECT_EQ(library->content.elementAt(1)->identifier().value(), "lonely");
    EXPECT_EQ(instancePath(0), "pkg:///shelf/g?dependency=700");
    EXPECT_EQ(instancePath(1), "pkg:///shelf/g?dependency=700");
}

TEST_F(PropagateIdentifierDialogTest, RejectingKeepsEveryReference)
{
    ASSERT_TRUE(user && library);
    // The whole package is compared as saved bytes, so a rewrite of any reference in it would
    // show.
    const QByteArray before = writePackageDocument(*user);
    renameFolder([](Tev::Gui::AffectedPathDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); });
    EXPECT_TRUE(sawDialog);
    EXPECT_EQ(library->content.elementAt(0)->identifier().value(), "shelf");
    EXPECT_EQ(writePackageDocument(*user), before);
}

} // namespace
