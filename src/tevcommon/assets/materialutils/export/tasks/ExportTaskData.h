// The records of an export job: one task per exported material or collection,
// the tasks of a collection's members in its `subtasks` list, the top-level
// tasks in one list. Observable persistent objects whose every field is
// transient: they live in memory only. A list owns its tasks, a task its
// `subtasks` list; a task keeps its own copies of the references it names.
// Main thread only.
#pragma once

#include "assets/materialutils/export/tasks/ExportEnums.h"

#include "assets/materialutils/export/ExportParameters.h"

#include "assets/AssetReference.h"

#include "data/objects/Field.h"
#include "data/objects/SerializableData.h"
#include "data/objects/Vector.h"

#include <QString>

namespace Tev::MaterialUtils {

class ExportTaskData;

class ExportTaskListData : public Tev::Data::SerializableData {
    Q_OBJECT
public:
    static constexpr int ClassVersion = 100;

    explicit ExportTaskListData(QObject* parent = nullptr);
    ~ExportTaskListData() override;

    // The task whose `subtasks` this list is, null for a root list.
    ExportTaskData* ownerTask() const;
    // The position of the task in this list, -1 when absent.
    qint64 indexOf(const ExportTaskData* task) const;

    Tev::Data::Vector<ExportTaskData*> tasks;
};

class ExportTaskData : public Tev::Data::SerializableData {
    Q_OBJECT
public:
    using JobId = quint32;
    static constexpr int ClassVersion = 100;

    explicit ExportTaskData(QObject* parent = nullptr);
    ~ExportTaskData() override;

    // The task that holds this task's list, null at the top level.
    ExportTaskData* parentTask() const;
    // The list that holds this task, null when it is in none.
    ExportTaskListData* parentList() const;

    Tev::Data::Field<JobId> id;
    Tev::Data::Field<ExportType> exportType;
    Tev::Data::Field<ContentType> contentType;
    Tev::Data::Field<ExportStatus> status;
    Tev::Data::Field<QString> name;
    Tev::Data::Field<QString> folderPath;
    Tev::Data::Field<unsigned int> numberOfFiles;
    Tev::Data::Field<unsigned int> numberOfExportedFiles;
    Tev::Data::Field<Tev::Assets::AssetReference*> materialData;
    Tev::Data::Field<ExportTaskListData*> subtasks;

    // Run-time settings, not persistent; the references they name are
    // children of this task.
    ExportParameters exportParameters;
    // Why the task wrote nothing, or not all it should have; empty when it
    // succeeded or has not finished. Set before the task's Finished event. A
    // collection's says what of it was left out (a member that is no
    // material), set as its task is made.
    QString error;
};

// Declares both classes, their aliases and meta types; runs once.
void registerExportTaskTypes();

} // namespace Tev::MaterialUtils

Q_DECLARE_METATYPE(Tev::MaterialUtils::ExportTaskData*)
Q_DECLARE_METATYPE(Tev::MaterialUtils::ExportTaskListData*)
