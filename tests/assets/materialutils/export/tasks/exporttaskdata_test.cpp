// The records of an export job: what a fresh task holds, that no field reaches
// a written document, the change events observers rely on, and ownership of
// a task tree.
#include "assets/materialutils/export/tasks/ExportTaskData.h"

#include "data/serialization/DocumentNames.h"
#include "data/serialization/ObjectSerialization.h"
#include "data/serialization/SerializationNode.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace {

using namespace Tev::MaterialUtils;

// Pins the defaults as plain numbers, then changes two of them and serializes the task, so that a
// field which began to reach the document would be caught by its value or by its name.
TEST(ExportTaskData, AFreshTaskIsUnnumberedPendingAndHasAnEmptyMemberList)
{
    registerExportTaskTypes();
    ExportTaskData task;
    EXPECT_EQ(task.id.value(), 0u);
    EXPECT_EQ(int(task.exportType.value()), 3);
    EXPECT_EQ(int(task.contentType.value()), 2);
    EXPECT_EQ(int(task.status.value()), 0);
    EXPECT_TRUE(task.name.value().isEmpty());
    EXPECT_TRUE(task.folderPath.value().isEmpty());
    EXPECT_EQ(task.numberOfFiles.value() + task.numberOfExportedFiles.value(), 0u);
    EXPECT_EQ(task.materialData.value(), nullptr);
    ASSERT_NE(task.subtasks.value(), nullptr);
    EXPECT_TRUE(task.subtasks->tasks.empty());
    // The member list points back to its task; parentTask() in the ownership test below gives the
    // same link seen from a member.
    EXPECT_EQ(task.subtasks->ownerTask(), &task);
    EXPECT_EQ(task.exportParameters.exportFilter, nullptr);

    // Every field is transient: the document holds the class and nothing else.
    task.name = QStringLiteral("Oak");
    // Name and status now differ from their defaults, so a field that was written would leave
    // "Oak" or "status" in the text.
    task.status = ExportStatus::Running;
    Tev::Data::Serialization::Node document;
    Tev::Data::Serialization::Node root = document.subnode(Tev::Data::Serialization::Names::crucivelObject());
    Tev::Data::serializeObjectFields(root, task);
    const QByteArray text = document.toByteArray();
    EXPECT_TRUE(text.contains("Tev::MaterialUtils::ExportTaskData")) << text.toStdString();
    EXPECT_FALSE(text.contains("Oak")) << text.toStdString();
    EXPECT_FALSE(text.contains("status")) << text.toStdString();
    // The version lookup takes the class name with v2 in it, while the document text above holds
    // the name without it.
    EXPECT_EQ(Tev::Data::getClassVersion(QStringLiteral("Tev::MaterialUtils::v2::ExportTaskData")), 100);
    EXPECT_EQ(Tev::Data::getClassVersion(QStringLiteral("Tev::MaterialUtils::v2::ExportTaskListData")), 100);
    EXPECT_EQ(QMetaType::type("Tev::MaterialUtils::ExportStatus"), qMetaTypeId<ExportStatus>());
}

TEST(ExportTaskData, OnlyANewValueSendsOneEventWithTheFieldName)
{
    ExportTaskData task;
    QStringList names;
    // The lambda appends to names on each event, so the list keeps both the number of events and
    // their order.
    QObject::connect(&task, &ExportTaskData::changed, [&names](const Tev::Data::FieldEvent& event) {
        names << event.fieldName;
    });
    // Assigning the value the field already holds must stay silent; the two later assignments
    // differ from the defaults and give one event each.
    task.status = ExportStatus::Pending;
    EXPECT_TRUE(names.isEmpty());
    task.status = ExportStatus::Finished;
    task.numberOfExportedFiles = 2;
    EXPECT_EQ(names, (QStringList{"status", "numberOfExportedFiles"}));
}

TEST(ExportTaskData, AListDestroysItsTasksAndTheirMembers)
{
    auto* list = new ExportTaskListData();
    auto* collection = new ExportTaskData(list);
    list->tasks.append(collection);
    // A QPointer turns null when its object is destroyed, so it can still be read after the delete
    // below.
    QPointer<ExportTaskListData> members = collection->subtasks.value();
    QPointer<ExportTaskData> first = new ExportTaskData(members);
    QPointer<ExportTaskData> second = new ExportTaskData(members);
    members->tasks.append(first);
    members->tasks.append(second);
    EXPECT_EQ(second->parentTask(), collection);
    EXPECT_EQ(second->parentList(), members.data());
    EXPECT_EQ(members->indexOf(second), 1);
    QPointer<ExportTaskData> watched = collection;
    // Only the outer list is deleted here. The rest must follow down the tree: list, collection,
    // its member list, then first and second.
    delete list;
    EXPECT_TRUE(watched.isNull());
    EXPECT_TRUE(members.isNull());
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(second.isNull());
}

} // namespace
