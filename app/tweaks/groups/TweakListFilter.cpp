/*
 * Decides row by row which parameters of a tweak list model belong to one section of the panel.
 * Both checks read the source through its Group and Identifier roles, and the group name is fixed
 * at construction. A filter built without a name matches the rows whose group is empty, since Qt
 * compares a null and an empty string as equal.
 */
#include "tweaks/groups/TweakListFilter.h"

#include "tweaks/model/TweakListModel.h"

#include <QSet>

namespace Tev::Sorbex {

namespace {

bool isHiddenGroup(const QString& group)
{
    return group.toLower() == QLatin1String("channels");
}

bool isHiddenIdentifier(const QString& identifier)
{
    // Compared exactly, case included, whereas isHiddenGroup() lowers its argument first:
    // "Channels" is hidden, "WORKFLOW_TYPE" is not.
    static const QSet<QString> hidden{QStringLiteral("normalformat"),   QStringLiteral("$normalformat"),
                                      QStringLiteral("normal_format"),  QStringLiteral("$normal_format"),
                                      QStringLiteral("$outputsize"),    QStringLiteral("$pixelsize"),
                                      QStringLiteral("workflow_type"),
                                      // Written by the stack from the images below a filter, never by hand.
                                      QStringLiteral("input_count")};
    return hidden.contains(identifier);
}

} // namespace

TweakListFilter::TweakListFilter(QObject* parent)
    : QSortFilterProxyModel(parent)
{
}

TweakListFilter::TweakListFilter(const QString& groupName, QObject* parent)
    : QSortFilterProxyModel(parent)
    , m_groupName(groupName)
{
}

TweakListFilter::~TweakListFilter() = default;

bool TweakListFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex source = sourceModel()->index(sourceRow, 0, sourceParent);
    const QString group = source.data(TweakListModel::Group).toString();
    if (isHiddenGroup(group) || group != m_groupName)
        return false;
    return !isHiddenIdentifier(source.data(TweakListModel::Identifier).toString());
}

} // namespace Tev::Sorbex
