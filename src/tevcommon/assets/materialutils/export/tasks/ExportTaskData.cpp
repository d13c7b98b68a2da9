/*
 * Builds the tree of export tasks and finds the way through it by QObject parentage alone. A task
 * creates its list as its own child, and a list's parent is the task it belongs to, so parentTask
 * climbs two parent links and no back pointer has to be kept in step. The type registrations sit
 * here too, each behind a flag of its own, the task registration running the enumeration one
 * first.
 */
#include "assets/materialutils/export/tasks/ExportTaskData.h"

#include "assets/AssetReference.h"

#include "data/serialization/ClassRegistry.h"

#include <mutex>

namespace Tev::MaterialUtils {

using Tev::Data::SerializableFieldBase;

namespace {

const SerializableFieldBase::Options kTaskFieldOptions = SerializableFieldBase::Options(SerializableFieldBase::SendEvent)
                                                         | SerializableFieldBase::Transient;

} // namespace

void registerExportEnumMetaTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<ExportType>("Tev::MaterialUtils::ExportType");
        qRegisterMetaType<ExportStatus>("Tev::MaterialUtils::ExportStatus");
        qRegisterMetaType<ContentType>("Tev::MaterialUtils::ContentType");
    });
}

ExportTaskData::ExportTaskData(QObject* parent)
    : SerializableData(true, parent)
    , id(this, QStringLiteral("id"), kTaskFieldOptions)
    , exportType(this, QStringLiteral("exportType"), kTaskFieldOptions)
    , contentType(this, QStringLiteral("contentType"), kTaskFieldOptions)
    , status(this, QStringLiteral("status"), kTaskFieldOptions)
    , name(this, QStringLiteral("name"), kTaskFieldOptions)
    , folderPath(this, QStringLiteral("folderPath"), kTaskFieldOptions)
    , numberOfFiles(this, QStringLiteral("numberOfFiles"), kTaskFieldOptions)
    , numberOfExportedFiles(this, QStringLiteral("numberOfExportedFiles"), kTaskFieldOptions)
    , materialData(this, QStringLiteral("materialData"), kTaskFieldOptions)
    , subtasks(this, QStringLiteral("subtasks"), kTaskFieldOptions)
{
    // Initial values set before any observer can be connected.
    const QSignalBlocker blocker(this);
    id = 0;
    exportType = ExportType::ExportType_Invalid;
    contentType = ContentType::ContentType_Invalid;
    status = ExportStatus::Pending;
    // The list gets this task as its parent, which is what ownerTask casts later; a list made
    // without that parent would read as a root list.
    subtasks = new ExportTaskListData(this);
}

// The list is a QObject child, so deleting it here also detaches it from this task, and the base
// destructor does not delete it a second time.
ExportTaskData::~ExportTaskData()
{
    // The members' tasks go before this task's own fields.
    delete subtasks.value();
}

ExportTaskData* ExportTaskData::parentTask() const
{
    const ExportTaskListData* list = parentList();
    return list ? list->ownerTask() : nullptr;
}

// The cast gives null for a task without a parent and for one parented to another kind of object.
// The list's `tasks` vector is not consulted.
ExportTaskListData* ExportTaskData::parentList() const
{
    return qobject_cast<ExportTaskListData*>(parent());
}

ExportTaskListData::ExportTaskListData(QObject* parent)
    : SerializableData(true, parent)
    , tasks(this, QStringLiteral("tasks"), kTaskFieldOptions)
{
}

ExportTaskListData::~ExportTaskListData() = default;

ExportTaskData* ExportTaskListData::ownerTask() const
{
    return qobject_cast<ExportTaskData*>(parent());
}

// Compares pointers, not ids: with tasks a, b, c the pointer b gives 1, while another task object
// carrying b's id gives -1.
qint64 ExportTaskListData::indexOf(const ExportTaskData* task) const
{
    for (std::size_t index = 0; index < tasks.size(); ++index) {
        if (tasks[index] == task)
            return qint64(index);
    }
    return -1;
}

void registerExportTaskTypes()
{
    // A flag separate from the enumerations' one: call_once on the same flag from inside its own
    // call would deadlock.
    static std::once_flag once;
    std::call_once(once, [] {
        registerExportEnumMetaTypes();
        Tev::Data::declareType<ExportTaskData>(ExportTaskData::ClassVersion);
        Tev::Data::declareType<ExportTaskListData>(ExportTaskListData::ClassVersion);
        Tev::Data::declareClassNameAlias(QStringLiteral("Tev::MaterialUtils::v2::ExportTaskData"),
                                         QStringLiteral("Tev::MaterialUtils::ExportTaskData"));
        Tev::Data::declareClassNameAlias(QStringLiteral("Tev::MaterialUtils::v2::ExportTaskListData"),
                                         QStringLiteral("Tev::MaterialUtils::ExportTaskListData"));
    });
}

} // namespace Tev::MaterialUtils
