// A settings store held entirely in memory, for settings trees that travel as
// one QVariantMap.
#pragma once

#include "core/settings/ISettings.h"

#include <QVector>

namespace Tev::Core {

class VariantSettings : public ISettings {
public:
    VariantSettings() = default;

    void beginGroup(const QString& prefix) override;
    void endGroup() override;
    QString group() const override;
    int beginReadArray(const QString& prefix) override;
    void beginWriteArray(const QString& prefix, int size = -1) override;
    void endArray() override;
    void setArrayIndex(int i) override;
    QStringList allKeys() const override;
    QStringList childKeys() const override;
    QStringList childGroups() const override;
    void setValue(const QString& key, const QVariant& value) override;
    QVariant value(const QString& key, const QVariant& defaultValue = QVariant()) const override;
    void remove(const QString& key) override;
    bool contains(const QString& key) const override;
    void sync() override;
    QVariantMap getValues() const override;
    void setValues(const QVariantMap& values) override;

private:
    // Arrays must be closed with endArray(), not endGroup(): only the former uses the kind to
    // record the size of a write array.
    enum ScopeKind { Group = 0, ReadArray = 1, WriteArray = 2 };
    struct Scope {
        int kind = Group;
        QString name;
        int index = -1; // 1-based once an array index is set
    };

    QString path() const;
    QString fullKey(const QString& key) const;
    // All lists entries at any depth below the current scope, Keys those directly in it, and
    // Groups the names that have entries below them.
    enum class Listing { All, Keys, Groups };
    QStringList list(Listing listing) const;

    // Keyed by the full path from the root, whatever scope was open when an entry was set.
    QVariantMap m_values;
    // Innermost scope last. Const reads depend on it too, so a begin call without its end shifts
    // the keys used by later calls.
    QVector<Scope> m_stack;
};

} // namespace Tev::Core
