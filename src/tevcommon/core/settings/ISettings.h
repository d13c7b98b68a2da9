// The one interface through which every persistent key/value setting is read
// and written, in QSettings' vocabulary ("/"-separated keys, groups, arrays).
// A store is used by one thread at a time.
#pragma once

#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

namespace Tev::Core {

class ISettings;
using ISettingsSPtr = QSharedPointer<ISettings>;

class ISettings {
public:
    virtual ~ISettings();
    virtual void beginGroup(const QString& prefix) = 0;
    virtual void endGroup() = 0;
    virtual QString group() const = 0;
    virtual int beginReadArray(const QString& prefix) = 0;
    virtual void beginWriteArray(const QString& prefix, int size = -1) = 0;
    virtual void endArray() = 0;
    virtual void setArrayIndex(int i) = 0;
    virtual QStringList allKeys() const = 0;
    virtual QStringList childKeys() const = 0;
    virtual QStringList childGroups() const = 0;
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual QVariant value(const QString& key, const QVariant& defaultValue = QVariant()) const = 0;
    virtual void remove(const QString& key) = 0;
    virtual bool contains(const QString& key) const = 0;
    virtual void sync() = 0;
    virtual QString fileName() const;
    virtual QVariantMap getValues() const;
    virtual void setValues(const QVariantMap& values);

    // Version of a settings layout: entry "version" of the group "settingsInfo".
    static bool getVersion(const ISettingsSPtr& settings, unsigned int& version);
    static void setVersion(const ISettingsSPtr& settings, unsigned int version);

    void copyTo(ISettings& destination) const;
    void moveTo(ISettings& destination);
    void removeAll();
};

} // namespace Tev::Core
