// Follows one persistent object at a time and turns its changes and its
// destruction into calls of onDataChanged; DataListener<T> adds typed access.
#pragma once

#include "data/objects/FieldEvent.h"
#include "data/objects/SerializableData.h"

#include <QMetaObject>
#include <QObject>

namespace Tev::Data {

class BaseDataListener : public QObject {
    Q_OBJECT
public:
    explicit BaseDataListener(QObject* parent = nullptr);
    ~BaseDataListener() override;

    void setData(SerializableData* data);
    SerializableData* data() const { return m_data; }

    virtual void onDataChanged(const FieldEvent& event);

signals:
    void newDataSet();

public slots:
    void slot_reloadData(const Tev::Data::FieldEvent& fieldEvent);
    void slot_dataDestroyed();

private:
    SerializableData* m_data = nullptr;
    QMetaObject::Connection m_changedConnection;
    QMetaObject::Connection m_destroyedConnection;
};

template <class T, class Base = BaseDataListener, int Unused = 0>
class DataListener : public Base {
public:
    using Base::Base;

    // The followed object as a T; null when there is none or it is not a T.
    T* data() const { return qobject_cast<T*>(Base::data()); }
};

} // namespace Tev::Data
