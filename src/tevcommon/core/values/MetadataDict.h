// A dictionary of metadata values by key with a change signal; every scene
// entity owns one.
#pragma once

#include <QObject>
#include <QVariantMap>

namespace Tev::Core {

class MetadataDict : public QObject {
    Q_OBJECT
public:
    MetadataDict();
    ~MetadataDict() override;

    QVariantMap& values() { return m_values; }
    const QVariantMap& values() const { return m_values; }

signals:
    void metaDataChanged(const QString& key);

private:
    QVariantMap m_values;
};

} // namespace Tev::Core
