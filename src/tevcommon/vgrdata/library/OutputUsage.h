// The process-wide ordered list of output usage names: 36 built-in usages and
// those that users give to graph outputs at run time; main thread only.
#pragma once

#include "vgrdata/library/Singleton.h"

#include <QObject>
#include <QStringList>

namespace Tev::VGRData::Desc {

class OutputUsage : public QObject, public Tev::Core::Singleton<OutputUsage> {
    Q_OBJECT
public:
    // Number of usages that are built in; later positions were added at run time.
    static constexpr int kBuiltInCount = 36;

    // Created on first use; lives until release().
    static OutputUsage* instance();
    // Deletes the instance; called by the services' shutdown hook.
    static void release();

    const QStringList& entries() const { return m_entries; }
    bool contains(const QString& name) const;
    // False when absent; else the position of the first match.
    bool indexOf(const QString& name, int& position) const;
    // The caller keeps position inside the list.
    const QString& name(int position) const;
    // Appends without a duplicate check: callers test contains() first.
    void addEntry(const QString& name);

signals:
    void entryAdded(const QString& value);

private:
    OutputUsage();

    QStringList m_entries;
};

} // namespace Tev::VGRData::Desc
