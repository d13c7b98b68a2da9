// The export task model over a task tree built by hand: rows newest first,
// child models of collections, the roles each controller event announces, and
// the child models' lifetime.
#include "export/models/ExportTaskModel.h"

#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace Tev::MaterialUtils;
using Tev::CrucGUI::ExportTaskModel;
using Event = ExportController::TaskEventType;

// Holds the controller and the task list that the models under test watch. A model is a local of
// its test, so it goes before both of them.
class ExportTaskModelTest : public ::testing::Test {
protected:
    ExportTaskModelTest() { registerExportTaskTypes(); }

    // The fields are set before the task joins the list, because a model already watching it may
    // read the row at once, and a task with id 0 shows nothing.
    ExportTaskData* append(ExportTaskListData& list, ExportController::JobId id, ContentType type, const char* name)
    {
        auto* task = new ExportTaskData(&list);
        task->id = id;
        task->contentType = type;
        task->name = QString::fromLatin1(name);
        list.tasks.append(task);
        return task;
    }
    static QStringList names(const ExportTaskModel& model)
    {
        QStringList result;
        for (int row = 0; row < model.rowCount(); ++row)
            result << model.data(model.index(row), ExportTaskModel::ExportNameRole).toString();
        return result;
    }

    ExportController controller;
    ExportTaskListData list;
};

TEST_F(ExportTaskModelTest, NewestFirstRowsAndACollectionsMembersInTheirOwnModel)
{
    ExportTaskModel model(nullptr, &controller, &list);
    // Rows now run against the list: tasks[0], "first", is row 2 and the collection at tasks[2] is
    // row 0. The member model is not reversed, so it gives "a" before "b".
    model.setNewestFirst(true);
    append(list, 2, ContentType::Material, "first");
    append(list, 3, ContentType::Material, "second");
    ExportTaskData* collection = append(list, 4, ContentType::Collection, "third");
    EXPECT_EQ(names(model), (QStringList{"third", "second", "first"}));
    EXPECT_EQ(model.roleNames().value(7), "subTasks");
    EXPECT_FALSE(model.data(model.index(1), ExportTaskModel::SubTasksRole).isValid());
    // Role 8 is the last one named here; a number past it gives an invalid value.
    EXPECT_FALSE(model.data(model.index(0), 9).isValid());
    // Why a task failed, empty while it did not.
    EXPECT_EQ(model.roleNames().value(8), "exportError");
    EXPECT_EQ(model.data(model.index(2), ExportTaskModel::ExportErrorRole).toString(), QString());
    // No signal is needed for this check, since data() is asked again after the change.
    list.tasks[0]->error = QStringLiteral("The material is not in the library.");
    EXPECT_EQ(model.data(model.index(2), ExportTaskModel::ExportErrorRole).toString(),
              QStringLiteral("The material is not in the library."));
    EXPECT_EQ(model.data(model.index(0), ExportTaskModel::ContentTypeRole).value<ContentType>(), ContentType::Collection);

    append(*collection->subtasks.value(), 5, ContentType::Material, "a");
    append(*collection->subtasks.value(), 6, ContentType::Material, "b");
    auto* members = model.data(model.index(0), ExportTaskModel::SubTasksRole).value<ExportTaskModel*>();
    ASSERT_NE(members, nullptr);
    EXPECT_EQ(names(*members), (QStringList{"a", "b"}));

    // A step of a member reaches only the model that shows it.
    QSignalSpy top(&model, &ExportTaskModel::dataChanged);
    QSignalSpy inner(members, &ExportTaskModel::dataChanged);
    emit controller.taskStateChanged(6, Event::Step);
    EXPECT_EQ(top.count(), 0);
    ASSERT_EQ(inner.count(), 1);
    // Id 6 is "b", the second member, hence row 1 of the inner model.
    EXPECT_EQ(inner[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(inner[0][2].value<QVector<int>>(), (QVector<int>{5, 6}));
    emit controller.taskStateChanged(2, Event::Started);
    emit controller.taskStateChanged(2, Event::Finished);
    // Paused announces nothing, so three events give two signals.
    emit controller.taskStateChanged(2, Event::Paused);
    ASSERT_EQ(top.count(), 2);
    EXPECT_EQ(top[0][0].toModelIndex().row(), 2);
    EXPECT_EQ(top[0][2].value<QVector<int>>(), (QVector<int>{5, 6}));
    // In Qt an empty role list means that any role may have changed, which fits Finished.
    EXPECT_TRUE(top[1][2].value<QVector<int>>().isEmpty());

    // A finished collection leaving the list takes its member model along.
    QPointer<ExportTaskModel> watched = members;
    list.tasks.removeAt(2);
    // The pointer is null right after the removal, without a turn of the event loop: the member
    // model is not left for a deferred delete.
    EXPECT_TRUE(watched.isNull());
    EXPECT_EQ(names(model), (QStringList{"second", "first"}));
    list.tasks.removeAt(0);
    EXPECT_EQ(names(model), (QStringList{"second"}));
    list.tasks.clear();
    EXPECT_EQ(model.rowCount(), 0);
}

// The unnumbered task still takes up row 0, so "numbered" is found at row 1, and row 2 lies past
// the end.
TEST_F(ExportTaskModelTest, ATaskThatWasNeverNumberedShowsNothing)
{
    ExportTaskModel model(nullptr, &controller, &list);
    append(list, 0, ContentType::Material, "unnumbered");
    append(list, 7, ContentType::Material, "numbered");
    EXPECT_FALSE(model.data(model.index(0), ExportTaskModel::ExportNameRole).isValid());
    EXPECT_EQ(model.data(model.index(1), ExportTaskModel::ExportNameRole).toString(), QStringLiteral("numbered"));
    EXPECT_FALSE(model.data(model.index(2), ExportTaskModel::ExportNameRole).isValid());
}

} // namespace
