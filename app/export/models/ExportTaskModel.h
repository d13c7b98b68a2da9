// One list of export tasks as a flat list model for QML, one row per task; a
// collection's members are shown by a child model reached through its
// "subTasks" role. Rows follow the list's change events, the counters and the
// status follow the controller's task events. Roles are the numbers 0 to 8;
// the last one tells why a finished task failed.
// Main thread only.
#pragma once

#include "export/queue/ExportController.h"

#include "data/objects/FieldEvent.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>

#include <atomic>

namespace Tev::CrucGUI {

class ExportTaskModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ExportTypeRole = 0, ContentTypeRole, StatusRole, ExportNameRole, ExportFolderRole,
                NumberOfFilesToExportRole, NumberOfExportedFilesRole, SubTasksRole, ExportErrorRole };

    ExportTaskModel(QObject* parent, Tev::MaterialUtils::ExportController* controller,
                    Tev::MaterialUtils::ExportTaskListData* list);
    ~ExportTaskModel() override;

    // When on, row 0 shows the last task of the list.
    void setNewestFirst(bool newestFirst) { m_newestFirst = newestFirst; }
    bool newestFirst() const { return m_newestFirst; }
    // The child model of a collection task of this list, null when none.
    ExportTaskModel* childModel(Tev::MaterialUtils::ExportController::JobId id) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QHash<int, QByteArray> roleNames() const override;
    QVariant data(const QModelIndex& index, int role) const override;

public slots:
    void updateByEvent(const Tev::Data::FieldEvent& event);
    void updateStateById(Tev::MaterialUtils::ExportController::JobId jobId,
                         Tev::MaterialUtils::ExportController::TaskEventType taskEvent);

private:
    std::atomic<int> m_rowCount{0};
    QPointer<Tev::MaterialUtils::ExportController> m_controller;
    QPointer<Tev::MaterialUtils::ExportTaskListData> m_list;
    QHash<Tev::MaterialUtils::ExportController::JobId, ExportTaskModel*> m_children;
    bool m_newestFirst = false;
};

} // namespace Tev::CrucGUI

Q_DECLARE_METATYPE(Tev::CrucGUI::ExportTaskModel*)
