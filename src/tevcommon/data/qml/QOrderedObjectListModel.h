// An object list model whose setObjects sorts the objects with a comparison
// function; single-row edits keep the positions they are given.
#pragma once

#include "data/qml/QObjectListModel.h"

#include <functional>

namespace Tev::QtUtils {

class QOrderedObjectListModel : public QObjectListModel {
    Q_OBJECT
public:
    using LessThan = std::function<bool(QObject*, QObject*)>;

    explicit QOrderedObjectListModel(const LessThan& lessThan, QObject* parent = nullptr);
    QOrderedObjectListModel(const LessThan& lessThan, const QVector<QObject*>& objects, QObject* parent = nullptr);
    ~QOrderedObjectListModel() override;

    void setObjects(const QVector<QObject*>& objects) override;

private:
    LessThan m_lessThan;
};

} // namespace Tev::QtUtils
