// One half of the project's usage list: the workflow's own usages (mode 1),
// the custom ones (mode 2) or both (mode 3, the default). Keeps the order
// of its source.
#pragma once

#include <QSortFilterProxyModel>

namespace Tev::CrucProject {

class ProjectWorkflowFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    enum ModeBits { WorkflowUsages = 1, CustomUsages = 2 };

    explicit ProjectWorkflowFilter(QObject* parent = nullptr);
    ~ProjectWorkflowFilter() override;

    void setMode(int mode);
    int mode() const { return m_mode; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    int m_mode = WorkflowUsages | CustomUsages;
};

} // namespace Tev::CrucProject
