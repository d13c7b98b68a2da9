// Profiling values of one graph, one float per id, with their total,
// smallest and largest value computed on demand. Owned by the listener of
// the graph's controller. Main thread only.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>

namespace Tev::VGRDataControl {

class GraphProfilingData : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // 0 for an absent id, which stays absent.
    float value(quint32 id) const { return m_values.value(id, 0.0f); }
    QList<quint32> ids() const { return m_values.keys(); }
    void setValue(quint32 id, float value);
    void addValue(quint32 id, float value);
    // Replaces the given ids only; always signals.
    void setValues(const QHash<quint32, float>& values);
    void clear();
    void markStale() { m_stale = true; }

    // 0 each while there are no values.
    float total();
    float minimum();
    float maximum();

signals:
    void profilingDataChanged();

private:
    void recompute();

    QHash<quint32, float> m_values;
    float m_total = 0.0f;
    float m_minimum = 0.0f;
    float m_maximum = 0.0f;
    bool m_stale = true;
};

} // namespace Tev::VGRDataControl
