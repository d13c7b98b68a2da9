// The list model of surface views in channel order, with a lookup by usage
// name for QML. Lives on the main thread; it does not own the views.
#pragma once

#include "data/qml/QOrderedObjectListModel.h"

namespace Tev::RenderableBase {

class OrderedCrucSurfaceViewList : public Tev::QtUtils::QOrderedObjectListModel {
    Q_OBJECT
public:
    explicit OrderedCrucSurfaceViewList(const LessThan& lessThan, QObject* parent = nullptr);
    OrderedCrucSurfaceViewList(const LessThan& lessThan, const QVector<QObject*>& objects, QObject* parent = nullptr);
    ~OrderedCrucSurfaceViewList() override;

    // The row of the first view whose resolved usage is `channelUsage`
    // (case-sensitive); -1 when there is none.
    Q_INVOKABLE int getIndex(const QString& channelUsage) const;
};

} // namespace Tev::RenderableBase
