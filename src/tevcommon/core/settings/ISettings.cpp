/*
 * Builds the bulk and version operations of a store on the virtual single-entry calls, so a
 * concrete store gets them by implementing those. Keys are relative to the group open at the time
 * of the call, on both sides of a copy.
 */
#include "core/settings/ISettings.h"

namespace Tev::Core {

ISettings::~ISettings() = default;

QString ISettings::fileName() const
{
    return QString();
}

QVariantMap ISettings::getValues() const
{
    QVariantMap values;
    const QStringList keys = allKeys();
    for (const QString& key : keys)
        values.insert(key, value(key, QVariant()));
    return values;
}

void ISettings::setValues(const QVariantMap& values)
{
    // Merges: entries whose keys are not in the map stay as they are.
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        setValue(it.key(), it.value());
}

bool ISettings::getVersion(const ISettingsSPtr& settings, unsigned int& version)
{
    settings->beginGroup(QStringLiteral("settingsInfo"));
    bool ok = false;
    // A missing entry reads as version 0 with success; false means that a stored value does not
    // convert to an unsigned number.
    version = settings->value(QStringLiteral("version"), QVariant(int(0))).toUInt(&ok);
    settings->endGroup();
    return ok;
}

void ISettings::setVersion(const ISettingsSPtr& settings, unsigned int version)
{
    settings->beginGroup(QStringLiteral("settingsInfo"));
    settings->setValue(QStringLiteral("version"), QVariant(version));
    settings->endGroup();
}

void ISettings::copyTo(ISettings& destination) const
{
    const QStringList keys = allKeys();
    for (const QString& key : keys)
        destination.setValue(key, value(key, QVariant()));
}

void ISettings::moveTo(ISettings& destination)
{
    copyTo(destination);
    removeAll();
}

void ISettings::removeAll()
{
    // The key list is taken before the first removal, so removing entries cannot disturb the loop.
    const QStringList keys = allKeys();
    for (const QString& key : keys)
        remove(key);
}

} // namespace Tev::Core
