/*
 * Adds a lookup by usage name to an ordered list model; the ordering itself comes from the base
 * class and the lessThan function passed in.
 */
#include "renderablebase/qml/OrderedCrucSurfaceViewList.h"

#include "renderablebase/qml/CrucSurfaceView.h"

namespace Tev::RenderableBase {

OrderedCrucSurfaceViewList::OrderedCrucSurfaceViewList(const LessThan& lessThan, QObject* parent)
    : QOrderedObjectListModel(lessThan, parent)
{
}

OrderedCrucSurfaceViewList::OrderedCrucSurfaceViewList(const LessThan& lessThan, const QVector<QObject*>& objects,
                                                       QObject* parent)
    : QOrderedObjectListModel(lessThan, objects, parent)
{
}

OrderedCrucSurfaceViewList::~OrderedCrucSurfaceViewList() = default;

int OrderedCrucSurfaceViewList::getIndex(const QString& channelUsage) const
{
    const QVector<QObject*>& views = objects();
    for (int row = 0; row < views.size(); ++row) {
        // Objects that are not surface views are skipped but still count as rows, so the index
        // stays valid for the model.
        const auto* view = qobject_cast<const CrucSurfaceView*>(views[row]);
        if (view && view->resolvedUsage() == channelUsage)
            return row;
    }
    return -1;
}

} // namespace Tev::RenderableBase
