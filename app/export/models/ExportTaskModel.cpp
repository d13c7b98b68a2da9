/*
 * Translates the task list's change events into Qt's begin and end row calls, and the controller's
 * task events into dataChanged for the row holding that job. The row count is kept apart from the
 * list's size, because Qt must see it change between the begin and end calls, while the list has
 * already changed when its event arrives. data() reads straight from the list; child models for
 * collection tasks are created on insertion and deleted on removal.
 */
#include "export/models/ExportTaskModel.h"

#include "data/objects/Vector.h"

#include <QSet>

namespace Tev::CrucGUI {

using Tev::Data::VectorBase;
using Tev::MaterialUtils::ContentType;
using Tev::MaterialUtils::ExportController;
using Tev::MaterialUtils::ExportTaskData;
using Tev::MaterialUtils::ExportTaskListData;

ExportTaskModel::ExportTaskModel(QObject* parent, ExportController* controller, ExportTaskListData* list)
    : QAbstractListModel(parent)
    , m_controller(controller)
    , m_list(list)
{
    if (list)
        connect(list, &ExportTaskListData::changed, this, &ExportTaskModel::updateByEvent);
    if (controller)
        connect(controller, &ExportController::taskStateChanged, this, &ExportTaskModel::updateStateById);
}

ExportTaskModel::~ExportTaskModel() = default;

ExportTaskModel* ExportTaskModel::childModel(ExportController::JobId id) const
{
    return m_children.value(id, nullptr);
}

int ExportTaskModel::rowCount(const QModelIndex&) const
{
    return m_rowCount.load();
}

QHash<int, QByteArray> ExportTaskModel::roleNames() const
{
    return {{ExportTypeRole, "exportType"},
            {ContentTypeRole, "contentType"},
            {StatusRole, "status"},
            {ExportNameRole, "exportName"},
            {ExportFolderRole, "exportFolder"},
            {NumberOfFilesToExportRole, "numberOfFilesToExport"},
            {NumberOfExportedFilesRole, "numberOfExportedFiles"},
            {SubTasksRole, "subTasks"},
            {ExportErrorRole, "exportError"}};
}

QVariant ExportTaskModel::data(const QModelIndex& index, int role) const
{
    if (!m_list || !index.isValid())
        return {};
    const int count = m_rowCount.load();
    // Maps the row to a list position: with 3 rows and newest first, row 0 reads element 2 and row
    // 2 reads element 0. The signed type lets the check below catch a negative result.
    const qint64 element = m_newestFirst ? qint64(count) - 1 - index.row() : index.row();
    if (element < 0 || element >= qint64(m_list->tasks.size()))
        return {};
    const ExportTaskData* task = m_list->tasks[std::size_t(element)];
    if (!task || task->id.value() == 0)
        return {};
    switch (role) {
    case ExportTypeRole:
        return QVariant::fromValue(task->exportType.value());
    case ContentTypeRole:
        return QVariant::fromValue(task->contentType.value());
    case StatusRole:
        return QVariant::fromValue(task->status.value());
    case ExportNameRole:
        return task->name.value();
    case ExportFolderRole:
        return task->folderPath.value();
    case NumberOfFilesToExportRole:
        return task->numberOfFiles.value();
    case NumberOfExportedFilesRole:
        return task->numberOfExportedFiles.value();
    case SubTasksRole:
        if (task->contentType.value() == ContentType::Collection)
            return QVariant::fromValue(childModel(task->id.value()));
        return {};
    case ExportErrorRole:
        return task->error;
    default:
        return {};
    }
}

void ExportTaskModel::updateByEvent(const Tev::Data::FieldEvent& event)
{
    if (!m_list || event.sourceType != Tev::Data::FieldEvent::VectorSource)
        return;
    const int count = m_rowCount.load();
    const qint64 index = event.index;
    switch (event.changeType) {
    case VectorBase::Inserted: {
        // The count is still the one before the insertion: with newest first, a task appended to 3
        // others (index 3) gets row 0, and one put at index 0 gets row 3.
        const int row = m_newestFirst ? int(count - index) : int(index);
        beginInsertRows(QModelIndex(), row, row);
        if (index >= 0 && index < qint64(m_list->tasks.size())) {
            ExportTaskData* task = m_list->tasks[std::size_t(index)];
            if (task && task->contentType.value() == ContentType::Collection) {
                // The child listens to the same controller and keeps list order, as newest first
                // is off by default. It is stored before endInsertRows(), so a view that reads
                // "subTasks" on hearing of the row finds it.
                auto* child = new ExportTaskModel(this, m_controller, task->subtasks.value());
                m_children.insert(task->id.value(), child);
            }
        }
        ++m_rowCount;
        endInsertRows();
        break;
    }
    case VectorBase::Removed: {
        // The count is not lowered yet: removing index 0 of 3 with newest first drops row 2.
        const int row = m_newestFirst ? int(count - index - 1) : int(index);
        beginRemoveRows(QModelIndex(), row, row);
        // The removed task is no longer in the list, so its child is found as the one whose id no
        // remaining task carries.
        QSet<ExportController::JobId> remaining;
        for (const ExportTaskData* task : m_list->tasks)
            remaining.insert(task->id.value());
        for (auto it = m_children.begin(); it != m_children.end(); ++it) {
            if (!remaining.contains(it.key())) {
                delete it.value();
                m_children.erase(it);
                // One event removes one row, so at most one child goes; going on would also use an
                // iterator that erase() has invalidated.
                break;
            }
        }
        --m_rowCount;
        endRemoveRows();
        break;
    }
    case VectorBase::Reset:
        beginResetModel();
        m_rowCount = 0;
        endResetModel();
        break;
    default:
        break;
    }
}

void ExportTaskModel::updateStateById(ExportController::JobId jobId, ExportController::TaskEventType taskEvent)
{
    if (!m_list)
        return;
    qint64 found = -1;
    for (std::size_t i = 0; i < m_list->tasks.size(); ++i) {
        if (m_list->tasks[i]->id.value() == jobId) {
            found = qint64(i);
            break;
        }
    }
    // Child models are connected to the same controller and get this event too, so an id absent
    // from this list is left to the model that holds it.
    if (found < 0)
        return;
    const qint64 size = qint64(m_list->tasks.size());
    const qint64 row = m_newestFirst ? size - 1 - found : found;
    if (row < 0 || row >= m_rowCount.load())
        return;
    const QModelIndex changed = this->index(int(row));
    switch (taskEvent) {
    case ExportController::TaskEventType::Started:
    case ExportController::TaskEventType::Step:
        emit dataChanged(changed, changed, {NumberOfFilesToExportRole, NumberOfExportedFilesRole});
        break;
    case ExportController::TaskEventType::Finished:
        // An empty role list tells Qt that any role may have changed, so views reread the status
        // and the error too.
        emit dataChanged(changed, changed, {});
        break;
    default:
        break;
    }
}

} // namespace Tev::CrucGUI
