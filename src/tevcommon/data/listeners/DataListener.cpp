/*
 * Funnels swaps, edits and destruction of the followed object into onDataChanged: a swap or a
 * destruction emits newDataSet first and passes a default FieldEvent, while an edit hands on its
 * own event alone.
 */
#include "data/listeners/DataListener.h"

namespace Tev::Data {

BaseDataListener::BaseDataListener(QObject* parent)
    : QObject(parent)
{
}

BaseDataListener::~BaseDataListener() = default;

void BaseDataListener::setData(SerializableData* data)
{
    if (data == m_data)
        return;
    if (m_data) {
        disconnect(m_changedConnection);
        disconnect(m_destroyedConnection);
    }
    m_data = data;
    if (m_data) {
        m_changedConnection = connect(m_data, &SerializableData::changed, this, &BaseDataListener::slot_reloadData);
        m_destroyedConnection =
            connect(m_data, &QObject::destroyed, this, &BaseDataListener::slot_dataDestroyed);
    }
    emit newDataSet();
    onDataChanged(FieldEvent());
}

void BaseDataListener::onDataChanged(const FieldEvent&) {}

void BaseDataListener::slot_reloadData(const FieldEvent& fieldEvent)
{
    onDataChanged(fieldEvent);
}

void BaseDataListener::slot_dataDestroyed()
{
    // Cleared before the signal, so slots that call data() get null rather than the object being
    // destroyed.
    m_data = nullptr;
    emit newDataSet();
    onDataChanged(FieldEvent());
}

} // namespace Tev::Data
