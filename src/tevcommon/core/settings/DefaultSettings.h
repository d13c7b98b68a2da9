// A settings store over one QSettings object: the platform's native store of
// an organization and application, an INI file or an XML file.
#pragma once

#include "core/settings/ISettings.h"

#include <QObject>

#include <memory>

class QSettings;

namespace Tev::Core {

class DefaultSettings : public ISettings {
public:
    // The file constructor and fileExtension() take the kind as a plain int, so the compiler lets
    // numbers outside 0 to 3 through.
    enum Kind { Native = 0, Ini = 1, Xml = 2, Unchosen = 3 };

    DefaultSettings(const QString& organization, const QString& application, QObject* parent = nullptr);
    DefaultSettings(const QString& fileName, int kind, QObject* parent = nullptr);
    explicit DefaultSettings(QObject* parent = nullptr);
    // Has to be defined where Private is a complete type, because the deleter of unique_ptr cannot
    // destroy a struct that is only forward-declared.
    ~DefaultSettings() override;
    DefaultSettings(const DefaultSettings&) = delete;
    DefaultSettings& operator=(const DefaultSettings&) = delete;

    void beginGroup(const QString& prefix) override;
    void endGroup() override;
    QString group() const override;
    int beginReadArray(const QString& prefix) override;
    // A default argument is picked by the static type of the call, so -1 has to match the one in
    // ISettings; otherwise the same store would act differently through a base reference.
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
    QString fileName() const override;

    int format() const;
    static QString fileExtension(int kind);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Declares no state and no store operation of its own, so reads and writes go through the base
// class; only construction differs.
class IniSettingsFile : public DefaultSettings {
public:
    explicit IniSettingsFile(const QString& fileName);
    ~IniSettingsFile() override;
};

class XmlSettingsFile : public DefaultSettings {
public:
    explicit XmlSettingsFile(const QString& fileName);
    ~XmlSettingsFile() override;
};

} // namespace Tev::Core
