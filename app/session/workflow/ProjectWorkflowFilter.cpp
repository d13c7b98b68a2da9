/*
 * Filters a usage list by its IsCustom role against a two-bit mode: a row passes when the bit for
 * its kind is set, so mode 3 shows both kinds and mode 0 shows none.
 */
#include "session/workflow/ProjectWorkflowFilter.h"

#include "session/workflow/ProjectWorkflowListModel.h"

namespace Tev::CrucProject {

ProjectWorkflowFilter::ProjectWorkflowFilter(QObject* parent)
    : QSortFilterProxyModel(parent)
{
}

ProjectWorkflowFilter::~ProjectWorkflowFilter() = default;

void ProjectWorkflowFilter::setMode(int mode)
{
    m_mode = mode;
    // The proxy keeps its earlier filter results, so a new mode shows only once they are
    // invalidated.
    invalidateFilter();
}

bool ProjectWorkflowFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QAbstractItemModel* source = sourceModel();
    if (!source)
        return false;
    const bool custom =
        source->data(source->index(sourceRow, 0, sourceParent), ProjectWorkflowListModel::IsCustom).toBool();
    return custom ? (m_mode & CustomUsages) != 0 : (m_mode & WorkflowUsages) != 0;
}

} // namespace Tev::CrucProject
