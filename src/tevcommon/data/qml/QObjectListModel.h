// A list model exposing a list of QObjects to QML views under the role
// "modelData"; it never owns or deletes the objects.
#pragma once

#include <QAbstractListModel>
#include <QVector>

namespace Tev::QtUtils {

class QObjectListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int ModelDataRole = Qt::UserRole + 1;

    explicit QObjectListModel(QObject* parent = nullptr);
    QObjectListModel(const QVector<QObject*>& objects, QObject* parent = nullptr);
    ~QObjectListModel() override;

    QModelIndex sibling(int row, int column, const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    virtual void setObjects(const QVector<QObject*>& objects);
    const QVector<QObject*>& objects() const { return m_objects; }

    bool insertObject(int row, QObject* object);
    void appendObject(QObject* object);
    bool removeObject(int row);
    bool setObject(int row, QObject* object);

private:
    QVector<QObject*> m_objects;
};

} // namespace Tev::QtUtils

Q_DECLARE_METATYPE(Tev::QtUtils::QObjectListModel*)
