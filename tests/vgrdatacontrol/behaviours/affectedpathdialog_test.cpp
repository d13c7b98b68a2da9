// The affected path dialog driven with QTest on the offscreen platform, run
// modally as its callers run it: accepting, unchecking one path, the
// select-all button both ways, and rejecting.
#include "vgrdatacontrol/behaviours/AffectedPathDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "support/FailureReport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Tev::Gui::AffectedPathDialog;

const QStringList kPaths{QStringLiteral("pkg:///a/old?dependency=1"), QStringLiteral("pkg:///b/old"),
                         QStringLiteral("pkg:///c/old")};

QPushButton* button(AffectedPathDialog& dialog, const QString& text)
{
    for (QPushButton* candidate : dialog.findChildren<QPushButton*>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

// A click on the check box's indicator, at its left edge.
void clickBox(QCheckBox* box)
{
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
}

// exec() with `interact` run once the dialog is shown; the exec result.
int runModal(AffectedPathDialog& dialog, const std::function<void()>& interact)
{
    QTimer::singleShot(0, &dialog, [&dialog, interact] {
        EXPECT_TRUE(dialog.isVisible());
        interact();
    });
    return dialog.exec();
}

class AffectedPathDialogTest : public ::testing::Test {
protected:
    AffectedPathDialog dialog{kPaths, QStringLiteral("new"), QStringLiteral("old")};
    QList<QCheckBox*> boxes = dialog.findChildren<QCheckBox*>();
};

TEST_F(AffectedPathDialogTest, ShowsThePathsCheckedWithTheChangeAndAButtonPerAction)
{
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Affected Path(s)"));
    QStringList labels;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        labels << label->text();
    EXPECT_EQ(labels, QStringList({"A path has changed from 'old' to 'new'",
                                   "Select path where old id should be changed"}));
    ASSERT_EQ(boxes.size(), 3);
    for (int index = 0; index < boxes.size(); ++index) {
        EXPECT_EQ(boxes[index]->text(), kPaths[index]);
        EXPECT_TRUE(boxes[index]->isChecked());
    }
    QPushButton* ok = button(dialog, QStringLiteral("Ok"));
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->isDefault());
    QPushButton* all = button(dialog, QStringLiteral("Deselect All"));
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->isCheckable());
    EXPECT_TRUE(all->isChecked());
}

TEST_F(AffectedPathDialogTest, AcceptingAtOnceReturnsEveryPathInOrder)
{
    EXPECT_EQ(runModal(dialog, [&] { QTest::mouseClick(button(dialog, QStringLiteral("Ok")), Qt::LeftButton); }), 1);
    EXPECT_EQ(dialog.selectedPaths(), kPaths);
}

TEST_F(AffectedPathDialogTest, UncheckingTheSecondReturnsTheFirstAndTheThird)
{
    ASSERT_EQ(boxes.size(), 3);
    EXPECT_EQ(runModal(dialog,
                       [&] {
                           clickBox(boxes[1]);
                           EXPECT_FALSE(boxes[1]->isChecked());
                           QTest::mouseClick(button(dialog, QStringLiteral("Ok")), Qt::LeftButton);
                       }),
              1);
    EXPECT_EQ(dialog.selectedPaths(), QStringList({kPaths[0], kPaths[2]}));
    EXPECT_EQ(dialog.checkedStates(), (QList<bool>{true, false, true}));
}

TEST_F(AffectedPathDialogTest, TheSelectAllButtonSwitchesEveryBoxAndItsOwnText)
{
    QPushButton* all = button(dialog, QStringLiteral("Deselect All"));
    ASSERT_TRUE(all);
    EXPECT_EQ(runModal(dialog,
                       [&] {
                           clickBox(boxes[0]);
                           EXPECT_FALSE(boxes[0]->isChecked());
                           QTest::mouseClick(all, Qt::LeftButton);
                           EXPECT_EQ(all->text(), QStringLiteral("Select All"));
                           for (QCheckBox* box : boxes)
                               EXPECT_FALSE(box->isChecked());
                           QTest::mouseClick(all, Qt::LeftButton);
                           EXPECT_EQ(all->text(), QStringLiteral("Deselect All"));
                           for (QCheckBox* box : boxes)
                               EXPECT_TRUE(box->isChecked());
                           QTest::mouseClick(all, Qt::LeftButton);
                           QTest::mouseClick(button(dialog, QStringLiteral("Ok")), Qt::LeftButton);
                       }),
              1);
    EXPECT_TRUE(dialog.selectedPaths().isEmpty());
}

TEST_F(AffectedPathDialogTest, EscapeRejectsAndSelectsNothing)
{
    EXPECT_EQ(runModal(dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); }), 0);
    EXPECT_TRUE(dialog.selectedPaths().isEmpty());
}

} // namespace

int main(int argc, char** argv)
{
    // Widgets need no display: the dialog runs on the offscreen platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    Tev::Test::reportCrashesAndHangs();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
